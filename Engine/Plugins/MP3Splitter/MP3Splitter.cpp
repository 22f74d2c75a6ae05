/*
 * Cuts an MPEG audio stream into packets of whole frames and sends them, with times, to the
 * destination set on its one output stream. SetSourceStream skips leading tags, finds a reliable
 * run of frames and derives the media type and first bitrate from it. Each ProcessSample call then
 * locates a packet at m_position, an offset from the source's read point, pushes it and skips its
 * bytes. m_mutex guards the source and delivery state, m_statsLock the figures that queries read;
 * where both are needed, m_mutex is taken first.
 */
#include "Engine/Plugins/MP3Splitter/MP3Splitter.h"

#include <algorithm>
#include <climits>

#include "Engine/Common/ByteReader.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/Plugins/MP3Splitter/MP3ContentInfo.h"
#include "Engine/Plugins/MPEGCommon/MPEGCommon.h"

using namespace velmora;

namespace {

// Times are in units of 100 ns.
constexpr int64_t kUnitsPerSecond = 10000000;
constexpr int kID3v2HeaderSize = 10;
constexpr int64_t kID3v2MaxSize = int64_t(1) << 28;  // 28 sync-safe bits, plus header and footer

bool ReadHeader(const uint8_t* data, int length, SMPEGAudioHeader* header) {
  return length >= 4 && CMPEGOps::ReadAudioHeader(data, length, header) == kMPEGOK;
}

// Frames of one stream agree on version, layer and sampling rate.
bool SameStream(const SMPEGAudioHeader& a, const SMPEGAudioHeader& b) {
  // Bitrate and padding are left out on purpose, as they may change from frame to frame, for
  // instance at variable rates.
  return a.versionID == b.versionID && a.layer == b.layer && a.samplingFrequency == b.samplingFrequency;
}

// PCM samples per channel in one frame.
int SamplesPerFrame(const SMPEGAudioHeader& h) {
  // Layer codes are those stored in the frame header and run backwards: 3 is Layer I, 1 is Layer
  // III.
  if (h.layer == 3) return 384;                        // Layer I
  if (h.layer == 2 || h.versionID == 3) return 1152;   // Layer II; Layer III of MPEG-1
  return 576;                                          // Layer III of MPEG-2 and 2.5
}

// The tag frame an encoder writes in front of the sound: a Layer III frame holding no
// sound, "Xing" (variable rates) or "Info" (constant ones) right behind its side
// information.
bool IsTagFrame(const SMPEGAudioHeader& h, const uint8_t* frame, int length) {
  if (h.layer != 1 || length <= 0) return false;
  const bool mono = h.mode == 3;
  const int sideInfo = h.versionID == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  CByteReader r(frame, size_t(length));
  // Skips the header, the 2 checksum bytes present when protectionBit is 0, and the side
  // information. For MPEG-1 stereo without checksum the tag is at 4 + 32 = 36.
  r.Skip(size_t(4 + (h.protectionBit == 0 ? 2 : 0) + sideInfo));
  const uint32_t tag = r.FourCC();
  return !r.Failed() && (tag == 0x58696E67 || tag == 0x496E666F);  // "Xing", "Info"
}

// An ID3v1 record ("TAG", 128 bytes) that closes the data.
bool IsClosingID3v1(const uint8_t* d, int length) {
  // The exact length matters: the three letters count only when precisely one record is left.
  return length == 128 && d[0] == 'T' && d[1] == 'A' && d[2] == 'G';
}

// The size of an ID3v2 tag starting at data (header and footer included), 0 when none.
int64_t ID3v2Size(const uint8_t* d, int length) {
  if (length < kID3v2HeaderSize || d[0] != 'I' || d[1] != 'D' || d[2] != '3') return 0;
  if (d[3] == 0xFF || d[4] == 0xFF) return 0;
  // Each size byte carries 7 bits, so a set top bit means that this is no tag.
  if ((d[6] | d[7] | d[8] | d[9]) & 0x80) return 0;
  // Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257; with the header that is 267, and with a footer
  // 277.
  const int64_t body = int64_t(d[6]) << 21 | int64_t(d[7]) << 14 | int64_t(d[8]) << 7 | int64_t(d[9]);
  return kID3v2HeaderSize + body + ((d[5] & 0x10) ? kID3v2HeaderSize : 0);
}

}  // namespace

// ---- CMP3Stream ----

VSmartTArray<VVelmoraMediaType> CMP3Stream::GetDestSupportedMediaTypes() {
  VSmartTArray<VVelmoraMediaType> list;
  if (list && m_type) list->Add(m_type.Object());
  return list;
}

int CMP3Stream::SetDestMedia(IVelmoraDestMedia* dest) {
  // The destination has the stream's own lock, so it can be changed while the splitter works;
  // ProcessSample takes its own reference through Dest.
  CAutoLock lock(m_mutex);
  m_dest = dest;
  return 0;
}

VVelmoraDestMedia CMP3Stream::Dest() {
  CAutoLock lock(m_mutex);
  return m_dest;
}

// ---- CMP3Splitter ----

CMP3Splitter::~CMP3Splitter() { Unlock(); }

// Does nothing when no lock is held, so it may be called freely. It must run before m_parsing is
// released and before the read point moves.
void CMP3Splitter::Unlock() {
  if (m_locked && m_parsing) m_parsing->UnlockBuffer();
  m_locked = false;
}

// Locks bytes from the read point and replaces the previous lock, so pointers from an earlier call
// end here. With partial set it takes what is there; otherwise it waits for all of want unless the
// data end sooner. With 40 bytes buffered and 100 wanted, the first form locks 40 and the second
// answers kSourceNotYet.
int CMP3Splitter::LockBuffer(int want, bool partial, int* locked, const uint8_t** data) {
  Unlock();
  *locked = 0;
  *data = nullptr;
  const int m = m_parsing->GetMaxLockBufferSize();
  int n = want;
  if (partial) {
    n = std::min(want, m);
    // Nothing to lock: either the data are over or more are still to come.
    if (n <= 0) return m_parsing->IsEOF(want) ? kSourceEndOfData : kSourceNotYet;
  } else if (m < want && !m_parsing->IsEOF(want)) {
    return kSourceNotYet;
  }
  const void* p = nullptr;
  int got = 0;
  const int r = m_parsing->LockBuffer(n, &got, &p, 0);
  // Callers reduce errors to kMP3NoFrames, so the network code is kept here for SetSourceStream
  // and ProcessSample to report.
  if (VelmoraIsNetworkFailure(r)) m_sourceFailure = r;
  if (r < 0) return r;
  // Set before the result is checked, so that Unlock also releases a lock that gave no usable
  // bytes.
  m_locked = true;
  if (!p || got < 0) return kSourceFailed;
  *locked = std::min(got, n);
  *data = static_cast<const uint8_t*>(p);
  return kSourceOK;
}

// Searches for a place where frame headers follow one another at the distances their own lengths
// give, then reads a packet from there. Returns the packet's offset from the read point, or a
// negative kMP3 code.
int CMP3Splitter::FindPacketSequence(SMP3Packet* packet, int64_t position, int count) {
  const int window = int(std::min<int64_t>(kMP3SyncWindow, int64_t(count) * kMP3SyncBytesPerFrame));
  int length = 0;
  const uint8_t* data = nullptr;
  const int r = LockBuffer(window, true, &length, &data);
  if (r == kSourceNotYet) return kMP3WaitForData;
  if (r < 0 || position < 0 || position >= length) return kMP3NoFrames;
  length = std::min(length, window);
  // Frames that run to the end of the window, or of the data, also synchronise a
  // seekable source: 500 frames of an ordinary bitrate do not fit in the window.
  const bool runToEnd = count > kMP3SyncFramesLive;
  const bool dataEnds = length < window && m_parsing->IsEOF(window);
  const uint8_t* base = data + position;
  const int examined = length - int(position);
  for (int i = 0; i < examined - 4; ++i) {
    // Cheap test for the 11 set bits that open a frame, before the full header is read.
    if (base[i] != 0xFF || base[i + 1] < 0xE0) continue;
    SMPEGAudioHeader first;
    if (!ReadHeader(base + i, examined - i, &first)) continue;
    int walk = i, frames = 0;
    SMPEGAudioHeader h = first;
    // Sound data can look like a header by chance, so one match proves little. With frames of 417
    // bytes, headers must stand at i, i + 417, i + 834 and so on, all of the same stream.
    while (frames < count && walk < examined - 4 && ReadHeader(base + walk, examined - walk, &h) &&
           SameStream(first, h)) {
      const int step = CMPEGCommon::GetAudioFrameLength(&h);
      if (step <= 0) break;
      walk += step;
      ++frames;
    }
    // The chain counts as filling the window when it reaches its end, the end of the data or a
    // closing ID3v1 record; a chain broken earlier does not.
    const bool filled = (walk >= examined - 4 && (length == window || dataEnds)) ||
                        (dataEnds && walk < examined && IsClosingID3v1(base + walk, examined - walk));
    // A live source needs the full count; a longer search also accepts a shorter chain that filled
    // the window.
    if (frames == count || (runToEnd && filled && frames >= kMP3SyncMinimumRun))
      return ReadPacket(packet, position + i, std::min(count, kMP3PacketFrames),
                        CMPEGCommon::GetAudioFrameLength(&first));
  }
  return kMP3NoFrames;
}

int CMP3Splitter::ReadPacket(SMP3Packet* packet, int64_t position, int frames, int nominal) {
  if (nominal <= 0) return kMP3NoFrames;
  // Asks for one frame more than needed, which leaves room for frames longer than the nominal one:
  // 4 frames of 417 bytes at offset 0 ask for 5 * 417 = 2085.
  const int64_t want = position + int64_t(frames + 1) * nominal;
  if (want > INT_MAX) return kMP3NoFrames;
  int length = 0;
  const uint8_t* data = nullptr;
  // Locks anew, so data pointers held by the caller are no longer valid.
  const int r = LockBuffer(int(want), false, &length, &data);
  if (r == kSourceNotYet) return kMP3WaitForData;
  if (r < 0 || position >= length) return kMP3NoFrames;
  const int avail = length - int(position);
  const uint8_t* at = data + position;
  *packet = SMP3Packet();
  int walk = 0;
  SMPEGAudioHeader h;
  while (packet->count < frames && walk + 4 <= avail && ReadHeader(at + walk, avail - walk, &h)) {
    const int size = CMPEGCommon::GetAudioFrameLength(&h, at + walk, avail - walk);
    // A frame cut off by the end of the locked bytes is left out, so a packet may hold fewer
    // frames than asked for.
    if (size <= 0 || size > avail - walk) break;  // only whole frames
    if (packet->count == 0) {
      // The first frame's header stands for the whole packet; its size lets ProcessSample step
      // over a tag frame alone.
      packet->header = h;
      packet->first = size;
    }
    walk += size;
    packet->total += size;
    // Divided by the frame count later, this gives the average rate for SetSourceStream.
    packet->bitrateSum += CMPEGCommon::GetAudioBitrate(&h);
    packet->samples += SamplesPerFrame(h);
    ++packet->count;
  }
  if (packet->count == 0) return kMP3NoFrames;
  // Points into the locked buffer and is valid only until the next Unlock or LockBuffer.
  packet->data = at;
  return int(position);
}

int CMP3Splitter::GetPacket(SMP3Packet* packet, int64_t position, bool* resync, int frames) {
  int length = 0;
  const uint8_t* data = nullptr;
  const int r = LockBuffer(kMP3PacketLock, false, &length, &data);
  if (r == kSourceNotYet) return kMP3WaitForData;
  // The end of the data shows as too few bytes at the position: fewer than a frame
  // header. A last frame shorter than the usual look-ahead is still delivered.
  if (r < 0 || position + 4 > length) return kMP3NoFrames;
  SMPEGAudioHeader h;
  const int look = std::min<int>(kMP3HeaderLook, length - int(position));
  // In steady delivery a frame starts exactly here and no search is needed.
  if (ReadHeader(data + position, look, &h)) {
    *resync = false;
    return ReadPacket(packet, position, frames, CMPEGCommon::GetAudioFrameLength(&h));
  }
  *resync = true;
  // No header at the expected place, as after a seek into the middle of a frame. The search finds
  // the next run, and resync makes ProcessSample mark the sample as discontinuous.
  return FindPacketSequence(packet, position, m_syncFrames);
}

// Moves the source's read point forward by m_position, which brings the offset back to 0. The lock
// goes first, since skipping moves the data under it.
void CMP3Splitter::NormalizeLogicalPos() {
  if (m_position <= 0 || !m_parsing) return;
  Unlock();
  while (m_position > 0) {
    int skipped = 0;
    const int n = int(std::min<int64_t>(m_position, INT_MAX));
    const int r = m_parsing->SkipData(n, &skipped);
    // If the source skips only 600 of 1000 bytes and then no more, m_position stays at 400 and the
    // next packet is looked for at that offset.
    if (skipped > 0) m_position -= skipped;
    if (r < 0 || skipped <= 0) break;
  }
}

int CMP3Splitter::SkipID3v2() {
  // Tags may stand one behind another; the limit bounds the loop.
  for (int tags = 0; tags < kMP3MaxID3v2Tags; ++tags) {
    int length = 0;
    const uint8_t* data = nullptr;
    // Too little data is no failure here: the search for frames that follows decides.
    if (LockBuffer(kID3v2HeaderSize, true, &length, &data) < 0) break;
    const int64_t size = ID3v2Size(data, length);
    Unlock();
    if (size <= 0 || size > kID3v2MaxSize) break;
    // A live source skips a tag only when it is wholly buffered: skipping waits for bytes.
    if (!m_binSeek && m_parsing->GetMaxLockBufferSize() < size) break;
    int skipped = 0;
    if (m_parsing->SkipData(int(size), &skipped) < 0 || skipped != size) return kSourceFailed;
    CAutoLock stats(m_statsLock);
    // Adds up the bytes in front of the sound, which the duration leaves out and seeking adds.
    m_dataStart += size;
  }
  return kSourceOK;
}

int CMP3Splitter::SetSourceStream(IVelmoraSourceStream* source) {
  CAutoLock lock(m_mutex);
  m_stream.Release();
  // The lock belongs to the old source and must be given back before m_parsing is released.
  Unlock();
  m_parsing.Release();
  m_binSeek.Release();
  {
    CAutoLock stats(m_statsLock);
    m_contentInfo.Release();
    m_bitrate = -1;
    m_fileLength = -1;
    m_dataStart = 0;
  }
  // A negative position makes ProcessSample fail until a source has been accepted.
  m_position = -1;
  m_seekPending = false;
  m_sourceFailure = 0;
  if (!source) return kSourceFailed;
  IVelmoraObject* object = VelmoraToObject(source);
  m_parsing = VVelmoraSourceStreamParsing::Query(object);
  if (!m_parsing) return kSourceFailed;
  const int type = m_parsing->GetSeekingType();
  // Only seekable sources get m_binSeek; its absence marks a live source in SkipID3v2, the
  // duration and seeking.
  if (type == kSeekRandomLocal || type == kSeekRandomRemote) {
    m_binSeek = VVelmoraStreamBinSeek::Query(object);
    m_syncFrames = kMP3SyncFramesSeekable;
  } else {
    m_syncFrames = kMP3SyncFramesLive;
  }
  // A source that gave up while the first frames were looked for answers with its code.
  const auto failed = [this] { return VelmoraIsNetworkFailure(m_sourceFailure) ? m_sourceFailure : kSourceFailed; };
  if (SkipID3v2() < 0) {
    m_parsing.Release();
    m_binSeek.Release();
    return failed();
  }
  SMP3Packet packet;
  const int found = FindPacketSequence(&packet, 0, m_syncFrames);
  Unlock();
  if (found < 0) {
    m_position = found;
    return failed();
  }
  // Delivery starts again at the read point and synchronises itself.
  m_position = 0;
  VVelmoraMediaType type2 = CMPEGCommon::CreateAudioMediaType(&packet.header);
  if (!type2) return kSourceFailed;
  m_stream = VelmoraNew<CMP3Stream>(type2);
  if (!m_stream) return kSourceFailed;
  const int64_t length = m_binSeek ? m_binSeek->GetBinDuration() : -1;
  m_discontinuity = true;
  m_segmentTime = 0;
  m_segmentSamples = 0;
  m_segmentRate = 0;
  CAutoLock stats(m_statsLock);
  // A packet that was found holds at least one frame, so the divisor is not 0.
  m_bitrate = packet.bitrateSum / packet.count;
  m_header = packet.header;
  // -1 for a live source, which leaves the duration unknown.
  m_fileLength = length;
  m_time = 0;
  m_bytesDelivered = 0;
  m_unitsDelivered = 0;
  m_lastDuration = -1;
  return kSourceOK;
}

VSmartTArray<VVelmoraSimpleSplitterStream> CMP3Splitter::GetStreams() {
  CAutoLock lock(m_mutex);
  VSmartTArray<VVelmoraSimpleSplitterStream> list;
  if (list && m_stream) list->Add(VelmoraToObject(static_cast<IVelmoraSimpleSplitterStream*>(m_stream.get())));
  return list;
}

// Carries out a seek that arrived during a push. The offset restarts at 0 from the new read point,
// or turns negative when the source refuses.
void CMP3Splitter::ApplyPendingSeek() {
  if (!m_seekPending) return;
  m_seekPending = false;
  Unlock();
  if (m_binSeek && m_binSeek->SetBinPosition(m_pendingSeek) >= 0)
    m_position = 0;
  else
    m_position = -1;
}

int CMP3Splitter::ProcessSample(VVelmoraSimpleSplitterStream* out) {
  CAutoLock lock(m_mutex);
  if (!m_stream) return kSourceFailed;
  // Keeps the stream alive while the lock is released for the push.
  VMP3Stream stream = m_stream;
  if (out) *out = VVelmoraSimpleSplitterStream(static_cast<IVelmoraSimpleSplitterStream*>(stream.get()));
  VVelmoraDestMedia dest = stream->Dest();
  // Comes before the position test, because a pending seek can make a negative position valid
  // again.
  ApplyPendingSeek();
  if (!dest || m_position < 0) return kSourceFailed;
  NormalizeLogicalPos();
  bool resync = false;
  SMP3Packet packet;
  // Cleared so that only a failure during this call is reported.
  m_sourceFailure = 0;
  int r = GetPacket(&packet, m_position, &resync, kMP3PacketFrames);
  // A tag frame is looked for only at the start of a segment.
  if (r >= 0 && m_discontinuity && IsTagFrame(packet.header, packet.data, packet.first)) {
    // The encoder's tag frame holds no sound: the segment starts with the frame after it.
    m_position = r + packet.first;
    NormalizeLogicalPos();
    bool searched = false;
    packet = SMP3Packet();
    r = GetPacket(&packet, m_position, &searched, kMP3PacketFrames);
    resync = resync || searched;
  }
  if (r < 0) {
    if (r == kMP3WaitForData) return kSourceNotYet;
    // A source that gave up (the network) ends the data with its code.
    return VelmoraIsNetworkFailure(m_sourceFailure) ? m_sourceFailure : kSourceFailed;
  }
  // Times count samples from the segment's start: exact for every rate, variable ones
  // included, and free of rounding drift.
  const int rate = CMPEGCommon::GetAudioFrequency(&packet.header);
  if (rate <= 0) return kSourceFailed;
  // Sample counts of different rates cannot be added, so a new rate starts a new base at the
  // current time.
  if (rate != m_segmentRate) {
    m_segmentTime = m_time;
    m_segmentSamples = 0;
    m_segmentRate = rate;
  }
  const int64_t t0 = m_time;
  m_segmentSamples += packet.samples;
  {
    CAutoLock stats(m_statsLock);
    // At 44100 Hz three frames of 1152 samples end at 783673, where adding the rounded 261224
    // three times would give 783672.
    m_time = m_segmentTime + m_segmentSamples * kUnitsPerSecond / rate;
    m_bytesDelivered += packet.total;
    // Counts delivered playing time only; m_time also jumps with seeks and could not serve for the
    // bitrate.
    m_unitsDelivered += m_time - t0;
  }
  uint32_t flags = 0;
  const bool newSegment = m_discontinuity;
  if (newSegment) {
    // Cleared before the push, so that a seek made during it can set the flag again for the next
    // packet.
    m_discontinuity = false;
    flags = kSampleDiscontinuity | kSampleKeyFrame;
  }
  if (resync) flags |= kSampleDiscontinuity;
  // Tells SetTimePosition that the locked bytes are in use while m_mutex is released below.
  m_pushing = true;
  {
    // The destination may block or call back into the splitter, so it is called without the lock.
    CAutoUnlockAll unlocked(m_mutex);
    if (newSegment) dest->NewSegment();
    dest->SendSample(const_cast<uint8_t*>(packet.data), packet.total, t0, flags);
  }
  m_pushing = false;
  if (m_seekPending) {
    ApplyPendingSeek();  // the seek made meanwhile wins over this packet's position
  } else {
    m_position = r + packet.total;
    NormalizeLogicalPos();
  }
  return kSourceOK;
}

// Bytes per second. After the settling time the rate comes from what was delivered: 160000 bytes
// in 10000 ms give 16000. Until then the estimate from SetSourceStream stands.
int CMP3Splitter::GetBitrate() {
  CAutoLock stats(m_statsLock);
  const int64_t ms = m_unitsDelivered / 10000;
  if (ms > kMP3BitrateSettleMs) m_bitrate = int(m_bytesDelivered * 1000 / ms);
  return m_bitrate;
}

int64_t CMP3Splitter::GetTimeDuration() {
  CAutoLock stats(m_statsLock);
  if (m_fileLength < 0) return -1;
  // Takes m_statsLock a second time on this thread, so that lock must be recursive.
  const int bitrate = GetBitrate();
  if (bitrate <= 0) return -1;
  const int64_t bytes = std::max<int64_t>(0, m_fileLength - m_dataStart);
  // Whole seconds and remainder are computed apart to keep the products small: 40000 bytes at
  // 16000 a second give 2 s plus 8000 * 10000000 / 16000, together 25000000.
  const int64_t d = bytes / bitrate * kUnitsPerSecond + bytes % bitrate * kUnitsPerSecond / bitrate;
  // The bitrate estimate shifts during play; changes below kMP3DurationStep keep the last answer,
  // so the duration does not flicker.
  if (m_lastDuration < 0 || d - m_lastDuration >= kMP3DurationStep || m_lastDuration - d >= kMP3DurationStep)
    m_lastDuration = d;
  return m_lastDuration;
}

int CMP3Splitter::SetTimePosition(int64_t time, int) {
  CAutoLock lock(m_mutex);
  if (!m_binSeek) return kSourceNoDestination;
  const int bitrate = GetBitrate();
  // The limit is checked before multiplying, so the byte position below cannot overflow.
  if (bitrate <= 0 || time < 0 || time / kUnitsPerSecond > INT64_MAX / bitrate / 2) return kSourceFailed;
  // The reverse of the duration: 2.5 s at 16000 bytes a second with 267 bytes of tags gives 267 +
  // 32000 + 8000 = 40267. This is rarely a frame start; GetPacket finds the next one.
  const int64_t b = m_dataStart + time / kUnitsPerSecond * bitrate + time % kUnitsPerSecond * bitrate / kUnitsPerSecond;
  if (m_pushing) {
    // The packet being pushed lives in the locked bytes: the seek waits for the push.
    if (m_fileLength >= 0 && b > m_fileLength) return kSourceFailed;
    m_seekPending = true;
    m_pendingSeek = b;
    m_discontinuity = true;
    m_segmentTime = time;
    m_segmentSamples = 0;
    CAutoLock stats(m_statsLock);
    // Set at once, so GetTimePosition already answers with the target before the seek is carried
    // out.
    m_time = time;
    return kSourceOK;
  }
  Unlock();
  const int r = m_binSeek->SetBinPosition(b);
  if (r >= 0) {
    m_seekPending = false;
    m_position = 0;
    m_discontinuity = true;
    m_segmentTime = time;
    m_segmentSamples = 0;
    CAutoLock stats(m_statsLock);
    m_time = time;
  } else {
    // After a refused seek delivery fails until a later seek succeeds or a source is set again.
    m_position = -1;
  }
  return r;
}

int64_t CMP3Splitter::GetTimePosition() {
  CAutoLock stats(m_statsLock);
  return m_time;
}

VUString CMP3Splitter::GetComments() {
  CAutoLock stats(m_statsLock);
  CHeapBuf text;
  text.AddFormat(u"MP3 Split: Layer ");
  const int bitrate = m_bitrate >= 0 ? GetBitrate() : -1;
  if (bitrate >= 0) {
    const int layer = m_header.layer == 3 ? 1 : m_header.layer == 2 ? 2 : m_header.layer == 1 ? 3 : 0;
    // Bytes per second divided by 125 are kilobits per second: 16000 gives 128.
    text.AddFormat(u"%i bitrate %i", layer, bitrate / 125);
  }
  if (m_contentInfo) AppendContentInfo(text, m_contentInfo.get());
  return text.ToString();
}

int CMP3Splitter::ReadContentInfo() {
  CAutoLock lock(m_mutex);
  if (!m_binSeek || !m_parsing) return kSourceFailed;
  // ReadID3v1 moves the source and takes a lock of its own, so the packet lock must be gone first.
  Unlock();
  VVelmoraMediaContentInfo info = ReadID3v1(m_parsing.get(), m_binSeek.get());
  // Taken only after the reading, so GetContentInfo and the other queries do not wait for the
  // source.
  CAutoLock stats(m_statsLock);
  m_contentInfo = info;
  return m_contentInfo ? kSourceOK : kSourceFailed;
}

VVelmoraMediaContentInfo CMP3Splitter::GetContentInfo() {
  CAutoLock stats(m_statsLock);
  return m_contentInfo;
}
