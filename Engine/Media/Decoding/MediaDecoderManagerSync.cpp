#include "Engine/Media/Decoding/MediaDecoderManagerSync.h"

namespace {

// Sums and differences of 100-ns times wrap as 64-bit unsigned values would: a file's
// absurd times must not make the arithmetic undefined.
int64_t Add(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
int64_t Sub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }

}  // namespace

int64_t CMediaDecoderManagerSync::GetCaptureTime(int64_t time) {
  CAutoLock lock(m_mutex);
  if (m_delta == velmora::kMediaNoTime) m_delta = Sub(m_captureStart, time);
  m_lastCaptureTime = Add(time, m_delta);
  return m_lastCaptureTime;
}

int CMediaDecoderManagerSync::ResetCaptureDelta() {
  CAutoLock lock(m_mutex);
  m_delta = velmora::kMediaNoTime;
  if (m_lastCaptureTime != velmora::kMediaNoTime) m_captureStart = m_lastCaptureTime;
  return velmora::kMediaOK;
}

int CMediaDecoderManagerSync::SetCaptureStart(int64_t time) {
  CAutoLock lock(m_mutex);
  m_captureStart = time;
  m_delta = velmora::kMediaNoTime;
  m_lastCaptureTime = velmora::kMediaNoTime;
  return velmora::kMediaOK;
}
