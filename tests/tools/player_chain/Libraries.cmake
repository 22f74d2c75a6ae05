# The player's chain in process (tools/velmora_play's CPlayer) with real windows on SDL's
# offscreen driver and sound through SDL's disk driver; X channels are made from clips
# with the test demuxer.
target_link_libraries(${TEST_TARGET} PRIVATE velmora_player velmora_test_av)
# A capture's stretch of pictures is compared with what was shown meanwhile, and the
# pictures after a wait for a slow server are judged against the clock that stood at the
# one on the view, both at real-time pace: those cases run alone; the others judge no pace
# and run beside the rest.
set(TEST_PACE_CASES "LiveChannel.ACapturedStretchHoldsEveryPictureShownMeanwhile:\
StalledSource.AServerSlowerThanAFileWithoutSoundMakesItWaitAndShowWhatArrived")
# The stalled and slow servers' cases wait for real time (the source's shortened stall
# time-out, files sent slower than they play): the rest runs in two shares.
set(TEST_SHARDS 2)
