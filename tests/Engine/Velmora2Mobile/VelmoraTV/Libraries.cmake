# The playback page's end-to-end case plays an X channel made from a clip with the test
# demuxer.
target_link_libraries(${TEST_TARGET} PRIVATE velmora_test_av)
