# The program tests run the VelmoraTV program on a private X server and look at its
# window with Xlib.
add_dependencies(${TEST_TARGET} VelmoraTV)
if(NOT TARGET PkgConfig::TESTX11)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TESTX11 REQUIRED IMPORTED_TARGET x11)
endif()
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::TESTX11)
# A long program (the TV program started again and again): three shares beside the rest.
set(TEST_SHARDS 3)
