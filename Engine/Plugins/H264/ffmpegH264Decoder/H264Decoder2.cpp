/*
 * Turns compressed H.264 samples into pictures in buffers lent by the destination. SetMediaType
 * checks the input type, builds the matching output description and opens the decoder; SendSample
 * then brings a sample to start-code form, files its time and flags under a tag and hands the
 * packet over. TakePictures and Drain pull pictures out and pass them to OutputPicture, which
 * finds the filed record by tag, applies the gate, announces a changed size and sends a copy on.
 * The lock is let go during that send, so m_generation tells a picture loop whether the object was
 * reset meanwhile.
 */
#include "Engine/Plugins/H264/ffmpegH264Decoder/H264Decoder2.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "Engine/Common/VelmoraPixels.h"
#include "Engine/Plugins/MPEGCommon/H264Ops.h"
#include "Engine/Plugins/MPEGCommon/H264ParameterParser.h"

using namespace velmora;

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

int Abs32(int v) { return v < 0 ? -v : v; }

// The parameter sets of an H.264 type's sequence header, each behind a start code.
std::vector<uint8_t> ParameterSets(IVelmoraMediaType* type) {
  std::vector<uint8_t> out;
  CH264ParameterParser parser;
  // An empty result is allowed: v2av_init264 then opens the decoder without extradata.
  if (parser.ExtractFromMediatype(type) < 0) return out;
  for (int i = 0; i < parser.NumParamSets(); ++i) {
    int size = 0;
    const uint8_t* set = parser.GetParamSet(i, &size);
    if (!set || size <= 0) continue;
    out.insert(out.end(), kStartCode, kStartCode + 4);
    out.insert(out.end(), set, set + size);
  }
  return out;
}

}  // namespace

CH264Decoder2::CH264Decoder2() : m_ops(VelmoraCreate), m_types(VelmoraCreate) { v2av_init(); }

CH264Decoder2::~CH264Decoder2() { CloseDecoder(); }

// Needs no check for an open decoder, as v2av_close accepts null. The new generation stops a
// picture loop that let the lock go in OutputPicture before it touches the freed handle.
void CH264Decoder2::CloseDecoder() {
  v2av_close(m_decoder);
  m_decoder = nullptr;
  ++m_generation;
}

void CH264Decoder2::ResetPending() {
  // Tags count up from 0, so the default tag of -1 marks an empty slot. m_nextTag is not reset, so
  // a tag from before the reset cannot match a later record.
  for (SPending& p : m_pending) p = SPending{};
}

bool CH264Decoder2::MakeOutput(int width, int height, SSize aspect, SVelmoraYUVVideo* out, VVelmoraMediaType* type) {
  // Both results are written only at the end, so a failure leaves the caller's description and
  // type as they were.
  if (!m_ops || !m_types) return false;
  SVelmoraYUVVideo d;
  if (m_ops->ConvertResolutionToYUVVideo(&d, SSize{width, height}, aspect, 0, false) < 0) return false;
  VVelmoraMediaType t = m_types->VideoType(&d);
  if (!t) return false;
  *out = d;
  *type = t;
  return true;
}

int CH264Decoder2::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  // The old decoder goes before the new type is checked: after a refused type there is none, and a
  // key sample gets kMediaFailed.
  CloseDecoder();
  if (!type || !m_ops) return kMediaFailed;
  VVelmoraDShowType record = type->CreateDShowType();
  if (!record || !record->GetDShowType()) return kMediaFailed;
  const SAMMediaType* mt = record->GetDShowType();
  const SBitmapInfoHeader* found = nullptr;
  SSize aspect{0, 0};
  if (m_ops->ExtractBitmapInfoHeaderFromAM(&found, mt, &aspect, nullptr) < 0 || !found) return kMediaFailed;
  SBitmapInfoHeader header;
  std::memcpy(&header, found, sizeof header);
  const bool annexB = header.biCompression == VelmoraFourCC("H264");
  if (!annexB && header.biCompression != VelmoraFourCC("AVC1")) return kMediaFailed;
  const int width = header.biWidth, height = header.biHeight;
  // A negative height is accepted and marks a bottom-up layout. The range check comes before
  // Abs32, which could not negate the smallest int.
  if (width < 1 || width > kMaxDimension || height == 0 || height < -kMaxDimension || height > kMaxDimension)
    return kMediaFailed;

  SVelmoraYUVVideo output;
  VVelmoraMediaType outputType;
  // Built ahead of the member assignments below, so a failure here leaves the previous description
  // and output type in place.
  if (!MakeOutput(width, height, aspect, &output, &outputType)) return kMediaFailed;
  m_header = header;
  m_inputAspect = aspect;
  m_inputType = type;
  m_annexB = annexB;
  m_nalLengthSize = CH264Ops::GetNALLengthSize(mt);
  m_output = output;
  SetOutputType(outputType);
  m_layoutWidth = width;
  m_layoutHeight = Abs32(height);
  m_outputAccepted = true;
  // A fresh decoder starts at a key picture.
  m_needKey = true;
  ResetPending();
  const std::vector<uint8_t> sets = ParameterSets(type);
  // A null handle is not reported here; SendSample refuses the key sample that follows.
  m_decoder = v2av_init264(sets.data(), int(sets.size()));
  return kMediaOK;
}

int CH264Decoder2::SetDestMedia(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  m_allocator = (dest && m_ops) ? m_ops->CreateAllocator(dest) : nullptr;
  return kMediaOK;
}

int CH264Decoder2::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  CAutoLock lock(m_mutex);
  if ((flags & kSampleFlush) && (!data || size <= 0)) {
    // Everything still inside leaves ahead of the flush.
    if (m_decoder && !m_needKey) Drain();
    VVelmoraDestMediaDirect allocator = m_allocator;
    if (allocator) {
      CAutoUnlockAll unlock(m_mutex);
      allocator->SendSample(nullptr, 0, time, flags);
    }
    return kMediaOK;
  }
  // True only for a discontinuity without the key flag. A key sample that carries both flags is
  // decoded at once and sets m_pendingDiscontinuity further down.
  if ((flags & (kSampleDiscontinuity | kSampleKeyFrame)) == kSampleDiscontinuity) {
    // Samples were lost before this one: wait for the next key; the discontinuity goes
    // with the first picture after it.
    m_needKey = true;
    m_pendingDiscontinuity = true;
  }
  if (m_needKey && !(flags & kSampleKeyFrame)) return kMediaOK;
  m_needKey = false;
  if (!m_allocator || !m_decoder) return kMediaFailed;
  if (!data || size <= 0) {
    Drain();
    return kMediaOK;
  }
  // NewSegment locks the mutex again, which works because it is recursive.
  if (size > kMaxSampleSize) {
    NewSegment();
    return kMediaFailed;
  }

  // The packet: start-code samples as they are, length-prefixed ones rewritten; then
  // zero padding for the decoder's bit readers.
  const int bound = m_annexB ? size : CH264Ops::AVC1SampleToNALUBound(size, m_nalLengthSize);
  const size_t needed = size_t(bound) + kV2AVInputPadding;
  // The buffer only grows, so a steady stream soon stops allocating.
  if (m_scratch.size() < needed) m_scratch.resize(needed);
  int length;
  if (m_annexB) {
    std::memcpy(m_scratch.data(), data, size_t(size));
    length = size;
  } else {
    length = CH264Ops::AVC1SampleToNALU(m_scratch.data(), static_cast<const uint8_t*>(data), size, m_nalLengthSize);
  }
  if (length <= 0) {  // no NAL unit whose length fits the sample
    NewSegment();
    return kMediaFailed;
  }
  // Cleared for each packet, since the reused buffer may still hold bytes of a longer one there.
  std::memset(m_scratch.data() + length, 0, kV2AVInputPadding);

  if (flags & kSampleDiscontinuity) m_pendingDiscontinuity = true;
  const int64_t tag = m_nextTag++;
  // The slots form a ring: tag 70 lands in slot 70 % 64 = 6 and replaces tag 6. The full tag is
  // stored too, so a picture that comes out after its record was replaced is recognised as
  // unmatched.
  m_pending[tag % kPendingSlots] = SPending{tag, time, flags};
  int got = 0;
  SV2AVPicture picture;
  const int r = v2av_decodeVideo(m_decoder, &got, &picture, m_scratch.data(), length,
                                 (flags & kSampleNoTime) ? kV2AVNoTime : time, tag);
  if (TakePictures(r, got, picture) < 0) {
    NewSegment();
    return kMediaFailed;
  }
  return kMediaOK;
}

// Empties the decoder after a packet: the first picture came with the packet call, the others come
// from receive-only calls until got is 0. A reset in between counts as success, so that SendSample
// does not start another new segment on top of it.
int CH264Decoder2::TakePictures(int result, int got, const SV2AVPicture& first) {
  const uint32_t generation = m_generation;
  SV2AVPicture picture = first;
  while (result >= 0 && got) {
    OutputPicture(picture);
    // A reset or a new type while the lock was let go: the rest is not ours any more.
    if (m_generation != generation || !m_decoder) return kMediaOK;
    result = v2av_decodeVideo(m_decoder, &got, &picture, nullptr, kV2AVReceiveOnly, kV2AVNoTime, 0);
  }
  return result < 0 ? kMediaFailed : kMediaOK;
}

// Callers make sure that m_decoder is not null. Each call with size 0 yields one delayed picture;
// the call that finds none left also makes the wrapper flush the decoder, which ends the loop.
void CH264Decoder2::Drain() {
  const uint32_t generation = m_generation;
  SV2AVPicture picture;
  int got = 0;
  int r = v2av_decodeVideo(m_decoder, &got, &picture, nullptr, 0, kV2AVNoTime, 0);
  while (r >= 0 && got) {
    OutputPicture(picture);
    // Whoever reset the object has already set the key and pending state, so none of it is touched
    // here.
    if (m_generation != generation || !m_decoder) return;
    r = v2av_decodeVideo(m_decoder, &got, &picture, nullptr, 0, kV2AVNoTime, 0);
  }
  // After an error the wrapper is still in its draining state; the flush ends that, so that
  // packets are taken again.
  if (r < 0) v2av_flushBuffers(m_decoder);
  // The decoder lost its references: decoding starts again at a key picture.
  m_needKey = true;
  ResetPending();
}

void CH264Decoder2::OutputPicture(const SV2AVPicture& picture) {
  int64_t time = 0;
  uint32_t flags = 0;
  // The remainder of a negative tag is negative in C++, so it is shifted into range: -1 gives -1,
  // then 63, then slot 63.
  const SPending& pending = m_pending[((picture.tag % kPendingSlots) + kPendingSlots) % kPendingSlots];
  if (pending.tag == picture.tag) {
    time = pending.time;
    flags = pending.flags;
  }
  // The decoder's own time wins over the filed one. Without it the filed time is still passed on,
  // but marked as no valid time.
  if (picture.time != kV2AVNoTime) {
    time = picture.time;
    flags &= ~kSampleNoTime;
  } else {
    flags |= kSampleNoTime;
  }
  // Returns ahead of the gate, as does the format check below, so such pictures do not count as
  // the first picture or as the one that opens it.
  if (flags & kSampleDecodeOnly) return;
  if (!picture.planar420 || picture.width < 2 || picture.height < 2 || picture.width > kMaxDimension ||
      picture.height > kMaxDimension)
    return;

  // The gate: the first picture after a reset, then B pictures until one that is not B.
  if (m_outputState == kNoPictureYet) {
    m_outputState = kWaitingForNonB;
    return;
  }
  if (m_outputState == kWaitingForNonB) {
    if (flags & kSampleBPicture) return;
    m_outputState = kRunning;
  }
  if (!m_allocator) return;

  // A picture of another size or aspect than announced is announced first. The aspect is
  // the container's while the picture has the container's size, else the stream's own
  // (the sequence's sample aspect); square pixels announce none.
  SSize aspect{0, 0};
  if (picture.width == m_header.biWidth && picture.height == Abs32(m_header.biHeight) && m_inputAspect.width > 0 &&
      m_inputAspect.height > 0)
    aspect = m_inputAspect;
  else if (picture.aspectNum > 0 && picture.aspectDen > 0 && picture.aspectNum != picture.aspectDen)
    aspect = PictureAspectOf(picture.width, picture.height, picture.aspectNum, picture.aspectDen);
  // Sizes are compared rounded down to even, as 4:2:0 chroma covers pixel pairs: a picture 853
  // wide is compared as 852. Without the rounding, an odd picture would never match an even
  // description and would be announced again each time.
  if (picture.width / 2 * 2 != m_output.width || picture.height / 2 * 2 != Abs32(m_output.height) ||
      aspect != SSize{m_output.aspectX, m_output.aspectY}) {
    SVelmoraYUVVideo output;
    VVelmoraMediaType type;
    if (!MakeOutput(picture.width, picture.height, aspect, &output, &type)) return;
    m_output = output;
    SetOutputType(type);
    m_layoutWidth = picture.width;
    m_layoutHeight = picture.height;
    // The answer is kept: after a refusal, pictures of this size and aspect are dropped without
    // asking again, until another size, aspect or input type comes.
    m_outputAccepted = m_allocator->SetMediaType(type) >= 0;
  }
  if (!m_outputAccepted) return;

  // The sample's own discontinuity flag is removed because pictures may leave in another order
  // than their samples came; m_pendingDiscontinuity puts it on whichever picture leaves first.
  uint32_t outFlags = flags & ~(kSampleFlush | kSampleDiscontinuity | kSampleLentBufferClear | kSampleBufferUpdate);
  if (m_pendingDiscontinuity) outFlags |= kSampleDiscontinuity;
  VVelmoraDestMediaDirect allocator = m_allocator;
  VVelmoraDestMediaBuffer buffer;
  const int size = m_output.bufferSize;
  // time and outFlags go in by pointer, so what the allocator writes to them is what SendSample
  // passes on.
  if (allocator->GetBuffer(&buffer, size, &time, &outFlags) < 0 || !buffer || !buffer->GetPtr() ||
      buffer->GetLength() < size)
    return;
  CopyPicture(static_cast<uint8_t*>(buffer->GetPtr()), picture.width, picture.height);
  // Cleared only once a buffer was had and filled, so a picture lost above leaves the
  // discontinuity to the next one.
  m_pendingDiscontinuity = false;
  // No member is used from here on, as another thread may change them while the lock is free. The
  // locals hold the allocator and the buffer, and the lock is taken again before they are
  // released.
  CAutoUnlockAll unlock(m_mutex);
  allocator->SendSample(buffer->GetPtr(), size, time, outFlags);
}

// Rows of the decoded planes into the output layout: the part both hold, each row at
// its scan line (bottom-up when the description's height is negative).
void CH264Decoder2::CopyPicture(uint8_t* buffer, int width, int height) {
  // The layout may be smaller than an odd-sized picture, so both sides bound the copy.
  const int w = std::min(width, m_layoutWidth), h = std::min(height, m_layoutHeight);
  const int sign = m_output.height < 0 ? -1 : 1;
  struct SPlane {
    int index, offset, pitch, rows, columns;
  };
  const SPlane planes[3] = {{0, 0, m_output.pitchY, m_layoutHeight, w},
                            {1, m_output.offsetU, m_output.pitchUV, m_layoutHeight / 2, w / 2},
                            {2, m_output.offsetV, m_output.pitchUV, m_layoutHeight / 2, w / 2}};
  for (const SPlane& p : planes) {
    int pitch = 0;
    const uint8_t* source = v2av_getPlane(m_decoder, p.index, &pitch);
    const int copyRows = p.index == 0 ? h : h / 2;
    // Also skips a negative pitch. The destination plane then keeps whatever the lent buffer held.
    if (!source || pitch < p.columns) continue;
    for (int r = 0; r < copyRows; ++r)
      std::memcpy(buffer + p.offset + BaseScanLine(p.pitch, r, sign * p.rows), source + int64_t(r) * pitch,
                  size_t(p.columns));
  }
}

// Also called by SendSample after a failure. The gate closes again, but m_pendingDiscontinuity
// stays set and goes with the next picture that leaves.
int CH264Decoder2::NewSegment() {
  CAutoLock lock(m_mutex);
  m_outputState = kNoPictureYet;
  m_needKey = true;
  ++m_generation;
  if (m_decoder) v2av_flushBuffers(m_decoder);
  ResetPending();
  if (m_allocator) m_allocator->NewSegment();
  return kMediaOK;
}

int CH264Decoder2::EndOfStream() {
  CAutoLock lock(m_mutex);
  if (m_decoder && !m_needKey) Drain();
  // Counted after the drain, whose own loop would otherwise stop early; it ends the picture loop
  // of a sample that let the lock go on another thread.
  ++m_generation;
  if (m_allocator) m_allocator->EndOfStream();
  return kMediaOK;
}

void CH264Decoder2::SetOutputType(const VVelmoraMediaType& type) {
  // Declared before the lock and so destroyed after it: if this was the last reference, the old
  // type is released with the mutex already free.
  VVelmoraMediaType old;
  std::lock_guard<std::mutex> lock(m_outputTypeMutex);
  old = m_outputType;
  m_outputType = type;
}

VVelmoraMediaType CH264Decoder2::OutputType() const {
  std::lock_guard<std::mutex> lock(m_outputTypeMutex);
  return m_outputType;
}

VVelmoraMediaType CH264Decoder2::GetDestMediaType() { return OutputType(); }

int CH264Decoder2::SetDestMediaType(IVelmoraMediaType*) { return kMediaNotSupported; }

// The list holds the current output type alone, or is empty before the first accepted input type.
VSmartTArray<VVelmoraMediaType> CH264Decoder2::GetDestSupportedMediaTypes() {
  VSmartTArray<VVelmoraMediaType> types;
  if (VVelmoraMediaType type = OutputType(); types && type) types->Add(type.Object());
  return types;
}

VUString CH264Decoder2::GetComments() {
  CAutoLock lock(m_mutex);
  if (!OutputType()) return nullptr;
  // This is the size from the input type, not one the stream changed to later.
  return CStringOperator::UFormat(u"Res: %dx%d ", int(m_header.biWidth), int(m_header.biHeight));
}
