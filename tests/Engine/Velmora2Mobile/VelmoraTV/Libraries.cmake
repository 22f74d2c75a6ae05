# The playback page's end-to-end case plays an X channel made from a clip with the test
# demuxer.
target_link_libraries(${TEST_TARGET} PRIVATE velmora_test_av)
# Long programs (live previews served in real time): two shares each beside the rest.
set(TEST_SHARDS 2)
