// CSourceStreamBuffer: the aligned stream buffer (module "SourceStreamBuffer",
// IVelmoraSourceStreamBuffer id 194, also answering 1 and 210; IVelmoraStreamBinSeek 206
// on a facet of its own). Random access by absolute position over a source that is
// read only in whole 2,048-byte sectors, for parsers of sector-organised streams.
//
// The window (131,072 bytes unless SetBufferSize says otherwise before a source is
// attached) holds the source's bytes from a sector boundary on. GetBuffer answers a
// pointer into it at the position asked for: from the window as it is; by sliding it
// forward (the bytes kept are moved, the rest read on); by sliding it backward (the
// gap before it read, the bytes that still fit kept); or by filling it afresh. A window
// grows to the aligned span of a request that does not fit it, so the bytes asked for
// are always in it unless the source ends first. Reads from the source are repeated
// until the span is filled, waiting out "not ready" (-16) 10 ms at a time. The wait is
// bounded once per stall, not once per request, as the Matroska reader's is: a source
// that gives no byte for the stall time (30 s) has stalled, and that request and every
// later one answer -16 at once (after one read) until the source delivers a byte past
// the place where it stalled or another source is attached, so a parser that reads
// packet after packet, or asks again for what failed, ends instead of waiting again for
// each; a later pause is waited out afresh. A fill that fails keeps the bytes it read.
//
// A source without byte positioning is read forward only: a request before the
// window, or before what was read already, answers -24.
//
// Results: 0; -11 no source (also SetBufferSize once one is attached); -13 a negative
// position, a size of 0 or less, a null pointer, a position at or past a known length,
// a span above 64 MiB; -24 going back on a forward-only source, and SetBinPosition;
// -4 when the source ends before the position; other source failures as they are.
//
// No lock: one parser uses it from one thread. It keeps one reference to its source.
#pragma once

#include <cstdint>
#include <memory>

#include "Engine/API/IVelmoraStreamBuffers.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora {
inline constexpr int kSectorSize = 2048;
inline constexpr int kStreamBufferDefaultWindow = 131072;
inline constexpr int kStreamBufferMaxWindow = 64 << 20;
inline constexpr int64_t kStreamBufferStallMs = 30000;
// Answers of GetSeekType.
inline constexpr int kBufferSeekDocument = 0;
inline constexpr int kBufferSeekPositioned = 1;
inline constexpr int kBufferSeekForwardOnly = 2;
inline constexpr int kBufferSeekNoSource = 3;
}  // namespace velmora

class CSourceStreamBuffer
    : public CImplements3<IVelmoraSourceStreamBuffer, CVIDTemplate<GID_IVelmoraSourceStreamBuffer>,
                          IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject> {
 public:
  CSourceStreamBuffer() = default;
  ~CSourceStreamBuffer() override;

  int SetSourceStream(IVelmoraSourceStream* source) override;
  int GetBuffer(int64_t position, int size, int* available, const void** pointer) override;
  int GetSeekType() override;
  int CleanCache() override;
  int SetBufferSize(int bytes) override;
  int64_t GetBinDuration() override;
  int SetBinPosition(int64_t) override { return velmora::kStreamNotThisFS; }
  int64_t GetBinPosition() override { return -1; }

  // The stall time in milliseconds (tests shorten it).
  void SetStallTimeout(int64_t ms) { m_stallMs = ms; }

  const char* GetModuleName() override { return "SourceStreamBuffer"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSourceStreamBuffer; }

 private:
  // Moves the source's read point to p (skipping forward when it cannot seek).
  int PositionSource(int64_t p);
  // Reads up to n bytes into dst until n are read or the source ends; *got the count.
  // -4 counts as the end, not a failure.
  int ReadSource(unsigned char* dst, int n, int* got);
  // A window of at least n bytes, the first `keep` bytes of the old one moved to
  // offset `to` in it. False when the memory is refused.
  bool Reshape(int n, int keepFrom, int keep, int to);
  int Answer(int64_t position, int* available, const void** pointer);

  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> m_source;
  Var<IVelmoraSourceDocument, CVIDTemplate<GID_IVelmoraSourceDocument>> m_document;
  Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>> m_seek;
  std::unique_ptr<unsigned char[]> m_window;
  int m_windowSize = velmora::kStreamBufferDefaultWindow;
  int64_t m_windowStart = 0;
  int m_valid = 0;
  int64_t m_sourcePosition = -1;
  int64_t m_length = -1;
  int64_t m_stallMs = velmora::kStreamBufferStallMs;
  // Where the source gave nothing for the stall time (-1: no stall): no waits until it
  // delivers a byte past it.
  int64_t m_stalledAt = -1;
};
