# The analyser tests read ffmpeg-made fixtures (AAC, MPEG-4 part 2) with libavformat.
target_link_libraries(${TEST_TARGET} PRIVATE velmora_test_av)
