/*
 * Keeps a window of the newest values and sorts a copy for their median, leaving the window itself
 * in arrival order for trimming.
 */
#include "Engine/Common/VelmoraMedian.h"

#include <algorithm>
#include <cstring>

void CVelmoraMedian::PutValue(int v) {
  m_window.Add(v);
  m_median = kNoValue;
  CheckExt();
}

int CVelmoraMedian::GetFilteredValue() {
  // A shorter duration set since the last call takes effect here, before any cached median is
  // returned.
  CheckExt();
  if (m_median != kNoValue) return m_median;
  const int n = m_window.Count();
  if (n < 1 || !m_work.Resize(n)) return kNoValue;
  std::memcpy(m_work.GetPtr(), m_window.GetPtr(), size_t(n) * sizeof(int32_t));
  std::sort(m_work.begin(), m_work.end());
  m_median = m_work[n / 2];
  return m_median;
}

void CVelmoraMedian::CheckExt() {
  const int surplus = m_window.Count() - std::max(m_duration, 0);
  if (surplus > 0) {
    m_window.DeleteAt(0, surplus);
    m_median = kNoValue;
  }
}
