/*
 * Pairs a sample with its predecessor by swapping two buffers: SendSample fills m_current, or
 * finds the sample already there, makes it m_previous and calls the hook with the older one.
 * GetBuffer prepares m_current for lending and also serves the copying path. The buffers are
 * guarded by m_pDoubleMutex, which is left around the hook; SendSample enters it a second time
 * through GetBuffer, so it has to be re-entrant.
 */
#include "Engine/Common/DestMediaDouble.h"

#include <cstring>
#include <utility>

CDestMediaDouble::~CDestMediaDouble() = default;

bool CDestMediaDouble::PrepareCurrent(int size) {
  // Resize refuses a buffer still held elsewhere; the holder keeps that one and m_current gets a
  // fresh one.
  if (m_current && m_current->Resize(size)) return true;
  m_current = VelmoraNewDestMediaBuffer(size, 1);
  return bool(m_current);
}

int CDestMediaDouble::CallHookAlone(void* data, int size, int64_t time, uint32_t flags) {
  m_current = nullptr;
  m_previous = nullptr;
  m_pDoubleMutex->Leave();
  int r = SendDoubleSampleIn(data, size, time, flags, nullptr, 0, 0, 0);
  m_pDoubleMutex->Enter();
  return r;
}

int CDestMediaDouble::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  CAutoLock lock(*m_pDoubleMutex);
  if (!data || IsDoubleSamplingReasonable()) return CallHookAlone(data, size, time, flags);
  if (size < 0) return velmora::kMediaFailed;
  if (!m_current && !(m_current = VelmoraNewDestMediaBuffer(size, 1))) return velmora::kMediaFailed;

  if (m_current->IsNativeBuffer(data)) {
    // Written in place: the bytes stay here as the next previous sample.
    flags |= velmora::kSampleReadOnly;
    m_current->SetRealPtr(data);
    m_current->SetRealLen(size);
  } else {
    if (GetBuffer(nullptr, size, &time, &flags) < 0 || !m_current) return velmora::kMediaFailed;
    if (size) std::memcpy(m_current->GetRealPtr(), data, size_t(size));
  }

  // The buffer just filled becomes the previous one; the old previous one is refilled next.
  VDestMediaBuffer previous = m_previous;
  const int64_t previousTime = m_previousTime;
  const uint32_t previousFlags = m_previousFlags;
  // First sample: A is filled and becomes previous, current turns null. Second: a new B is filled,
  // the hook gets A as previous, and A is current for the third.
  std::swap(m_current, m_previous);
  m_previousTime = time;
  m_previousFlags = flags;

  m_pDoubleMutex->Leave();
  int r = previous ? SendDoubleSampleIn(data, size, time, flags, previous->GetRealPtr(), previous->GetLength(),
                                        previousTime, previousFlags)
                   : SendDoubleSampleIn(data, size, time, flags, nullptr, 0, 0, 0);
  // Released before the lock is retaken, so this call no longer counts as a holder when a later
  // Resize checks the buffer.
  previous = nullptr;
  m_pDoubleMutex->Enter();
  return r;
}

int CDestMediaDouble::GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t*, uint32_t* flags) {
  CAutoLock lock(*m_pDoubleMutex);
  if (IsDoubleSamplingReasonable() || size < 0) return velmora::kMediaFailed;
  if (!PrepareCurrent(size)) return velmora::kMediaFailed;
  if (buffer) *buffer = m_current.get();
  if (flags) *flags &= ~velmora::kSampleLentBufferClear;
  return velmora::kMediaOK;
}

int CDestMediaDouble::GetBufferInfo(int* freeSamples, int* freeBytes) {
  CAutoLock lock(*m_pDoubleMutex);
  if (IsDoubleSamplingReasonable()) return velmora::kMediaOK;
  const bool free = m_current && !m_current->IsUsed();
  if (freeSamples) *freeSamples = free ? 1 : 0;
  if (freeBytes) *freeBytes = free ? velmora::kMediaNoLimit : 0;
  return velmora::kMediaOK;
}

// The stored time and flags may stay, as they reach the hook only together with a previous buffer.
int CDestMediaDouble::NewSegment() {
  CAutoLock lock(*m_pDoubleMutex);
  m_current = nullptr;
  m_previous = nullptr;
  return velmora::kMediaOK;
}

int CDestMediaDouble::EndOfStream() { return velmora::kMediaOK; }
