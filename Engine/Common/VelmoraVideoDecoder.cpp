/*
 * Turns compressed samples into YUV pictures and sends them on in display order. CodecSetMediaType
 * must succeed first: it opens the codec and fixes the buffer layout in m_output.
 * CodecSendSimpleSample then decodes each sample, keeping the last two reference pictures in
 * m_older and m_newer; a reference normally waits in m_newer until the next one arrives, while B
 * pictures leave at once. Discontinuities, new segments and size changes drop both references and
 * let the next one out immediately.
 */
#include "Engine/Common/VelmoraVideoDecoder.h"

using namespace velmora;

namespace {

// Adding 15 and clearing the low four bits gives the next multiple of 16: 1080 becomes 1088.
int RoundUp16(int v) { return (v + 15) & ~15; }

}  // namespace

CVelmoraVideoDecoder::CVelmoraVideoDecoder() = default;

CVelmoraVideoDecoder::~CVelmoraVideoDecoder() = default;

int CVelmoraVideoDecoder::SetTimeSeek(IVelmoraSkipManager* manager) {
  CAutoLock lock(m_mutex);
  // A null manager turns skipping off; it is consulted only when a B picture could be decoded.
  m_skipManager = manager;
  return kMediaOK;
}

int CVelmoraVideoDecoder::VideoDecoderGetEdgeSize() { return 0; }

// Refusing here makes CodecSetMediaType close and reopen the codec when the size changes.
int CVelmoraVideoDecoder::VideoDecoderChangeResolution(int, int) { return kMediaNotSupported; }

// A buffer of (width and height raised to multiples of 16) plus the edge on every side,
// planes in Y, V, U order; the description is then made relative to the first visible Y
// byte: offsets of the chroma planes and the plane sizes count from there. The picture
// aspect and rotation the description had are kept.
int CVelmoraVideoDecoder::VideoDecoderFillType(SVelmoraYUVVideo* description, int width, int height) {
  if (!description || !m_ops) return kMediaFailed;
  const int e = VideoDecoderGetEdgeSize();
  if (e < 0 || e > 256) return kMediaFailed;
  // The conversion below is given no aspect or rotation, so the values set earlier are saved and
  // put back.
  const SVelmoraYUVVideo before = *description;
  const int r = m_ops->ConvertResolutionToYUVVideo(
      description, SSize{RoundUp16(width) + 2 * e, RoundUp16(height) + 2 * e}, SSize{0, 0}, 0, false);
  if (r < 0) return r;
  description->width = width;
  description->height = height;
  description->aspectX = before.aspectX;
  description->aspectY = before.aspectY;
  description->rotation = before.rotation;
  description->frameDuration = before.frameDuration;
  // g is the distance from the buffer start to the first visible Y byte: e rows down and e bytes
  // right. With e = 32 and pitch 768 it is 32 * 769 = 24608. h is the same for a chroma plane with
  // half the edge.
  const int g = e * (description->pitchY + 1);
  const int h = (e / 2) * (description->pitchUV + 1);
  description->offsetU += h - g;
  description->offsetV += h - g;
  description->sizeY -= 2 * g;
  description->sizeUV -= 2 * h;
  return kMediaOK;
}

void CVelmoraVideoDecoder::DropPictures() {
  m_older = SPicture{};
  m_newer = SPicture{};
}

int CVelmoraVideoDecoder::CodecSetMediaType(IVelmoraMediaType* type) {
  if (!type) return kMediaNullArgument;
  VVelmoraDShowType record = m_recordConstructor ? m_recordConstructor->CreateDShowTypeFromMedia(type) : nullptr;
  if (!record || !m_ops) {
    DropPictures();
    return kMediaFailed;
  }
  SVelmoraBIH picture;
  int r = m_ops->ExtractBitmapInfoHeaderFromAMEx(nullptr, record->GetDShowType(), &picture);
  const int width = picture.width;
  const int height = picture.height < 0 ? -picture.height : picture.height;
  if (r >= 0 && (width < 1 || width > kMaxDimension || height < 1 || height > kMaxDimension)) r = kMediaFailed;
  // Must be worked out before the conversion below overwrites m_output with the new size.
  const bool sameSize = IsOpen() && width == m_output.width && height == m_output.height;
  if (r >= 0)
    r = m_ops->ConvertResolutionToYUVVideo(&m_output, SSize{width, height}, SSize{picture.aspectX, picture.aspectY},
                                           picture.rotation, false);
  if (r >= 0) {
    m_output.frameDuration = picture.frameDuration;
    const unsigned int code = m_ops->UpcaseFourCC(picture.compression);
    // An open codec is kept when the code is unchanged and the size either matches or is accepted
    // by VideoDecoderChangeResolution.
    bool reopen = true;
    if (IsOpen() && m_openCode == code) {
      if (sameSize)
        reopen = false;
      else if (VideoDecoderChangeResolution(width, height) >= 0)
        reopen = false;
    }
    if (reopen) {
      VideoDecoderCloseCodec();
      m_delayedOutput = true;
      r = VideoDecoderInitCodec(width, height, code);
    }
    m_openCode = code;
  }
  if (r >= 0) r = VideoDecoderFillType(&m_output, width, height);
  if (r >= 0) {
    m_lumaOrigin = VideoDecoderGetEdgeSize() * (m_output.pitchY + 1);
    // SendPicture sends bufferSize - m_lumaOrigin bytes from this origin, so it has to lie inside
    // the buffer.
    if (m_lumaOrigin < 0 || m_lumaOrigin >= m_output.bufferSize) r = kMediaFailed;
  }
  if (r < 0)
    m_openCode = 0;
  else
    r = CodecSetMediaTypeCB(CodecGetDestMediaType());
  DropPictures();
  return r;
}

int CVelmoraVideoDecoder::ChangeOutputSize(int width, int height) {
  if (!IsOpen()) return kMediaNotConnected;
  if (width < 1 || width > kMaxDimension || height < 1 || height > kMaxDimension) return kMediaFailed;
  // Works on a copy, so a refused size leaves the current layout and pictures as they were.
  SVelmoraYUVVideo description = m_output;
  const int r = VideoDecoderFillType(&description, width, height);
  if (r < 0) return r;
  const int origin = VideoDecoderGetEdgeSize() * (description.pitchY + 1);
  if (origin < 0 || origin >= description.bufferSize) return kMediaFailed;
  m_output = description;
  m_lumaOrigin = origin;
  DropPictures();  // made for the old layout: the next picture starts afresh
  m_pendingRestart = true;
  m_skipNext = false;
  return CodecSetMediaTypeCB(CodecGetDestMediaType());
}

VVelmoraDestMediaBuffer CVelmoraVideoDecoder::NewPicture(int64_t time, uint32_t flags) {
  VVelmoraDestMediaBuffer buffer;
  // time and flags are this method's own copies, so changes made through the pointers do not reach
  // the caller. A buffer shorter than the layout needs counts as no buffer, and the callers then
  // drop the picture and report success.
  if (CodecGetBufferCB(&buffer, m_output.bufferSize, &time, &flags) < 0 || !buffer || !buffer->GetPtr() ||
      buffer->GetLength() < m_output.bufferSize)
    return nullptr;
  return buffer;
}

int CVelmoraVideoDecoder::SendPicture(const VVelmoraDestMediaBuffer& buffer, int64_t time, uint32_t flags) {
  VVelmoraDestMediaBuffer held = buffer;  // lives through the unlocked push
  auto* data = static_cast<uint8_t*>(held->GetPtr()) + m_lumaOrigin;
  return CodecSendSampleCB(data, m_output.bufferSize - m_lumaOrigin, time, flags);
}

int CVelmoraVideoDecoder::CodecSendSimpleSample(void* data, int size, int64_t time, uint32_t flags) {
  if (!IsOpen()) return kMediaNotConnected;
  if (flags & kSampleDiscontinuity) {
    m_pendingRestart = true;
    m_skipNext = false;
    DropPictures();
    // Assumed until a B picture with timed references on both sides shows otherwise.
    m_decodeOrderTimes = true;
  }
  if (!data && (flags & kSampleFlush)) {
    int r = kMediaOK;
    if (m_newer.buffer) {
      // The newest reference goes out ahead of its turn, once; it stays a reference.
      const bool ownTime = !m_decodeOrderTimes || (flags & kSampleNoTime);
      const int64_t t = ownTime ? m_newer.time : time;
      uint32_t f = (flags & ~(kSampleFlush | kSampleNoTime)) | kSampleEarlyPicture | kSampleReadOnly;
      if ((ownTime ? m_newer.flags : flags) & kSampleNoTime) f |= kSampleNoTime;
      // Keeps the next reference from sending this same picture a second time.
      m_skipNext = true;
      const VVelmoraDestMediaBuffer picture = m_newer.buffer;
      r = SendPicture(picture, t, f);
    }
    // The flush follows the picture so that the receiver has it before flushing; an error from the
    // picture takes precedence.
    const int fr = CodecSendSampleCB(nullptr, 0, time, flags);
    return r < 0 ? r : fr;
  }
  if (!data || size <= 0) return kMediaOK;

  const int type = VideoDecoderGetNextFrameType(data, unsigned(size));
  if (type == kFrameB) {
    int r = kMediaOK;
    bool decode = m_older.buffer && m_newer.buffer;
    // Whether sample times are in decode order shows at every B picture between two
    // references, also one that is dropped.
    if (decode && !(flags & kSampleNoTime) && m_older.time != kMediaNoTime && m_newer.time != kMediaNoTime)
      m_decodeOrderTimes = m_older.time > time || m_newer.time < time;
    if (decode && m_skipManager && VelmoraSkipDue(m_skipManager->GetSkipPosition())) {
      m_skipManager->FrameSkipped();
      decode = false;
    }
    // Without delayed output the later reference has already gone out, so this B picture would
    // come too late. It is dropped, and the delay is on from here.
    if (decode && !m_delayedOutput) decode = false;
    m_delayedOutput = true;
    if (!decode) return kMediaOK;
    VVelmoraDestMediaBuffer buffer = NewPicture(time, flags);
    if (!buffer) return kMediaOK;
    const int d = VideoDecoderDecodeFrame(data, unsigned(size), buffer->GetPtr(), m_newer.buffer->GetPtr(),
                                          m_older.buffer->GetPtr());
    if (d != 0) return d;
    // No later picture is decoded from a B picture, so its buffer need not stay unchanged, unlike
    // the references sent below.
    r = SendPicture(buffer, time, flags & ~kSampleReadOnly);
    return r;
  }
  if (type != kFrameI && type != kFrameP) return kMediaOK;
  // A P picture is built on the previous reference and cannot be decoded without one.
  if (type == kFrameP && !m_newer.buffer) return kMediaOK;

  m_older = SPicture{};
  SPicture fresh;
  fresh.buffer = NewPicture(time, flags);
  if (!fresh.buffer) return kMediaOK;
  fresh.time = time;
  fresh.flags = flags;
  void* out = fresh.buffer->GetPtr();
  void* r1 = type == kFrameI ? out : (m_newer.buffer ? m_newer.buffer->GetPtr() : nullptr);
  void* r2 = type == kFrameI ? out : nullptr;
  const int d = VideoDecoderDecodeFrame(data, unsigned(size), out, r1, r2);
  if (d != 0) return d;

  // Which picture leaves now.
  VVelmoraDestMediaBuffer send;
  int64_t sendTime = 0;
  uint32_t sendFlags = 0;
  if (m_pendingRestart) {
    send = fresh.buffer;
    sendTime = fresh.time;
    sendFlags = fresh.flags | kSampleEarlyPicture | kSampleReadOnly;
    m_skipNext = true;
    m_pendingRestart = false;
  } else if (!m_delayedOutput) {
    send = fresh.buffer;
    sendTime = fresh.time;
    sendFlags = fresh.flags | kSampleReadOnly;
    m_skipNext = true;
  } else if (m_newer.buffer) {
    if (!m_skipNext) {
      send = m_newer.buffer;
      sendTime = m_newer.time;
      sendFlags = m_newer.flags | kSampleReadOnly;
    }
    m_skipNext = false;
  }
  // When times follow decode order, the outgoing picture takes the time of the sample that
  // released it, which keeps output times rising. Its early and read-only marks are kept.
  if (send && m_decodeOrderTimes) {
    const uint32_t added = sendFlags & (kSampleEarlyPicture | kSampleReadOnly);
    sendTime = time;
    sendFlags = flags | added;
  }
  // The shift comes after the choice above, which still needs the previous m_newer.
  m_older = m_newer;
  m_newer = fresh;
  return send ? SendPicture(send, sendTime, sendFlags) : kMediaOK;
}

int CVelmoraVideoDecoder::CodecNewSegment() {
  CodecNewSegmentCB();
  // Unlike a discontinuity, a new segment keeps what was learnt about the order of sample times.
  m_pendingRestart = true;
  m_skipNext = false;
  DropPictures();
  return kMediaOK;
}

int CVelmoraVideoDecoder::CodecEndOfStream() {
  // Makes the next CodecSetMediaType reopen the codec even for the same format and size.
  m_openCode = 0;
  CodecEndOfStreamCB();
  return kMediaOK;
}

VVelmoraMediaType CVelmoraVideoDecoder::CodecGetDestMediaType() {
  if (!m_typeConstructor) return nullptr;
  return VVelmoraMediaType(m_typeConstructor->VideoType(&m_output));
}

int CVelmoraVideoDecoder::CodecSetDestMediaType(IVelmoraMediaType* type) {
  if (!type) return kMediaNullArgument;
  if (!IsOpen()) return kMediaNotConnected;
  VVelmoraVideoType video = m_typeConstructor ? m_typeConstructor->QueryVideoType(type) : nullptr;
  if (!video) return kMediaFailed;
  const SVelmoraYUVVideo* v = video->GetVideoType();
  const SVelmoraYUVVideo& o = m_output;
  // The decoder writes pictures in the layout of m_output, so a type that differs in size, pitch
  // or offsets is refused. Other fields, such as aspect and rotation, may differ and are taken
  // over.
  if (v->valid != o.valid || v->width != o.width || v->height != o.height || v->pitchY != o.pitchY ||
      v->pitchUV != o.pitchUV || v->offsetU != o.offsetU || v->offsetV != o.offsetV ||
      v->bufferSize != o.bufferSize || v->sizeY != o.sizeY || v->sizeUV != o.sizeUV)
    return kMediaWrongType;
  m_output = *v;
  return kMediaOK;
}
