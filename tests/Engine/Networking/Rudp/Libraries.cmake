# A close through a relay that delays and reorders must return within its drain's bound
# plus a second: a check of real time, so that case runs alone, not beside a loaded suite.
if(kind STREQUAL "threads")
  set(TEST_PACE_CASES "RudpSocketTest.WrittenBytesArriveBeforeTheByeThroughAReorderingRelay")
endif()
