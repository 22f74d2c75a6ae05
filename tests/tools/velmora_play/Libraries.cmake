# The player's end-to-end tests run the player program and read the screen of an X
# server (Xvfb) back with Xlib; the X channel is made from a clip with the test demuxer.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TESTX11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::TESTX11 velmora_test_av)
add_dependencies(${TEST_TARGET} velmora_play)
# They play in real time and measure sound against picture: run alone, so that a small
# machine busy with other tests does not starve the player. The cases that judge no pace
# (errors, damaged input ending within bounds, the oracle's own checks) run beside the rest.
set(TEST_PACE_CASES "PlayerTest.ClipsPlayToTheirEndWithPictureAndSound:PlayerTest.PicturesShowAtTheirDisplaySize:\
PlayerTest.TheLastPictureStaysWhileTheSoundPlaysOn:PlayerTest.TheEndOfTheSoundIsHeardWholeAndInTime:\
PlayerTest.EveryPictureIsRendered:PlayerTest.AnXFileMadeFromAClipPlaysLikeTheClip:\
LiveChannelTest.PlaysWithPictureAndSound:PlayerTest.AMatroskaFileCutShortPlaysWhatItHolds")
