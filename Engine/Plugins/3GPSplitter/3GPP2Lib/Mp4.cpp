/*
 * Recognises an MP4 or QuickTime file and walks its atoms into a duration and a list of tracks.
 * ReadSubAtoms reads each header, hands the atom to Dispatch and then seeks to the atom's end, so
 * a handler may leave the stream anywhere. Containers recurse, while leaf handlers load their body
 * into memory and fill m_track, the track being built by ReadTrack. A handler drops a track by
 * resetting m_track, so code that has walked child atoms must test it again. Compressed movies
 * take the same path with m_current switched to the inflated data.
 */
#include "Engine/Plugins/3GPSplitter/3GPP2Lib/Mp4.h"

#include <algorithm>
#include <cstring>

#include "Engine/API/IZLibServer.h"
#include "Engine/API/VelmoraSourceResults.h"
#include "Engine/API/VelmoraMediaFormats.h"
#include "Engine/Common/ByteReader.h"
#include "Engine/Plugins/3GPSplitter/3GPP2Lib/Mp4Format.h"

namespace {

typedef Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>> VBinSeek;
typedef Var<IZLibServer, CVIDTemplate<GID_IZLibServer>> VZLib;
typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

constexpr int64_t kUnitsPerSecond = 10000000;
// The most edit-list entries kept (only the first that is not empty is used).
constexpr uint32_t kMaxEdits = 16;

// Bytes of the fixed part of a visual sample entry (header, reserved, reference index and
// the visual fields); its child atoms follow.
constexpr int64_t kVisualEntryFixed = 86;
// The common part of every sample entry: header, 6 reserved bytes, reference index.
constexpr int64_t kEntryHeader = 16;
// The sound description fields of version 0, and the four more of version 1.
constexpr int64_t kSoundFields = 20;
constexpr int64_t kSoundFieldsV1 = 16;

// Turns ticks of 1/scale second into units of 100 ns: 1500 ticks at scale 1000 give 15000000. The
// product is formed in 128 bits because it can pass 64, and a result too large is held at
// INT64_MAX. A scale of 0 gives 0 instead of dividing by it.
int64_t ScaleToTime(int64_t value, uint32_t scale) {
  if (!scale) return 0;
  const __int128 t = __int128(value) * kUnitsPerSecond / scale;
  return t > INT64_MAX ? INT64_MAX : int64_t(t);
}

// An MPEG-4 descriptor length: up to four bytes of seven bits, most significant first.
uint32_t DescLen(CByteReader& r) {
  uint32_t len = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t b = r.U8();
    // The top bit says that another byte follows, so 0x81 0x05 gives (1 << 7) | 5 = 133. Four
    // bytes make 28 bits at most, which fits.
    len = (len << 7) | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  return len;
}

// Up to n bytes from the reader (fewer when fewer remain).
std::vector<uint8_t> TakeUpTo(CByteReader& r, size_t n) {
  n = std::min(n, r.Remaining());
  const uint8_t* p = r.Take(n);
  return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

// Each code must have four characters, since c[0] to c[3] are read without a length check.
bool IsOneOf(uint32_t v, std::initializer_list<const char*> codes) {
  for (const char* c : codes) {
    if (v == (uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
              uint32_t(uint8_t(c[3]))))
      return true;
  }
  return false;
}

// Audio sample-entry codes, by their exact bytes.
struct SAudioCode {
  uint32_t fourcc;
  // Copied to the track, where it makes ReadTable ignore an 'stss' atom.
  bool grouping;
  bool keep;  // the FourCC is kept (else 0: the format tag names the coding)
  uint32_t formatTag;
  // 0 here and in bytesPerPacket leaves the value to ReadAudio, which puts in 1 or the numbers
  // from a version 1 entry.
  uint32_t samplesPerPacket;
  uint32_t bytesPerPacket;
  uint32_t blockAlign;
};

const SAudioCode* FindAudioCode(uint32_t fourcc) {
  // Some codes stand twice, the second time with their bytes reversed, as 0x6D730002 and
  // 0x0200736D, so that either byte order finds the same coding.
  static const SAudioCode kCodes[] = {
      {0x6D730002, true, false, 0x0002, 0, 0, 0},   {0x0200736D, true, false, 0x0002, 0, 0, 0},
      {0x6D730011, true, false, 0x0011, 0, 0, 0},   {0x1100736D, true, false, 0x0011, 0, 0, 0},
      {0x6D730055, true, false, 0x0055, 0, 0, 0},   {0x5500736D, true, false, 0x0055, 0, 0, 0},
      {Mp4FourCC(".mp3"), true, false, 0x0055, 0, 0, 0},
      {Mp4FourCC("raw "), true, true, 0x0001, 0, 0, 0},  {Mp4FourCC("NONE"), true, true, 0x0001, 0, 0, 0},
      {Mp4FourCC(".mp1"), true, true, 0, 0, 0, 0},  {Mp4FourCC(".mp2"), true, true, 0, 0, 0, 0},
      {Mp4FourCC("fl32"), true, true, 0, 0, 0, 0},  {Mp4FourCC("fl64"), true, true, 0, 0, 0, 0},
      {Mp4FourCC("in24"), true, true, 0, 0, 0, 0},  {Mp4FourCC("in32"), true, true, 0, 0, 0, 0},
      {Mp4FourCC("lpcm"), true, true, 0, 0, 0, 0},  {Mp4FourCC("agsm"), true, true, 0, 0, 0, 0},
      {Mp4FourCC("Qclp"), true, true, 0, 0, 0, 0},  {Mp4FourCC("ima4"), true, true, 0, 64, 34, 34},
      {Mp4FourCC("MAC3"), true, true, 0, 3, 1, 0},  {Mp4FourCC("MAC6"), true, true, 0, 6, 1, 0},
      {Mp4FourCC("twos"), true, true, 0, 1, 2, 0},  {Mp4FourCC("sowt"), true, true, 0, 1, 2, 0},
      {Mp4FourCC("alaw"), true, true, 0x0006, 0, 0, 0}, {Mp4FourCC("ulaw"), true, true, 0x0007, 0, 0, 0},
      {Mp4FourCC("OggV"), true, true, 0x674F, 0, 0, 0}, {Mp4FourCC("mp4a"), false, true, 0, 0, 0, 0},
      {Mp4FourCC("QDM2"), false, true, 0, 0, 0, 0}, {Mp4FourCC("QDMC"), false, true, 0, 0, 0, 0},
      {Mp4FourCC("samr"), false, true, 0x7A21, 0, 0, 0}, {Mp4FourCC("sawb"), false, true, 0x7A22, 0, 0, 0},
  };
  for (const SAudioCode& c : kCodes)
    if (c.fourcc == fourcc) return &c;
  return nullptr;
}

// Treats a tag above 0x2000 as PCM (tag 1) when its block size and byte rate are exactly those of
// uncompressed samples. For PCM the bits are rounded up to whole bytes and the block size follows:
// 20 bits in 2 channels become 24 bits and 6 bytes.
void DefaultAudio(Smp4audio& a) {
  if (a.formatTag > 0x2000 && a.blockAlign > 0 && a.avgBytesPerSec > 0 &&
      a.blockAlign == a.bitsPerSample * a.channels / 8 && a.avgBytesPerSec == a.blockAlign * a.samplesPerSec)
    a.formatTag = 1;
  if (a.formatTag == 1) {
    a.bitsPerSample = (a.bitsPerSample + 7) / 8 * 8;
    a.blockAlign = a.bitsPerSample * a.channels / 8;
  }
}

}  // namespace

// Judges a file by its leading atoms. 'ftyp', 'skip' and 'uuid' are stepped over, and after one
// such step an unknown atom is too. The buffer must reach the header of an accepted atom: a
// 24-byte 'ftyp' followed by 'moov' needs 32 bytes.
int Cmp4::Probe(const uint8_t* bytes, int length) {
  if (!bytes || length <= 0) return velmora::kMp4Failed;
  CByteReader r(bytes, size_t(length));
  bool skipped = false;
  while (r.Remaining() >= 8) {
    const uint32_t size = r.BE32();
    const uint32_t fourcc = r.FourCC();
    if (IsOneOf(fourcc, {"moov", "mdat", "udta", "wide", "free", "prfl", "pnot"})) return velmora::kMp4OK;
    if (!IsOneOf(fourcc, {"ftyp", "skip", "uuid"}) && !skipped) return velmora::kMp4Failed;
    // A size below 8 never advances: the start is not recognised.
    if (size < 8 || !r.Seek(r.Position() - 8) || !r.Skip(size)) return velmora::kMp4Failed;
    skipped = true;
  }
  return velmora::kMp4Failed;
}

int64_t Cmp4::Tell() { return Format_Tell(m_current); }

// The position is read back after the seek, so a source that accepts the call but lands elsewhere
// counts as failed.
bool Cmp4::SeekTo(int64_t position) {
  VBinSeek seek = VBinSeek::Query(m_current ? m_current.Object() : nullptr);
  return seek && seek->SetBinPosition(position) >= 0 && seek->GetBinPosition() == position;
}

// Reads from the current position, not from the atom's start, so bytes already taken by the caller
// are left out. The limit is tested before the buffer grows, which keeps a false size in the file
// from causing a huge allocation. It must also fit in an int, because the length is cast to one.
bool Cmp4::ReadBody(const Smp4atom& atom, int64_t limit, std::vector<uint8_t>* body) {
  const int64_t position = Tell();
  if (position < 0 || position > atom.end) return false;
  const int64_t n = atom.end - position;
  if (n > limit) return false;
  body->resize(size_t(n));
  return n == 0 || Format_Read(m_current, body->data(), int(n), &m_parseFailure) == int(n);
}

// Leaves the stream just behind the header. A 32-bit size of 1 means that a 64-bit size follows,
// which makes the header 16 bytes long. Sizes include the header, so a smaller one is refused; an
// atom at 100 with size 24 ends at 124.
bool Cmp4::ReadAtom(Smp4atom* atom, int64_t parentEnd) {
  atom->start = Tell();
  uint8_t h[16];
  if (atom->start < 0 || Format_Read(m_current, h, 8, &m_parseFailure) != 8) return false;
  CByteReader r(h, 8);
  uint64_t size = r.BE32();
  atom->fourcc = r.FourCC();
  uint64_t header = 8;
  if (size == 1) {
    if (Format_Read(m_current, h + 8, 8, &m_parseFailure) != 8) return false;
    CByteReader large(h + 8, 8);
    size = large.BE64();
    header = 16;
  } else if (size == 0) {
    atom->end = parentEnd;  // up to the end of the parent (of the file at the top)
    return true;
  }
  if (size < header) return false;
  // Comparing with the room left avoids overflow in start + size. An end held at INT64_MAX then
  // stops the walk wherever the parent ends earlier.
  const uint64_t room = uint64_t(INT64_MAX - atom->start);
  atom->end = size > room ? INT64_MAX : atom->start + int64_t(size);
  return true;
}

// Expects the stream at the first child. The depth count bounds the recursion through Dispatch, so
// deeply nested atoms cannot use up the stack.
void Cmp4::ReadSubAtoms(int64_t end) {
  if (m_depth >= kMaxDepth) return;
  ++m_depth;
  for (;;) {
    const int64_t position = Tell();
    // Fewer than 8 bytes cannot hold a header, so short padding at the end of a parent simply ends
    // the walk.
    if (position < 0 || position > end - 8) break;
    Smp4atom atom;
    if (!ReadAtom(&atom, end)) break;
    // Once the movie's index is known, the walk ends at the media data. An 'mdat' that comes
    // before 'moov' is stepped over like an unknown atom.
    if (m_moovSeen && atom.fourcc == Mp4FourCC("mdat")) break;
    if (atom.end > end) break;  // a child passing its parent's end
    Dispatch(atom);
    if (!SeekTo(atom.end)) break;
  }
  --m_depth;
}

void Cmp4::Dispatch(const Smp4atom& atom) {
  const uint32_t f = atom.fourcc;
  if (f == Mp4FourCC("moov")) {
    m_moovSeen = true;
    ReadSubAtoms(atom.end);
  } else if (f == Mp4FourCC("trak")) {
    ReadTrack(atom);
  } else if (f == Mp4FourCC("mvex")) {
    // The walk goes on, but Parce will refuse the file: its samples are described in fragments,
    // which the tables read here do not cover.
    m_fragmented = true;
  } else if (f == Mp4FourCC("mvhd")) {
    ReadMovieHeader(atom);
  } else if (f == Mp4FourCC("mdhd")) {
    ReadMediaHeader(atom);
  } else if (IsOneOf(f, {"stbl", "minf", "edts", "mdia", "udta", "ilst", "wave"})) {
    ReadSubAtoms(atom.end);
  } else if (f == Mp4FourCC("meta")) {
    // Version and flags stand before the children of this container.
    Format_Skip(m_current, 4);
    ReadSubAtoms(atom.end);
  } else if (f == Mp4FourCC("stsd")) {
    ReadSampleDescription(atom);
  } else if (IsOneOf(f, {"stss", "stsc", "stco", "co64", "stsz", "stts", "ctts", "elst"})) {
    ReadTable(atom);
  } else if (f == Mp4FourCC("cmov")) {
    ReadSubAtoms(atom.end);
    // The method named by 'dcom' counts only for a 'cmvd' inside the same 'cmov', so it is cleared
    // on the way out.
    m_compression = 0;
  } else if (f == Mp4FourCC("dcom")) {
    uint8_t b[4];
    if (Format_Read(m_current, b, 4) == 4) m_compression = CByteReader(b, 4).FourCC();
  } else if (f == Mp4FourCC("cmvd")) {
    ReadCompressedMovie(atom);
  } else if (f == Mp4FourCC("esds")) {
    ReadEsds(atom);
  } else if (f == Mp4FourCC("SMI ")) {
    std::vector<uint8_t> body;
    if (m_track && ReadBody(atom, kMaxDescriptionAtom, &body)) m_track->extra = std::move(body);
  } else if (f == Mp4FourCC("avcC")) {
    ReadAvcC(atom);
  } else if (f == Mp4FourCC("pasp")) {
    ReadPixelAspect(atom);
  }
  // 'ftyp', 'tkhd', 'data', 'name' and every other atom: nothing is kept.
}

int Cmp4::Parce(IVelmoraSourceStream* source) {
  m_current = source;
  m_file = source;
  m_parseFailure = 0;
  // Every track gets this reader, which stays on the file even while m_current points at inflated
  // data, because chunk offsets refer to the file.
  m_reader = std::make_shared<CBufferedSourceReader>(source);
  VBinSeek seek = VBinSeek::Query(source ? VelmoraToObject(source) : nullptr);
  if (!seek || !SeekTo(0)) return velmora::kMp4Failed;
  const int64_t length = seek->GetBinDuration();
  // With no known length the walk runs until a header can no longer be read.
  ReadSubAtoms(length > 0 ? length : INT64_MAX);
  // A source that gave up under the walk (the network) leaves the index read in part:
  // tracks without their tables, or none, would open as a movie that ends at once.
  if (velmora::VelmoraIsNetworkFailure(m_parseFailure)) return velmora::kMp4Failed;
  return m_moovSeen && !m_fragmented ? velmora::kMp4OK : velmora::kMp4Failed;
}

// The children fill m_track through Dispatch. The track is kept only if the sample description did
// not drop it and its tables are there.
void Cmp4::ReadTrack(const Smp4atom& atom) {
  if (m_track) return;  // a track inside a track is not read
  m_track = std::make_shared<Cmp4stream>(m_reader);
  ReadSubAtoms(atom.end);
  // m_track must be empty again before the next 'trak', which would otherwise be taken for a
  // nested one and ignored.
  std::shared_ptr<Cmp4stream> track = std::move(m_track);
  m_track.reset();
  if (!track || !track->tables.HasTables()) return;
  // Uses the time scale read so far, so an 'mvhd' that comes after the track has no effect on it.
  track->Complete(m_movieTimeScale);
  m_tracks.push_back(std::move(track));
}

void Cmp4::ReadMovieHeader(const Smp4atom& atom) {
  std::vector<uint8_t> body;
  if (!ReadBody(atom, kMaxDescriptionAtom, &body)) return;
  CByteReader r(body.data(), body.size());
  const uint8_t version = r.U8();
  r.Skip(3);
  // Creation and modification times, 8 bytes each in version 1 and 4 bytes each otherwise.
  r.Skip(version == 1 ? 16 : 8);
  const uint32_t scale = r.BE32();
  const int64_t duration = version == 1 ? int64_t(r.BE64()) : int64_t(r.BE32());
  if (r.Failed()) return;
  m_movieTimeScale = scale;
  if (duration > 0) m_duration = ScaleToTime(duration, scale);
}

void Cmp4::ReadMediaHeader(const Smp4atom& atom) {
  std::vector<uint8_t> body;
  if (!m_track || !ReadBody(atom, kMaxDescriptionAtom, &body)) return;
  CByteReader r(body.data(), body.size());
  const uint8_t version = r.U8();
  r.Skip(3);
  uint32_t scale = 1;
  int64_t duration = 0;
  if (version == 0) {
    r.Skip(8);
    scale = r.BE32();
    // Read as signed, so that 0xFFFFFFFF, which marks an unknown duration, becomes -1 and is
    // ignored below.
    duration = int32_t(r.BE32());
  } else if (version == 1) {
    r.Skip(16);
    scale = r.BE32();
    duration = int64_t(r.BE64());
  }
  if (r.Failed()) return;
  m_track->timeScale = scale;
  if (duration > 0 && scale > 0) {
    const int64_t d = ScaleToTime(duration, scale);
    m_track->mediaDuration = d;
    // Raises the movie's duration when this track's media runs longer than the value held so far.
    if (d > m_duration) m_duration = d;
  }
}

// Sets the track's kind and format from the sample entry. An unreadable body, a bad entry size or
// an unknown coding resets m_track, and ReadTrack then discards the track. A count of 0 returns
// without dropping it.
void Cmp4::ReadSampleDescription(const Smp4atom& atom) {
  if (!m_track) return;
  const int64_t bodyAt = Tell();
  std::vector<uint8_t> body;
  if (!ReadBody(atom, kMaxDescriptionAtom, &body)) {
    m_track.reset();
    return;
  }
  CByteReader r(body.data(), body.size());
  r.Skip(4);
  const uint32_t count = r.BE32();
  if (r.Failed() || count == 0) return;
  // The first entry only.
  const size_t entryAt = r.Position();
  uint64_t size = r.BE32();
  uint32_t fourcc = r.FourCC();
  if (size == 1) size = r.BE64();
  // An entry of size 0 reaches to the end of the body; the 8 added are the size and code already
  // read.
  if (size == 0) size = r.Remaining() + 8;
  if (r.Failed() || size < 8 || size > body.size() - entryAt) {
    m_track.reset();
    return;
  }
  Cmp4stream& t = *m_track;
  t.rawEntry.assign(body.begin() + long(entryAt), body.begin() + long(entryAt + size));
  // The fixed fields are read from rawEntry in memory but child atoms through the stream, so both
  // positions are needed. With the body at 1000 and the entry 8 bytes in, the entry starts at 1008
  // and the children of a visual entry at 1094.
  const int64_t entryStart = bodyAt + int64_t(entryAt);
  const int64_t entryEnd = entryStart + int64_t(size);
  CByteReader e(t.rawEntry.data(), t.rawEntry.size());
  e.Skip(size_t(kEntryHeader));

  t.grouping = false;
  if (fourcc == Mp4FourCC("png ")) fourcc = Mp4FourCC("PNG_");
  if (fourcc == Mp4FourCC("AVDJ")) fourcc = Mp4FourCC("jpeg");
  const uint32_t upper = UpperFourCC(fourcc);
  const bool picture = IsOneOf(upper, {"MJPA", "MJPB", "TIFF", "JPEG", "PNG_"});
  const SAudioCode* audio = FindAudioCode(fourcc);
  if (picture || IsOneOf(upper, {"VP31", "AVC1", "SVQ1", "SVQ3", "3IV1", "3IV2", "MP42", "MP4V", "H263", "S263",
                                 "X263", "CVID", "DIVX"})) {
    t.kind = kMp4KindVideo;
    // Each picture in these codings decodes on its own, so no sync table is needed.
    if (picture) t.tables.allKey = true;
    // Counted from the entry's start, this skip puts the width at 32 and the height at 34. The
    // skip of 46 puts the bit depth at 82.
    e.Skip(16);
    t.video.pixel.fourcc = upper;
    t.video.width = e.BE16();
    t.video.height = e.BE16();
    e.Skip(46);
    t.video.pixel.bitCount = e.BE16();
    if (SeekTo(entryStart + kVisualEntryFixed)) ReadSubAtoms(entryEnd);
    // A nested 'stsd' may have dropped the track during the walk, and t would then refer to a
    // destroyed object.
    if (!m_track) return;
    // An 'esds' may have named the coding.
    t.video.pixel.fourcc = UpperFourCC(t.video.pixel.fourcc);
    t.video.pixel.flags = 1;
    t.video.layout = 0;
  } else if (audio) {
    t.grouping = audio->grouping;
    t.samplesPerPacket = audio->samplesPerPacket;
    t.bytesPerPacket = audio->bytesPerPacket;
    t.audio.blockAlign = audio->blockAlign;
    const uint32_t kept = audio->keep ? fourcc : 0;
    if (fourcc == Mp4FourCC("samr") || fourcc == Mp4FourCC("sawb")) {
      t.kind = kMp4KindAudio;
      t.audio.fourcc = kept;
      t.audio.formatTag = audio->formatTag;
      t.audio.channels = 1;
      // The code alone settles the rate and the single channel, so the entry's own sound fields
      // are not read.
      t.audio.samplesPerSec = fourcc == Mp4FourCC("samr") ? 8000 : 16000;
      t.audio.bitsPerSample = 16;
      DefaultAudio(t.audio);
    } else {
      const int64_t fieldsAt = kEntryHeader;
      ReadAudio(kept, audio->formatTag, t.rawEntry.data() + fieldsAt, int64_t(size) - fieldsAt, entryStart + fieldsAt,
                entryEnd);
      if (!m_track) return;
    }
  } else if (upper == Mp4FourCC("TX3G") || upper == Mp4FourCC("TEXT")) {
    t.kind = kMp4KindText;
    t.video.pixel.fourcc = fourcc;
  }
  if (t.kind != kMp4KindVideo) t.tables.allKey = true;
  if (t.kind == kMp4KindNone) m_track.reset();
}

// Fills t.audio in layers: the entry's fields, then what the child atoms say, then defaults for
// what is still 0. The fields pointer and fieldsAt mark the same place, one in memory and one in
// the stream.
void Cmp4::ReadAudio(uint32_t fourcc, uint32_t formatTag, const uint8_t* fields, int64_t left, int64_t fieldsAt,
                     int64_t end) {
  Cmp4stream& t = *m_track;
  t.kind = kMp4KindAudio;
  t.audio.fourcc = fourcc;
  t.audio.formatTag = formatTag;
  t.audio.channels = 1;
  t.audio.bitsPerSample = 0;
  if (left >= kSoundFields) {
    CByteReader r(fields, size_t(left));
    const uint32_t version = r.BE16();
    r.Skip(6);
    t.audio.channels = r.BE16();
    t.audio.bitsPerSample = r.BE16();
    r.Skip(4);
    // The rate is 16.16 fixed point and only its whole part is kept: 0xAC440000 gives 44100.
    t.audio.samplesPerSec = r.BE16();
    r.Skip(2);
    // Numbers from the code table, such as 64 samples in 34 bytes for 'ima4', stay unless a
    // version 1 entry replaces them.
    if (!t.samplesPerPacket) t.samplesPerPacket = 1;
    if (!t.bytesPerPacket) t.bytesPerPacket = 1;
    int64_t children = fieldsAt + kSoundFields;
    if (version == 1 && r.Has(size_t(kSoundFieldsV1))) {
      t.samplesPerPacket = r.BE32();
      t.bytesPerPacket = r.BE32();
      t.bytesPerFrame = r.BE32();
      t.bytesPerSample = r.BE32();
      // Version 1 children start 36 bytes behind fieldsAt instead of 20.
      children += kSoundFieldsV1;
    }
    if (SeekTo(children)) ReadSubAtoms(end);
    if (!m_track) return;
  }
  Smp4audio& a = t.audio;
  // AAC: ISO/IEC 14496-14 fixes the sample entry's channel count at 2; the
  // AudioSpecificConfig says what the stream holds.
  if (a.fourcc == Mp4FourCC("MP4A") && t.extra.size() >= 2) {
    CByteReader asc(t.extra.data(), t.extra.size());
    const uint32_t head = asc.BE16();
    // Five bits of object type, four of rate index and four of channel configuration: 0x1210 gives
    // type 2, index 4 (44100) and configuration 2 (stereo).
    uint32_t objectType = head >> 11;
    uint32_t index = (head >> 7) & 0xF;
    uint32_t config = (head >> 3) & 0xF;
    uint32_t rate = 0;
    static const uint32_t kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                        22050, 16000, 12000, 11025, 8000,  7350};
    if (objectType != 31 && index < 13) rate = kRates[index];
    static const uint32_t kChannels[8] = {0, 1, 2, 3, 4, 5, 6, 8};
    // Object type 31 and index 15 announce longer fields, which move the bits that follow. The
    // entry's own values stay in those cases.
    if (objectType != 31 && index != 15 && config >= 1 && config <= 7) {
      a.channels = kChannels[config];
      if (rate) a.samplesPerSec = rate;
    }
  }
  DefaultAudio(a);
  if (a.bitsPerSample == 0) a.bitsPerSample = a.fourcc == Mp4FourCC("raw ") ? 8 : 16;
  if (a.samplesPerSec == 0) a.samplesPerSec = 44100;
  // The order of these defaults matters, as each builds on those before. One channel with nothing
  // else given ends as 16 bits, 44100 samples, blocks of 2 bytes and 88200 bytes per second.
  if (a.blockAlign == 0) a.blockAlign = a.bitsPerSample * a.channels / 8;
  if (a.avgBytesPerSec == 0) a.avgBytesPerSec = a.samplesPerSec * a.blockAlign;
}

void Cmp4::ReadTable(const Smp4atom& atom) {
  if (!m_track) return;
  Cmp4stream& t = *m_track;
  Cmp4streamSampleTableInfo& tables = t.tables;
  const uint32_t f = atom.fourcc;
  // Grouping is set by 'stsd', so that atom has to come before this one for the test to work.
  if (f == Mp4FourCC("stss") && t.grouping) return;
  std::vector<uint8_t> body;
  if (!ReadBody(atom, kMaxTableAtom, &body)) return;
  CByteReader r(body.data(), body.size());
  const uint8_t version = r.U8();
  r.Skip(3);
  uint32_t constant = 0;
  // This atom alone has a common sample size in front of its count.
  if (f == Mp4FourCC("stsz")) constant = r.BE32();
  const uint32_t count = r.BE32();
  if (r.Failed()) return;
  // The count is cut to what the atom holds before anything is allocated.
  auto entries = [&](size_t entrySize) {
    // Works on the bytes still unread, so it must be called before the first entry is taken. A
    // count of 1000 with 80 bytes left and entries of 8 gives 10.
    return uint32_t(std::min<uint64_t>({count, r.Remaining() / entrySize, Cmp4streamSampleTableInfo::kMaxEntries}));
  };
  if (f == Mp4FourCC("stts")) {
    const uint32_t n = entries(8);
    tables.timeToSample.resize(n);
    for (Smp4stts& e : tables.timeToSample) {
      e.count = r.BE32();
      e.duration = r.BE32();
    }
  } else if (f == Mp4FourCC("stsc")) {
    const uint32_t n = entries(12);
    tables.sampleToChunk.resize(n);
    for (Smp4stsc& e : tables.sampleToChunk) {
      // The file numbers chunks from 1, the table from 0; sync samples below are shifted the same
      // way.
      e.firstChunk = r.BE32() - 1;
      e.samplesPerChunk = r.BE32();
      r.Skip(4);
    }
  } else if (f == Mp4FourCC("stco") || f == Mp4FourCC("co64")) {
    const bool large = f == Mp4FourCC("co64");
    const uint32_t n = entries(large ? 8 : 4);
    tables.chunkOffsets.resize(n);
    for (uint64_t& o : tables.chunkOffsets) o = large ? r.BE64() : r.BE32();
  } else if (f == Mp4FourCC("stsz")) {
    tables.constantSize = constant;
    tables.sampleSizes.clear();
    // A common size other than 0 holds for all samples, so no list is kept.
    if (constant == 0) {
      tables.sampleSizes.resize(entries(4));
      for (uint32_t& s : tables.sampleSizes) s = r.BE32();
    }
  } else if (f == Mp4FourCC("stss")) {
    // Tells an empty sync table from a missing one, since without the atom every sample counts as
    // a sync sample.
    tables.hasSyncTable = true;
    tables.syncSamples.resize(entries(4));
    for (uint32_t& s : tables.syncSamples) s = r.BE32() - 1;
  } else if (f == Mp4FourCC("ctts")) {
    tables.compositionOffsets.resize(entries(8));
    for (Smp4ctts& e : tables.compositionOffsets) {
      e.count = r.BE32();
      e.offset = int32_t(r.BE32());
    }
  } else if (f == Mp4FourCC("elst")) {
    const uint32_t n = std::min(entries(version == 1 ? 20 : 12), kMaxEdits);
    tables.edits.resize(n);
    for (Smp4edit& e : tables.edits) {
      if (version == 1) {
        e.segmentDuration = int64_t(r.BE64());
        e.mediaTime = int64_t(r.BE64());
      } else {
        e.segmentDuration = r.BE32();
        // The sign must survive the widening, because a media time of -1 marks an empty edit.
        e.mediaTime = int32_t(r.BE32());
      }
      r.Skip(4);  // rate
    }
  }
}

// Steps through nested descriptors: tag 3 holds tag 4, which may hold tag 5, the decoder's setup
// bytes kept in t.extra. The outer two lengths are read only to get past them. The object type
// then overrides the coding named by the sample entry, so t.kind must be set before the child
// atoms are walked.
void Cmp4::ReadEsds(const Smp4atom& atom) {
  std::vector<uint8_t> body;
  if (!m_track || !ReadBody(atom, kMaxDescriptionAtom, &body)) return;
  Cmp4stream& t = *m_track;
  CByteReader r(body.data(), body.size());
  r.Skip(4);
  const uint8_t tag = r.U8();
  DescLen(r);
  r.Skip(2);  // ES id
  if (tag == 3) {
    const uint8_t flags = r.U8();
    if (flags & 0x80) r.Skip(2);      // depends on another stream
    if (flags & 0x40) r.Skip(r.U8());  // URL
    if (flags & 0x20) r.Skip(2);      // OCR stream
  }
  if (r.U8() != 4 || r.Failed()) return;
  DescLen(r);
  const uint8_t objectType = r.U8();
  // Stream type, buffer size and the two bit rates: 1 + 3 + 4 + 4 bytes.
  r.Skip(12);
  if (r.Failed()) return;
  if (r.U8() == 5) {
    const uint32_t len = DescLen(r);
    if (!r.Failed()) t.extra = TakeUpTo(r, len);
  }
  if (t.kind == kMp4KindVideo) {
    if (objectType == 0x20) t.video.pixel.fourcc = Mp4FourCC("mp4v");
    if ((objectType >= 0x60 && objectType <= 0x65) || objectType == 0x6A) t.video.pixel.fourcc = Mp4FourCC("mpeg");
    if (objectType == 0x6C) t.video.pixel.fourcc = Mp4FourCC("jpeg");
  } else if (t.kind == kMp4KindAudio) {
    // These are the MPEG-4 and MPEG-2 AAC types; the code set here is the one ReadAudio looks for
    // before it reads t.extra.
    if (objectType == 0x40 || (objectType >= 0x66 && objectType <= 0x68)) {
      t.audio.fourcc = Mp4FourCC("MP4A");
      t.audio.formatTag = 0xAAC0;
    } else if (objectType == 0x69 || objectType == 0x6B) {
      t.audio.fourcc = 0;
      t.audio.formatTag = 0x0055;
    }
  }
}

void Cmp4::ReadAvcC(const Smp4atom& atom) {
  std::vector<uint8_t> body;
  if (!m_track || !ReadBody(atom, kMaxDescriptionAtom, &body)) return;
  CByteReader r(body.data(), body.size());
  r.U8();  // configuration version
  const uint8_t profile = r.U8();
  r.U8();  // compatibility
  const uint8_t level = r.U8();
  // The file stores the length size minus one, so a value of 3 means that 4-byte lengths precede
  // the NAL units.
  const uint8_t lengthSize = uint8_t((r.U8() & 3) + 1);
  const uint8_t spsCount = r.U8() & 0x1F;
  if (r.Failed() || r.Remaining() < 5) return;
  const size_t n = r.Remaining();
  std::vector<uint8_t>& block = m_track->h264Block;
  block.assign(n + 131, 0);
  // The parameter sets are written first, behind the space for the info structure, which is copied
  // to the front once their sizes are known.
  uint8_t* out = block.data() + kMpeg2SequenceHeaderOffset;
  // The first SPS and the first PPS, each behind its 2-byte length as the file has it.
  const uint8_t* spsLength = r.Peek(2);
  const uint16_t sps = r.BE16();
  std::memcpy(out, spsLength, 2);
  // At least 5 bytes remained at the test above, so n - 5 cannot wrap below zero.
  const std::vector<uint8_t> spsBytes = TakeUpTo(r, std::min<size_t>(sps, n - 5));
  if (!spsBytes.empty()) std::memcpy(out + 2, spsBytes.data(), spsBytes.size());
  out += 2 + spsBytes.size();
  r.Skip(sps - spsBytes.size());
  for (int i = 1; i < spsCount; ++i) r.Skip(r.BE16());  // further SPSs
  r.Skip(1);  // count of PPSs
  const uint8_t* ppsLength = r.Peek(2);
  const uint16_t pps = r.BE16();
  if (ppsLength) std::memcpy(out, ppsLength, 2);
  const std::vector<uint8_t> ppsBytes =
      ppsLength ? TakeUpTo(r, std::min<size_t>(pps, n - 5 - spsBytes.size())) : std::vector<uint8_t>();
  if (!ppsBytes.empty()) std::memcpy(out + 2, ppsBytes.data(), ppsBytes.size());

  // The video-information header stays zero: the splitter fills its bitmap header.
  SMpeg2VideoInfo info;
  info.dwStartTimeCode = 0;
  // The 4 stands for the two length fields: an SPS of 20 bytes and a PPS of 4 give 28.
  info.cbSequenceHeader = uint32_t(spsBytes.size() + ppsBytes.size() + 4);
  info.dwProfile = profile;
  info.dwLevel = level;
  info.dwFlags = lengthSize;
  std::memcpy(block.data(), &info, kMpeg2SequenceHeaderOffset);
}

void Cmp4::ReadPixelAspect(const Smp4atom& atom) {
  std::vector<uint8_t> body;
  if (!m_track || !ReadBody(atom, kMaxDescriptionAtom, &body)) return;
  CByteReader r(body.data(), body.size());
  const uint32_t h = r.BE32(), v = r.BE32();
  // A ratio with a zero in it is dropped whole, and the earlier values stay.
  if (r.Failed() || h == 0 || v == 0) return;
  m_track->video.pixelAspectH = h;
  m_track->video.pixelAspectV = v;
}

// Inflates a body made of a 4-byte plain size and zlib data, then walks the result with the same
// handlers. A 'dcom' must have named zlib before, and m_inflating refuses a compressed movie
// inside another.
void Cmp4::ReadCompressedMovie(const Smp4atom& atom) {
  if (m_inflating || UpperFourCC(m_compression) != Mp4FourCC("ZLIB")) return;
  std::vector<uint8_t> body;
  if (!ReadBody(atom, kMaxInflated, &body)) return;
  CByteReader r(body.data(), body.size());
  const uint32_t size = r.BE32();
  // The size comes from the file, so it is checked before the buffer is allocated.
  if (r.Failed() || size == 0 || size > uint32_t(kMaxInflated)) return;
  VZLib zlib(VelmoraCreate);
  VDataBuffer plain(VelmoraCreate);
  if (!zlib || !plain) return;
  std::vector<uint8_t> inflated(size);
  int got = int(size);
  if (zlib->Uncompress(inflated.data(), &got, body.data() + 4, int(body.size() - 4), eZLibWrapZlib) != 0) return;
  if (plain->InitFromBuffer(inflated.data(), got) != 0) return;
  VSource previous = m_current;
  m_current = VSource(plain.get());
  m_inflating = true;
  // The walk is bounded by the byte count handed back in got, not by the declared size.
  if (SeekTo(0)) ReadSubAtoms(got);
  m_inflating = false;
  // The caller's ReadSubAtoms goes on to seek to the end of 'cmvd', which is a position in the
  // earlier stream.
  m_current = previous;
}
