# The splitter tests read libavformat's view of the fixtures (tests/support/AvTestKit.h).
target_link_libraries(${TEST_TARGET} PRIVATE velmora_test_av)
