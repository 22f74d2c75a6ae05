// CSourceStreamBackBuffer: the back buffer (module "SourceStreamBackBuffer",
// IVelmoraSourceStreamBackBuffer id 191, also answering 1, 186 and 190; IVelmoraBuffer
// 45, IVelmoraSourceStreamUser 210, IVelmoraURLInfo 283 on facets of their own). Turns
// any forward source into a reader that can step back over its most recent bytes.
//
// A ring (at least 8,192 bytes; none at first: reads pass straight through) keeps the
// last bytes read from the source. SetPositionBack moves a read index back into the
// ring; the next reads serve that backlog again before the source is read. A skip (a
// null buffer) reads the source into the ring as well, so the history stays
// contiguous. A read that delivered bytes answers 0 even when the source then said
// "end" or "not ready": those come with the next read.
//
// Results: ReadData the source's codes; SetPositionBack 0, or -1 (negative, beyond the
// bytes kept, or a wrapped backlog that cannot go that far); SetBufferSize -13 for a
// negative size or above 64 MiB, -1 when the memory is refused.
//
// Every operation holds the object's recursive mutex, the source's reads included.
#pragma once

#include <memory>

#include "Engine/API/IVelmoraStreamBuffers.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora {
inline constexpr int kBackBufferMinRing = 8192;
inline constexpr int kBackBufferMaxRing = 64 << 20;
}  // namespace velmora

class CSourceStreamBackBuffer
    : public CImplements5<IVelmoraSourceStreamBackBuffer, CVIDTemplate<GID_IVelmoraSourceStreamBackBuffer>,
                          IVelmoraBuffer, CVIDTemplate<GID_IVelmoraBuffer>, IVelmoraSourceStreamUser,
                          CVIDTemplate<GID_IVelmoraSourceStreamUser>, IVelmoraURLInfo, CVIDTemplate<GID_IVelmoraURLInfo>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CSourceStreamBackBuffer() = default;
  ~CSourceStreamBackBuffer() override;

  int ReadData(void* buffer, int size, int* read) override;
  int GetCurrentMaxDistance() override;
  int GetAbsoluteMaxDistance() override;
  int SetPositionBack(int bytes) override;
  int MarkPosition() override;
  int GetMarkDistance() override;
  int SetBufferSize(int bytes) override;
  int GetBufferSize() override;
  int GetActualDataSize() override;
  int SetSourceStream(IVelmoraSourceStream* source) override;
  VUString GetURLInfo() override;

  const char* GetModuleName() override { return "SourceStreamBackBuffer"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSourceStreamBackBuffer; }

 private:
  // Records n bytes just read from the source. Caller holds the mutex.
  void Keep(const unsigned char* p, int n);
  // Copies up to n backlog bytes to dst (null: drops them); the count.
  int ServeBacklog(unsigned char* dst, int n);
  // Reads up to n bytes from the source into dst (null: into a scratch block) and keeps
  // them; *got the count.
  int ReadSource(unsigned char* dst, int n, int* got);

  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> m_source;
  std::unique_ptr<unsigned char[]> m_ring;
  int m_ringSize = 0;
  int m_read = 0;   // where re-served bytes come from
  int m_write = 0;  // where the next byte from the source goes
  int m_kept = 0;
  int m_backlog = 0;  // bytes between the read and the write index
  int m_markDistance = 0;
};
