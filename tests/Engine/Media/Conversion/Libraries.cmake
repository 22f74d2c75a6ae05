# The video converter tests compare with libswscale (tests/support/AvTestKit.h links it).
target_link_libraries(${TEST_TARGET} PRIVATE velmora_test_av)
