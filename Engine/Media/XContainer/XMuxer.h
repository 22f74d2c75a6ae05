// CMediaXMuxer (module "MediaXMuxer", id 221, also IVelmoraMediaSimpleMuxer 224): the X
// container writer behind the RTSP module's frame sinks and the decoding stage's capture.
// Contract in Engine/API/IVelmoraMediaXMuxer.h; chunks laid out by CXFormatWriter.
//
// The header phase (HEADER, STREAMTYPEs, SEGMENTSTART) is written whole at StartMux, or,
// when the destination has no room for it then, kept and written in front of the first
// sample that finds room for both. Locks: one mutex around every operation; the
// destination's WriteData is called under it (it does not block: room is asked first).
#pragma once

#include <vector>

#include "Engine/API/IVelmoraMediaDecoding.h"
#include "Engine/API/IVelmoraMediaXMuxer.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Media/XContainer/XFormat.h"

class CMediaXMuxer
    : public CImplements3<IVelmoraMediaXMuxer, CVIDTemplate<GID_IVelmoraMediaXMuxer>, IVelmoraMediaSimpleMuxer,
                          CVIDTemplate<GID_IVelmoraMediaSimpleMuxer>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  // IVelmoraMediaXMuxer
  int SetMuxDestStream(IVelmoraDestStream* dest) override;
  int BeginMux() override;
  int AddMuxStream(uint32_t stream, IVelmoraMediaType* type, const uint8_t* codecData, int codecDataLength,
                   uint32_t flags) override;
  int SetMuxHeaderFlags(int flags) override;
  int StartMux() override;
  int MuxSample(uint32_t stream, const void* data, int size, int64_t time, uint32_t flags) override;
  int EndMux() override;
  int GetMuxStreamCount() override;
  int ResetOutputCount() override;
  int64_t GetOutputCount() override;

  // IVelmoraMediaSimpleMuxer: the same steps under the capture names.
  int SetCaptureOutput(IVelmoraDestStream* output) override { return SetMuxDestStream(output); }
  int StartCaptureFile() override { return BeginMux(); }
  int AddCaptureStream(int stream, IVelmoraMediaType* type, int, int, int) override;
  int ApplyCaptureFlag(int) override { return velmora::kXMuxerOK; }
  int BeginCaptureData() override { return StartMux(); }
  int WriteCaptureSample(int stream, void* data, int size, int64_t time, uint32_t flags) override;
  int EndCaptureFile() override { return EndMux(); }

  const char* GetModuleName() override { return "MediaXMuxer"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaXMuxer; }

 private:
  enum class EState { Idle, Announcing, Muxing, Ended };
  typedef Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> VDest;
  typedef Var<IVelmoraDestStreamSpaceInfo, CVIDTemplate<GID_IVelmoraDestStreamSpaceInfo>> VSpace;

  // Writes the pending header and then `extra` bytes when all fit; kXMuxerFull otherwise.
  int WriteLocked(const uint8_t* extra, size_t extraSize);

  VDest m_dest;
  VSpace m_space;
  EState m_state = EState::Idle;
  uint32_t m_headerFlags = 0;
  std::vector<std::pair<uint32_t, VVelmoraMediaType>> m_streams;
  std::vector<uint8_t> m_pending;  // header-phase bytes not written yet
  CXFormatWriter m_chunk;          // the sample being written
  int64_t m_output = 0;
};
