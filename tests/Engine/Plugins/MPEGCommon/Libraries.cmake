# The H.264 tests compare with libavcodec's bitstream filter and read fixtures with libavformat.
target_link_libraries(${TEST_TARGET} PRIVATE velmora_test_av)
