// The own H.264 decoder's codec module (contract in VelmoraH264Decoder.h).
#include "Engine/Plugins/H264/VelmoraH264Decoder2/VelmoraH264Decoder.h"

#include <cstring>

#include "Engine/API/VelmoraMediaFormats.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_dpb.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_headers.h"
#include "Engine/Plugins/MPEGCommon/H264Ops.h"

using namespace velmora;

namespace {

uint32_t ReadLE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

constexpr uint8_t kEndOfUnit[4] = {0, 0, 0, 1};

constexpr int kNalIdr = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;

// Calls take(type) for the unit types of a sample in order, found as the core finds its
// units: behind start codes of 3 or 4 bytes in a byte stream, behind 4-byte lengths in
// container samples (where a start code in place of a length starts a byte stream).
// Stops at the first call that returns true; true then.
template <class F>
bool AnyUnitType(const uint8_t* p, int size, bool annexB, F take) {
  int at = 0;
  if (!annexB) {
    while (size - at > 4) {
      const uint8_t* d = p + at;
      if (d[1] == 0 && d[2] == 0 && d[3] == 1) break;
      const uint32_t length = uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
      if (length > 0 && take(d[4] & 0x1F)) return true;
      if (length >= uint32_t(size - at - 4)) return false;
      at += 4 + int(length);
    }
  }
  for (int i = at; i + 3 < size; ++i) {
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
      if (take(p[i + 3] & 0x1F)) return true;
      i += 2;
    }
  }
  return false;
}

}  // namespace

// The statistics windows stay real-time: every sample is timed by the engine clock, so
// all three kinds get rates (the sample times are stream times, and the other window is
// given none).
CVelmoraH264Decoder::CVelmoraH264Decoder() = default;

CVelmoraH264Decoder::~CVelmoraH264Decoder() { CodecFree(); }

void CVelmoraH264Decoder::CodecFree() {
  if (m_decoder) h264_dec_close(m_decoder);  // gives every held buffer back
  m_decoder = nullptr;
  m_held.clear();
  m_ready.clear();
}

int CVelmoraH264Decoder::InitCodec() {
  CodecFree();
  m_decoder = h264_dec_create(0);
  if (!m_decoder) return kMediaFailed;
  h264_dec_set_hook(m_decoder, this, &CVelmoraH264Decoder::MemoryManagerHook);
  // The settings go in before the first SPS: whether co-located motion is kept
  // ("ForceNoDirect") is fixed when the sequence header sizes the decoder.
  h264_SetParameters(m_decoder, m_settings);
  m_settingsChanged = true;
  return kMediaOK;
}

int CVelmoraH264Decoder::ParseSpsPps(const uint8_t* header, int length) {
  if (length < 6) return kMediaFailed;
  const int len1 = header[0] << 8 | header[1];
  if (len1 == 0 || length < len1 + 5) return kMediaFailed;
  const int len2 = header[len1 + 2] << 8 | header[len1 + 3];
  if (len2 == 0 || length < len1 + len2 + 4) return kMediaFailed;
  if (InitCodec() < 0) return kMediaFailed;
  const uint8_t* units[2] = {header + 2, header + len1 + 4};
  const int sizes[2] = {len1, len2};
  for (int i = 0; i < 2; i++) {
    // Each set as one length-prefixed unit, as a sample would bring it.
    std::vector<uint8_t> sample(size_t(sizes[i]) + 4);
    const uint32_t n = uint32_t(sizes[i]);
    sample[0] = uint8_t(n >> 24), sample[1] = uint8_t(n >> 16), sample[2] = uint8_t(n >> 8), sample[3] = uint8_t(n);
    std::memcpy(sample.data() + 4, units[i], size_t(sizes[i]));
    h264_dec_data(m_decoder, sample.data(), int(sample.size()));
    const int r = h264_dec_processing(m_decoder, 0, 0);
    const int want = i == 0 ? H264_SPS_READ : H264_OK;
    if (r != want || (i == 0 && m_decoder->nal_unit_type != 7) || (i == 1 && m_decoder->nal_unit_type != 8))
      return kMediaFailed;
  }
  return kMediaOK;
}

bool CVelmoraH264Decoder::UpdateDestType(int coded_width, int coded_height, int width, int height) {
  const int W = coded_width, H = coded_height, E = kEdge;
  const int pl = (W + 2 * E + 15) / 16 * 16, hl = (H + 2 * E + 15) / 16 * 16;
  const int pc = (W + 2 * E + 15) / 2 / 8 * 8, hc = (H + 2 * E + 15) / 2 / 8 * 8;
  const int y_offset = (E * (pl + 1) + 3) / 4 * 4;
  const int cb = (hl * pl + E / 2 * pc + E / 2 + 3) / 4 * 4;
  const int cr = cb + hc * pc;
  SVelmoraYUVVideo d;
  d.valid = 1;
  d.width = width < W ? width : W;
  d.height = height < H ? height : H;
  d.pitchY = pl;
  d.pitchUV = pc;
  d.offsetU = cb - y_offset;
  d.offsetV = cr - y_offset;
  d.aspectX = m_aspect.width;
  d.aspectY = m_aspect.height;
  d.bufferSize = (pl + pc) * hl - y_offset;
  d.sizeY = pl * d.height;
  d.sizeUV = d.height / 2 * pc;
  if (!m_typeConstructor) return false;
  VVelmoraMediaType t = m_typeConstructor->VideoType(&d);
  if (!t) return false;
  m_destDesc = d;
  m_destType = t;
  m_codedWidth = W;
  m_codedHeight = H;
  m_yOffset = y_offset;
  m_cbOrigin = cb;
  m_crOrigin = cr;
  return true;
}

int CVelmoraH264Decoder::CodecSetMediaType(IVelmoraMediaType* type) {
  CodecFree();
  m_destType = nullptr;
  if (!type) return kMediaFailed;
  VVelmoraDShowType record = type->CreateDShowType();
  if (!record || !record->GetDShowType()) return kMediaFailed;
  const SAMMediaType* mt = record->GetDShowType();
  if (!(mt->majortype == SGUID_MEDIATYPE_Video)) return kMediaFailed;
  const uint32_t subtype = VelmoraGetFourCC(mt->subtype);
  const bool annex_b = subtype == VelmoraFourCC("H264");
  if (!annex_b && subtype != VelmoraFourCC("AVC1")) return kMediaFailed;
  const uint8_t* block = mt->pbFormat;
  const uint32_t size = mt->cbFormat;
  if (!block) return kMediaFailed;
  uint32_t bih = 0, seq_len_at = 0, seq_at = 0, aspect_at = 0;
  if (mt->formattype == SGUID_FORMAT_MPEG2Video) {
    bih = 72, seq_len_at = 116, seq_at = 132, aspect_at = 56;
  } else if (mt->formattype == SGUID_FORMAT_MPEGVideo) {
    bih = 48, seq_len_at = 92, seq_at = 96;
  } else if (mt->formattype == SGUID_FORMAT_VideoInfo) {
    bih = 48;
  } else {
    return kMediaFailed;
  }
  if (size < bih + 40 || (seq_len_at && size < seq_len_at + 4)) return kMediaFailed;
  m_aspect = aspect_at ? SSize{int32_t(ReadLE32(block + aspect_at)), int32_t(ReadLE32(block + aspect_at + 4))}
                       : SSize{0, 0};
  const int32_t width = int32_t(ReadLE32(block + bih + 4));
  int32_t height = int32_t(ReadLE32(block + bih + 8));
  if (height < 0) height = -height;
  if (width < 16 || height < 16 || width > 16 * H264_MAX_WIDTH_MBS || height > 16 * 1024) return kMediaFailed;
  const uint32_t seq_len = seq_len_at ? ReadLE32(block + seq_len_at) : 0;
  if (seq_len && (seq_len > size || seq_at > size - seq_len)) return kMediaFailed;
  m_annexB = annex_b;
  m_formatWidth = width;
  m_formatHeight = height;
  int coded_w = (width + 15) / 16 * 16, coded_h = (height + 15) / 16 * 16;
  if (seq_len) {
    if (ParseSpsPps(block + seq_at, int(seq_len)) < 0) return kMediaFailed;
    coded_w = m_decoder->width, coded_h = m_decoder->height;
  } else if (InitCodec() < 0) {  // the parameter sets come with the stream
    return kMediaFailed;
  }
  if (!UpdateDestType(coded_w, coded_h, width, height)) return kMediaFailed;
  m_waitForKey = true;
  const int r = CodecSetMediaTypeCB(m_destType);
  if (r >= 0) h264_SetParameters(m_decoder, m_settings), m_settingsChanged = false;
  return r;
}

VVelmoraMediaType CVelmoraH264Decoder::CodecGetDestMediaType() { return m_decoder ? m_destType : nullptr; }

int CVelmoraH264Decoder::CodecSetDestMediaType(IVelmoraMediaType*) { return kMediaNotSupported; }

VUString CVelmoraH264Decoder::CodecGetComments() {
  CHeapBuf text;
  text.Add("i: ", 3);
  m_statKey.GetStatistics(text, true);
  text.Add(", p: ", 5);
  m_statOther.GetStatistics(text, true);
  text.Add(", b: ", 5);
  m_statB.GetStatistics(text, true);
  return text.ToString();
}

int CVelmoraH264Decoder::SetQualityStatus(bool save) {
  CAutoLock lock(m_mutex);
  m_settings[0] = save ? 1 : 0;
  m_settingsChanged = true;
  return kMediaOK;
}

int CVelmoraH264Decoder::SetParameters(ISmartBank* bank, void*) {
  if (!bank) return 0;
  VSmartTBank<VUString, VUString> keys(VSmartBank::Query(bank->Clone(true).get()));
  if (!keys) return 1;
  const int before = keys->Count();
  // The integer of a key's value; false when the key is missing or holds no integer.
  auto number = [&](const char16_t* name, VUString* key, int* value) {
    *key = CStringOperator::UFromBufferConst(name);
    VUString text = keys->TFindBody(key->get());
    if (!text) return false;
    XRESULT status;
    *value = CStringOperator::ToI32(text->m_pText, &status);
    return status >= 0;
  };
  CAutoLock lock(m_mutex);
  VUString key;
  int value = 0;
  if (number(u"DeblockingMode", &key, &value) && value >= 0 && value <= 2) {
    m_settings[0] = value;
    keys->DeleteRecord(key.Object());
  }
  if (number(u"ForceNoDirect", &key, &value)) {
    m_settings[1] = value;
    keys->DeleteRecord(key.Object());
  }
  if (keys->Count() != before) m_settingsChanged = true;
  return keys->Count() > 0 ? 1 : 0;
}

int CVelmoraH264Decoder::SetTimeSeek(IVelmoraSkipManager* manager) {
  CAutoLock lock(m_mutex);
  m_skipManager = manager;
  return kMediaOK;
}

void CVelmoraH264Decoder::SetDecoderSettings(int deblocking_mode, bool force_no_direct) {
  CAutoLock lock(m_mutex);
  if (deblocking_mode >= 0 && deblocking_mode <= 2) m_settings[0] = deblocking_mode;
  m_settings[1] = force_no_direct ? 1 : 0;
  m_settingsChanged = true;
}

int CVelmoraH264Decoder::MemoryManagerHook(void* ctx, int command, Sh264_HookData* data) {
  return static_cast<CVelmoraH264Decoder*>(ctx)->Hook(command, data);
}

int CVelmoraH264Decoder::Hook(int command, Sh264_HookData* d) {
  if (!d) return kMediaFailed;
  switch (command) {
    case h264_hook_get_buffer: {
      // The core's size must be the layout's: it writes with its own pitches.
      if (d->width != m_codedWidth || d->height != m_codedHeight) return kMediaFailed;
      const int need = m_yOffset + m_destDesc.bufferSize;
      VVelmoraDestMediaBuffer buffer;
      int64_t time = m_unitTime;
      uint32_t flags = m_unitFlags;
      if (CodecGetBufferCB(&buffer, need, &time, &flags) < 0 || !buffer || !buffer->GetPtr() ||
          buffer->GetLength() < need)
        return kMediaFailed;
      d->buffer = static_cast<uint8_t*>(buffer->GetPtr());
      d->buffer_object = buffer.Object();
      d->edge_x = d->edge_y = kEdge;
      d->pitch_y = m_destDesc.pitchY;
      d->pitch_c = m_destDesc.pitchUV;
      d->offset_y = m_yOffset;
      d->offset_cb = m_cbOrigin;
      d->offset_cr = m_crOrigin;
      d->size = m_destDesc.bufferSize;
      m_held.push_back(SHeld{buffer, m_unitTime, m_unitFlags});
      return kMediaOK;
    }
    case h264_hook_frame_ready:
      for (const SHeld& h : m_held)
        if (h.buffer.Object() == d->buffer_object) m_ready.push_back(h);
      return kMediaFailed;  // ignored by the core
    case h264_hook_release:
      for (size_t i = 0; i < m_held.size(); i++) {
        if (m_held[i].buffer.Object() == d->buffer_object) {
          d->buffer_object = nullptr;
          m_held.erase(m_held.begin() + long(i));
          return kMediaOK;
        }
      }
      return kMediaFailed;
    default: return kMediaFailed;
  }
}

bool CVelmoraH264Decoder::Process(const uint8_t* data, int size, bool skip) {
  h264_dec_data(m_decoder, data, size);
  bool taken = true;
  for (;;) {
    // A picture belongs to the sample its slice began in: in a byte stream a unit is
    // only complete at the next start code, which may come with a later sample.
    if (!(m_annexB && m_decoder->nal_partial)) {
      m_unitTime = m_sampleTime;
      m_unitFlags = m_sampleFlags;
    }
    const int r = h264_dec_processing(m_decoder, m_annexB, skip);
    if (r == H264_NEED_DATA) return taken;
    // A refused unit is behind us: the units after it (in a byte stream, the next
    // picture's may share the sample) still go in.
    if (r == H264_ERROR) taken = false;
    if (r == H264_SPS_READ && (m_decoder->width != m_codedWidth || m_decoder->height != m_codedHeight)) {
      // The stream's own size: announced before any picture is written.
      if (!UpdateDestType(m_decoder->width, m_decoder->height, m_formatWidth, m_formatHeight)) return false;
      CodecSetMediaTypeCB(m_destType);
    }
    if (r == H264_SKIPPED && skip && m_skipManager) m_skipManager->FrameSkipped();
  }
}

int CVelmoraH264Decoder::OutputReady() {
  int result = kMediaOK;
  while (!m_ready.empty()) {
    SHeld h = m_ready.front();
    m_ready.erase(m_ready.begin());
    auto* start = static_cast<uint8_t*>(h.buffer->GetPtr()) + m_yOffset;
    result = CodecSendSampleCB(start, m_destDesc.bufferSize, h.time, h.flags);
    if (!m_decoder) break;  // the codec was reset while the push let go of the lock
  }
  return result;
}

void CVelmoraH264Decoder::Flush(bool render) {
  if (!m_decoder) return;
  if (render && m_annexB && m_decoder->nal_partial) Process(kEndOfUnit, 4, false);  // ends the last unit
  h264_new_segment(m_decoder, render ? 1 : 0);
  if (!render) m_ready.clear();
}

int CVelmoraH264Decoder::CodecSendSample(void* data, int size, int64_t time, uint32_t flags) {
  if (size <= 0 || !data) {
    if (flags & kSampleFlush) {
      Flush(true);
      OutputReady();
    }
    return CodecSendSampleCB(nullptr, 0, time, flags);
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  // A short sample holds no picture, but it may hold a parameter set (a picture parameter
  // set behind its length or start code can be 8 bytes), and in a byte stream it may end
  // a unit that is still open: those go to the core.
  if (size <= kMaxNonPictureBytes && !(m_annexB && m_decoder && m_decoder->nal_partial) &&
      !AnyUnitType(bytes, size, m_annexB, [](int type) { return type == kNalSps || type == kNalPps; }))
    return kMediaOK;
  if (!m_decoder) return kMediaFailed;
  if (flags & kSampleKeyFrame)
    m_statKey.PutBlock(size, false, time);
  else if (flags & kSampleBPicture)
    m_statB.PutBlock(size, false, time);
  else
    m_statOther.PutBlock(size, false);
  if (flags & kSampleDiscontinuity) m_waitForKey = true;
  if (m_waitForKey) {
    // The first unit decides, wherever its start code or length puts it.
    bool key = false;
    AnyUnitType(bytes, size, m_annexB, [&key](int type) {
      key = type == kNalIdr || type == kNalSps;
      return true;
    });
    if (!key && !(flags & kSampleKeyFrame)) return kMediaOK;
    m_waitForKey = false;
  }
  const bool skip = m_skipManager && m_skipManager->GetSkipPosition() > 0;
  if (m_settingsChanged) {
    h264_SetParameters(m_decoder, m_settings);
    m_settingsChanged = false;
  }
  m_sampleTime = time;
  m_sampleFlags = flags;
  const bool taken = Process(bytes, size, skip);
  const int pushed = OutputReady();
  // The pictures decoded before a refused unit have left; the sample itself failed.
  return taken ? pushed : kMediaFailed;
}

int CVelmoraH264Decoder::CodecNewSegment() {
  Flush(false);
  return CodecNewSegmentCB();
}

int CVelmoraH264Decoder::CodecEndOfStream() {
  // What the core still holds leaves before the end.
  Flush(true);
  OutputReady();
  return CodecEndOfStreamCB();
}
