/*
 * Connects one compressed stream to the next stage, directly or through a codec module, and then
 * feeds it samples. RenderStream fixes the path: m_downstream is the next stage's destination, and
 * m_sink is where samples go, either m_downstream itself or the codec in front of it. SendSample,
 * SetMediaType and FindNewDecoder can later put another codec into m_codec and m_sink while
 * m_downstream stays. The list of tried names steers these searches, so that a module that took
 * the stream once is not picked again unless its name is removed or the list emptied.
 * SetMediaGrabber has to come before RenderStream, and EndOfStream undoes the connection.
 */
#include "Engine/Media/Decoding/MediaDecoderManager.h"

#include <algorithm>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/Common/VelmoraNumeric.h"
#include "Engine/Core/VelmoraStringComparator.h"

using namespace velmora;

CMediaDecoderManager::CMediaDecoderManager()
    : m_timer(VelmoraCreate),
      m_triedNames(),
      m_ops(VelmoraCreate),
      m_typeConstructor(VelmoraCreate) {
  // Names are looked up through this comparator because AddDecoder and RemoveDecoder build a new
  // string object at each call, so comparing object identity would not find a name stored earlier.
  Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> comparator(VelmoraCreate);
  m_nameComparator = comparator;
}

CMediaDecoderManager::~CMediaDecoderManager() { StopCapturing(); }

// ---- codec modules and their names ----

VVelmoraMediaCodec CMediaDecoderManager::CodecModule(int index) {
  return VVelmoraMediaCodec::Query(g_pGlobal->GetModuleID(GID_IVelmoraMediaCodec, index).get());
}

// A row may hold a class that is not built (an empty reference, like a failed creation):
// the search goes on to the next index up to the row's count, and ends at the first empty
// reference beyond it.
bool CMediaDecoderManager::PastLastCodec(int index) { return index >= g_pGlobal->GetNModules(GID_IVelmoraMediaCodec); }

// The searches call this twice: first with record false, to test a candidate, and with record true
// once the codec has taken the type. A module that merely declined the type therefore stays
// eligible for a later type.
bool CMediaDecoderManager::AddDecoder(IVelmoraMediaCodec* codec, bool record) {
  if (!codec) return false;
  IVelmoraObject* object = VelmoraToObject(codec);
  // The settings go in before the name tests and before the caller offers a type, so the codec can
  // already take them into account when it answers.
  auto settings = Var<IVelmoraMediaDecoderManagerSettings, CVIDTemplate<GID_IVelmoraMediaDecoderManagerSettings>>::Query(object);
  if (settings) settings->SetSettings(m_settings);
  auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(object);
  if (!module) return false;
  const char* moduleName = module->GetModuleName();
  VUString name = CStringOperator::ConvertBuffer(moduleName ? moduleName : "", 0, -1);
  if (!name) return false;
  if (m_settings.m_pExcludedCodecs &&
      m_settings.m_pExcludedCodecs->FindIndex(name.Object(), m_nameComparator, 0, -1) >= 0)
    return false;
  if (m_triedNames && m_triedNames->FindIndex(name.Object(), m_nameComparator, 0, -1) >= 0) return false;
  if (record && m_triedNames) m_triedNames->Add(name.Object());
  return true;
}

void CMediaDecoderManager::RemoveDecoder(IVelmoraMediaCodec* codec) {
  if (!codec || !m_triedNames) return;
  auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(VelmoraToObject(codec));
  if (!module || !module->GetModuleName()) return;
  VUString name = CStringOperator::ConvertBuffer(module->GetModuleName(), 0, -1);
  const int at = name ? m_triedNames->FindIndex(name.Object(), m_nameComparator, 0, -1) : -1;
  if (at >= 0) m_triedNames->DeleteIndexed(at);
}

// Called whenever either side changes: a new codec gets the current skip manager, and SetTimeSeek
// passes a new manager to the current codec.
void CMediaDecoderManager::UpdateDecoder() {
  if (!m_codec) return;
  auto user = Var<IVelmoraSkipToUser, CVIDTemplate<GID_IVelmoraSkipToUser>>::Query(m_codec.Object());
  if (user) user->SetTimeSeek(m_skipManager);
}

void CMediaDecoderManager::Log(const VUString& text) {
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled() && text) log->AddLogString(text.get());
}

// A stream no decoder takes is never dropped in silence: the log names its type.
void CMediaDecoderManager::NoDecoderTakes(IVelmoraMediaType* type) {
  VUString text = CStringOperator::UFromBufferConst(u"Decoder: no decoder takes the stream: ");
  Log(type ? text + m_ops->PrintMediaType(type) : text + u"no type");
}

// ---- rendering ----

int CMediaDecoderManager::RenderStream(IVelmoraMediaStream* stream) {
  XRESULT r(kMediaFailed);
  CAXBlockLogger logged("[Playback] Decoding...", "[Playback] Decoded: ", &r);
  CAutoLock lock(m_mutex);
  // A manager carries one stream at a time: a set m_sink means it is already connected, and only
  // EndOfStream or a failed RenderStream clears it.
  if (m_sink || !m_next || !stream) return r;
  // While this is set, the output-side methods answer from the stream itself, which is what the
  // next stage has to see when it is offered the compressed type.
  m_renderingStream = stream;
  bool refused = false;
  // A refusal by the settings is kept apart from a failure, so the log does not claim that no
  // decoder was found.
  if (m_settings.m_bNoVideo && m_ops->GetStreamType(stream->GetDestMediaType()) == kStreamTypeVideo) {
    r = kMediaDeclined;
    refused = true;
  }
  if (!refused) {
    // Pass-through: the next stage takes the stream's own type.
    r = m_next->AddStream(StreamFacet());
    if (r >= 0) {
      // Read before m_renderingStream is released, so in kDecoderModeNoB a video type is stored
      // with the lowered rates.
      m_inputType = GetDestMediaType();
      m_codec.Release();
      // m_downstream is filled in by SetDestMedia, which the next stage calls on this object as
      // part of taking the stream.
      m_sink = m_downstream;
    } else {
      for (int i = 0;; ++i) {
        VVelmoraMediaCodec codec = CodecModule(i);
        if (!codec) {
          if (PastLastCodec(i)) break;
          continue;
        }
        if (!AddDecoder(codec, false)) continue;
        const int found = m_ops->FindType(stream, codec, nullptr);
        if (found < 0) {
          // Keeps the reason of the latest codec that declined. If every module is passed over by
          // AddDecoder, r is still the next stage's answer to the pass-through offer.
          r = found;
          continue;
        }
        m_codec = codec;
        AddDecoder(codec, true);
        UpdateDecoder();
        // From here on the output-side methods must describe the codec's output, and they look at
        // m_renderingStream first. Were it still set, the next stage would be offered the
        // compressed type a second time.
        m_renderingStream.Release();
        r = m_next->AddStream(StreamFacet());
        if (r >= 0) r = codec->SetDestMedia(m_downstream);
        if (r >= 0) {
          m_sink = VVelmoraDestMedia(static_cast<IVelmoraDestMedia*>(codec.get()));
          m_inputType = stream->GetDestMediaType();
        }
        // The search ends at the first codec that takes the stream, even when the next stage then
        // declines that codec's output; r carries that result.
        break;
      }
    }
    // The source learns its destination last, when m_sink is already in place, so a sample sent at
    // once finds somewhere to go.
    if (r >= 0) r = stream->SetDestMedia(DestFacet());
  }
  // With m_codec set, a decoder did take the stream and the failure came from a later step, so
  // this message would be misleading.
  if (r < 0 && !refused && !m_codec) NoDecoderTakes(stream->GetDestMediaType());
  if (r < 0) {
    m_sink.Release();
    m_codec.Release();
    m_downstream.Release();
  } else {
    // The kind is known from the connection on, so the skip-silence test of SendSample
    // applies to a stream whose type never changes.
    m_streamKind = m_ops->GetStreamType(m_inputType);
    m_discontinuityPending = true;
  }
  m_renderingStream.Release();
  return r;
}

// ---- output side ----

VVelmoraMediaType CMediaDecoderManager::CorrectType(IVelmoraMediaType* type, EDirection direction) {
  // Other modes and other kinds of stream pass through unchanged. Downstream, 3000000 bit/s at a
  // raw frame rate of 6400 becomes 2000000 at 3200; Upstream turns these back into 3000000 and
  // 6400. The divisions truncate, so a bit rate of 100 becomes 66 and comes back as 99. The 64-bit
  // arithmetic leaves room for the multiplications before BaseClamp32 narrows the results.
  if (!type || m_settings.m_nMode != kDecoderModeNoB || m_ops->GetStreamType(type) != kStreamTypeVideo) return type;
  int64_t bitrate = m_ops->GetBitrate(type);
  int64_t framerate = m_ops->GetFramerate(type).raw;
  if (direction == EDirection::Downstream) {
    framerate /= 2;
    bitrate = 2 * bitrate / 3;
  } else {
    framerate *= 2;
    bitrate = 3 * bitrate / 2;
  }
  VVelmoraMediaType corrected = m_ops->SetRates(type, BaseClamp32(bitrate), fixpoint<8>(BaseClamp32(framerate)));
  return corrected ? corrected : VVelmoraMediaType(type);
}

// The answer depends on the phase: the stream's types during the pass-through offer, the codec's
// once one is chosen, and an empty reference otherwise, which includes a finished pass-through
// connection.
VSmartTArray<VVelmoraMediaType> CMediaDecoderManager::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  if (m_renderingStream) {
    VSmartTArray<VVelmoraMediaType> offered = m_renderingStream->GetDestSupportedMediaTypes();
    VSmartTArray<VVelmoraMediaType> list;
    if (!offered || !list) return offered;
    for (int i = 0; i < offered->Count(); ++i)
      list->Add(CorrectType(offered->TGetIndexed(i), EDirection::Downstream).Object());
    return list;
  }
  if (m_codec) return m_codec->GetDestSupportedMediaTypes();
  return VSmartTArray<VVelmoraMediaType>(nullptr);
}

VVelmoraMediaType CMediaDecoderManager::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  if (m_renderingStream) return CorrectType(m_renderingStream->GetDestMediaType(), EDirection::Downstream);
  if (m_codec) return m_codec->GetDestMediaType();
  return VVelmoraMediaType();
}

int CMediaDecoderManager::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  // The next stage picks from types shown with lowered rates, so the rates are raised again before
  // the stream sees the type.
  if (m_renderingStream) return m_renderingStream->SetDestMediaType(CorrectType(type, EDirection::Upstream));
  if (m_codec) return m_codec->SetDestMediaType(type);
  return kMediaFailed;
}

// The next stage calls this from inside RenderStream's AddStream, while the mutex is already held,
// which works because the mutex is recursive.
int CMediaDecoderManager::SetDestMedia(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  m_downstream = dest;
  return kMediaOK;
}

// ---- codec replacement and type changes ----

int CMediaDecoderManager::FindNewDecoder() {
  // Both callers hold the mutex. m_codec and m_sink change only on success, so after a failed
  // search the previous ones are still in place.
  if (!m_inputType && !m_downstream) return kMediaFailed;
  int r = kMediaFailed;
  for (int i = 0; r < 0; ++i) {
    VVelmoraMediaCodec codec = CodecModule(i);
    if (!codec) {
      if (PastLastCodec(i)) break;
      continue;
    }
    if (!AddDecoder(codec, false)) continue;
    r = codec->SetMediaType(m_inputType);
    if (r < 0) continue;
    // The codec joins in the middle of a segment and has missed the NewSegment its predecessor
    // got, so it is given one here, before it is connected to m_downstream.
    codec->NewSegment();
    r = m_ops->ConnectMedia(codec, m_downstream, true, true, nullptr, true);
    if (r >= 0) {
      AddDecoder(codec, true);
      m_codec = codec;
      m_sink = VVelmoraDestMedia(static_cast<IVelmoraDestMedia*>(codec.get()));
      m_discontinuityPending = true;  // a new codec starts with a discontinuity
      UpdateDecoder();
    }
  }
  if (r >= 0) return r;
  NoDecoderTakes(m_inputType);
  // The callback runs with the mutex held. It gets a list with the one input type, or an empty
  // list when there is none.
  if (m_cantRender) {
    VSmartTArray<VVelmoraMediaType> types;
    if (types) {
      if (m_inputType) types->Add(m_inputType.Object());
      m_cantRender->CantRenderStream(types);
    }
  }
  return r;
}

int CMediaDecoderManager::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  Log(VUString(CStringOperator::UFromBufferConst(u"Decoder: Dynamic Type Changing: ")) + m_ops->PrintMediaType(type));
  // A null type leaves the former kind in force.
  if (type) m_streamKind = m_ops->GetStreamType(type);
  int r = kMediaFailed;
  bool done = false;
  if (m_sink) {
    auto change = Var<IVelmoraMediaDynamicFormatChange, CVIDTemplate<GID_IVelmoraMediaDynamicFormatChange>>::Query(
        m_sink.Object());
    // The cheapest way comes first: the sink changes format in place and everything stays
    // connected. If it declines, the code below falls back to a new codec.
    if (change && change->IsDynamicFormatChangeSupported()) {
      r = m_sink->SetMediaType(type);
      done = r >= 0;
    }
    if (!done && m_codec) {
      RemoveDecoder(m_codec);  // the same module may be chosen again, as a fresh instance
    } else if (!done) {
      // Without a codec the sink is the next stage's own destination, so the new type is offered
      // to it directly before a codec is looked for.
      r = m_sink->SetMediaType(type);
      done = r >= 0;
    }
  }
  if (!done) {
    // Once samples have flowed, the new type is a fresh start and all modules may compete again.
    // With no sample since the last segment the names stay, so repeated type changes do not keep
    // choosing the same modules.
    if (m_sampleSinceSegment && m_triedNames) m_triedNames->Clean();
    // FindNewDecoder reads its input type from this member, so it has to be set before the search.
    m_inputType = type;
    r = FindNewDecoder();
    Log(CStringOperator::UFromBufferConst(u"Dynamic Type Changing Codec Found.."));
    if (r >= 0) r = m_sink->SetMediaType(type);
  }
  if (r >= 0) m_inputType = type;
  Log(CStringOperator::UFromBufferConst(u"Decoder: Dynamic Type Changed"));
  return r;
}

// ---- samples ----

int CMediaDecoderManager::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  bool offeredAgain = false;
  for (;;) {
    VVelmoraDestMedia sink;
    VVelmoraSkipManager skip;
    uint32_t mode;
    int kind;
    {
      CAutoLock lock(m_mutex);
      sink = m_sink;
      // The capture gets the compressed sample before any decision to skip decoding, so it also
      // holds samples the decoder never sees. A sample offered a second time is not written again.
      if (m_muxer && !(flags & kSampleFlush) && !offeredAgain) {
        const int64_t captureTime = (flags & kSampleNoTime) || !m_sync ? time : m_sync->GetCaptureTime(time);
        m_muxer->WriteCaptureSample(m_captureStream, data, size, captureTime, flags);
      }
      if (!sink) return kMediaFailed;
      // The first packet of a stream or segment marks the start of decoding in the log
      // (the stages of a channel's start are read from it).
      if (!m_packetSinceSegment && size > 0 && !(flags & kSampleFlush)) {
        m_packetSinceSegment = true;
        Log(CStringOperator::UFromBufferConst(m_streamKind == kStreamTypeVideo ? u"Decoder: first packet (video)"
                                                                                : u"Decoder: first packet (audio)"));
      }
      m_sampleSinceSegment = true;
      skip = m_skipManager;
      mode = m_settings.m_nMode;
      kind = m_streamKind;
    }

    // A sample left out here still counts as handled: r stays kMediaOK, and its size enters the
    // statistics, but it does not count as decoded.
    bool decode = true;
    if ((mode == kDecoderModeNoB && (flags & kSampleBPicture)) ||
        (mode == kDecoderModeKeyOnly && !(flags & kSampleKeyFrame)))
      decode = false;
    if (decode && skip && kind == kStreamTypeVideo && skip->GetSkipSilenceState()) {
      decode = false;
      CAutoLock lock(m_mutex);
      // The decoder will miss this sample, so the next one it does get must carry the
      // discontinuity flag.
      m_discontinuityPending = true;
    }
    int r = kMediaOK;
    if (decode) {
      uint32_t sent = flags;
      {
        CAutoLock lock(m_mutex);
        // The flag is taken and cleared under the mutex, so it goes out with one sample.
        // FindNewDecoder sets it again, which marks the sample when it is offered to a replacement
        // codec.
        if (m_discontinuityPending) {
          m_discontinuityPending = false;
          sent |= kSampleDiscontinuity;
        }
      }
      r = sink->SendSample(data, size, time, sent);
    }

    // This lock ends with the loop pass, so the second offer again calls the sink with the mutex
    // let go.
    CAutoLock lock(m_mutex);
    if (!offeredAgain) m_statistics.PutBlock(size, false, kMediaNoTime);
    if (r >= 0) {
      if (decode) {
        // The first decoded sample only starts the timer and is not counted, so m_decodedCount is
        // the number of intervals: 51 samples give 50.
        if (m_lastDecodeTime == kMediaNoTime) {
          if (m_timer) m_timer->SetTime(0);
          m_lastDecodeTime = 0;
          m_decodedCount = 0;
        } else {
          m_lastDecodeTime = m_timer ? m_timer->GetTime() : 0;
          ++m_decodedCount;
        }
      }
      return r;
    }
    if (size <= 0 || offeredAgain) return r;
    // The codec failed this sample: the next eligible module takes over, once.
    if (m_codec && r == kMediaCodecFailedRetryable) RemoveDecoder(m_codec);
    const int found = FindNewDecoder();
    if (found < 0) return found;
    offeredAgain = true;
  }
}

// The tried names are kept here; clearing m_sampleSinceSegment also keeps them through a type
// change that arrives before the segment's first sample.
int CMediaDecoderManager::NewSegment() {
  CAutoLock lock(m_mutex);
  m_statistics.Clear();
  m_sampleSinceSegment = false;
  m_packetSinceSegment = false;
  return m_sink ? m_sink->NewSegment() : kMediaFailed;
}

int CMediaDecoderManager::EndOfStream() {
  CAutoLock lock(m_mutex);
  if (m_timer && m_lastDecodeTime != kMediaNoTime && m_decodedCount > 0) {
    // Timer values are in 100-ns units. With 50 intervals and a last time of 20000000, ms is 2000,
    // fps is 50 * 1000 / 2000 = 25 and perFrame is 2000 * 1000 / 50 = 40000 microseconds.
    const int64_t ms = m_lastDecodeTime / 10000;
    if (ms > 0) {
      const int64_t limited = std::min<int64_t>(ms, 2147483647);
      const int64_t fps = int64_t(m_decodedCount) * 1000 / limited;
      const int64_t perFrame = ms * 1000 / m_decodedCount;
      Log(VUString(CStringOperator::UFromBufferConst(u"DecoderManager Stats: ")) + m_decodedCount + u" frames, " +
          (long long)ms + u" ms " + (long long)fps + u" fps " + (long long)perFrame + u" micro sec");
    }
  }
  // The order matters: the sink is told of the end while still connected, and m_downstream is kept
  // until RemoveStream has used it to name the stream to the next stage.
  if (m_sink) m_sink->EndOfStream();
  m_sink.Release();
  if (m_downstream && m_next) m_next->RemoveStream(m_downstream);
  m_downstream.Release();
  m_codec.Release();
  return kMediaOK;
}

// ---- settings and neighbours ----

int CMediaDecoderManager::SetMediaGrabber(IVelmoraMediaGrabber* next) {
  CAutoLock lock(m_mutex);
  m_next = next;
  return kMediaOK;
}

// Without a sync object, captured samples keep their own times.
int CMediaDecoderManager::SetSync(IVelmoraMediaDecoderManagerSync* sync) {
  CAutoLock lock(m_mutex);
  m_sync = sync;
  return kMediaOK;
}

int CMediaDecoderManager::SetCantRenderCallback(IVelmoraCantRenderStreamCallback* callback) {
  CAutoLock lock(m_mutex);
  m_cantRender = callback;
  return kMediaOK;
}

int CMediaDecoderManager::SetTimeSeek(IVelmoraSkipManager* manager) {
  CAutoLock lock(m_mutex);
  m_skipManager = manager;
  UpdateDecoder();
  return kMediaOK;
}

// A codec already connected is not told; codecs get the settings in AddDecoder. A new m_nMode
// applies from the next sample, because SendSample reads it each time, while m_bNoVideo matters
// only to RenderStream.
int CMediaDecoderManager::SetSettings(const SVelmoraDecoderSettings& settings) {
  CAutoLock lock(m_mutex);
  m_settings = settings;
  return kMediaOK;
}

void CMediaDecoderManager::GetRTStatistics(fixpoint<8>* fps, int* bitrate) {
  CAutoLock lock(m_mutex);
  m_statistics.GetStatistics(fps, bitrate, nullptr, true, nullptr);
}

// Empty during pass-through, even though samples are flowing.
VVelmoraMediaCodec CMediaDecoderManager::GetCurrentDecoder() {
  CAutoLock lock(m_mutex);
  return m_codec;
}

VVelmoraMediaType CMediaDecoderManager::GetMediaType() {
  CAutoLock lock(m_mutex);
  return m_inputType;
}

// Asks m_sink, so in pass-through the question goes to the next stage's destination, whereas
// GetVideoFilter asks only the codec.
VVelmoraMediaType CMediaDecoderManager::CorrectMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  auto corrector = Var<IVelmoraMediaTypeCorrector, CVIDTemplate<GID_IVelmoraMediaTypeCorrector>>::Query(m_sink.Object());
  return corrector ? corrector->CorrectMediaType(type) : VVelmoraMediaType();
}

VVelmoraTransformFilter CMediaDecoderManager::GetVideoFilter(bool* front) {
  CAutoLock lock(m_mutex);
  auto provider =
      Var<IVelmoraMediaOSDVideoFilterProvider, CVIDTemplate<GID_IVelmoraMediaOSDVideoFilterProvider>>::Query(
          m_codec.Object());
  return provider ? provider->GetVideoFilter(front) : VVelmoraTransformFilter();
}

VUString CMediaDecoderManager::GetComments() {
  CAutoLock lock(m_mutex);
  if (!m_sink) return VUString();
  VUString text = m_statistics.GetStatistics();
  if (m_inputType) {
    VUString type = m_ops->PrintMediaType(m_inputType);
    if (type && type.Length() > 0) text = text + u" " + type;
  }
  return text;
}

// ---- capture ----

int CMediaDecoderManager::StartCapturing(IVelmoraMediaSimpleMuxer* muxer, int stream) {
  // The mutex is held throughout, so no sample reaches the muxer between setting m_muxer and
  // registering the stream. The stream is registered with the input type because SendSample writes
  // undecoded data. On failure StopCapturing drops the muxer again.
  CAutoLock lock(m_mutex);
  if (!muxer) return kMediaNullArgument;
  m_muxer = muxer;
  m_captureStream = stream;
  const int r = muxer->AddCaptureStream(stream, m_inputType, 0, 0, 0);
  if (r < 0) StopCapturing();
  return r;
}

int CMediaDecoderManager::StopCapturing() {
  CAutoLock lock(m_mutex);
  m_muxer.Release();
  return kMediaOK;
}

// ---- asking without a stream ----

int CMediaDecoderManager::CheckType(IVelmoraMediaType* type) {
  if (!type || !m_typeConstructor) return kMediaFailed;
  return (m_typeConstructor->QueryVideoType(type) || m_typeConstructor->QueryAudioType(type)) ? kMediaOK : kMediaFailed;
}

// A raw type passes at once. Otherwise each eligible codec is given the type and passes if one of
// its outputs is raw. The codecs are only probed: nothing is connected and no name is recorded,
// but names already tried for this stream are passed over here too.
int CMediaDecoderManager::CheckDecoder(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  int r = CheckType(type);
  for (int i = 0; r < 0; ++i) {
    VVelmoraMediaCodec codec = CodecModule(i);
    if (!codec) {
      if (PastLastCodec(i)) break;
      continue;
    }
    if (!AddDecoder(codec, false) || codec->SetMediaType(type) < 0) continue;
    VSmartTArray<VVelmoraMediaType> outputs = codec->GetDestSupportedMediaTypes();
    for (int k = 0; outputs && k < outputs->Count() && r < 0; ++k) r = CheckType(outputs->TGetIndexed(k));
  }
  return r;
}
