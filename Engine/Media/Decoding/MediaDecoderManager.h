// CMediaDecoderManager: one compressed stream of a decoding stage (module
// "MediaDecoderManager", IVelmoraMediaDecoderManager, id 337). RenderStream connects the
// stream to the next stage: as it is when the next stage takes the compressed type
// (pass-through), otherwise through the first codec module (id 330, tried in index order)
// whose name is neither excluded by the settings nor tried already for this stream and
// that takes one of the stream's types. Samples then arrive here (SendSample) and go to
// the codec; a codec that fails a sample is replaced once by the next eligible module and
// the sample offered again; a type change in mid-stream keeps a codec that changes format
// on the fly (527) and otherwise connects a new one. Engine/Media/Decoding/README.md has
// the whole story (modes, names, capture, statistics).
//
// Output side: while RenderStream runs, the stream facet shows the stream's own types
// (in mode 1 video types announce half the frame rate and two thirds of the bit rate, and
// a type coming back is restored); with a codec, the codec's; otherwise none.
//
// Locking: every operation holds the object's recursive mutex for its whole body (calls
// into the next stage, the codec and the callback included: the lock order is stage,
// manager, codec), except SendSample: it takes the mutex to read the sink and write the
// capture, calls the sink with it let go (holding a reference, so a concurrent codec swap
// or end of stream cannot free the codec in use), and takes it again for the statistics
// and for a codec search.
//
// Results: kMedia... codes; -1 not ready, already rendered or no codec takes the type;
// -30 a video stream refused by the settings (m_bNoVideo); other codes of the next stage,
// the codec or the toolbox passed on.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMediaDecoding.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/Common/RealtimeStatistics.h"
#include "Engine/Common/VelmoraImplements.h"

class CMediaDecoderManager
    : public CImplements7<IVelmoraMediaDecoderManager, CVIDTemplate<GID_IVelmoraMediaDecoderManager>,
                          IVelmoraSkipToUser, CVIDTemplate<GID_IVelmoraSkipToUser>, IVelmoraMediaDecoderManagerSettings,
                          CVIDTemplate<GID_IVelmoraMediaDecoderManagerSettings>, IVelmoraMediaTypeCorrector,
                          CVIDTemplate<GID_IVelmoraMediaTypeCorrector>, IVelmoraMediaOSDVideoFilterProvider,
                          CVIDTemplate<GID_IVelmoraMediaOSDVideoFilterProvider>, IVelmoraComments,
                          CVIDTemplate<GID_IVelmoraComments>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject> {
 public:
  CMediaDecoderManager();
  ~CMediaDecoderManager() override;

  // ---- input side ----
  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;

  // ---- the manager ----
  int RenderStream(IVelmoraMediaStream* stream) override;
  int SetMediaGrabber(IVelmoraMediaGrabber* next) override;
  int SetSync(IVelmoraMediaDecoderManagerSync* sync) override;
  void GetRTStatistics(fixpoint<8>* fps, int* bitrate) override;
  VVelmoraMediaCodec GetCurrentDecoder() override;
  VVelmoraMediaType GetMediaType() override;
  int SetCantRenderCallback(IVelmoraCantRenderStreamCallback* callback) override;
  int StartCapturing(IVelmoraMediaSimpleMuxer* muxer, int stream) override;
  int StopCapturing() override;
  int CheckDecoder(IVelmoraMediaType* type) override;

  // ---- output side ----
  int SetDestMedia(IVelmoraDestMedia* dest) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;

  // ---- facets ----
  int SetTimeSeek(IVelmoraSkipManager* manager) override;
  int SetSettings(const SVelmoraDecoderSettings& settings) override;
  VVelmoraMediaType CorrectMediaType(IVelmoraMediaType* type) override;
  VVelmoraTransformFilter GetVideoFilter(bool* front) override;
  VUString GetComments() override;
  const char* GetModuleName() override { return "MediaDecoderManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaDecoderManager; }

 private:
  enum class EDirection { Downstream, Upstream };

  // Codec module i of the registry, or null (mutex held or not).
  static VVelmoraMediaCodec CodecModule(int index);
  // Whether the registry has no codec module at i or beyond that a search should still try.
  static bool PastLastCodec(int index);
  // The codec gets the settings when it wants them; true when its module name is neither
  // excluded nor tried; with record, the name is then added to the tried names.
  bool AddDecoder(IVelmoraMediaCodec* codec, bool record);
  // Takes the codec's name off the tried names.
  void RemoveDecoder(IVelmoraMediaCodec* codec);
  // The skip manager to the codec, when it takes one.
  void UpdateDecoder();
  // Connects a codec between the input type and the downstream destination; 0 or more
  // when one was connected, else the last failure (the callback is told).
  int FindNewDecoder();
  VVelmoraMediaType CorrectType(IVelmoraMediaType* type, EDirection direction);
  // 0 for a raw video or audio type, else -1.
  int CheckType(IVelmoraMediaType* type);
  // Logs "Decoder: no decoder takes the stream: " and the type.
  void NoDecoderTakes(IVelmoraMediaType* type);
  void Log(const VUString& text);
  IVelmoraMediaStream* StreamFacet() { return this; }
  IVelmoraDestMedia* DestFacet() { return this; }

  Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>> m_timer;
  int64_t m_lastDecodeTime = velmora::kMediaNoTime;
  int m_decodedCount = 0;
  int m_streamKind = -1;
  bool m_discontinuityPending = true;
  VVelmoraCantRenderStreamCallback m_cantRender;
  VSmartTArray<VUString> m_triedNames;
  bool m_sampleSinceSegment = false;
  bool m_packetSinceSegment = false;  // the segment's first packet was logged
  VVelmoraComparator m_nameComparator;
  VVelmoraSkipManager m_skipManager;
  CRealtimeStatistics m_statistics;
  SVelmoraDecoderSettings m_settings;
  VVelmoraMediaDecoderManagerSync m_sync;
  VVelmoraMediaCodec m_codec;
  VVelmoraDestMedia m_downstream;
  VVelmoraDestMedia m_sink;
  VVelmoraMediaGrabber m_next;
  VVelmoraMediaType m_inputType;
  VVelmoraMediaStream m_renderingStream;
  VVelmoraMediaOps m_ops;
  VVelmoraMediaTypeConstructor m_typeConstructor;
  VVelmoraMediaSimpleMuxer m_muxer;
  int m_captureStream = 0;
};
