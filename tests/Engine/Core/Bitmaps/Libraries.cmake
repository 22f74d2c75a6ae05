# pixman is the tolerance peer of the canvas's scaling and alpha blits.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TESTPIXMAN REQUIRED IMPORTED_TARGET pixman-1)
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::TESTPIXMAN)
