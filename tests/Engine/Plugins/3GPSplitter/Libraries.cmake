# The splitter tests compare with libavformat.
target_link_libraries(${TEST_TARGET} PRIVATE velmora_test_av)
