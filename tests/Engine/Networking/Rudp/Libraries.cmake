# The reliable-UDP socket's threading cases judge time bounds against the clock (a close
# within its drain's bound, a refusal, a silent or vanished peer within their timeouts):
# beside a loaded suite they ran past them by a tenth of a second, so they run alone.
if(kind STREQUAL "threads")
  set(TEST_PACE_CASES "*")
endif()
