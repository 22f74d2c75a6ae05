// CControlTextureThread: the worker record of an asynchronous texture, shared by the
// painting thread and the worker thread "ControlTexture" (the thread's callback). Every
// field is guarded by `lock`; the worker scales outside it on buffers it has taken out.
// The texture owns the record alone and stops the thread before it lets the record go.
#pragma once

#include <mutex>

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraThread.h"

class CControlTextureThread final : public IVelmoraSimpleThreadCallback {
 public:
  // The worker's priority: below the user-interface thread's.
  static constexpr unsigned kPriority = 1;

  CControlTextureThread() = default;
  ~CControlTextureThread();
  CControlTextureThread(const CControlTextureThread&) = delete;
  CControlTextureThread& operator=(const CControlTextureThread&) = delete;

  // Starts the thread (false when none can be made).
  bool Start();
  // Stops and joins the thread (no callback runs afterwards).
  void Stop();
  void Wake();

  int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) override;

  std::mutex lock;
  VVelmoraCanvas paintCanvas;   // the painting thread's, for the copy of the source
  VVelmoraCanvas scaleCanvas;   // the worker's
  VVelmoraDIB spareSource;
  VVelmoraDIB spareResult;
  SRect part;  // the part of the job source the result shows
  SSize resultSize;
  SSize requestedArea;  // the position size the job was made for
  VVelmoraDIB requested;  // the bitmap of the last job (compared by identity)
  VVelmoraDIB jobSource;
  VVelmoraDIB result;
  int32_t requestGeneration = 0;
  int32_t resultGeneration = 0;
  bool pending = false;
  bool busy = false;  // the worker is scaling a job it took

 private:
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> m_thread;
};
