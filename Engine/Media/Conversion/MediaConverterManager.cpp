/*
 * Stands between one upstream stream and the next stage, and decides at each type change whether
 * samples pass straight on or go through a converter. A type enters through SetMediaType, which
 * picks the path and sets the input type, the converter and the converter's input side.
 * UpdateOutStreams then derives two cached targets from that state, and the sample calls read only
 * those. SetMediaGrabber has to come before RenderStream, which fails without a next stage. Once
 * rendered, the object acts as destination for the stage before it and as stream for the stage
 * after it.
 */
#include "Engine/Media/Conversion/MediaConverterManager.h"

#include <cstring>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraVideoConverters.h"

using namespace velmora;

// Each helper can come out null, so the methods test it before use.
CMediaConverterManager::CMediaConverterManager()
    : m_hwInfo(VelmoraCreate), m_ops(VelmoraCreate), m_types(VelmoraCreate), m_records(VelmoraCreate) {}

CMediaConverterManager::~CMediaConverterManager() = default;

// Has to run under the lock after a change to m_destination or m_converterDest. The sample calls
// use only these cached targets, so without it they would keep pushing into the previous one. The
// direct target stays null when the sample target has no such interface.
void CMediaConverterManager::UpdateOutStreams() {
  m_sampleTarget = m_converterDest ? m_converterDest : m_destination;
  m_directTarget = VVelmoraDestMediaDirect::Query(m_sampleTarget.Object());
}

// ---- connecting ----

int CMediaConverterManager::RenderStream(IVelmoraMediaStream* stream) {
  // Declared ahead of the logger, which is given its address: locals die in reverse order, so the
  // result still exists when the closing line is logged.
  XRESULT r(kMediaFailed);
  CAXBlockLogger logged("[Playback] Converting..", "[Playback] Converted: ", &r);
  VVelmoraMediaGrabber grabber;
  {
    CAutoLock lock(m_mutex);
    if (!stream || !m_grabber || !m_ops) return r;
    m_upstream = stream;
    // The local reference keeps the next stage alive through the unlocked calls, even if
    // SetMediaGrabber replaces the member meanwhile.
    grabber = m_grabber;
  }
  // The upstream stage is asked without our lock held: its codec holds its own lock when
  // it calls into us (NewSegment), so holding ours here would take the two in the other
  // order. The type it settles on arrives through SetMediaType, which locks.
  r = m_ops->FindType(stream, DestFacet(), nullptr);
  // The order matters: the next stage can read an output type only after FindType has settled one,
  // and upstream is connected last, when the way down is ready.
  if (r >= 0) r = grabber->AddStream(StreamFacet());
  if (r >= 0) r = stream->SetDestMedia(DestFacet());
  CAutoLock lock(m_mutex);
  // The failure may come after AddStream has already led to a SetDestMedia call, so the
  // destination taken there is let go.
  if (r < 0) {
    m_destination.Release();
    UpdateOutStreams();
  }
  m_upstream.Release();
  return r;
}

int CMediaConverterManager::SetMediaType(IVelmoraMediaType* type) {
  CAXBlockLogger logged("[Converter] Dynamic Type Changing..", "[Converter] Dynamic Type Changed", nullptr);
  CAutoLock lock(m_mutex);
  {
    VAXLogger log(VelmoraCreate);
    if (log && !log->IsDisabled() && m_ops)
      log->AddLogString((CStringOperator::UFromBufferConst(u"[Converter] Type: ") + m_ops->PrintMediaType(type)).get());
  }
  // Stays the answer when no record form can be made, unless the hardware path has replaced it
  // with the destination's refusal.
  int r = kMediaFailed;
  // A hardware decoder takes the stream as it is: the destination gets the type itself.
  if (m_hwInfo) {
    // A decoder found earlier is kept over later type changes; the lookup is repeated only after
    // the software path below has released it.
    if (!m_hwDecoder) m_hwDecoder = m_hwInfo->FindHWDecoder(type);
    if (m_hwDecoder) {
      r = m_destination ? m_destination->SetMediaType(type) : kMediaOK;
      if (r >= 0) {
        m_converter.Release();
        m_converterDest.Release();
        m_inputType = type;
        UpdateOutStreams();
        return r;
      }
    }
  }
  // Reached when there is no hardware decoder or the destination refused the type. Releasing it
  // makes the next type change look again.
  m_hwDecoder.Release();
  VVelmoraDShowType record = m_records ? m_records->CreateDShowTypeFromMedia(type) : VVelmoraDShowType();
  if (record) {
    const SGUID major = record->GetMajorType();
    if (major == SGUID_MEDIATYPE_Video) {
      r = ChooseVideo(type);
    } else if (major == SGUID_MEDIATYPE_Audio) {
      r = ChooseAudio(type, record);
    } else if (major == SGUID_MEDIATYPE_OSDVideoFilter) {
      m_inputType = type;
      m_converter.Release();
      m_converterDest.Release();
      r = kMediaOK;
    } else {
      r = kMediaDeclined;
    }
    // A failed choice leaves the samples where they went.
    if (r < 0) {
      // m_converterDest is left alone here, since UpdateOutStreams takes the sample target from
      // it. With the other two cleared, GetDestMediaType answers null and the next video type
      // starts with a new raw converter manager.
      m_inputType.Release();
      m_converter.Release();
    }
  }
  UpdateOutStreams();
  return r;
}

// Drops the converter before asking the destination, so a refusal does not bring it back. The
// input type is recorded only on acceptance, and having no destination yet counts as acceptance.
int CMediaConverterManager::PassThrough(IVelmoraMediaType* type) {
  m_converter.Release();
  m_converterDest.Release();
  const int r = m_destination ? m_destination->SetMediaType(type) : kMediaOK;
  if (r >= 0) m_inputType = type;
  return r;
}

// Walks the converter's offers in their order and takes the first that m_types recognises and the
// converter accepts. With three offers, the first unrecognised and the second accepted, the third
// is never tried. The members are assigned only after that, so a failed search has not altered
// them.
int CMediaConverterManager::ChooseVideo(IVelmoraMediaType* type) {
  if (m_videoPassThrough || (m_types && m_types->QueryVideoType(type))) return PassThrough(type);
  // The raw converter manager is kept across type changes; it chooses its converter anew.
  VVelmoraMediaRAWConverter conv;
  // m_converter may hold a PCM chain from an earlier audio type; the query lets only a raw
  // converter manager be used again.
  if (VVelmoraMediaRAWConverterManager::Query(m_converter.Object())) conv = m_converter;
  if (!conv) conv = VVelmoraMediaRAWConverterManager(VelmoraCreate);
  if (!conv || conv->SetMediaType(type) < 0 || !m_types) return kMediaFailed;
  VSmartTArray<VVelmoraMediaType> candidates = conv->GetDestSupportedMediaTypes();
  VVelmoraMediaType chosen;
  for (int i = 0; candidates && i < candidates->Count() && !chosen; ++i) {
    VVelmoraMediaType c = candidates->TGetIndexed(i);
    if (c && m_types->QueryVideoType(c) && conv->SetDestMediaType(c) >= 0) chosen = c;
  }
  if (!chosen) return kMediaFailed;
  m_inputType = type;
  m_converter = conv;
  m_converterDest = VVelmoraDestMedia(static_cast<IVelmoraDestMedia*>(conv.get()));
  // Without a destination the choice is complete for now; SetDestMedia hands the destination to
  // the converter later.
  if (!m_destination) return kMediaOK;
  conv->SetDestMedia(m_destination);
  return m_destination->SetMediaType(chosen);
}

// Sets up a new chain in the order input type, output type, destination, and stores it only when
// all three have succeeded. Until then the previous m_converterDest stays in place, so an error
// return does not cut off the samples.
int CMediaConverterManager::ChooseAudio(IVelmoraMediaType* type, IVelmoraDShowType* record) {
  if (m_audioPassThrough) return PassThrough(type);
  VVelmoraMediaRAWPCMConverter chain(VelmoraCreate);
  if (!chain) return PassThrough(type);
  int r = chain->SetMediaType(type);
  if (r < 0) return r;
  const SAMMediaType* am = record->GetDShowType();
  const SWaveFormatEx* wave = nullptr;
  r = m_ops ? m_ops->ExtractWaveFormatExFromAM(&wave, am) : kMediaFailed;
  if (r < 0) return r;
  if (!wave || !m_types) return kMediaFailed;
  SVelmoraPCMAudio out;
  out.sampleRate = int32_t(wave->nSamplesPerSec);
  out.bitsPerSample = 16;
  out.channels = wave->nChannels;
  // The speaker layout of an extensible format is kept (its block must hold the whole record).
  if (wave->wFormatTag == kWaveFormatTagExtensible && am->cbFormat >= sizeof(SWaveFormatExtensible)) {
    SWaveFormatExtensible ext;
    std::memcpy(&ext, am->pbFormat, sizeof ext);
    out.channelMask = ext.dwChannelMask;
  }
  VVelmoraAudioType outType = m_types->AudioType(&out);
  r = chain->SetDestMediaType(outType);
  if (r < 0) return r;
  r = chain->SetDestMedia(m_destination);
  if (r < 0) return r;
  m_converter = chain;
  m_converterDest = VVelmoraDestMedia(static_cast<IVelmoraDestMedia*>(chain.get()));
  m_inputType = type;
  return r;
}

// The next stage is told first, while m_destination is still held, because that pointer is what it
// removes the stream by. Afterwards both targets are null, so SendSample fails and GetBuffer
// answers kMediaNotSupported. The converter and input type remain, so GetDestMediaType still
// answers.
int CMediaConverterManager::EndOfStream() {
  CAutoLock lock(m_mutex);
  int r = kMediaFailed;
  if (m_destination) {
    if (m_grabber) m_grabber->RemoveStream(m_destination);
    r = m_destination->EndOfStream();
    m_destination.Release();
  }
  m_converterDest.Release();
  UpdateOutStreams();
  return r;
}

// ---- samples ----

int CMediaConverterManager::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  VVelmoraDestMedia target;
  {
    CAutoLock lock(m_mutex);
    // The extra reference keeps the target alive after the lock is released. A sample already
    // under way during a type change can therefore still reach the old target.
    target = m_sampleTarget;
  }
  return target ? target->SendSample(data, size, time, flags) : kMediaFailed;
}

int CMediaConverterManager::NewSegment() {
  CAutoLock lock(m_mutex);
  return m_sampleTarget ? m_sampleTarget->NewSegment() : kMediaFailed;
}

int CMediaConverterManager::GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) {
  VVelmoraDestMediaDirect direct;
  {
    CAutoLock lock(m_mutex);
    direct = m_directTarget;
  }
  return direct ? direct->GetBuffer(buffer, size, time, flags) : kMediaNotSupported;
}

int CMediaConverterManager::GetBufferInfo(int* freeSamples, int* freeBytes) {
  VVelmoraDestMediaDirect direct;
  {
    CAutoLock lock(m_mutex);
    direct = m_directTarget;
  }
  return direct ? direct->GetBufferInfo(freeSamples, freeBytes) : kMediaNotSupported;
}

// Asks the current sample target, which is the converter while one is connected. An empty answer
// means that the target has no corrector interface.
VVelmoraMediaType CMediaConverterManager::CorrectMediaType(IVelmoraMediaType* type) {
  Var<IVelmoraMediaTypeCorrector, CVIDTemplate<GID_IVelmoraMediaTypeCorrector>> corrector;
  {
    CAutoLock lock(m_mutex);
    corrector.QueryFrom(m_sampleTarget.Object());
  }
  return corrector ? corrector->CorrectMediaType(type) : VVelmoraMediaType();
}

// ---- the manager ----

VVelmoraMediaRAWConverter CMediaConverterManager::GetCurrentConverter() {
  CAutoLock lock(m_mutex);
  return m_converter;
}

// The flags are read only when a type is chosen, so a change leaves the present path as it is
// until the next SetMediaType.
void CMediaConverterManager::SetPowerMode(bool video, bool audio) {
  CAutoLock lock(m_mutex);
  m_videoPassThrough = video;
  m_audioPassThrough = audio;
}

// Only stores the pointer: a RenderStream under way goes on with its own copy, while EndOfStream
// uses the newest one.
int CMediaConverterManager::SetMediaGrabber(IVelmoraMediaGrabber* next) {
  CAutoLock lock(m_mutex);
  m_grabber = next;
  return kMediaOK;
}

// m_upstream is set only while RenderStream runs, so outside that time the answer is empty.
VVelmoraTransformFilter CMediaConverterManager::GetVideoFilter(bool* front) {
  CAutoLock lock(m_mutex);
  Var<IVelmoraMediaOSDVideoFilterProvider, CVIDTemplate<GID_IVelmoraMediaOSDVideoFilterProvider>> provider;
  provider.QueryFrom(m_upstream.Object());
  return provider ? provider->GetVideoFilter(front) : VVelmoraTransformFilter();
}

// ---- output side ----

VVelmoraMediaType CMediaConverterManager::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  return m_converter ? m_converter->GetDestMediaType() : m_inputType;
}

int CMediaConverterManager::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  // Without a converter the output cannot differ from the input, so the request is merely compared
  // with the input type.
  if (m_converter) return m_converter->SetDestMediaType(type);
  return m_ops ? m_ops->CompareMediaTypes(m_inputType, type) : kMediaFailed;
}

VSmartTArray<VVelmoraMediaType> CMediaConverterManager::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  VSmartTArray<VVelmoraMediaType> list;
  // Takes the lock a second time, which relies on the mutex being recursive. A null type leaves
  // the list empty.
  if (VVelmoraMediaType t = GetDestMediaType()) list->Add(t.Object());
  return list;
}

// The destination is stored even when there is no converter yet, for ChooseVideo and ChooseAudio
// to pass on when they make one. If the present converter refuses it, it is dropped again.
int CMediaConverterManager::SetDestMedia(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  m_destination = dest;
  int r = kMediaOK;
  if (m_converter) {
    r = m_converter->SetDestMedia(dest);
    if (r < 0) m_destination.Release();
  }
  UpdateOutStreams();
  return r;
}
