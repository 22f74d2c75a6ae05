# The module tests read the served files with libavformat (rates, sizes, configurations).
target_link_libraries(${TEST_TARGET} PRIVATE velmora_test_av)
