// CMediaConverterManager (module "MediaConverterManager", IVelmoraMediaConverterManager,
// id 500): one stream of the conversion stage. It is the destination of the decoder
// manager before it and a stream the next stage (playback) renders, and decides what
// stands between the two for the stream's current type:
//   planar 4:2:0 video (or any video with video pass-through on)  nothing
//   other raw video      the raw converter manager (581), told the first output type it
//                        offers that is planar 4:2:0; kept across type changes
//   audio                a new PCM chain (511) making 16-bit PCM at the input's rate and
//                        channel count (nothing with audio pass-through on, or when no
//                        chain can be made); when the next stage corrects the type, the
//                        chain is asked for the corrected one
//   on-screen display streams  nothing, and the destination is not told the type
//   anything else        -30
// A hardware decoder named by the hardware registry (344) for the type would take the
// stream as it is; this system has none. Every SetMediaType (a dynamic type change from
// upstream) makes the choice anew, in either direction. A choice that fails clears the
// input type and the converter, but samples keep going where they went (the sample
// target is the converter while one is connected, else the destination).
//
// RenderStream: negotiates the stream's types through SetMediaType (the toolbox's
// FindType), announces itself to the next stage (AddStream; the next stage's manager
// then connects with SetDestMediaType and SetDestMedia) and connects the stream to
// itself. EndOfStream tears the downstream connection down: the next stage removes the
// destination, the destination gets EndOfStream, later samples answer -1; the answer is
// the destination's (0 when it accepted), -1 when there was none.
//
// Logs: "[Playback] Converting.." and "[Playback] Converted: <result>" around
// RenderStream; "[Converter] Dynamic Type Changing..", "[Converter] Type: <type>" and
// "[Converter] Dynamic Type Changed" around SetMediaType.
//
// Locking: one recursive object mutex for every operation's whole body, calls into the
// converter and downstream included, except SendSample, GetBuffer, GetBufferInfo and
// CorrectMediaType: they take a reference to their target under it and call with it let
// go, so a decoder thread pushes samples while another thread changes the type. Lock
// order: stage, manager, converter.
#pragma once

#include "Engine/API/IVelmoraMediaConversion.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/VelmoraImplements.h"

class CMediaConverterManager
    : public CImplements6<IVelmoraMediaConverterManager, CVIDTemplate<GID_IVelmoraMediaConverterManager>,
                          IVelmoraDestMediaDirect, CVIDTemplate<GID_IVelmoraDestMediaDirect>,
                          IVelmoraMediaTypeCorrector, CVIDTemplate<GID_IVelmoraMediaTypeCorrector>,
                          IVelmoraMediaOSDVideoFilterProvider, CVIDTemplate<GID_IVelmoraMediaOSDVideoFilterProvider>,
                          IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CMediaConverterManager();
  ~CMediaConverterManager() override;

  // ---- input side ----
  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;
  int GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) override;
  int GetBufferInfo(int* freeSamples, int* freeBytes) override;
  VVelmoraMediaType CorrectMediaType(IVelmoraMediaType* type) override;

  // ---- the manager ----
  int RenderStream(IVelmoraMediaStream* stream) override;
  VVelmoraMediaRAWConverter GetCurrentConverter() override;
  void SetPowerMode(bool video, bool audio) override;
  int SetMediaGrabber(IVelmoraMediaGrabber* next) override;
  VVelmoraTransformFilter GetVideoFilter(bool* front) override;

  // ---- output side ----
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int SetDestMedia(IVelmoraDestMedia* dest) override;

  // Always null: the stage's statistics name the converter instead.
  VUString GetComments() override { return VUString(); }
  const char* GetModuleName() override { return "MediaConverterManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaConverterManager; }

 private:
  // The software choice for a type with this record form; r carries the hardware
  // path's answer for the cases that keep it.
  int ChooseVideo(IVelmoraMediaType* type);
  int ChooseAudio(IVelmoraMediaType* type, IVelmoraDShowType* record);
  int PassThrough(IVelmoraMediaType* type);
  // Sample target and direct target from converter and destination.
  void UpdateOutStreams();
  IVelmoraDestMedia* DestFacet() { return static_cast<IVelmoraMediaConverterManager*>(this); }
  IVelmoraMediaStream* StreamFacet() { return this; }

  VVelmoraMediaHWDecodingInfo m_hwInfo;
  VVelmoraMediaHWDecoder m_hwDecoder;
  VVelmoraMediaOps m_ops;
  VVelmoraMediaTypeConstructor m_types;
  VVelmoraDSTypeConstructor m_records;
  VVelmoraMediaType m_inputType;
  VVelmoraDestMedia m_destination;
  VVelmoraDestMedia m_sampleTarget;
  VVelmoraDestMediaDirect m_directTarget;
  VVelmoraMediaGrabber m_grabber;
  VVelmoraMediaStream m_upstream;
  VVelmoraMediaRAWConverter m_converter;
  VVelmoraDestMedia m_converterDest;
  bool m_videoPassThrough = false;
  bool m_audioPassThrough = false;
};
