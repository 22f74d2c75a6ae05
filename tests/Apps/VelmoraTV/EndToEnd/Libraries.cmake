# The program end to end through scripts/demo.sh on a private X server: the program, its
# resources (the skin archive) and Xlib for looking at its windows. Real time and real
# peers: labelled "e2e" for selection (ctest -L e2e).
add_dependencies(${TEST_TARGET} VelmoraTV velmora_resources)
if(NOT TARGET PkgConfig::TESTX11)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TESTX11 REQUIRED IMPORTED_TARGET x11)
endif()
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::TESTX11)
set(TEST_EXTRA_LABELS e2e)
# The cases that judge real-time pace run alone: a live channel's pictures and sound
# against ffmpeg's, the level heard, a channel slower than it plays, the bounded repeats
# and back-off of a lost or refused service counted over time, the log's growth a
# minute, the quit key's window gone within a second; the walk through every page by
# the mouse, whose panels on the playback page take a press only within their three
# seconds (a loaded machine passes them before the press arrives, and the press then
# only shows them again). The others (screens, keys, files and what the service was
# sent) wait for what they look for and run beside the rest, in three shares.
set(TEST_PACE_CASES "ProgramEndToEnd.MainPageGuideLiveChannelAndItsPanelByKeys:\
ProgramEndToEnd.LogsInKeepsTheSessionInTheKeyringAndComesBackWithoutAsking:\
ProgramEndToEnd.TheProgramsOwnSkinReachesEveryPageByKeysAndByMouse:\
ProgramEndToEnd.LeftAndRightTurnTheLevelHeard:ProgramEndToEnd.TheSoundButtonMutesAndTheSoundComesBack:\
ProgramEndToEnd.AStallingChannelsPanelShowsItsNameAndTheTime:\
ProgramEndToEnd.AServiceStoppedMidPlaybackIsRetriedBoundedAndEndsWithAMessage:\
ProgramEndToEnd.AServiceKilledMidPlaybackEndsWithOneMessageAndKeepsTheList:\
ProgramEndToEnd.NoHardwareAddressLeavesTheMachineAndTheLogStaysSmall:\
ServiceRefusedTest.ARefusedServiceIsToldWithItsReasonAndAskedLessAndLessOften")
set(TEST_SHARDS 3)
