# The program end to end through scripts/demo.sh on a private X server: the program, its
# resources (the skin archive) and Xlib for looking at its windows. Real time and real
# peers: labelled "e2e" for selection (ctest -L e2e).
add_dependencies(${TEST_TARGET} VelmoraTV velmora_resources)
if(NOT TARGET PkgConfig::TESTX11)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TESTX11 REQUIRED IMPORTED_TARGET x11)
endif()
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::TESTX11)
set(TEST_EXTRA_LABELS e2e)
# Typed keys, a live stream and the service's start are timed by a person's pace: beside a
# full parallel run the machine falls behind them, so this test runs alone.
set(TEST_EXTRA_PROPERTIES RUN_SERIAL TRUE)
