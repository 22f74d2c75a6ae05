// CMediaTransFilter (module "MediaTransFilter", id 462): the filter stage, between the
// playback stage and the rendering stage. For every stream it takes it makes a filter
// manager (VelmoraMediaFilterManager.h) that chains transform filters in front of the
// renderer; the stage itself carries no samples.
//
// Streams: one audio stream, a main video stream and, in second-video mode (SetPOP), a
// second video stream; any other stream is declined with -30. A video stream added while
// the main slot is free becomes the main one (also after the main one was removed while a
// second one runs). Only the main video chain gets filters: the pre-processing list, the
// front display filters, the video sample filters and the back display filters, in that
// order; the audio stream gets the audio sample filters. Every change of a list reaches
// the managers at once (SetPreProcessing waits for the next change); each manager
// rebuilds its chain at its next sample.
//
// On-screen display streams (major type SGUID_MEDIATYPE_OSDVideoFilter) carry no samples
// to the renderer: their producer offers a display filter (IVelmoraMediaOSDVideoFilterProvider)
// that joins the main video chain (front or back) for as long as the stream keeps the
// stage's display sink as its destination; when the stream lets the sink go (or the
// connection fails) the filter leaves the chain again.
//
// Pointer actions and coordinate mapping go to the main video manager.
//
// Locking: every operation but OnAction holds the stage's recursive mutex for its whole
// body, also while calling the managers (order: stage, manager). The display sink holds
// its own mutex and then takes the stage's (order: sink, stage).
#pragma once

#include "Engine/API/IVelmoraMediaFilters.h"
#include "Engine/Common/VelmoraImplements.h"

class CMediaTransFilter
    : public CImplements4<IVelmoraMediaTransFilter, CVIDTemplate<GID_IVelmoraMediaTransFilter>,
                          IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>,
                          IVelmoraMediaInterPipe, CVIDTemplate<GID_IVelmoraMediaInterPipe>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CMediaTransFilter();
  ~CMediaTransFilter() override;

  int AddStream(IVelmoraMediaStream* stream) override;
  int RemoveStream(IVelmoraDestMedia* dest) override;
  int NewSegment() override;
  int SetMediaGrabber(IVelmoraMediaGrabber* next) override;
  VSmartTArray<VVelmoraMediaFilterManager> GetFilters() override;
  int SetPreProcessing(ISmartArray* filters) override;
  int SetFilterSamples(ISmartArray* filters) override;
  int SetQualityResourceManager(IVelmoraQualityResourceManager* manager) override;
  int SetSmartResizer(IVelmoraMediaSmartResizer* resizer) override;
  int ManageInit() override;
  int SetPOP(bool on) override;
  int OnAction(SPoint point, SInterAction action) override;
  int TransformBackward(SPoint* out, const SPoint* in) override;

  const char* GetModuleName() override { return "MediaTransFilter"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaTransFilter; }

  // A display stream's filter leaves the lists (its sink ended); the chains are refreshed.
  int OSDFilterEndOfStream(IVelmoraTransformFilter* filter);

 private:
  class CMediaStreamOSD;

  int AddDisplayStream(IVelmoraMediaStream* stream);
  // Hands the lists to the audio and the main video manager.
  int UpdateSampleFilters();
  // Video sample filters, then audio sample filters, in a new array.
  VSmartArray SampleFilters();

  bool m_pop = false;
  VVelmoraQualityResourceManager m_quality;
  VVelmoraMediaSmartResizer m_resizer;
  VVelmoraMediaFilterManager m_mainVideo, m_secondVideo, m_audio;
  VSmartTArray<VVelmoraMediaFilterManager> m_managers;
  VSmartArray m_preProcessing;
  VSmartTArray<VVelmoraTransformFilter> m_videoFilters, m_audioFilters, m_frontDisplay, m_backDisplay;
  VVelmoraMediaGrabber m_grabber;
};
