# The decoding tests read codec fixtures through libavformat (tests/support/AvDemuxKit.h).
target_link_libraries(${TEST_TARGET} PRIVATE velmora_test_av)
