/*
 * Extracts one picture from a media URL and stores it, with the resolution, in the file's info
 * object. GetFileInfo runs one request at a time: FileOpen links source, decoder, converter and
 * sink, opens the URL, seeks to the middle and steps the source until a picture is grabbed;
 * WaitForPicture covers sources that have to be played instead; FileClose takes the chain apart.
 * The sink keeps a manager for each connected video stream, and the manager converts the first
 * usable sample to a bitmap. Generator, sink and manager have their own locks, and the generator
 * releases its lock while it calls into the source.
 */
#include "Engine/Velmora2Mobile/Locations/VelmoraThumbGenerator.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/API/IVelmoraVideoConverters.h"

namespace {

constexpr uint32_t kSampleDecodeOnly = 0x8;

// The bytes a planar picture of the description occupies from its first Y byte.
int64_t PictureBytes(const SVelmoraYUVVideo& d) {
  if (d.sizeY < 0 || d.sizeUV < 0 || d.offsetU < 0 || d.offsetV < 0) return -1;
  // Taking the largest end makes the order of the two chroma planes irrelevant. With sizeY 8,
  // sizeUV 2, offsetU 8 and offsetV 10 the ends are 8, 10 and 12, so 12 bytes are needed.
  return std::max({int64_t(d.sizeY), int64_t(d.offsetU) + d.sizeUV, int64_t(d.offsetV) + d.sizeUV});
}

// Engine time (100 ns) of a clock that never stands still; the global timer may be
// absent, and the wait must end all the same.
int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
             .count() /
         100;
}

typedef Var<IVelmoraStreamTimeSeek, CVIDTemplate<GID_IVelmoraStreamTimeSeek>> VTimeSeek;

}  // namespace

// ---- CVelmoraThumbManager ----

CVelmoraThumbManager::CVelmoraThumbManager()
    : m_ops(VelmoraCreate), m_sleep(VelmoraCreate), m_mediaTypes(VelmoraCreate), m_types(VelmoraCreate) {}

int CVelmoraThumbManager::RenderStream(IVelmoraMediaStream* stream) {
  if (!stream || !m_ops) return -1;
  return m_ops->ConnectMedia(stream, this, false, true, nullptr, true);
}

int CVelmoraThumbManager::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  VVelmoraVideoType video = type && m_mediaTypes ? m_mediaTypes->QueryVideoType(type) : VVelmoraVideoType();
  const SVelmoraYUVVideo* d = video ? video->GetVideoType() : nullptr;
  // A type without a usable video description is refused and the previous one stays, so m_video,
  // once set, had a description when it was accepted. Convert relies on that.
  if (!d) return -1;
  m_video = video;
  return 0;
}

// Called by SendSample with the lock held and m_video set. The picture and the ready flag are
// stored only after the frame has been converted, so a failure leaves the manager free to try the
// next sample.
int CVelmoraThumbManager::Convert(const void* data, int size) {
  const SVelmoraYUVVideo* d = m_video->GetVideoType();
  const int width = d->width, height = std::abs(d->height);
  if (width <= 0 || height <= 0 || !m_ops || !m_types) return -1;
  // A sample shorter than its picture would be read past its end.
  const int64_t need = PictureBytes(*d);
  if (need <= 0 || int64_t(size) < need) return -1;
  VVelmoraSimpleVideoConverterManager converter(VelmoraCreate);
  if (!converter) return -1;
  int r = converter->SetMediaType(m_video);
  if (r < 0) return r;
  SBitmapInfoHeader header{};
  r = m_ops->ConvertResolutionToRGBVideo(&header, 0, 32, SSize{width, -height}, 0);  // top-down rows
  if (r < 0) return r;
  VVelmoraDShowType rgb = m_types->CreateDShowVideoType(0, &header, 0, 0);
  if (!rgb) return -1;
  r = converter->SetDestMediaType(rgb);
  if (r < 0) return r;
  // The bitmap holds width x height pixels; a converter wanting more is not trusted.
  if (int64_t(converter->GetDestBufferSize()) > int64_t(width) * height * 4) return -1;
  VVelmoraDIB dib(VelmoraCreate);
  if (!dib) return -1;
  r = dib->Init(width, height, 0, nullptr, 0);
  if (r < 0 || !dib->GetSurface()) return r < 0 ? r : -1;
  r = converter->ConvertFrame(data, dib->GetSurface());
  if (r < 0) return r;
  m_picture = dib;
  m_ready = true;
  return r;
}

int CVelmoraThumbManager::SendSample(void* data, int size, int64_t, uint32_t flags) {
  CAutoLock lock(m_mutex);
  // One picture is enough: after it has been stored, further samples are refused with -1. Samples
  // that are empty or marked decode-only are skipped with 0, which does not count as an error.
  if (m_picture || !m_video || m_state != ePlayStatePlaying) return -1;
  if (size <= 0 || !data || (flags & kSampleDecodeOnly)) return 0;
  const int r = Convert(data, size);
  if (r < 0) return r;
  // Hold the decoding thread so nothing more is decoded while the generator collects.
  while (!m_turbo && m_state == ePlayStatePlaying) {
    // The lock must be free during the nap, because SetPlayState and SetTurboMode need it to
    // change the very conditions that end this loop.
    CAutoUnlockAll unlocked(m_mutex);
    if (m_sleep)
      m_sleep->Sleep(10);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return r;
}

SSize CVelmoraThumbManager::GetNativeResolution() {
  CAutoLock lock(m_mutex);
  const SVelmoraYUVVideo* d = m_video ? m_video->GetVideoType() : nullptr;
  return d ? SSize{d->width, std::abs(d->height)} : SSize{};
}

SSize CVelmoraThumbManager::GetNativeAspect() {
  CAutoLock lock(m_mutex);
  const SVelmoraYUVVideo* d = m_video ? m_video->GetVideoType() : nullptr;
  return d ? SSize{d->aspectX, d->aspectY} : SSize{};
}

VVelmoraDIB CVelmoraThumbManager::GetThumb() {
  CAutoLock lock(m_mutex);
  return m_picture;
}

int CVelmoraThumbManager::SetPlayState(EPlayState state) {
  CAutoLock lock(m_mutex);
  m_state = state;
  return 0;
}

EPlayState CVelmoraThumbManager::GetPlayState() {
  CAutoLock lock(m_mutex);
  return m_state;
}

bool CVelmoraThumbManager::IsReady() {
  CAutoLock lock(m_mutex);
  return m_ready;
}

void CVelmoraThumbManager::SetTurboMode(bool on) {
  CAutoLock lock(m_mutex);
  m_turbo = on;
}

// ---- CVelmoraThumbTrans ----

CVelmoraThumbTrans::CVelmoraThumbTrans() : m_types(VelmoraCreate) {}

// Returns a copy, so callers can talk to the managers without holding the sink's lock. A manager
// may keep its own lock for the length of a conversion.
std::vector<Var<CVelmoraThumbManager>> CVelmoraThumbTrans::Managers() {
  CAutoLock lock(m_mutex);
  return m_managers;
}

int CVelmoraThumbTrans::AddStream(IVelmoraMediaStream* stream) {
  if (!stream) return -1;
  VVelmoraMediaType type = stream->GetDestMediaType();
  VVelmoraDShowType record = type && m_types ? m_types->CreateDShowTypeFromMedia(type) : VVelmoraDShowType();
  // Audio gets its own code, -30, while other streams that are not video get -1.
  if (record && record->IsAudioType()) return -30;
  if (!record || !record->IsVideoType()) return -1;
  Var<CVelmoraThumbManager> manager(VelmoraNew<CVelmoraThumbManager>());
  if (!manager) return -1;
  bool turbo;
  {
    CAutoLock lock(m_mutex);
    turbo = m_turbo;
  }
  manager->SetTurboMode(turbo);
  // Connected without the sink's lock: negotiation calls into the stage that adds.
  const int r = manager->RenderStream(stream);
  // A manager joins the list only once its stream is connected, so the getters and state changes
  // do not meet one that failed.
  if (r >= 0) {
    CAutoLock lock(m_mutex);
    m_managers.push_back(manager);
  }
  return r;
}

// The first manager that knows its format answers; one without a media type reports width 0 and is
// passed over.
SSize CVelmoraThumbTrans::GetNativeResolution() {
  for (auto& m : Managers()) {
    const SSize s = m->GetNativeResolution();
    if (s.width != 0) return s;
  }
  return SSize{};
}

// If no stream states an aspect the result is 0 x 0, which CVelmoraThumbEncoder replaces with the
// proportions of the picture itself.
SSize CVelmoraThumbTrans::GetNativeAspect() {
  for (auto& m : Managers()) {
    const SSize s = m->GetNativeAspect();
    if (s.width != 0) return s;
  }
  return SSize{};
}

VVelmoraDIB CVelmoraThumbTrans::GetThumb() {
  for (auto& m : Managers()) {
    VVelmoraDIB d = m->GetThumb();
    if (d) return d;
  }
  return VVelmoraDIB();
}

int CVelmoraThumbTrans::SetPlayState(EPlayState state) {
  std::vector<Var<CVelmoraThumbManager>> managers;
  {
    CAutoLock lock(m_mutex);
    managers = m_managers;
    // Stopping empties the list, and with it the way to the grabbed picture, so GetThumb and the
    // native sizes must be read before the stop. The copy made above still lets the managers hear
    // of the new state, which frees a thread held in SendSample.
    if (state == ePlayStateStopped) m_managers.clear();
  }
  for (auto& m : managers) m->SetPlayState(state);
  return 0;
}

void CVelmoraThumbTrans::SetTurboMode(bool on) {
  std::vector<Var<CVelmoraThumbManager>> managers;
  {
    CAutoLock lock(m_mutex);
    // The mode is remembered as well as passed on, because streams added later take it from here
    // in AddStream.
    m_turbo = on;
    managers = m_managers;
  }
  for (auto& m : managers) m->SetTurboMode(on);
}

bool CVelmoraThumbTrans::IsReady() {
  for (auto& m : Managers())
    if (m->IsReady()) return true;
  return false;
}

int CVelmoraThumbTrans::ManagerCount() {
  CAutoLock lock(m_mutex);
  return int(m_managers.size());
}

// ---- CVelmoraThumbGenerator ----

CVelmoraThumbGenerator::CVelmoraThumbGenerator()
    : m_encoder(VelmoraCreate), m_files(VelmoraCreate), m_requests(VelmoraCreate), m_sleep(VelmoraCreate) {}

CVelmoraThumbGenerator::~CVelmoraThumbGenerator() { FileClose(); }

int CVelmoraThumbGenerator::SetSize(SSize size) {
  CAutoLock lock(m_mutex);
  if (size.width <= 0 || size.height <= 0) return -1;
  m_width = size.width;
  m_height = size.height;
  // Flags of 0 also reset the rotation in CVelmoraThumbEncoder.
  if (m_encoder) m_encoder->SetResolution(size, 0);
  return 0;
}

SSize CVelmoraThumbGenerator::GetSize() {
  CAutoLock lock(m_mutex);
  return SSize{m_width, m_height};
}

VVelmoraThumbEncoder CVelmoraThumbGenerator::GetEncoder() {
  CAutoLock lock(m_mutex);
  return m_encoder;
}

CVelmoraThumbGenerator::SRequestNotes CVelmoraThumbGenerator::GetRequestNotes() {
  CAutoLock lock(m_mutex);
  return m_notes;
}

// The source is copied under the lock but called outside it, since it may call back into this
// object. The flag ends the stepping loop in FileOpen, and the wake-up makes WaitForPicture look
// at it without sitting out its poll interval. The next FileOpen clears the flag.
int CVelmoraThumbGenerator::CancelAction() {
  VVelmoraMediaTransSourceURLManager source;
  {
    CAutoLock lock(m_mutex);
    source = m_source;
    m_cancelled = true;
  }
  if (source) source->CancelAction();
  if (m_sleep) m_sleep->Wake();
  return 0;
}

int CVelmoraThumbGenerator::SendEvent(IVelmoraEvent* event) {
  if (!event || event->GetEventID() != GID_IVelmoraMediaEvent_PlaybackFinished) return 0;
  {
    // The source's receiver is this generator only while a file is open, so a finish
    // arriving now is the open source's.
    CAutoLock lock(m_mutex);
    if (m_source) m_playing = false;
  }
  if (m_sleep) m_sleep->Wake();
  return 0;
}

// Returns a negative value if a part is missing, the source does not open or the request was
// cancelled during opening; the caller then has to run FileClose, as the chain may be half built.
// A result of 0 or more does not promise a picture.
int CVelmoraThumbGenerator::FileOpen(IUString* url, IUString* fileKey) {
  CAutoLock lock(m_mutex);
  m_cancelled = false;
  m_notes = SRequestNotes();
  m_source = VVelmoraMediaTransSourceURLManager(VelmoraCreate);
  m_decoder = VVelmoraMediaTransDecoder(VelmoraCreate);
  m_converter = VVelmoraMediaTransConverter(VelmoraCreate);
  m_sink = Var<CVelmoraThumbTrans>(VelmoraNew<CVelmoraThumbTrans>());
  m_info.Release();
  m_playing = false;
  if (!m_source || !m_decoder || !m_converter || !m_sink || !m_files || !url) return -1;
  // The links and the callback are in place before Open, so streams and events that appear while
  // opening have somewhere to go.
  m_source->SetMediaGrabber(m_decoder);
  m_decoder->SetMediaGrabber(m_converter);
  m_converter->SetMediaGrabber(m_sink);
  m_source->SetCallback(this);

  VVelmoraFileID id = m_files->CreateFileID(fileKey);
  m_info = id ? m_files->GetFileInfo(id) : VVelmoraFileThumbInfo();

  // Local references keep both objects alive while the lock is released below.
  VVelmoraMediaTransSourceURLManager source = m_source;
  Var<CVelmoraThumbTrans> sink = m_sink;
  int opened;
  {
    CAutoUnlockAll unlocked(m_mutex);
    opened = source->Open(url);
  }
  m_playing = true;
  // The lock was free during Open, so a cancel may have arrived in the meantime and is checked
  // here.
  if (opened < 0 || m_cancelled) {
    m_info.Release();
    m_playing = false;
    return opened < 0 ? opened : -1;
  }

  // To the middle, when the source knows its duration.
  if (VTimeSeek seek = VTimeSeek::Query(source.Object())) {
    CAutoUnlockAll unlocked(m_mutex);
    const int64_t duration = seek->GetTimeDuration();
    // A negative duration means there is no known middle, and the source stays at its beginning.
    if (duration >= 0) {
      seek->SetTimePosition(duration / 2, -1);
      // The notes are shared with GetRequestNotes, so the lock is taken again just for them,
      // inside the unlocked block.
      CAutoLock relock(m_mutex);
      m_notes.seeked = true;
      m_notes.seekTo = duration / 2;
    }
  }

  // Pictures one at a time, on this thread, until one is grabbed.
  sink->SetTurboMode(true);
  // Turbo mode matters here: without it SendSample would hold the thread that delivers the
  // picture, and while stepping that is this one. The step limit ends the loop for a source that
  // keeps succeeding without yielding a picture.
  for (int step = 0; step < kPumpSteps && !m_cancelled; ++step) {
    if (sink->IsReady()) break;
    int r;
    {
      CAutoUnlockAll unlocked(m_mutex);
      r = source->SetPlayState(ePlayStatePrepare);
    }
    if (r < 0) {
      // A source that cannot step is played; the sink then holds its thread.
      sink->SetTurboMode(false);
      {
        CAutoUnlockAll unlocked(m_mutex);
        source->SetPlayState(ePlayStatePlaying);
      }
      // m_playing stays true on this path, which is what makes WaitForPicture wait for the playing
      // source.
      m_notes.played = true;
      return opened;
    }
    ++m_notes.pumpSteps;
  }
  // Stepping is over, with or without a picture, so WaitForPicture will return at once.
  m_playing = false;
  return opened;
}

// Ends on a picture, the end of playback, a cancel or the time limit, and does not say which; the
// caller finds out by asking the sink. The lock is held only for the check, so that SendEvent and
// CancelAction can get in during the pause.
void CVelmoraThumbGenerator::WaitForPicture() {
  const int64_t start = Now();
  for (;;) {
    {
      CAutoLock lock(m_mutex);
      if (m_sink && m_sink->IsReady()) {
        m_playing = false;
        return;
      }
      if (!m_playing || m_cancelled) return;
    }
    const int64_t passed = Now() - start;
    if ((passed < 0 ? -passed : passed) >= kWaitTime) return;
    if (m_sleep)
      m_sleep->Wait(kPollMs);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

VVelmoraFileThumbInfo CVelmoraThumbGenerator::GetFileInfo(IUString* url, IUString* fileKey) {
  if (!m_requests) return VVelmoraFileThumbInfo();
  // Requests share the chain members, so a second caller waits here until the first has closed its
  // chain. The guard below leaves the section on each return path.
  m_requests->Enter();
  struct SLeave {
    IVelmoraCriticalSection* cs;
    ~SLeave() { cs->Leave(); }
  } leave{m_requests.get()};

  const int inside = ++m_inside;
  // Raises the recorded maximum without a lock. A failed exchange reloads most, and the loop stops
  // once the stored value is at least inside.
  for (int most = m_mostInside; inside > most && !m_mostInside.compare_exchange_weak(most, inside);) {
  }
  struct SOut {
    std::atomic<int>& inside;
    ~SOut() { --inside; }
  } out{m_inside};

  // The chain is closed outside the generator's lock: a stopping source may still deliver
  // an event, which takes it.
  if (FileOpen(url, fileKey) < 0) {
    FileClose();
    return VVelmoraFileThumbInfo();
  }
  WaitForPicture();

  VVelmoraFileThumbInfo info;
  VVelmoraMediaTransSourceURLManager source;
  Var<CVelmoraThumbTrans> sink;
  VVelmoraThumbEncoder encoder;
  {
    CAutoLock lock(m_mutex);
    info = m_info;
    source = m_source;
    sink = m_sink;
    encoder = m_encoder;
  }
  // Without an info object there is nowhere to store results, and the caller gets an empty one
  // back. A missing picture still returns the info, just without a new thumbnail.
  if (info && sink && source) {
    const SSize resolution = sink->GetNativeResolution();
    const SSize aspect = sink->GetNativeAspect();
    VVelmoraDIB picture = sink->GetThumb();
    VSmartTArray<VVelmoraMediaTransSourceURL> sources = source->GetCurrentSources();
    if (sources && sources->Count() > 0)
      if (VVelmoraMediaTransSourceURL first = sources->TGetIndexed(0)) m_files->LoadFileInfo(info, first);
    if (resolution.width > 0 && resolution.height > 0) info->SetResolution(resolution);
    if (picture && encoder)
      if (VVelmoraPicture thumb = encoder->EncodeThumb(picture, aspect)) info->SetThumb(thumb);
  }
  // Must come after the sink has been read, since stopping drops its managers. The local reference
  // keeps info alive when m_info is released.
  FileClose();
  return info;
}

void CVelmoraThumbGenerator::FileClose() {
  VVelmoraMediaTransSourceURLManager source;
  VVelmoraMediaTransDecoder decoder;
  VVelmoraMediaTransConverter converter;
  Var<CVelmoraThumbTrans> sink;
  {
    CAutoLock lock(m_mutex);
    // Nothing was opened, or the chain is already closed, so repeated calls such as the one from
    // the destructor do no harm.
    if (!m_source) {
      m_decoder.Release();
      m_converter.Release();
      m_sink.Release();
      m_info.Release();
      return;
    }
    source = m_source;
    decoder = m_decoder;
    converter = m_converter;
    sink = m_sink;
    // Lets a held decoding thread go before the source is stopped.
    if (sink) sink->SetPlayState(ePlayStateStopped);
  }
  // The source is stopped through local references with the lock released, because a thread it
  // waits for may be delivering an event to SendEvent, which takes that lock.
  source->SetPlayState(ePlayStateStopped);
  source->SetCallback(nullptr);
  source->SetPlayState(ePlayStateStopped);
  // The stages hold their successors; the links are cut so nothing outlives the request.
  source->SetMediaGrabber(nullptr);
  if (decoder) decoder->SetMediaGrabber(nullptr);
  if (converter) converter->SetMediaGrabber(nullptr);
  CAutoLock lock(m_mutex);
  m_source.Release();
  m_decoder.Release();
  m_converter.Release();
  m_sink.Release();
  m_info.Release();
  m_playing = false;
}
