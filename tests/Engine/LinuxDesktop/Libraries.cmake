# The desktop tests compare with libswscale and libavcodec, and read the screen of an X
# server (Xvfb) back with Xlib.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TESTX11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(${TEST_TARGET} PRIVATE velmora_test_av PkgConfig::TESTX11)
