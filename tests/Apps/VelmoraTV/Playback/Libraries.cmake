# The playback page in the VelmoraTV program on a private X server against the test TV
# service: the program and its resources, Xlib for its window, and the codec kit's X
# remuxer and ffmpeg oracles for the channel's pictures and sound.
add_dependencies(${TEST_TARGET} VelmoraTV velmora_resources)
if(NOT TARGET PkgConfig::TESTX11)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TESTX11 REQUIRED IMPORTED_TARGET x11)
endif()
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::TESTX11 velmora_test_av)
# What the screen shows of the program end to end: selected with the others by ctest -L e2e.
set(TEST_EXTRA_LABELS e2e)
# The sound of a live channel is compared whole with ffmpeg's: under load the sound
# output falls behind real time and what it wrote matches the clip less closely, so that
# case runs alone. So does the reopen of a channel that ends: it plays a minute in real
# time and judges the log's bytes a minute over it (a player behind real time stalls and
# says so). The others judge no pace and run beside the rest.
set(TEST_PACE_CASES "ProgramPlaybackTest.ALiveChannelChosenOnTheMatrixPlaysWithItsSound:\
ProgramPlaybackTest.AReopenedLiveChannelWritesLittleToTheLogAndAsksForTheListOnce")
set(TEST_SHARDS 2)
