# The skinned player's end-to-end test runs the player program on a private X server
# (Xvfb), operates it with xdotool and reads its window back with Xlib.
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::TESTX11)
  pkg_check_modules(TESTX11 REQUIRED IMPORTED_TARGET x11)
endif()
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::TESTX11)
add_dependencies(${TEST_TARGET} velmora_play velmora_resources)
# Real time and real input: run alone, bounded. A damaged skin ends before anything plays,
# and the report check reads text: those run beside the rest.
set(TEST_EXTRA_PROPERTIES TIMEOUT 300)
set(TEST_PACE_CASES "SkinHostTest.TheSkinnedWindowIsOperatedByKeysAndMouse:PlayerSkinTest.*")
