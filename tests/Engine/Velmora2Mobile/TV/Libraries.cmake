# FAAD2 is the oracle for the device class's AAC probe configuration (tests only).
find_package(PkgConfig REQUIRED)
pkg_check_modules(TESTFAAD2 IMPORTED_TARGET faad2)
if(TESTFAAD2_FOUND)
  target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::TESTFAAD2)
else()
  find_library(TESTFAAD2_LIBRARY NAMES faad REQUIRED)
  target_link_libraries(${TEST_TARGET} PRIVATE ${TESTFAAD2_LIBRARY})
endif()
