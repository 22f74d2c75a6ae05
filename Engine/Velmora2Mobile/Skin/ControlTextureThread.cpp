/*
 * Scales one queued job at a time on a worker thread and hands the finished image back through the
 * shared record. The painting thread fills the job fields, sets pending and wakes the thread; the
 * tick takes the job under the lock, scales without it and publishes under it again.
 */
#include "Engine/Velmora2Mobile/Skin/ControlTextureThread.h"

CControlTextureThread::~CControlTextureThread() { Stop(); }

bool CControlTextureThread::Start() {
  m_thread = Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>>(VelmoraCreate);
  if (!m_thread) return false;
  // Best effort: the platform may refuse a lower priority.
  m_thread->SetPriority(kPriority);
  m_thread->SetCallback(this, "ControlTexture");
  return true;
}

void CControlTextureThread::Stop() {
  // Dropping the thread's last reference stops it and waits for its body.
  m_thread = nullptr;
}

void CControlTextureThread::Wake() {
  if (m_thread) m_thread->Wake();
}

int CControlTextureThread::CallSimpleThread(IVelmoraSimpleThread*, ESimpleThreadMsg msg) {
  if (msg != eSimpleThreadTick) return eSimpleThreadSleep10;
  VVelmoraDIB source, buffer;
  VVelmoraCanvas canvas;
  SSize size;
  SRect part;
  int32_t generation = 0;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!pending) return eSimpleThreadWaitWake;
    // Pending turns into busy within one hold of the lock, so a waiting reader never finds both
    // false while a job is under way.
    pending = false;
    busy = true;
    // Remembered with the job: if a newer request arrives during scaling, the numbers differ and
    // this result is not drawn.
    generation = requestGeneration;
    source = std::move(jobSource);
    jobSource = nullptr;
    size = resultSize;
    part = this->part;
    buffer = spareResult ? std::move(spareResult) : VVelmoraDIB(VelmoraCreate);
    spareResult = nullptr;
    if (!scaleCanvas) scaleCanvas = VVelmoraCanvas(VelmoraCreate);
    canvas = scaleCanvas;
  }
  if (source && buffer && canvas) {
    if (buffer->GetWidth() != size.width || buffer->GetHeight() != size.height)
      buffer->Init(size.width, size.height, 0, nullptr, 0);
    if (canvas->InitDIB(buffer.get()) >= 0) {
      SRect from = part * SRect{0, 0, source->GetWidth(), source->GetHeight()};
      canvas->ScaleImage(SRect{0, 0, size.width, size.height}, source.get(), 0, &from);
      canvas->InitDIB(nullptr);
    }
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    // The old result has to be moved out before it is overwritten; it becomes the buffer for the
    // next job.
    spareResult = std::move(result);
    result = std::move(buffer);
    resultGeneration = generation;
    spareSource = std::move(source);
    busy = false;
  }
  return eSimpleThreadWaitWake;
}
