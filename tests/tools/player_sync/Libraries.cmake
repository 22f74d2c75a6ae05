# Picture against sound on the player's chain in process (tools/velmora_play's CPlayer,
# SDL's offscreen and disk drivers), measured in real time: run alone, so that a machine
# busy with other tests does not hold the pictures back.
target_link_libraries(${TEST_TARGET} PRIVATE velmora_player velmora_test_av)
set(TEST_PACE_CASES "*")
