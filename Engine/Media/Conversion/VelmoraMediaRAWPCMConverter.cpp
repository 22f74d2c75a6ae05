/*
 * Turns PCM of several widths, rates and channel counts into 16-bit PCM by linking small converter
 * stages. Types come first: SetMediaType checks and stores the input, then SetDestMediaType stores
 * the output and has BuildChain make the stages with MakeStage and link them with Append. Samples,
 * segment starts and stream ends then enter at whatever Head returns, and the stages pass them on,
 * so no sample bytes are touched here. The calls must run input type, output type, destination; a
 * later input type needs a new output type, while the destination is kept and linked again.
 */
#include "Engine/Media/Conversion/VelmoraMediaRAWPCMConverter.h"

#include "Engine/Common/StrBuf.h"
#include "Engine/Media/Conversion/PCMConverterCore.h"

using namespace velmora;

namespace {

bool AcceptedInputBits(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}
bool AcceptedChannels(int channels) { return channels == 1 || channels == 2 || channels == 4 || channels == 6; }

// A zero mask becomes (1 << channels) - 1, a zero block alignment bits × channels / 8.
SVelmoraPCMAudio Completed(SVelmoraPCMAudio f) {
  // The & 31 keeps the shift count in range. Six channels give 0x3F, two give 3.
  if (f.channelMask == 0) f.channelMask = (1u << (f.channels & 31)) - 1;
  if (f.blockAlign == 0) f.blockAlign = f.bitsPerSample * f.channels / 8;
  return f;
}

constexpr int kOfferedRates[] = {8000, 11025, 22050, 44100, 48000};
constexpr int kOfferedChannels[] = {1, 2, 4, 6};

}  // namespace

CVelmoraMediaRAWPCMConverter::CVelmoraMediaRAWPCMConverter() : m_ops(VelmoraCreate), m_types(VelmoraCreate) {}

CVelmoraMediaRAWPCMConverter::~CVelmoraMediaRAWPCMConverter() = default;

// Answers null when the type cannot be made. MakeStage refuses null types, so BuildChain passes
// the result on unchecked.
VVelmoraMediaType CVelmoraMediaRAWPCMConverter::Type16(int rate, int channels) {
  if (!m_types) return nullptr;
  SVelmoraPCMAudio p;
  p.sampleRate = rate;
  p.bitsPerSample = 16;
  p.channels = channels;
  VVelmoraAudioType t = m_types->AudioType(&p);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

// ---- Types ----

int CVelmoraMediaRAWPCMConverter::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  VVelmoraDShowType record = type ? type->CreateDShowType() : nullptr;
  const SAMMediaType* am = record ? record->GetDShowType() : nullptr;
  if (!am || am->majortype != SGUID_MEDIATYPE_Audio || am->formattype != SGUID_FORMAT_WaveFormatEx ||
      !am->pbFormat || am->cbFormat < sizeof(SWaveFormatEx))
    return kMediaFailed;
  const bool pcm = am->subtype == SGUID_MEDIASUBTYPE_PCM, ieee = am->subtype == SGUID_MEDIASUBTYPE_IEEE_FLOAT;
  if (!pcm && !ieee) return kMediaFailed;
  SPCMWaveLayout layout;
  if (!ReadPCMWaveLayout(m_ops, type, &layout)) return kMediaFailed;
  if (!AcceptedInputBits(layout.bits) || !AcceptedChannels(layout.channels)) return kMediaFailed;
  // Float is recognised by the subtype or by the layout, and either way only 32 bits pass.
  if ((ieee || layout.isFloat) && layout.bits != 32) return kMediaFailed;
  SVelmoraPCMAudio in;
  in.sampleRate = layout.rate;
  in.bitsPerSample = layout.bits;
  in.channels = layout.channels;
  // Members change only from here on, so a refused type leaves the earlier input, output and chain
  // working.
  m_in = Completed(in);
  m_inputType = type;
  m_inSet = true;
  // The old stages stay in m_stages, but Ready() is now false, so Head hands out nothing until the
  // chain is rebuilt for this input.
  m_outSet = false;
  return kMediaOK;
}

int CVelmoraMediaRAWPCMConverter::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  if (!m_inSet || !type || !m_types) return kMediaFailed;
  VVelmoraAudioType audio = m_types->QueryAudioType(type);
  const SVelmoraPCMAudio* d = audio ? audio->GetAudioType() : nullptr;
  if (!d || d->bitsPerSample != 16 || !AcceptedChannels(d->channels) || d->sampleRate <= 0) return kMediaFailed;
  m_out = Completed(*d);
  // m_out is already overwritten and the old stages are about to go, so the output counts as unset
  // until the build succeeds.
  m_outSet = false;
  if (BuildChain() < 0) return kMediaFailed;
  m_outSet = true;
  // m_outSet must be true by now, or GetDestMediaType would answer null. It locks the mutex again,
  // which works because the mutex is recursive.
  if (m_dest) m_dest->SetMediaType(GetDestMediaType());
  return kMediaOK;
}

VVelmoraMediaType CVelmoraMediaRAWPCMConverter::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  if (!m_outSet || !m_types) return nullptr;
  VVelmoraAudioType t = m_types->AudioType(&m_out);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

VSmartTArray<VVelmoraMediaType> CVelmoraMediaRAWPCMConverter::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  VSmartTArray<VVelmoraMediaType> types;
  if (!types || !m_inSet) return types;
  // This type is put first and not left out of the grid below: a current 44100 Hz stereo output is
  // offered there again.
  if (VVelmoraMediaType current = GetDestMediaType()) types->Add(current.Object());
  for (int rate : kOfferedRates)
    for (int channels : kOfferedChannels)
      if (VVelmoraMediaType t = Type16(rate, channels)) types->Add(t.Object());
  return types;
}

// ---- The chain ----

VVelmoraSimpleAudioConverterAdapter CVelmoraMediaRAWPCMConverter::MakeStage(uint32_t converterId,
                                                                           IVelmoraMediaType* in,
                                                                           IVelmoraMediaType* out) {
  VVelmoraSimpleAudioConverterAdapter adapter(VelmoraCreate);
  VVelmoraSimpleAudioConverter converter;
  converter.Attach(VelmoraFromObject<IVelmoraSimpleAudioConverter>(VelmoraCreateByID(converterId, 0)));
  if (!adapter || !converter || !in || !out) return nullptr;
  // The converter goes in first, since the adapter refuses both type calls without one and
  // SetConverter clears its block sizes.
  if (adapter->SetConverter(converter) < 0) return nullptr;
  if (adapter->SetMediaType(in) < 0 || adapter->SetDestMediaType(out) < 0) return nullptr;
  return adapter;
}

void CVelmoraMediaRAWPCMConverter::Append(IVelmoraSimpleAudioConverterAdapter* stage, char letter) {
  // Linking makes the previous adapter announce its converter's output type to its new allocator,
  // so stages must have their types before they are appended.
  if (m_count > 0) m_stages[m_count - 1]->SetDestMedia(stage);
  m_stages[m_count] = stage;
  m_shape[m_count] = letter;
  ++m_count;
  // Keeps m_shape terminated after each step; it has one more element than m_stages for this.
  m_shape[m_count] = 0;
}

int CVelmoraMediaRAWPCMConverter::BuildChain() {
  for (VVelmoraSimpleAudioConverterAdapter& s : m_stages) s = nullptr;
  m_count = 0;
  m_shape[0] = 0;
  m_hollow = false;

  VVelmoraSimpleAudioConverterAdapter width, resample, mix;
  if (m_in.bitsPerSample != 16) {
    width = MakeStage(GID_IVelmoraAudioPCMTo16Converter, m_inputType, Type16(m_in.sampleRate, m_in.channels));
    if (!width) return kMediaFailed;
  }
  const bool mixing = m_in.channels != m_out.channels;
  // From 8000 Hz mono to 48000 Hz stereo this is true: mix at 8000, then resample two channels
  // ("MR"). From 44100 Hz with 6 channels to 48000 Hz stereo it is false: resample six channels,
  // then mix at 48000 ("RM").
  const bool mixFirst = m_in.channels < m_out.channels;  // an upmix: resample the larger count
  if (m_in.sampleRate != m_out.sampleRate) {
    const int c = mixFirst ? m_out.channels : m_in.channels;
    resample = MakeStage(GID_IVelmoraMediaPCMSampleRateConverter, Type16(m_in.sampleRate, c),
                         Type16(m_out.sampleRate, c));
    if (!resample) return kMediaFailed;
  }
  if (mixing) {
    // The mixer keeps the rate, so it runs at the one in force at its place: the input rate before
    // the resampler, the output rate after it.
    const int r = mixFirst ? m_in.sampleRate : m_out.sampleRate;
    mix = MakeStage(GID_IVelmoraMediaPCMMixer, Type16(r, m_in.channels), Type16(r, m_out.channels));
    if (!mix) return kMediaFailed;
  }

  // Linking starts only once every needed stage exists, so a refused stage leaves m_count at 0 and
  // no partial chain.
  if (width) Append(width, 'W');
  if (mixFirst) {
    if (mix) Append(mix, 'M');
    if (resample) Append(resample, 'R');
  } else {
    if (resample) Append(resample, 'R');
    if (mix) Append(mix, 'M');
  }
  m_hollow = m_count == 0;
  // A destination set before this rebuild is attached to the new last stage; a hollow chain needs
  // no link, as Head returns m_dest itself.
  if (m_dest && m_count > 0) m_stages[m_count - 1]->SetDestMedia(m_dest);
  return kMediaOK;
}

// The pointer leads into the object, and the next BuildChain overwrites the text.
const char* CVelmoraMediaRAWPCMConverter::GetChainShape() {
  CAutoLock lock(m_mutex);
  return m_shape;
}

VVelmoraDestMedia CVelmoraMediaRAWPCMConverter::Head() {
  if (!Ready()) return nullptr;
  if (m_hollow) return m_dest;
  return m_count > 0 ? VVelmoraDestMedia(m_stages[0].get()) : nullptr;
}

int CVelmoraMediaRAWPCMConverter::SetDestMedia(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  m_dest = nullptr;
  // Answers OK though no destination is kept; the caller notices only when the next sample fails.
  if (!m_inSet || !m_outSet || !dest) return kMediaOK;
  if (m_count > 0) m_stages[m_count - 1]->SetDestMedia(dest);
  m_dest = dest;
  dest->SetMediaType(GetDestMediaType());
  return kMediaOK;
}

// ---- Samples ----

int CVelmoraMediaRAWPCMConverter::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  VVelmoraDestMedia head;
  {
    CAutoLock lock(m_mutex);
    head = Head();
  }
  return head ? head->SendSample(data, size, time, flags) : kMediaFailed;
}

// One call to the head is enough: each adapter empties its carry and statistics, then passes the
// call to its own allocator.
int CVelmoraMediaRAWPCMConverter::NewSegment() {
  CAutoLock lock(m_mutex);
  VVelmoraDestMedia head = Head();
  return head ? head->NewSegment() : kMediaFailed;
}

int CVelmoraMediaRAWPCMConverter::EndOfStream() {
  CAutoLock lock(m_mutex);
  VVelmoraDestMedia head = Head();
  return head ? head->EndOfStream() : kMediaFailed;
}

VUString CVelmoraMediaRAWPCMConverter::GetComments() {
  CAutoLock lock(m_mutex);
  VUString text;
  // Covers both -1, before the first build, and 0, a chain without stages.
  if (m_count <= 0) {
    text.Construct(u"Hollow");
    return text;
  }
  CHeapBuf buf;
  for (int i = 0; i < m_count; ++i) {
    if (i > 0) buf.Add(u" - ", -1, 0, 0);
    // The stage is the adapter, so the name outside the brackets is the adapter's; the converter's
    // name comes from the adapter's own comments, as in
    // "VelmoraSimpleAudioConverterAdapter[VelmoraMediaPCMSampleRateConverter]".
    auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(m_stages[i].Object());
    const char* name = module ? module->GetModuleName() : nullptr;
    VUString n = name ? CStringOperator::ConvertBuffer(name, 0, -1) : VUString();
    if (n)
      buf.Add(n.get(), 0, -1);
    else
      buf.Add(u"Unknown Converter", -1, 0, 0);
    auto comments = Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>>::Query(m_stages[i].Object());
    if (VUString c = comments ? comments->GetComments() : VUString()) {
      buf.AddUChar(u'[');
      buf.Add(c.get(), 0, -1);
      buf.AddUChar(u']');
    }
  }
  return buf.ToString();
}
