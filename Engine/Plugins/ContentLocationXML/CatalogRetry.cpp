/*
 * Turns a count of failures into a capped, doubling wait and keeps that count with the last
 * failure's time.
 */
#include "Engine/Plugins/ContentLocationXML/CatalogRetry.h"

#include <algorithm>

int64_t CCatalogRetry::DelayMs(int failures) {
  if (failures <= 0) return 0;
  int64_t delay = kFirstDelayMs;
  // The eighth failure gives 256000; the ninth doubles it to 512000, cut to 300000, and the count
  // stays at 9.
  for (int i = 1; i < failures && delay < kLongestDelayMs; ++i) delay *= 2;
  return std::min(delay, kLongestDelayMs);
}

void CCatalogRetry::Failed(int64_t nowMs) {
  // The count stops growing once the longest wait is reached.
  if (DelayMs(m_failures) < kLongestDelayMs) ++m_failures;
  m_failedAt = nowMs;
}

bool CCatalogRetry::Due(int64_t nowMs) const {
  return m_failures == 0 || nowMs >= RetryAtMs() || nowMs < m_failedAt;
}
