# The player's chain in process (tools/velmora_play's CPlayer) with real windows on SDL's
# offscreen driver and sound through SDL's disk driver; X channels are made from clips
# with the test demuxer.
target_link_libraries(${TEST_TARGET} PRIVATE velmora_player velmora_test_av)
# A capture's stretch of pictures is compared with what was shown meanwhile, at real-time
# pace: that case runs alone; the others judge no pace and run beside the rest.
set(TEST_PACE_CASES "LiveChannel.ACapturedStretchHoldsEveryPictureShownMeanwhile")
# The stalled and slow servers' cases wait for real time (the source's shortened stall
# time-out, files sent slower than they play): the rest runs in two shares.
set(TEST_SHARDS 2)
