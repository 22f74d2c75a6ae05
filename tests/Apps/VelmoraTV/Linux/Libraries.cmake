# The program tests run the VelmoraTV program on a private X server and look at its
# window with Xlib.
add_dependencies(${TEST_TARGET} VelmoraTV)
if(NOT TARGET PkgConfig::TESTX11)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TESTX11 REQUIRED IMPORTED_TARGET x11)
endif()
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::TESTX11)
# A long program (the TV program started again and again): three shares beside the rest.
# The catalog case plays the service's six-second clip and leaves it by a key while it
# plays: on a loaded machine the clip ends before the key arrives (the key then leaves
# the catalog), so that case runs alone.
set(TEST_PACE_CASES "ProgramVODTest.TheCatalogKeepsItsLevelAndCursorAcrossPlaybackAndRestart")
set(TEST_SHARDS 3)
