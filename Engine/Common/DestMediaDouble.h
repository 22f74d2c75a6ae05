// CDestMediaDouble: a base for destinations that must see every sample together with
// the one before it (the multi-sampling video filter). It keeps a copy of the previous
// sample, or the record of one written in place into its own buffer, and calls one hook,
// SendDoubleSampleIn, with both.
//
// A filter class mixes it in beside its IVelmoraDestMediaDirect facet and forwards the
// facet's operations here (the operations have the same names and forms):
//     int SendSample(void* d, int n, int64_t t, uint32_t f) override {
//       return CDestMediaDouble::SendSample(d, n, t, f); }
// and points SetDoubleMutex at its own object mutex. The derived class supplies
// SetMediaType and the hook, and decides IsDoubleSamplingReasonable (false here); while it
// is true every sample reaches the hook alone and GetBuffer lends nothing (-1).
//
// Locking: every operation runs under the host's mutex and releases it around the hook,
// holding its own reference to the previous buffer meanwhile, so that buffer is neither
// resized nor reused while the hook reads it. The hook's current-sample arguments are
// the caller's data pointer and size; without a previous sample it gets null, 0, time 0
// and flags 0. A sample written in place reaches the hook with kSampleReadOnly set (the
// bytes are kept as the next previous sample); a copied one with the lent-buffer bits
// cleared.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/Common/DestMediaBuffer.h"
#include "Engine/Common/VelmoraObjectBase.h"

class CDestMediaDouble {
 public:
  CDestMediaDouble() = default;
  CDestMediaDouble(const CDestMediaDouble&) = delete;
  CDestMediaDouble& operator=(const CDestMediaDouble&) = delete;

  virtual int SetMediaType(IVelmoraMediaType* type) = 0;
  virtual int SendSample(void* data, int size, int64_t time, uint32_t flags);
  virtual int NewSegment();
  virtual int EndOfStream();
  virtual int GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags);
  virtual int GetBufferInfo(int* freeSamples, int* freeBytes);
  virtual int SendDoubleSampleIn(void* data, int size, int64_t time, uint32_t flags, void* previousData,
                                 int previousSize, int64_t previousTime, uint32_t previousFlags) = 0;
  virtual bool IsDoubleSamplingReasonable() { return false; }
  virtual ~CDestMediaDouble();

 protected:
  // The host object's mutex (a private one until the host sets its own).
  void SetDoubleMutex(CCriticalSection* mutex) { m_pDoubleMutex = mutex ? mutex : &m_ownMutex; }

 private:
  // The current buffer has at least size bytes (replaced when it is held elsewhere);
  // false when no memory.
  bool PrepareCurrent(int size);
  int CallHookAlone(void* data, int size, int64_t time, uint32_t flags);

  CCriticalSection m_ownMutex;
  CCriticalSection* m_pDoubleMutex = &m_ownMutex;
  VDestMediaBuffer m_current;
  VDestMediaBuffer m_previous;
  int64_t m_previousTime = 0;
  uint32_t m_previousFlags = 0;
};
