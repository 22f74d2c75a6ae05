/*
 * Takes decoded pictures from upstream and passes them to a consumer in step with a media clock,
 * from the sender's thread or from a worker. RenderStream connects both sides; after that a
 * decoder may borrow pool frames through GetBuffer and send them back through SendSample, which
 * queues them without copying. Other data is played straight from the sender's memory or, while
 * paused, copied into the pool. NewSegment discards the pool and the queue and resets the
 * counters. One recursive mutex guards the state, but waits give it up completely, so the state,
 * the queue and the consumer may differ after each wait.
 */
#include "Engine/Media/Playback/VideoPlaybackManager.h"

#include <unistd.h>

#include <algorithm>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/Common/VelmoraClock.h"
#include "Engine/Common/VelmoraNumeric.h"
#include "Engine/Core/VelmoraSelfReference.h"

using namespace velmora;

namespace {}  // namespace

CMediaVideoManager::CMediaVideoManager() {
  m_sleep = VSleep(VelmoraCreate);
  m_systemInfo = Var<IVelmoraSystemInfo, CVIDTemplate<GID_IVelmoraSystemInfo>>(VelmoraCreate);
  m_ops = VVelmoraMediaOps(VelmoraCreate);
  m_typeConstructor = VVelmoraMediaTypeConstructor(VelmoraCreate);
  ReadPlayerConstants();
  // Last: the worker may tick at once (it does nothing until the manager is held).
  m_thread = VThread(VelmoraCreate);
  if (m_thread) m_thread->SetCallback(this, "MediaVideoManager");
}

CMediaVideoManager::~CMediaVideoManager() {
  // The thread is moved out under the lock but released without it. The worker's tick takes
  // m_mutex, so joining it with the mutex held would deadlock.
  VThread thread;
  {
    CAutoLock lock(m_mutex);
    thread = std::move(m_thread);
  }
  thread.Release();  // joins the worker, which can no longer take a reference
  CAutoLock lock(m_mutex);
  m_mainAudio = nullptr;
  m_heldFrame = nullptr;
  ClearPoolAndQueue();
}

// Several bases of this object could answer for a destination id. One fixed cast gives these ids a
// single address, on which pointer comparisons such as the stage's DestIdentity depend.
IVelmoraObject* CMediaVideoManager::QueryInterfaceID(unsigned int id) {
  // The destination ids belong to the main facet; the lending facet answers only its own.
  if (id == GID_IVelmoraDestMedia || id == GID_IVelmoraDestMediaKernel || id == GID_IVelmoraMediaPipe)
    return VelmoraToObject(static_cast<IVelmoraMediaVideoManager*>(this));
  return CImplementsCore::QueryInterfaceID(id);
}

void CMediaVideoManager::ReadPlayerConstants() {
  Var<IVelmoraPlayerSettings, CVIDTemplate<GID_IVelmoraPlayerSettings>> settings(VelmoraCreate);
  if (const SPlayerTuning* t = settings ? settings->GetSettings() : nullptr) {
    // Settings that are zero or negative leave the defaults in place.
    if (t->videoFramePeriod > 0) m_framePeriod = t->videoFramePeriod;
    if (t->videoQueueLimit > 0) m_queueLimit = t->videoQueueLimit;
  }
  // Times are in units of 100 ns. With a period of 400000 (40 ms), skipping starts at 1200000 and
  // is full at 3600000, below the cap of 5000000. The span of 2400000 gives a slope of 50331648 /
  // 2400000 = 20. From a period of 1666667 on, the cap lies below the start and the slope is 0
  // instead of a division by zero or a negative value.
  const int64_t p = m_framePeriod;
  m_slowRepaintPeriod = 4 * p;
  m_flowingWindow = 8 * p;
  m_skipStart = 3 * p;
  m_fullSkip = std::min<int64_t>(9 * p, 5000000);
  const int64_t span = m_fullSkip - m_skipStart;
  m_skipSlope = span > 0 ? int32_t(int64_t(49152) * 1024 / span) : 0;
}

void CMediaVideoManager::SleepMs(int ms) {
  VSleep sleep;
  {
    // The reference is copied under the lock and used after it, so this lock is not held during
    // the sleep.
    CAutoLock lock(m_mutex);
    sleep = m_sleep;
  }
  if (sleep)
    sleep->Sleep(ms);
  else
    usleep(useconds_t(ms) * 1000);
}

void CMediaVideoManager::WaitUnlocked(int ms) {
  // Gives up all levels of the recursive mutex and takes them back on return. Callers must read
  // the state, the queue and the consumer again afterwards, as other threads may have changed
  // them.
  CAutoUnlockAll unlock(m_mutex);
  SleepMs(ms);
}

bool CMediaVideoManager::IsCompressedType(IVelmoraMediaType* type) {
  // Without a type constructor, a non-null type counts as compressed. A null type does not.
  return type && (!m_typeConstructor || !m_typeConstructor->QueryVideoType(type));
}

// ---- Buffers ----

VManagerVideoFrame CMediaVideoManager::AllocBuffer(int size) {
  if (size < 0) return nullptr;
  // The first pool frame whose Resize accepts the size is used again; otherwise the pool grows by
  // one. The result is null for a negative size or when memory is refused.
  for (VManagerVideoFrame& f : m_pool)
    if (f->Resize(size)) {
      f->SetTimeFlagsType(0, 0, m_inputType.get());
      return f;
    }
  VManagerVideoFrame f = VelmoraNewManagerVideoFrame(size, m_inputType.get());
  if (!f) return nullptr;
  m_pool.push_back(f);
  // The peak is kept until the next segment. SendSample and GetOpMode take a peak above 1 as the
  // sign that more than one frame is in circulation.
  m_poolPeak = std::max(m_poolPeak, int32_t(m_pool.size()));
  return f;
}

VManagerVideoFrame CMediaVideoManager::CopyFrame(const void* data, int size, int64_t time, uint32_t flags,
                                                 bool fromPool) {
  // A frame made outside the pool is not touched by TrimPool or ClearPoolAndQueue. The still
  // picture kept by SendSample is made this way.
  VManagerVideoFrame f = fromPool ? AllocBuffer(size) : VelmoraNewManagerVideoFrame(size, m_inputType.get());
  if (!f) return nullptr;
  f->SetTimeFlagsType(time, flags, m_inputType.get());
  g_pGlobal->CopyData(f->GetRealPtr(), data, size);
  return f;
}

void CMediaVideoManager::TrimPool() {
  int idle = 0;
  // The counter rises only for unused frames, so the first two idle ones stay and frames in use
  // are not erased. A pool of idle, used, idle, idle loses its last frame.
  std::erase_if(m_pool, [&idle](const VManagerVideoFrame& f) { return !f->IsUsed() && ++idle > 2; });
}

void CMediaVideoManager::ClearPoolAndQueue() {
  // This drops only the manager's own references. A frame still held by a decoder lives on until
  // it is let go.
  m_queue.clear();
  m_pool.clear();
}

bool CMediaVideoManager::FillCurrentFrame(SRGBColor colour, bool fromThread) {
  if (!m_inputType || !m_typeConstructor) return false;
  VVelmoraVideoType video = m_typeConstructor->QueryVideoType(m_inputType);
  const SVelmoraYUVVideo* d = video ? video->GetVideoType() : nullptr;
  if (!d) return false;
  // The description comes from upstream: every plane must lie inside the buffer.
  const int64_t size = d->bufferSize;
  // The sums are made in 64 bits, so large offsets from the description cannot wrap round and pass
  // the test. The Y plane is taken to start at 0.
  if (size <= 0 || d->sizeY < 0 || d->sizeUV < 0 || d->sizeY > size || d->offsetU < 0 || d->offsetV < 0 ||
      int64_t(d->offsetU) + d->sizeUV > size || int64_t(d->offsetV) + d->sizeUV > size)
    return false;
  VManagerVideoFrame frame = AllocBuffer(d->bufferSize);
  if (!frame) return false;
  const SYUVColor yuv = SYUVColor::FromRGB(colour);
  uint8_t* p = static_cast<uint8_t*>(frame->GetPtr());
  // The multiplication repeats one byte four times: a Y of 16 becomes 0x10101010.
  g_pGlobal->FillData(p, d->sizeY, 0x01010101u * yuv.y);
  g_pGlobal->FillData(p + d->offsetU, d->sizeUV, 0x01010101u * yuv.u);
  g_pGlobal->FillData(p + d->offsetV, d->sizeUV, 0x01010101u * yuv.v);
  // The early-picture flag lets GetCurrentFrame offer this frame even when only repeatable
  // pictures are wanted. The no-time flag keeps StandClockAtShownPicture from using its time of 0.
  uint32_t flags = kSampleNoTime | kSampleReadOnly | kSampleEarlyPicture;
  if (fromThread) flags |= kSampleOwnColourFrame;
  if (colour.a == 0) flags |= kSampleTransparentFrame;
  frame->SetTimeFlagsType(0, flags, m_inputType.get());
  // The fill replaces the head of the queue instead of joining it, so it is the current frame at
  // once. With an empty queue it becomes the still picture.
  if (!m_queue.empty())
    m_queue[0] = frame;
  else
    m_heldFrame = frame;
  return true;
}

// Returns an uncounted pointer, valid only while m_mutex is held and the queue and the still
// picture are unchanged. The condition onlyRepeatable applies to the still picture alone, not to
// the head of the queue.
CManagerVideoFrame* CMediaVideoManager::GetCurrentFrame(bool onlyRepeatable) {
  if (!m_queue.empty()) return m_queue.front().get();
  // After a new segment the still picture is the old segment's until the first new one
  // arrives: shown again it would stand for the new position (and set its clock).
  if (m_dropHeldFrame) return nullptr;
  if (m_heldFrame && (!onlyRepeatable || (m_heldFrame->Flags() & kSampleEarlyPicture))) return m_heldFrame.get();
  return nullptr;
}

int CMediaVideoManager::GetOpMode() {
  CAutoLock lock(m_mutex);
  // Gives 2 until a lent frame has come back in this segment, 3 if the pool never held more than
  // one frame, 1 if foreign data was seen as well, and 0 otherwise. GetComments uses the result as
  // an index, so it must stay within 0 to 3.
  if (!m_directSeen) return 2;
  if (m_poolPeak <= 1) return 3;
  return m_foreignSeen ? 1 : 0;
}

// ---- Input ----

int CMediaVideoManager::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  // An equal type keeps the time position. Without m_ops the types cannot be compared, and the new
  // one is treated as different.
  if (!m_ops || m_ops->CompareMediaTypes(type, m_inputType) != 0) {
    m_timePosition = kMediaNoTime;
    m_inputType = type;
  }
  return kMediaOK;
}

int CMediaVideoManager::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  CAutoLock lock(m_mutex);
  if (flags & kSampleFlush) {
    if (m_underflowCallback) m_underflowCallback->FinishStream(true);
    // The end met the stage waiting for data: its owner plays on once it hears that the
    // data finished, and the pictures queued are shown before the end, not dropped.
    while (m_state == ePlayStateBuffering) WaitUnlocked(kBufferingEndPollMs);
    // Everything queued goes out, each picture at its time; the last one is shown
    // however late, so the view ends on the stream's last picture.
    while (IsPlaying() && !m_queue.empty()) {
      bool played = false;
      // Computed again in each round, because the queue may change while WaitUnlocked runs. The
      // mark is valid only for the one call that follows.
      m_lastBeforeEnd = m_queue.size() == 1;
      const int wait = PlayQueuedSample(&played);
      m_lastBeforeEnd = false;
      // A positive wait is the number of milliseconds to the next try. No wait and nothing played
      // means no progress, and the loop ends instead of spinning.
      if (wait > 0)
        WaitUnlocked(wait);
      else if (!played)
        break;
    }
    // Leaving the loop early, for example through a pause, leaves pictures queued and the flag
    // false.
    m_endPlayedOut = m_queue.empty();
    return kMediaOK;
  }
  // Counted before the tests below, so samples that are only decoded enter the rate too.
  m_rate.PutBlock(size, !(flags & kSampleKeyFrame));
  if (data && size > 0 && !(flags & kSampleDecodeOnly)) {
    m_endPlayedOut = false;
    if (m_dropHeldFrame) {
      m_heldFrame = nullptr;
      m_dropHeldFrame = false;
    }
    m_lastSampleArrival = VelmoraGlobalTime();
    // This is the latest time seen, not the last one received, so pictures arriving out of order
    // do not move it back. CheckPicturesRanOut measures the clock against it.
    if (!(flags & kSampleNoTime) && (m_newestPicture == kMediaNoTime || time > m_newestPicture))
      m_newestPicture = time;
    if (!m_pictureSinceSegment) {
      m_pictureSinceSegment = true;
      VAXLogger log(VelmoraCreate);
      if (log && !log->IsDisabled()) log->AddLogString(UStrFromUtf8("[VideoManager] First picture").get());
    }

    bool queued = false;
    for (VManagerVideoFrame& f : m_pool) {
      if (!f->IsNativeBuffer(data)) continue;
      // A sample in a lent frame must lie inside it.
      const uintptr_t start = reinterpret_cast<uintptr_t>(f->GetPtr()), at = reinterpret_cast<uintptr_t>(data);
      // In a frame of 1000 bytes, a sample at offset 100 may have 900 bytes; with 901 the sum is
      // 1001 and the sample is refused.
      if (at - start + uint64_t(size) > uint64_t(f->GetSize())) return kMediaFailed;
      // The picture stays where the decoder wrote it. Pointer and length mark the part that was
      // sent, which may begin inside the buffer.
      f->SetRealPtr(data);
      f->SetRealLen(size);
      f->SetTimeFlagsType(time, flags, m_inputType.get());
      // A frame sent again while it is still queued only gets its new time and flags. It must not
      // stand in the queue twice.
      if (std::none_of(m_queue.begin(), m_queue.end(), [&f](const VManagerVideoFrame& q) { return q == f; }))
        m_queue.push_back(f);
      m_directSeen = true;
      queued = true;
      break;
    }
    // Stays set until the next segment. From then on a copy is kept as the still picture even if
    // the pool has grown past one frame.
    if (!queued) m_foreignSeen = true;

    // The still picture: kept as a copy unless the decoder lends frames enough.
    if (m_poolPeak > 1 && !m_foreignSeen)
      m_heldFrame = nullptr;
    else if ((flags & kSampleEarlyPicture) || !m_heldFrame ||
             VideoTimeDistance(m_heldFrame->Time(), time) > uint64_t(kHeldFrameDistance))
      m_heldFrame = CopyFrame(data, size, time, flags | kSampleReadOnly, false);

    if (!(IsPaused() && m_speedMode == eSpeedTroubleshootingTurbo)) {
      // Each round decides anew from the current state, since a wait may let in a pause, a resume
      // or a new segment. A wait of 0 means that the sample is dealt with.
      for (;;) {
        if (IsPaused() && !queued) {
          // The copy can stay queued after this call has returned, which the sender's own memory
          // does not promise. A failed copy is not tried again, because queued is set either way.
          if (VManagerVideoFrame copy = CopyFrame(data, size, time, flags | kSampleReadOnly, true))
            m_queue.push_back(copy);
          queued = true;
        }
        // While paused, the sender is held here in steps of 10 ms as long as a picture is queued,
        // which keeps the decoder from running ahead.
        int wait = IsPaused() && !m_queue.empty() ? 10 : 0;
        if (IsPlaying()) {
          PerformSegmentStart(time, flags);
          bool played = false;
          if (!queued) {
            m_smooth = false;
            // Older queued pictures go first to keep the order. Only when they ask for no further
            // wait is the new data played, directly and without a copy.
            wait = PlayQueuedSample(&played);
            if (wait == 0) wait = PlaySample(m_inputType.get(), data, size, time, flags, nullptr);
          } else if (m_compressed) {
            m_smooth = false;
            wait = PlayQueuedSampleSmart(&played);
          } else if (!m_smooth) {
            wait = PlayQueuedSampleSmart(&played);
          } else {
            // In this mode the sender plays nothing itself and is held back only above the limit:
            // with a limit of 4, the fifth queued picture makes it wait.
            wait = int(m_queue.size()) > m_queueLimit ? 10 : 0;
          }
        }
        if (wait <= 0) break;
        WaitUnlocked(wait);
      }
    }
    TrimPool();
  }
  // A video sample waits at most 100 ms for the audio side to catch up.
  if (m_speedMode != eSpeedTroubleshootingAsTheyCome && m_speedMode != eSpeedTroubleshootingTurbo) {
    // m_mainAudio is tested again in each round, because EndOfStream or SetMainManager may clear
    // it during a wait. The local reference keeps the audio manager alive for the call.
    for (int i = 0; i < 10 && m_mainAudio && IsPlaying(); ++i) {
      VVelmoraMediaAudioManager audio = m_mainAudio;
      if (audio->IsSpeedDangerous()) break;
      WaitUnlocked(10);
    }
  }
  return kMediaOK;
}

int CMediaVideoManager::NewSegment() {
  CAutoLock lock(m_mutex);
  m_rate.Clear();
  m_deliveredCount = 0;
  // The old still picture is only marked here; SendSample lets it go when the first new picture
  // arrives.
  m_dropHeldFrame = true;
  // Smooth mode is chosen anew for each segment: by the number of logical CPUs if the black screen
  // is enabled, otherwise by what the consumer reports.
  if (!m_blackScreenDisabled && m_systemInfo && m_systemInfo->GetNumLogCPUs() >= 2)
    m_smooth = true;
  else
    m_smooth = (GetVideoRendererCAPS().caps & kVideoCapsSmoothOnOneCPU) != 0;
  // EndOfStream takes this registration back.
  if (m_quality) m_quality->SetSkipManager(static_cast<IVelmoraSkipManager*>(this));
  ClearPoolAndQueue();
  m_troubleScore = 0;
  m_skippedCount = 0;
  m_playedCount = 0;
  m_foreignSeen = false;
  m_directSeen = false;
  m_poolPeak = 0;
  m_segmentStart = VelmoraGlobalTime();
  m_timePosition = kMediaNoTime;
  m_newestPicture = kMediaNoTime;
  m_shownPicture = kMediaNoTime;
  m_endPlayedOut = false;
  m_segmentStartPending = true;
  m_pictureSinceSegment = false;
  m_lastTimedPresentation = kMediaNoTime;
  // The result is the consumer's. Without one the call reports a failure, although the manager
  // itself has been reset.
  const int r = m_consumer ? m_consumer->NewSegment() : kMediaFailed;
  if (m_osdSink && m_osd && m_osd->IsHWMode()) m_osdSink->NewSegment();
  return r;
}

int CMediaVideoManager::EndOfStream() {
  CAutoLock lock(m_mutex);
  m_segmentStartPending = false;
  m_lastTimedPresentation = kMediaNoTime;
  if (m_quality) m_quality->SetSkipManager(nullptr);
  ClearPoolAndQueue();
  m_mainAudio = nullptr;
  if (m_osdSink && m_osd && m_osd->IsHWMode()) m_osdSink->EndOfStream();
  // The local reference keeps the consumer alive until the next stage has removed it. Afterwards
  // the manager has no consumer until one is set again.
  if (VVelmoraDestMedia consumer = m_consumer) {
    consumer->EndOfStream();
    if (m_grabber) m_grabber->RemoveStream(consumer);
    m_consumer = nullptr;
  }
  return kMediaOK;
}

int CMediaVideoManager::GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t*, uint32_t* flags) {
  if (!buffer) return kMediaNullArgument;
  CAutoLock lock(m_mutex);
  // Nothing waits and nothing limits the number of frames lent: the pool grows when no frame can
  // be used again, and TrimPool shrinks it after later samples.
  VManagerVideoFrame frame = AllocBuffer(size);
  if (!frame) return kMediaFailed;
  *buffer = VVelmoraDestMediaBuffer(static_cast<IVelmoraDestMediaBuffer*>(frame.get()));
  if (flags) *flags = 0;
  return kMediaOK;
}

int CMediaVideoManager::GetBufferInfo(int* freeSamples, int* freeBytes) {
  if (freeSamples) *freeSamples = kMediaNoLimit;
  if (freeBytes) *freeBytes = kMediaNoLimit;
  return kMediaOK;
}

// ---- Output ----

int CMediaVideoManager::SetDestMedia(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  m_consumer = dest;
  return kMediaOK;
}

VVelmoraMediaType CMediaVideoManager::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  // While RenderStream is connecting, this object stands in for the source stream, so questions
  // about types go to the real source. Afterwards the agreed type answers.
  if (m_pendingStream) return m_pendingStream->GetDestMediaType();
  return m_inputType;
}

int CMediaVideoManager::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  if (m_pendingStream) return m_pendingStream->SetDestMediaType(type);
  // Once connected, the type is fixed: only one equal to the input type is accepted.
  return m_ops && m_ops->CompareMediaTypes(type, m_inputType) == 0 ? kMediaOK : kMediaFailed;
}

VSmartTArray<VVelmoraMediaType> CMediaVideoManager::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  if (m_pendingStream) return m_pendingStream->GetDestSupportedMediaTypes();
  VSmartTArray<VVelmoraMediaType> types;
  if (types && m_outputType) types->Add(m_outputType);
  return types;
}

int CMediaVideoManager::SetMediaGrabber(IVelmoraMediaGrabber* next) {
  CAutoLock lock(m_mutex);
  m_grabber = next;
  return kMediaOK;
}

int CMediaVideoManager::RenderStream(IVelmoraMediaStream* stream) {
  CAutoLock lock(m_mutex);
  // Declared outside the block because the block logger is given its address, so it must outlive
  // the logger.
  XRESULT result;
  result.m_iStatus = kMediaFailed;
  {
    CAXBlockLogger scope("[Playback] VideoManaging..", "[Playback] VideoManaged:", &result);
    IVelmoraDestMediaDirect* self = this;
    if (m_pip) {
      if (stream) {
        // The PIP sink must accept the type before the source is connected. If either step fails,
        // no consumer is left set.
        result.m_iStatus = m_pip->SetMediaType(stream->GetDestMediaType());
        if (result.m_iStatus >= 0) result.m_iStatus = stream->SetDestMedia(self);
      }
      if (stream && result.m_iStatus >= 0) {
        m_consumer = VVelmoraDestMedia(static_cast<IVelmoraDestMedia*>(m_pip.get()));
        m_inputType = stream->GetDestMediaType();
        m_outputType = m_inputType;
        CAXBlockLogger typeScope("[VideoManager] Updating OSD Type..", "[VideoManager] Updated OSD Type", nullptr);
      } else {
        m_consumer = nullptr;
      }
    } else if (stream && m_grabber) {
      // Set only while the next stage examines this object as its stream. SetDestMedia, called
      // back during AddStream, is what fills m_consumer on this path; it can lock again because
      // the mutex is recursive.
      m_pendingStream = stream;
      VVelmoraMediaGrabber grabber = m_grabber;
      result.m_iStatus = grabber->AddStream(static_cast<IVelmoraMediaStream*>(this));
      if (result.m_iStatus >= 0) result.m_iStatus = stream->SetDestMedia(self);
      if (result.m_iStatus >= 0) {
        m_inputType = stream->GetDestMediaType();
        m_outputType = m_inputType;
        CAXBlockLogger typeScope("[VideoManager] Updating OSD Type..", "[VideoManager] Updated OSD Type", nullptr);
      } else {
        m_consumer = nullptr;
      }
      m_pendingStream = nullptr;
    }
    m_compressed = IsCompressedType(m_inputType.get());
  }
  if (m_osd) m_osd->NotifyCaps(GetVideoRendererCAPS());
  return result.m_iStatus;
}

// ---- Playback manager ----

int CMediaVideoManager::SetSync(IVelmoraMediaTransPlaybackSync* sync) {
  CAutoLock lock(m_mutex);
  m_clock = sync;
  return kMediaOK;
}

VVelmoraDestMedia CMediaVideoManager::GetDestMedia() {
  CAutoLock lock(m_mutex);
  return m_consumer;
}

bool CMediaVideoManager::IsNewSegmentWaiting() {
  CAutoLock lock(m_mutex);
  return !m_segmentStartPending;
}

bool CMediaVideoManager::CanBeMain() {
  CAutoLock lock(m_mutex);
  return m_speedMode != eSpeedTroubleshootingAsTheyCome && m_speedMode != eSpeedTroubleshootingTurbo && !m_pip &&
         !m_popMode;
}

bool CMediaVideoManager::CheckUnderflow() {
  CAutoLock lock(m_mutex);
  return m_queue.empty();
}

int CMediaVideoManager::SetMainManager(IVelmoraMediaPlaybackManager* main) {
  CAutoLock lock(m_mutex);
  m_mainAudio = nullptr;
  // The query leaves m_mainAudio null when the main manager is not an audio manager, and
  // SendSample then does not wait for audio.
  if (main) m_mainAudio.QueryFrom(VelmoraToObject(main));
  return kMediaOK;
}

int CMediaVideoManager::SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* callback) {
  CAutoLock lock(m_mutex);
  // The callback keeps a count of its users, one down for the old and one up for the new. Setting
  // the same callback again must not disturb it.
  if (callback == m_underflowCallback.get()) return kMediaOK;
  if (m_underflowCallback) m_underflowCallback->PlaybackUnderflow(-1);
  if (callback) callback->PlaybackUnderflow(+1);
  m_underflowCallback = callback;
  return kMediaOK;
}

int CMediaVideoManager::SetSpeedTroubleshootingMode(ESpeedTroubleshootingMode mode) {
  CAutoLock lock(m_mutex);
  m_speedMode = mode;
  m_skipAccumulator = 0;
  m_skipRate = 0;
  return kMediaOK;
}

Var<IVelmoraMediaBufferPull, CVIDTemplate<GID_IVelmoraMediaBufferPull>> CMediaVideoManager::GetBuffer() {
  return nullptr;
}

int CMediaVideoManager::SetPlayState(EPlayState state) {
  VThread thread;
  {
    CAutoLock lock(m_mutex);
    m_repaintRequest = true;
    // Has to come before m_state changes, as only a move from playing into buffering puts the
    // clock back.
    if (state == ePlayStateBuffering && IsPlaying()) StandClockAtShownPicture();
    m_state = state;
    // The reference is copied so that the wait below runs without this lock; the tick it waits for
    // needs the mutex.
    thread = m_thread;
  }
  // The held state is in effect once the worker finished a tick; a released worker
  // ticks no more.
  if (state == ePlayStateHeld && thread && !thread->IsFinished()) thread->WaitForTick();
  return kMediaOK;
}

void CMediaVideoManager::StandClockAtShownPicture() {
  if (!DrivesClock()) return;
  // Every picture queued is late when the pictures ran dry: the head is what the paused
  // repaint shows meanwhile (and sets the clock to once more, should another picture have
  // been on its way out meanwhile).
  int64_t at = m_shownPicture;
  if (!m_queue.empty() && !(m_queue.front()->Flags() & kSampleNoTime)) at = m_queue.front()->Time();
  // The clock is only moved back, not forward. With the head at 10000000 and the clock at 10500000
  // it returns to 10000000; a clock at 9900000 stays.
  if (at != kMediaNoTime && m_clock->GetMediaTime() > at) m_clock->SetMediaTime(at);
}

bool CMediaVideoManager::DrivesClock() {
  // Comparing plain pointers works because the stage gives the clock the very pointer that
  // GetDestMedia returns for the main manager.
  return m_clock && m_consumer && m_clock->GetMainStream() == m_consumer.get();
}

EPlayState CMediaVideoManager::GetPlayState() {
  CAutoLock lock(m_mutex);
  return m_state;
}

// ---- Video manager ----

int CMediaVideoManager::SetPIP(IVelmoraMobilePIP* pip) {
  CAutoLock lock(m_mutex);
  m_pip = pip;
  return kMediaOK;
}

int CMediaVideoManager::SetPOPMode(bool on) {
  CAutoLock lock(m_mutex);
  m_popMode = on;
  return kMediaOK;
}

int CMediaVideoManager::SetOSD(IVelmoraComplexOSDFilter* osd) {
  CAutoLock lock(m_mutex);
  m_osd = osd;
  // Cleared first, so a null OSD, or one without the queried facet, leaves no sink from before.
  m_osdSink = nullptr;
  if (osd) m_osdSink.QueryFrom(VelmoraToObject(osd));
  return kMediaOK;
}

int CMediaVideoManager::Init(SVideoRendererHWNDInit*) {
  CAutoLock lock(m_mutex);
  m_repaintRequest = true;
  return kMediaOK;
}

int CMediaVideoManager::NextFrame() {
  CAutoLock lock(m_mutex);
  // Only a request; the picture does not change within this call.
  m_nextFrameRequest = true;
  return kMediaOK;
}

int CMediaVideoManager::TempBlockRendering(bool block) {
  CAutoLock lock(m_mutex);
  m_renderingBlocked = block;
  if (!block) m_repaintRequest = true;
  return kMediaOK;
}

int CMediaVideoManager::SetQualityResourceManager(IVelmoraQualityResourceManager* manager) {
  CAutoLock lock(m_mutex);
  m_quality = manager;
  return kMediaOK;
}

int CMediaVideoManager::IsPlaybackContentLack(bool total) {
  CAutoLock lock(m_mutex);
  const int64_t now = VelmoraGlobalTime();
  // The cast matters for a negative threshold: it becomes a huge number, so after a first sample
  // the answer stays 1.
  const uint64_t threshold = uint64_t(total ? m_totalLackThreshold : m_lackThreshold);
  // With a threshold of 5000000 (500 ms), a last sample 300 ms ago gives 1 and one 600 ms ago
  // gives 0.
  if (m_lastSampleArrival != kMediaNoTime) return VideoTimeDistance(now, m_lastSampleArrival) <= threshold ? 1 : 0;
  // Before the first sample there is no verdict until the segment has lasted longer than the
  // single limit, which is used here even when total is asked for.
  if (m_segmentStart == kMediaNoTime || VideoTimeDistance(now, m_segmentStart) <= uint64_t(m_lackThreshold)) return -1;
  return 0;
}

bool CMediaVideoManager::CheckPicturesRanOut() {
  CAutoLock lock(m_mutex);
  if (m_newestPicture == kMediaNoTime || !m_clock) return false;
  // The clock must be more than one frame period past the newest picture. With a period of 400000
  // and a picture at 10000000, a clock at 10400000 is still in time and 10400001 is not.
  const int64_t now = m_clock->GetMediaTime();
  return now != kMediaNoTime && now > m_newestPicture &&
         VideoTimeDistance(now, m_newestPicture) > uint64_t(m_framePeriod);
}

bool CMediaVideoManager::CheckEndPlayedOut() {
  CAutoLock lock(m_mutex);
  return m_endPlayedOut;
}

int CMediaVideoManager::ClearFrame(SRGBColor colour) {
  CAutoLock lock(m_mutex);
  FillCurrentFrame(colour, false);
  return 1;
}

int CMediaVideoManager::SetDataLackParameters(int singleMs, int totalMs) {
  CAutoLock lock(m_mutex);
  // Milliseconds become units of 100 ns. The product is made in 64 bits because 32 would overflow
  // above 214748 ms.
  m_lackThreshold = int64_t(singleMs) * 10000;
  m_totalLackThreshold = int64_t(totalMs) * 10000;
  return kMediaOK;
}

int CMediaVideoManager::DisableBlackScreen(bool disable) {
  VThread thread;
  {
    CAutoLock lock(m_mutex);
    m_blackScreenDisabled = disable;
    // Enabling again only resets the flag. A worker released by an earlier call is not made again
    // here.
    if (!disable) return kMediaOK;
    m_consumerHasPicture = true;  // no black fill picture is ever made
    m_smooth = false;
    thread = std::move(m_thread);
  }
  thread.Release();  // the worker's tick takes the mutex: released outside it
  return kMediaOK;
}

SSize CMediaVideoManager::GetNativeResolution() {
  CAutoLock lock(m_mutex);
  SVelmoraBIH b;
  if (!m_inputType || !m_ops || m_ops->ExtractBIHFromMediaType(m_inputType, &b) < 0) return SSize{};
  // A negative height only marks the row order, so the size is reported as positive.
  return SSize{b.width, b.height < 0 ? -b.height : b.height};
}

SSize CMediaVideoManager::GetNativeAspect() {
  CAutoLock lock(m_mutex);
  SVelmoraBIH b;
  if (!m_inputType || !m_ops || m_ops->ExtractBIHFromMediaType(m_inputType, &b) < 0) return SSize{};
  return SSize{b.aspectX, b.aspectY};
}

VVelmoraDIB CMediaVideoManager::GetThumb() {
  CAutoLock lock(m_mutex);
  if (!m_inputType || !m_typeConstructor || !m_ops) return nullptr;
  VVelmoraVideoType video = m_typeConstructor->QueryVideoType(m_inputType);
  const SVelmoraYUVVideo* d = video ? video->GetVideoType() : nullptr;
  CManagerVideoFrame* picture = GetCurrentFrame(false);
  if (!d || !picture) return nullptr;
  // A decoder with an edge around its pictures sends them from the first visible Y byte:
  // the planes must lie inside what was sent, the buffer's edge need not.
  const int64_t extent = std::max({int64_t(d->sizeY), int64_t(d->offsetU) + d->sizeUV, int64_t(d->offsetV) + d->sizeUV});
  // For a 640 x 480 picture with planes of 307200, 76800 and 76800 bytes laid end to end, the
  // extent is 460800, and a shorter picture is refused.
  if (d->sizeY <= 0 || d->sizeUV < 0 || d->offsetU < 0 || d->offsetV < 0 || picture->GetLength() < extent)
    return nullptr;
  const int width = d->width, height = d->height < 0 ? -d->height : d->height;
  if (width <= 0 || height <= 0) return nullptr;
  // The converter manager is reached through its single-converter facet.
  VVelmoraObject made;
  // Attach takes over the reference that came with the creation instead of adding another.
  made.Attach(VelmoraCreateByID(GID_IVelmoraSimpleVideoConverterManager, 0));
  VVelmoraSimpleVideoConverter converter;
  if (made) converter.QueryFrom(made.get());
  if (!converter || converter->SetMediaType(m_inputType) < 0) return nullptr;
  SBitmapInfoHeader header;
  m_ops->ConvertResolutionToRGBVideo(&header, 0, 32, SSize{width, -height}, 0);  // top-down rows
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  VVelmoraDShowType rgb = records ? records->CreateDShowVideoType(0, &header, 0, 0) : nullptr;
  if (!rgb || converter->SetDestMediaType(rgb) < 0) return nullptr;
  // The bitmap holds width x height pixels; a converter wanting more is not trusted.
  if (int64_t(converter->GetDestBufferSize()) > int64_t(width) * height * 4) return nullptr;
  VVelmoraDIB dib(VelmoraCreate);
  if (!dib || dib->Init(width, height, 0, nullptr, 0) != 0 || !dib->GetSurface()) return nullptr;
  if (converter->ConvertFrame(picture->GetRealPtr(), dib->GetSurface()) < 0) return nullptr;
  return dib;
}

SVideoRendererCAPS CMediaVideoManager::GetVideoRendererCAPS() {
  CAutoLock lock(m_mutex);
  SVideoRendererCAPS caps;
  Var<IVelmoraVideoRendererCAPS, CVIDTemplate<GID_IVelmoraVideoRendererCAPS>> consumer;
  if (m_consumer) consumer.QueryFrom(VelmoraToObject(m_consumer.get()));
  if (consumer) caps = consumer->GetVideoRendererCAPS();
  // The consumer cannot know that the input is compressed, so that bit is added here, even to the
  // default capabilities used when there is no consumer.
  if (m_compressed) caps.caps |= kVideoCapsNotRawInput;
  return caps;
}

VUString CMediaVideoManager::GetComments() {
  CAutoLock lock(m_mutex);
  static const char* const kModes[] = {" A", " B", " C", " D"};
  CHeapBuf t;
  t.AddFormat(u"Pool: %d Queue: %d Still: %d OpMode: ", int(m_pool.size()), int(m_queue.size()), m_heldFrame ? 1 : 0);
  t.Add(kModes[GetOpMode()], -1);
  t.AddFormat(u" TS-Mode: %i", int(m_speedMode));
  if (m_clockMaster) t.Add(" Turbo", -1);
  if (m_smooth) t.Add(" Hyper", -1);
  if (m_queue.empty()) t.Add(" Underflow!", -1);
  if (m_rate.IsStatistics()) {
    t.Add(" ", -1);
    m_rate.GetStatistics(t, true);
  }
  if (m_timePosition != kMediaNoTime) t.AddFormat(u" Time: %lld ms", (long long)BaseTimeToMSLong(m_timePosition));
  // The score counts 256 to the percent: 12800 is shown as 50%.
  t.AddFormat(u" Troubles factor: %d%%, skipped: ", m_troubleScore / 256);
  // With 95 played and 5 skipped this gives 500 / 100 = 5%. The test for played pictures also
  // keeps the divisor above zero.
  if (m_playedCount > 0) t.AddFormat(u"%d%%", int(int64_t(m_skippedCount) * 100 / (m_playedCount + m_skippedCount)));
  return t.ToString();
}

int64_t CMediaVideoManager::GetTimePosition() {
  CAutoLock lock(m_mutex);
  // Only the stopped state gives 0. After a new segment the result is kMediaNoTime until a
  // position has been set.
  return m_state == ePlayStateStopped ? 0 : m_timePosition;
}

// CallSimpleThread holds the manager for the length of the tick; the rest is in
// VideoPresentation.cpp.
int CMediaVideoManager::CallSimpleThread(IVelmoraSimpleThread*, ESimpleThreadMsg msg) {
  if (msg != eSimpleThreadTick) return eSimpleThreadSleep10;
  // Held for the tick; a count of 0 means not held yet, or going.
  IVelmoraObject* me = QueryInterfaceID(GID_IVelmoraObject);
  if (!VelmoraTryAddRef(me)) return eSimpleThreadSleep10;
  // Declared before the lock and so destroyed after it. If this is the last reference, the mutex
  // must not go while the lock still uses it.
  VVelmoraObject self;
  self.Attach(me);
  CAutoLock lock(m_mutex);
  if (!m_consumer) return eSimpleThreadSleep10;
  switch (m_state) {
    case ePlayStateStopped:
      // The wait happens here with the mutex given up, so the worker can be asked to tick again
      // without a further sleep.
      WaitUnlocked(100);
      return eSimpleThreadAgain;
    case ePlayStatePaused:
    case ePlayStateHeld:
    case ePlayStateBuffering:
      return TickPaused();
    case ePlayStatePlaying:
    // Pictures keep running during a fade, which is treated as playing until the stage sends the
    // final state.
    case ePlayStateFadeOut:
    case ePlayStateFadeIn:
      return TickPlaying();
    default:
      return eSimpleThreadSleep10;
  }
}
