# The desktop tests compare with libswscale and libavcodec, read the screen of an X
# server (Xvfb) back with Xlib, and render glyphs with FreeType itself as the text oracle.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TESTX11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(TESTFREETYPE REQUIRED IMPORTED_TARGET freetype2)
# The secret store's test resets libsecret's connection between cases.
pkg_check_modules(TESTSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(${TEST_TARGET} PRIVATE velmora_test_av PkgConfig::TESTX11 PkgConfig::TESTFREETYPE
                      PkgConfig::TESTSECRET)
# The sound on SDL's disk device played whole at the device's real rate (no silence
# between its frames, the heard position at the device's pace) judges pace: that case runs
# alone; the same sound checked byte for byte runs beside the rest.
if(kind STREQUAL "threads")
  set(TEST_PACE_CASES "AudioRendererDiskTest.ASineIsHeardWholeAtTheRealRate")
endif()
