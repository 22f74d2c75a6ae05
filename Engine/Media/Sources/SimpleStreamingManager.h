// CSimpleStreamingManager: the streaming manager (module "SimpleStreamingManager", source
// module 358 at index 0, merit 8000; answers IVelmoraSimpleStreamingManager 625). The
// source module for live network URLs: it speaks no protocol itself but finds the
// protocol module (IVelmoraSimpleStreaming, 624, Engine/API/IVelmoraSimpleStreaming.h)
// that takes the URL, has it write the raw stream into a streaming buffer (33), and runs
// the push-splitter manager on the buffer's reading side; a worker thread then steps the
// module while the push-splitter manager's reader consumes the buffer.
//
// Open(url): ends the open stream (SetPlayState(0)); play state 8; the modules are asked
// in registry order with SetSource(null, url) (the first that answers 0 or more is kept,
// else the last refusal, -1 without modules); a 102,400-byte buffer becomes the module's
// destination; the "dump" URL parameter (see below) mirrors the stream into a file;
// Connect (without the lock); the header phase (Process(0): 4 grows the buffer by
// 102,400, 3 sleeps 10 ms, 1 ends it, 6 and -2 finish the buffer and end it, other
// negative codes end it, anything else loops; cancel or stop: -1); the push-splitter
// manager ("MediaSimpleSplitterManager", by name) opens the buffer (its refusal is the
// answer); the module gets the chosen splitter; the buffer is sized (below); play state 1.
// Log lines go to the engine log with URLs redacted (no user-info, no secret parameters).
//
// Buffer sizing, B the splitter's bit rate (307,200 when unknown, clamped to 30,720 ..
// 102,400,000), bytes for m ms = m x B / 8000: window W = 3,000 ms with the URL parameter
// preview=on, else the module's GetAccelDuration (20,000 when 0 or less) clamped to 8,000 ..
// 20,000; size = the largest of the bytes for W, the bytes buffered and SetBufferSize's
// minimum, at least 262,144, rounded up to 64. A fast-start stream has no preload or
// buffering target; else preload = 1,000 ms (preview), 2,000 ms (the module named a
// duration) or 3,000 ms; buffering = 1,000 ms (preview) or 4,000 ms; the buffer's start
// limit is max(preload, 8,000 ms) at the input speed limit, not yet enabled.
//
// Play states: 0 stops and releases everything (the splitter manager first, without the
// lock); 1, 2, 6 go to the splitter manager and start the worker; 5 goes to the splitter
// manager and answers its result (-31 when the next stage refused a stream); 12 and 13
// pause and resume the server (no stall limits while paused) and answer 0 when acted on;
// without a splitter manager (and module, for 12/13) -1; any other state -1.
//
// Worker ("MediaSimpleStreamingManager", priority 5 where allowed): while playing, one
// Process(1) (2 while a seek is pending) per step. 0 and 3 wait for socket data
// (IVelmoraSimpleStreamingAccelerator) or 20 ms, so the worker never spins; 2 goes on at
// once but yields 20 ms after 1/7 s without an idle step; 4 wakes the reader; 7 ends the
// pending seek; 5 sends a reconnect event and ends the worker; 6 finishes the buffer and
// stops; -1, -2, -3 mark the stream broken (the splitter's playback-finished then reaches
// the receiver as connection-closed). Stalls, on the stream clock from Open: no data for
// 5 s within the first 10 s and a module that changes transport on NotifyError(-23) (it
// answers 0): the buffer is finished and a cannot-open event (-57) sent; no data for
// more than 10 s: broken. Neither applies while the server is paused.
//
// Seeking: the module's SetTimePosition; the buffer is emptied unless it answers 29; the
// target stays pending (GetTimePosition answers it) until the module answers 7.
//
// Dump (a debugging aid, off by default): the URL parameter "dump" is honoured only when
// a dump folder is set (SetDumpFolder, else the environment variable
// VELMORA_STREAM_DUMP_DIR). The value's base name (no folders, no scheme or "::" prefix,
// no "..") is made unique in that folder (rec.ts, rec_1.ts, rec_2.ts ...; rec, rec_1.dmp)
// and the file created exclusively, owner-only; every byte written into the buffer is
// copied there.
//
// Locking: one recursive mutex guards the fields; it is let go around the module's
// Connect, Process and SocketEmptyWait, the sleeps, and the stop path. A call into the
// module without the lock holds a reference to it. CancelAction takes no lock. The broken
// flag is atomic: SendEvent reads it on the splitter manager's thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IHttpServerCallbackParams.h"
#include "Engine/API/IVelmoraSimpleStreaming.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Media/Sources/SimpleStreamingHelper.h"

namespace velmora {
inline constexpr int kStreamingManagerMerit = 8000;
inline constexpr int kStreamingInitialBuffer = 102400;   // bytes, also the growth step
inline constexpr int kStreamingMinimumBuffer = 262144;   // bytes after the header
inline constexpr int kStreamingDefaultBitrate = 307200;  // bits per second when unknown
inline constexpr int kStreamingLowestBitrate = 30720;
inline constexpr int kStreamingHighestBitrate = 102400000;
inline constexpr int kStreamingWorkerPriority = 5;
inline constexpr int64_t kStreamingStallCheck = 50000001;     // 5 s (stream clock)
inline constexpr int64_t kStreamingStallWindow = 100000000;   // the first 10 s after Open
inline constexpr int64_t kStreamingStallLimit = 100000000;    // more than 10 s: broken
inline constexpr int64_t kStreamingBusyYield = 1428572;       // 1/7 s of data without idling
}  // namespace velmora

class CSimpleStreamingManager
    : public CImplementsC<IVelmoraSimpleStreamingManager, CVIDTemplate<GID_IVelmoraSimpleStreamingManager>,
                          IVelmoraHttpAdminCallback, CVIDTemplate<GID_IVelmoraHttpAdminCallback>,
                          IVelmoraHttpAdminSelfAnalizeCallback, CVIDTemplate<GID_IVelmoraHttpAdminSelfAnalizeCallback>,
                          IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>, IVelmoraSkipToUser,
                          CVIDTemplate<GID_IVelmoraSkipToUser>, IVelmoraAudioStreamInfo,
                          CVIDTemplate<GID_IVelmoraAudioStreamInfo>, IVelmoraStreamTimeSeekInfo,
                          CVIDTemplate<GID_IVelmoraStreamTimeSeekInfo>, IVelmoraMediaInteractivity,
                          CVIDTemplate<GID_IVelmoraMediaInteractivity>, IVelmoraCantRenderFileCallbackUser,
                          CVIDTemplate<GID_IVelmoraCantRenderFileCallbackUser>, IVelmoraEventReceiver,
                          CVIDTemplate<GID_IVelmoraEventReceiver>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          IVelmoraModuleMerit, CVIDTemplate<GID_IVelmoraModuleMerit>, CVelmoraObject>,
      public IVelmoraSimpleThreadCallback {
 public:
  CSimpleStreamingManager();
  ~CSimpleStreamingManager() override;

  // The folder dump files go to; empty switches dumping off (the default, unless the
  // environment names one). Process-wide.
  static void SetDumpFolder(const std::string& folder);

  // IVelmoraMediaTransSourceURL
  int SetMediaGrabber(IVelmoraMediaGrabber* grabber) override;
  VSmartTArray<VVelmoraMediaStream> GetStreams() override;
  int SetCallback(IVelmoraEventReceiver* receiver) override;
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;
  VUString GetURLInfo() override;
  int Open(IUString* url) override;

  // IVelmoraSimpleStreamingManager
  VVelmoraSimpleStreaming GetCurrentStreaming() override;
  VVelmoraSimpleSplitter GetCurrentSplitter() override;
  Var<IVelmoraStreamingBuffer, CVIDTemplate<GID_IVelmoraStreamingBuffer>> GetStreamingBuffer() override;
  int Reconnect() override;
  bool IsPreloadingReasonable() override;
  bool CheckBufferingIsDone(int* need, int* have, bool preload) override;
  int GetStreamingBitrate() override;
  int SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* callback) override;
  bool IsFastStreamMode() override;
  int64_t GetTimeDuration() override;
  int SetTimePosition(int64_t time, int direction) override;
  int64_t GetTimePosition() override;
  int CancelAction() override;
  int SetBufferSize(int minimum, int maximum, fixpoint<8> speedLimit) override;

  // Facets
  // The status page "/streamingmanager" (exactly): <streamingmanager> with <streaming>
  // (the module), <buffer> (the buffer, with used, total, framerate and bitrate written by
  // the number-to-text converter) and <splitter> (the current push splitter), each present
  // when its object is; every element carries the object's module name and comments.
  // UTF-8, content type "text/xml". No server of this system calls it; it holds no URL.
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> OnHttpAdmin(IHttpServerCallbackParams* params) override;
  Var<ISmartArray, CVIDTemplate<GID_ISmartArray>> OnHttpAdminRequestDocuments() override;
  // -1 with "StreamingManager buffer input is too small: <fps>fps, <bits/s>" when the
  // buffer's input is below 2 writes and 10,240 bits a second; else the current push
  // splitter's own self-check (0 without one).
  int OnSelfAnalize(VUString& text) override;
  // The buffer's rate text ("fps: .. kbps: .."); none without a buffer.
  VUString GetComments() override;
  int SetTimeSeek(IVelmoraSkipManager* manager) override;
  VSmartTArray<VVelmoraUserStreamInfo> GetAudioStreams() override;
  int GetTimeSeekCapability() override;
  int OnAction(SPoint point, SInterAction action) override;
  int SetCantRenderFileCallback(IVelmoraCantRenderFileCallback* callback) override;
  int SendEvent(IVelmoraEvent* event) override;
  const char* GetModuleName() override { return "SimpleStreamingManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaTransSourceURL; }
  int GetModuleMerit() override { return velmora::kStreamingManagerMerit; }

  // The worker step.
  int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg message) override;

  // The input speed limit SetBufferSize kept (256 = real time).
  fixpoint<8> GetSpeedLimit() {
    CAutoLock lock(m_mutex);
    return m_speedLimit;
  }

 private:
  using VBuffer = Var<IVelmoraStreamingBuffer, CVIDTemplate<GID_IVelmoraStreamingBuffer>>;
  using VThread = Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>>;

  // One log line: the text, then the URL as it may be shown (redacted).
  void Log(const char16_t* text, IUString* url = nullptr);
  int HeaderPhaseLocked();
  void SizeBufferLocked();
  void OpenDumpLocked();
  void CreateThreadLocked();
  // The module or splitter manager, with the copies CancelAction reads.
  void SetModuleLocked(IVelmoraSimpleStreaming* module);
  void SetSplitterManagerLocked(IVelmoraSimpleSplitterManager* manager);
  // To the receiver, without the mutex.
  void PostEvent(IVelmoraEvent* event);
  int WorkerStep();
  // Bytes for ms milliseconds at the stream bit rate.
  int BytesFor(int ms) const { return int(int64_t(ms) * m_bitrate / 8000); }

  Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> m_sleep;
  Var<IVelmoraMediaEventFactory, CVIDTemplate<GID_IVelmoraMediaEventFactory>> m_events;
  Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>> m_clock;
  Var<CSimpleStreamingHelper> m_helper;

  VUString m_url;
  VVelmoraSimpleStreaming m_module;
  VVelmoraSimpleStreamingAccelerator m_accelerator;
  VVelmoraSimpleSplitterManager m_splitterManager;
  VBuffer m_buffer;
  Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> m_dump;
  VThread m_thread;

  VVelmoraMediaGrabber m_grabber;
  // Guards the receiver and the copies CancelAction uses (both read without m_mutex).
  std::mutex m_receiverLock;
  Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> m_receiver;
  VVelmoraSimpleStreaming m_cancelModule;
  VVelmoraSimpleSplitterManager m_cancelSplitter;
  VVelmoraSkipManager m_skipManager;
  VVelmoraBufferUnderflowCallback m_underflow;
  VVelmoraCantRenderFileCallback m_cantRender;

  int m_minimumBytes = 0;
  int m_maximumBytes = 0x7FFFFFFF;
  fixpoint<8> m_speedLimit{384};
  int m_playState = ePlayStateStopped;
  int64_t m_seekTarget;
  std::atomic<bool> m_cancel{false};
  bool m_serverPaused = false;
  bool m_fastStart = false;
  std::atomic<bool> m_broken{false};
  bool m_firstData = true;
  int m_preloadBytes = 0;
  int m_bufferingBytes = 0;
  int m_bitrate = velmora::kStreamingDefaultBitrate;
  int64_t m_lastIdle = -1;
  int64_t m_lastData = -1;
};
