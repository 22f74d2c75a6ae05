# The player's chain in process (tools/velmora_play's CPlayer) with real windows on SDL's
# offscreen driver and sound through SDL's disk driver.
target_link_libraries(${TEST_TARGET} PRIVATE velmora_player)
