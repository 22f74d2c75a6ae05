// The thumbnail generator (module "VelmoraThumbGenerator", 561) and its grabbing sink.
//
// For every request the generator builds a private chain: the source stage (360), the
// decoding stage (336), the conversion stage (501) and a CVelmoraThumbTrans as the last
// stage. It opens the file, seeks to the middle, pumps pictures through the chain one
// at a time (source play state 7; a source that cannot step is played instead) until a
// CVelmoraThumbManager has turned one decoded picture into a top-down RGB32 bitmap, then
// has the thumbnail encoder make the thumbnail and records it with the resolution and
// the source's file information in the per-file information cache. The chain is torn
// down at the end of every request.
//
// Locks: the request lock serialises whole requests; the generator's own mutex guards
// its fields and is let go around every call into the source (open, seek, pump, stop),
// so CancelAction and the source's events (any thread) never wait for decoding. The
// sink's and each manager's mutex are leaves, except that a manager holding a decoding
// thread after its picture (turbo mode off) sleeps with its mutex let go.
#pragma once

#include <atomic>
#include <vector>

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraMediaConversion.h"
#include "Engine/API/IVelmoraMediaDecoding.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraMediaPlayback.h"
#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/API/IVelmoraThumbnails.h"
#include "Engine/Common/VelmoraImplements.h"

// One video stream of the sink: keeps the stream's planar 4:2:0 type and converts the
// first usable sample into a bitmap. Play state 2 at construction; samples are taken
// only in state 2.
class CVelmoraThumbManager
    : public CImplements3<IVelmoraDestMedia, CVIDTemplate<GID_IVelmoraDestMedia>, IVelmoraPlayStateControl,
                          CVIDTemplate<GID_IVelmoraPlayStateControl>, IVelmoraThumbProvider,
                          CVIDTemplate<GID_IVelmoraThumbProvider>, CVelmoraObject> {
 public:
  CVelmoraThumbManager();

  // -1 unless the type is planar 4:2:0 video.
  int SetMediaType(IVelmoraMediaType* type) override;
  // -1 once a picture is held, without a type, or outside state 2; 0 for an empty or
  // decode-only (flag 0x8) sample; else the conversion's result. With turbo mode off the
  // sending thread is held after the picture until the play state leaves 2.
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override { return 0; }
  int EndOfStream() override { return 0; }
  SSize GetNativeResolution() override;
  SSize GetNativeAspect() override;
  VVelmoraDIB GetThumb() override;
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;

  // Connects the stream to this manager (negotiating a type); -1 without a stream.
  int RenderStream(IVelmoraMediaStream* stream);
  bool IsReady();
  void SetTurboMode(bool on);

 private:
  int Convert(const void* data, int size);

  bool m_ready = false;
  bool m_turbo = false;
  VVelmoraDIB m_picture;
  EPlayState m_state = ePlayStatePlaying;
  VVelmoraVideoType m_video;
  VVelmoraMediaOps m_ops;
  Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> m_sleep;
  VVelmoraMediaTypeConstructor m_mediaTypes;
  VVelmoraDSTypeConstructor m_types;
};

// The last stage of the generator's chain: a manager per video stream; audio streams are
// refused with -30, anything else that is not video with -1.
class CVelmoraThumbTrans
    : public CImplements3<IVelmoraMediaGrabber, CVIDTemplate<GID_IVelmoraMediaGrabber>, IVelmoraThumbProvider,
                          CVIDTemplate<GID_IVelmoraThumbProvider>, IVelmoraPlayStateControl,
                          CVIDTemplate<GID_IVelmoraPlayStateControl>, CVelmoraObject> {
 public:
  CVelmoraThumbTrans();

  int AddStream(IVelmoraMediaStream* stream) override;
  int RemoveStream(IVelmoraDestMedia*) override { return -2; }
  int NewSegment() override { return 0; }
  // The first manager's non-empty value, in order; empty without one.
  SSize GetNativeResolution() override;
  SSize GetNativeAspect() override;
  VVelmoraDIB GetThumb() override;
  // Passed to every manager; 0 (stop) drops them, which lets a held thread go.
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override { return ePlayStateStopped; }

  void SetTurboMode(bool on);
  bool IsReady();
  int ManagerCount();

 private:
  std::vector<Var<CVelmoraThumbManager>> Managers();

  std::vector<Var<CVelmoraThumbManager>> m_managers;
  VVelmoraDSTypeConstructor m_types;
  bool m_turbo = false;
};

class CVelmoraThumbGenerator
    : public CImplements3<IVelmoraThumbGenerator, CVIDTemplate<GID_IVelmoraThumbGenerator>, IVelmoraEventReceiver,
                          CVIDTemplate<GID_IVelmoraEventReceiver>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject> {
 public:
  // Bounds of one request.
  static constexpr int kPumpSteps = 300;
  static constexpr int64_t kWaitTime = 50000000;  // 5 s in 100-ns units
  static constexpr int kPollMs = 100;

  CVelmoraThumbGenerator();
  ~CVelmoraThumbGenerator() override;

  int CancelAction() override;
  VVelmoraFileThumbInfo GetFileInfo(IUString* url, IUString* fileKey) override;
  int SetSize(SSize size) override;
  VVelmoraThumbEncoder GetEncoder() override;
  int SendEvent(IVelmoraEvent* event) override;
  const char* GetModuleName() override { return "VelmoraThumbGenerator"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraThumbGenerator; }

  SSize GetSize();
  // What the last request did, for tests and statistics: pump steps taken, whether the
  // source was played instead of pumped, and whether it was seeked.
  struct SRequestNotes {
    int pumpSteps = 0;
    bool played = false;
    bool seeked = false;
    int64_t seekTo = -1;
  };
  SRequestNotes GetRequestNotes();
  // The most requests that ever held a chain at the same time (1 while requests are
  // served in turn).
  int GetMostConcurrentRequests() { return m_mostInside; }

 private:
  int FileOpen(IUString* url, IUString* fileKey);
  void FileClose();
  void WaitForPicture();

  VVelmoraMediaTransSourceURLManager m_source;
  VVelmoraMediaTransDecoder m_decoder;
  VVelmoraMediaTransConverter m_converter;
  Var<CVelmoraThumbTrans> m_sink;
  VVelmoraThumbEncoder m_encoder;
  VVelmoraFileSettingsManager m_files;
  Var<IVelmoraCriticalSection, CVIDTemplate<GID_IVelmoraCriticalSection>> m_requests;
  Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> m_sleep;
  VVelmoraFileThumbInfo m_info;
  bool m_playing = false;
  std::atomic<bool> m_cancelled{false};
  int m_width = 256;
  int m_height = 192;
  SRequestNotes m_notes;
  std::atomic<int> m_inside{0};
  std::atomic<int> m_mostInside{0};
};
