# The MP3 module tests read their fixtures with libavformat.
target_link_libraries(${TEST_TARGET} PRIVATE velmora_test_av)
