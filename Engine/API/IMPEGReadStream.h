// A packet reader of MPEG program streams (IMPEGReadStream, 708; module "MPEGReadStream",
// Engine/Plugins/MPEGReadStream): finds the next or previous start code (00 00 01) in
// any source stream, parses the packet there with the CMPEGOps header readers and moves
// its position past it. It reads through an aligned stream buffer (194), so a caller can
// walk forwards and backwards through a file.
//
//   SetBufferSize    the buffer's window; -11 once the buffer exists (call it first)
//   SetSourceStream  attaches the source (-13 for none); the position becomes 0
//   GetSeekType      the buffer's seek type; 3 without a buffer
//   GetPacketNext    the next packet at or after start (-1: the position) whose start
//                    code begins before end (-1: no limit)
//   GetPacketPrev    the packet of the last start code whose four bytes lie before limit
//                    (-13 below 4)
//   SetBinPosition   moves the position on a document or positioned source (seek type 0
//                    or 1); other sources ignore it; 0
//
// Results: the header reader's (0 parsed, -12 longer than the bytes at hand, -9
// malformed, -1 no start code where one was expected); -4 no start code up to the end
// (or back to the start) of the source, or a packet cut short by the end of the source;
// -1 the end limit reached; -11 no buffer; -13 missing record or bad range. After a
// packet that does not parse the position lies 4 bytes past its start code.
//
// No lock: one thread at a time. The record's data points into the buffer's window and
// stays valid until the next call.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Common/MPEGOps/MPEGOps.h"

// What a packet operation found.
struct SMPEGPacketInfo {
  uint32_t code = 0;          // the start code's fourth byte (0xBA pack, 0xBB system header, ...)
  int64_t position = -1;      // of the start code
  const uint8_t* data = nullptr;  // the bytes at the start code
  int32_t size = 0;           // bytes at data
  int32_t result = 0;         // the header reader's result
  union {
    SMPEGPackHeader pack;
    SMPEGSystemHeader system;
    SMPEGPESPacket pes;
    SMPEGPaddingPacket padding;
    SMPEGPrivate2Packet private2;
  } header{};
};

class IMPEGReadStream
    : public CInherits2<IVelmoraSourceStreamUser, CVIDTemplate<GID_IVelmoraSourceStreamUser>, IVelmoraStreamBinSeek,
                        CVIDTemplate<GID_IVelmoraStreamBinSeek>> {
 public:
  virtual int GetSeekType() = 0;
  virtual int GetPacketNext(SMPEGPacketInfo* info, int64_t start, int64_t end) = 0;
  virtual int GetPacketPrev(SMPEGPacketInfo* info, int64_t limit) = 0;
  virtual int CleanCache() = 0;
  virtual int SetBufferSize(int size) = 0;
};
typedef Var<IMPEGReadStream, CVIDTemplate<GID_IMPEGReadStream>> VMPEGReadStream;
