# The MPEG-4 decoder tests compare with libavcodec.
target_link_libraries(${TEST_TARGET} PRIVATE velmora_test_av)
