# The own decoder's pictures are compared with libavcodec's; fixtures are read with libavformat.
target_link_libraries(${TEST_TARGET} PRIVATE velmora_test_av)
