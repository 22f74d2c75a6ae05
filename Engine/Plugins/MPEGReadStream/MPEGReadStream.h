// CMPEGReadStream (module "MPEGReadStream", IMPEGReadStream 708): the packet reader of
// MPEG program streams (Engine/API/IMPEGReadStream.h has the contract). Nothing in the
// system creates it yet; it is the building block of a program-stream splitter.
//
// Searches go through the aligned stream buffer in 4,096-byte blocks. Forward blocks
// overlap by 3 bytes, so a start code split between two blocks is found; backward blocks
// overlap the same way, so none is missed going back either. A packet longer than the
// bytes at hand widens the window (8,192 bytes, doubling) until it fits, unless the
// source ended inside it: then the read ends with -4 and the position moves to the end.
//
// A plain object without a lock: one thread at a time.
#pragma once

#include <cstdint>

#include "Engine/API/IMPEGReadStream.h"
#include "Engine/API/IVelmoraStreamBuffers.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora {
inline constexpr int kMPEGSearchBlock = 4096;
inline constexpr int kMPEGPacketWindow = 8192;
// The widest window a packet may ask for (a PES or system header packet is at most
// 65,541 bytes; an unbounded PES packet takes what is at hand).
inline constexpr int kMPEGPacketWindowMax = 1 << 20;
}  // namespace velmora

class CMPEGReadStream : public CImplements2<IMPEGReadStream, CVIDTemplate<GID_IMPEGReadStream>, IVelmoraModule,
                                            CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject> {
 public:
  CMPEGReadStream();
  ~CMPEGReadStream() override;

  int SetSourceStream(IVelmoraSourceStream* source) override;
  int GetSeekType() override;
  int GetPacketNext(SMPEGPacketInfo* info, int64_t start, int64_t end) override;
  int GetPacketPrev(SMPEGPacketInfo* info, int64_t limit) override;
  int CleanCache() override;
  int SetBufferSize(int size) override;
  int64_t GetBinDuration() override;
  int SetBinPosition(int64_t position) override;
  int64_t GetBinPosition() override;

  const char* GetModuleName() override { return "MPEGReadStream"; }
  unsigned int GetMainInterfaceID() override { return GID_IMPEGReadStream; }

  // The searches on their own: the position of the first start code at or after p that
  // begins before end (-1: no limit), or of the last one whose four bytes lie before
  // limit. 0 with *found set, else the result (-4, -1, -13, or the buffer's failure).
  int FindNext(int64_t p, int64_t end, int64_t* found);
  int FindPrev(int64_t limit, int64_t* found);

 private:
  // Bytes at p (at least `size` unless the source ends); -4 when p is at or past the end.
  int Bytes(int64_t p, int size, int* available, const uint8_t** data);
  // Parses the packet at m_position from the bytes at hand and moves the position past it
  // (4 bytes on failure).
  int ParsePacket(SMPEGPacketInfo* info, const uint8_t* data, int size);

  Var<IVelmoraSourceStreamBuffer, CVIDTemplate<GID_IVelmoraSourceStreamBuffer>> m_cache;
  int64_t m_position = 0;
};
