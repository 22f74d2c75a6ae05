/*
 * Builds the engine media type for a Matroska track from its codec ID, header fields and codec
 * private data. The entry point at the end picks the video, audio or subtitle builder by track
 * type; the builder matches the codec ID by prefix and lays out a format block in a byte vector.
 * That block goes to the media type constructor service, either as a full record or through a call
 * for its kind. An unmatched codec ID or missing service gives a null type, and nothing is kept
 * between calls. The AAC and Xiph lacing helpers stand outside the unnamed namespace.
 */
#include "Engine/Plugins/MatroskaSplitter/MatroskaMediaTypes.h"

#include <algorithm>
#include <cstring>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/ByteReader.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

constexpr uint32_t kMpeg2VideoSubtype = 0xFFFFFFFFu;  // the MPEG-2 block's "MPEG-2 video" argument
constexpr uint32_t kDefaultBitCount = 24;
constexpr uint16_t kDecodedBits = 16;
constexpr size_t kWaveFormatSize = sizeof(SWaveFormatEx);
constexpr uint32_t kAacSbrSync = 0x2B7;  // the sync extension that signals SBR
constexpr int kAacProfileSbr = -1;

// ---- video ----

SBitmapInfoHeader DefaultBitmapHeader(const TrackInfo& t) {
  SBitmapInfoHeader h;
  h.biSize = sizeof(SBitmapInfoHeader);
  h.biWidth = int32_t(t.AV.Video.PixelWidth);
  h.biHeight = int32_t(t.AV.Video.PixelHeight);
  h.biPlanes = 1;
  h.biBitCount = kDefaultBitCount;
  // The product is taken in 64 bits before the cast; 1920 x 1080 at 24 bits gives 6220800 bytes.
  h.biSizeImage = uint32_t(uint64_t(t.AV.Video.PixelWidth) * t.AV.Video.PixelHeight * kDefaultBitCount / 8);
  return h;
}

// The picture aspect the display size gives (in pixels, or as a ratio with DisplayUnit
// 3); none when it is the pixel size's own or unknown.
SSize DisplayAspect(const TrackInfo& t) {
  const auto& v = t.AV.Video;
  if (v.DisplayUnit > 3 || v.DisplayWidth == 0 || v.DisplayHeight == 0 || v.PixelWidth == 0 || v.PixelHeight == 0)
    return SSize{};
  // Cross-multiplying compares the two ratios without rounding. A 1920x1080 picture shown as 16x9
  // gives 17280 on both sides, so no aspect is reported; 720x576 shown at 1024x576 differs and
  // goes on.
  if (uint64_t(v.DisplayWidth) * v.PixelHeight == uint64_t(v.DisplayHeight) * v.PixelWidth) return SSize{};
  return PictureAspectOf(v.DisplayWidth, v.DisplayHeight, 1, 1);
}

VVelmoraMediaType FromRecord(const SGUID& major, const SGUID& subtype, const SGUID& format, uint32_t sampleSize,
                             Bytes* block) {
  SAMMediaType m;
  m.majortype = major;
  m.subtype = subtype;
  m.formattype = format;
  m.lSampleSize = sampleSize;
  m.cbFormat = uint32_t(block->size());
  // The record only points at the caller's bytes, so the block must stay alive and unresized until
  // the constructor call returns.
  m.pbFormat = block->data();
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  return records ? VVelmoraMediaType(records->CreateDShowType(&m)) : VVelmoraMediaType();
}

// The MPEG-1 block: the video header, then the sequence header (at least 97 bytes).
VVelmoraMediaType Mpeg1Type(const TrackInfo& t) {
  const uint32_t n = t.CodecPrivateSize;
  // Without private data the block still gets one zero byte behind the header, since a new vector
  // is zero-filled.
  Bytes block(std::max<size_t>(kMpeg1SequenceHeaderOffset + size_t(n), kMpeg1SequenceHeaderOffset + 1));
  SMpeg1VideoInfo info;
  info.hdr.bmiHeader = DefaultBitmapHeader(t);
  info.cbSequenceHeader = n;
  // Only the part before the sequence header is copied, so the struct's tail does not land where
  // the private data goes.
  std::memcpy(block.data(), &info, kMpeg1SequenceHeaderOffset);
  if (n) std::memcpy(block.data() + kMpeg1SequenceHeaderOffset, t.CodecPrivate, n);
  return FromRecord(SGUID_MEDIATYPE_Video, SGUID_MEDIASUBTYPE_MPEG1Video, SGUID_FORMAT_MPEGVideo, 1, &block);
}

// The MPEG-2 video block with the given sequence header (136 bytes and what the header
// needs beyond its first 4); fourcc kMpeg2VideoSubtype means MPEG-2 video itself.
struct Mpeg2Block {
  // cbSequenceHeader inside the block doubles as the write position, so it must count exactly the
  // bytes appended so far.
  Bytes bytes;
  SMpeg2VideoInfo* Info() { return reinterpret_cast<SMpeg2VideoInfo*>(bytes.data()); }
  void Append(const uint8_t* data, size_t n) {
    const uint32_t used = Info()->cbSequenceHeader;
    const size_t at = kMpeg2SequenceHeaderOffset + size_t(used);
    // The struct already holds the first 4 header bytes, so a short append may need no growth.
    // Resizing can move the buffer, which is why Info() is called afresh afterwards and its
    // pointer must not be kept across an Append.
    if (at + n > bytes.size()) bytes.resize(at + n);
    std::memcpy(bytes.data() + at, data, n);
    Info()->cbSequenceHeader = uint32_t(used + n);
  }
};

Mpeg2Block NewMpeg2Block(const TrackInfo& t, uint32_t fourcc, const uint8_t* sequence, uint32_t n) {
  Mpeg2Block b;
  // Sized so that the append below fits exactly: a 10-byte sequence header needs 6 bytes more than
  // the struct. Callers that pass null and 0 get an empty header to fill through Append.
  b.bytes.resize(sizeof(SMpeg2VideoInfo) + (n > 4 ? n - 4 : 0));
  SMpeg2VideoInfo info;
  info.hdr.bmiHeader = DefaultBitmapHeader(t);
  if (fourcc != kMpeg2VideoSubtype) info.hdr.bmiHeader.biCompression = fourcc;
  const SSize aspect = DisplayAspect(t);
  info.hdr.dwPictAspectRatioX = uint32_t(aspect.width);
  info.hdr.dwPictAspectRatioY = uint32_t(aspect.height);
  std::memcpy(b.bytes.data(), &info, sizeof(info));
  if (sequence && n) b.Append(sequence, n);
  return b;
}

VVelmoraMediaType Mpeg2Type(Mpeg2Block* b, uint32_t fourcc) {
  // The fourcc must be the one given to NewMpeg2Block, so that the subtype and biCompression
  // agree.
  const SGUID subtype = fourcc == kMpeg2VideoSubtype ? SGUID_MEDIASUBTYPE_MPEG2Video : VelmoraFourCCGUID(fourcc);
  return FromRecord(SGUID_MEDIATYPE_Video, subtype, SGUID_FORMAT_MPEG2Video, 1, &b->bytes);
}

const uint8_t* Private(const TrackInfo& t) { return static_cast<const uint8_t*>(t.CodecPrivate); }

// An AVC decoder configuration record: every SPS and PPS that lies wholly inside it,
// each behind its 16-bit length; the NAL length size in the flags.
VVelmoraMediaType AvcType(const TrackInfo& t) {
  const uint32_t fourcc = VelmoraFourCC("AVC1");
  Mpeg2Block b = NewMpeg2Block(t, fourcc, nullptr, 0);
  const uint32_t n = t.CodecPrivateSize;
  // The fixed fields and the SPS count take 6 bytes. A record no longer than that leaves the type
  // without profile, level or parameter sets rather than failing.
  if (n > 6 && t.CodecPrivate) {
    const uint8_t* p = Private(t);
    // The appended sets come from the record and cannot exceed its n bytes, so this one
    // reservation covers every append.
    b.bytes.reserve(b.bytes.size() + n);
    b.Info()->dwProfile = p[1];
    b.Info()->dwLevel = p[3];
    // The low two bits store the length size minus one: 0xFF gives 4-byte NAL lengths.
    b.Info()->dwFlags = uint32_t(p[4] & 3) + 1;
    CByteReader r(p, n);
    r.Skip(5);
    for (int list = 0; list < 2 && !r.Failed(); ++list) {
      // The SPS count shares its byte with three reserved bits and is masked to 5 bits; the PPS
      // count uses its whole byte.
      const int count = list == 0 ? (r.U8() & 0x1F) : r.U8();
      for (int i = 0; i < count && !r.Failed(); ++i) {
        // Taken before the length is read, so the copy below includes the 2 length bytes: a
        // 25-byte SPS appends 27.
        const size_t start = r.Position();
        const uint16_t length = r.BE16();
        // A set that runs past the record is left out, while those appended before it stay in the
        // type.
        if (r.Failed() || !r.Skip(length)) break;
        b.Append(p + start, size_t(length) + 2);
      }
    }
  }
  return Mpeg2Type(&b, fourcc);
}

// Theora headers: each packet of the Xiph-laced codec private data behind its 16-bit
// length. Damaged lacing, or a packet too long for its length field, gives no type.
VVelmoraMediaType TheoraType(const TrackInfo& t) {
  const uint32_t fourcc = VelmoraFourCC("THEO");
  Mpeg2Block b = NewMpeg2Block(t, fourcc, nullptr, 0);
  if (t.CodecPrivateSize) {
    std::vector<Bytes> packets;
    if (!MatroskaXiphPackets(Private(t), t.CodecPrivateSize, &packets)) return nullptr;
    for (const Bytes& packet : packets) {
      if (packet.size() > 0xFFFF) return nullptr;
      // High byte first: a packet of 300 bytes is preceded by 0x01 0x2C.
      const uint8_t length[2] = {uint8_t(packet.size() >> 8), uint8_t(packet.size())};
      b.Append(length, 2);
      // An empty packet leaves just its zero length; its data pointer may be null and must not
      // reach memcpy.
      if (!packet.empty()) b.Append(packet.data(), packet.size());
    }
  }
  return Mpeg2Type(&b, fourcc);
}

VVelmoraMediaType VideoType(const TrackInfo& t) {
  const char* id = t.CodecID;
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  if (!records) return nullptr;
  const uint32_t n = t.CodecPrivateSize;
  // A record shorter than the bitmap header falls through, matches none of the later prefixes and
  // ends as a null type.
  if (StartsWith(id, "V_MS/VFW/FOURCC") && n >= sizeof(SBitmapInfoHeader) && t.CodecPrivate) {
    // The header and its extra bytes, all of them (the size field is made to say so).
    Bytes header(Private(t), Private(t) + n);
    // This points into the local copy, so the fixes below leave the track's private data as it
    // was.
    SBitmapInfoHeader* h = reinterpret_cast<SBitmapInfoHeader*>(header.data());
    h->biSize = n;
    if (h->biWidth == 0) h->biWidth = int32_t(t.AV.Video.PixelWidth);
    if (h->biHeight == 0) h->biHeight = int32_t(t.AV.Video.PixelHeight);
    const SSize aspect = DisplayAspect(t);
    return VVelmoraMediaType(records->CreateDShowVideoType(0, h, aspect.width, aspect.height));
  }
  if (StartsWith(id, "V_REAL/RV")) {
    if (n < 12 || !t.CodecPrivate) return nullptr;  // the version bytes are 10 and 11
    const uint8_t* p = Private(t);
    SBitmapInfoHeader base = DefaultBitmapHeader(t);
    // The last two characters come from the private data: bytes '4' and '0' there make the code
    // RV40, first character in the lowest byte.
    base.biCompression = uint32_t('R') | uint32_t('V') << 8 | uint32_t(p[10]) << 16 | uint32_t(p[11]) << 24;
    // The size covers the header and the private data copied behind it, so a reader can find the
    // extra bytes.
    base.biSize = uint32_t(sizeof(base) + n);
    Bytes header(sizeof(base) + n);
    std::memcpy(header.data(), &base, sizeof(base));
    std::memcpy(header.data() + sizeof(base), p, n);
    // Four bytes per pixel, computed in 64 bits and capped because the call takes an int; 1920 x
    // 1080 gives 8294400.
    const int64_t sampleSize = int64_t(t.AV.Video.PixelWidth) * t.AV.Video.PixelHeight * 4;
    return VVelmoraMediaType(records->CreateDShowVideoType(int(std::min<int64_t>(sampleSize, INT32_MAX)),
                                                          reinterpret_cast<SBitmapInfoHeader*>(header.data()), 0, 0));
  }
  if (StartsWith(id, "V_MPEG1")) return Mpeg1Type(t);
  struct Row {
    const char* prefix;
    uint32_t fourcc;
  };
  // These formats share one layout, with the private data as the sequence header, and differ only
  // in the code.
  static const Row kMpeg2Rows[] = {{"V_MPEG2", kMpeg2VideoSubtype},
                                   {"V_SNOW", VelmoraFourCC("SNOW")},
                                   {"V_MPEG4/ISO/ASP", VelmoraFourCC("MP4V")}};
  for (const Row& row : kMpeg2Rows) {
    if (!StartsWith(id, row.prefix)) continue;
    Mpeg2Block b = NewMpeg2Block(t, row.fourcc, Private(t), t.CodecPrivate ? n : 0);
    return Mpeg2Type(&b, row.fourcc);
  }
  if (StartsWith(id, "V_THEORA")) return TheoraType(t);
  if (StartsWith(id, "V_MPEG4/ISO/AVC")) return AvcType(t);
  return nullptr;
}

// ---- audio ----

uint32_t AudioSampleSize(uint32_t channels, uint32_t rate) { return uint32_t(uint64_t(channels) * rate / 8) & 0xFFFFFF; }

// The Vorbis type the decoders read: the three headers in the block, or (any other
// count) a short description whose headers come in the stream.
VVelmoraMediaType VorbisType(const TrackInfo& t, const SWaveFormatEx& w, uint32_t sampleSize) {
  std::vector<Bytes> packets;
  // Damaged lacing is not an error here: it takes the short description, like a packet count other
  // than three.
  const bool three = t.CodecPrivate && MatroskaXiphPackets(Private(t), t.CodecPrivateSize, &packets) &&
                     packets.size() == 3;
  // The announced sample size is never below the size of the private data that carries the
  // headers.
  const uint32_t size = std::max(sampleSize, t.CodecPrivateSize);
  Bytes block;
  if (three) {
    SVorbisFormat2 f;
    f.nChannels = w.nChannels;
    f.nSamplesPerSec = w.nSamplesPerSec;
    f.nBitsPerSample = w.wBitsPerSample;
    // A reader splits the block by these sizes, so the headers must follow the struct in the same
    // order, with nothing between them.
    for (int i = 0; i < 3; ++i) f.headerSize[i] = uint32_t(packets[size_t(i)].size());
    block.assign(reinterpret_cast<const uint8_t*>(&f), reinterpret_cast<const uint8_t*>(&f) + sizeof(f));
    for (const Bytes& p : packets) block.insert(block.end(), p.begin(), p.end());
    return FromRecord(SGUID_MEDIATYPE_Audio, SGUID_MEDIASUBTYPE_Vorbis2, SGUID_FORMAT_VorbisFormat2, size, &block);
  }
  SVorbisFormat f;
  f.nChannels = int16_t(w.nChannels);
  f.nSamplesPerSec = w.nSamplesPerSec;
  f.nMinBitsPerSec = f.nAvgBitsPerSec = f.nMaxBitsPerSec = -1;
  block.assign(reinterpret_cast<const uint8_t*>(&f), reinterpret_cast<const uint8_t*>(&f) + sizeof(f));
  return FromRecord(SGUID_MEDIATYPE_Audio, SGUID_MEDIASUBTYPE_Vorbis, SGUID_FORMAT_VorbisFormat, size, &block);
}

// Fills a wave header from the track, lets the matching codec branch set the tag and extra bytes,
// then corrects the fields for compressed audio and joins header and extra bytes into one block.
// The order matters: Vorbis leaves only after the width is corrected, and cbSize is set once the
// extra bytes are final.
VVelmoraMediaType AudioType(const TrackInfo& t) {
  const char* id = t.CodecID;
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  if (!records) return nullptr;
  SWaveFormatEx w;
  const int32_t rate = mkv_TruncFloat(t.AV.Audio.SamplingFrequency);
  w.nChannels = t.AV.Audio.Channels;
  // A zero or negative rate becomes 0 instead of wrapping to a huge unsigned value.
  w.nSamplesPerSec = rate > 0 ? uint32_t(rate) : 0;
  w.nBlockAlign = uint16_t(uint32_t(t.AV.Audio.BitDepth) * t.AV.Audio.Channels / 8);
  w.nAvgBytesPerSec = uint32_t(w.nBlockAlign) * w.nSamplesPerSec;
  w.wBitsPerSample = t.AV.Audio.BitDepth;
  // An eighth of channels times rate, kept to 24 bits: stereo at 48000 Hz gives 12000.
  uint32_t sampleSize = AudioSampleSize(w.nChannels, w.nSamplesPerSec);
  // The bytes after the fixed 18: the codec private data for the rows that append it.
  Bytes extra;
  const bool hasPrivate = t.CodecPrivate && t.CodecPrivateSize;
  const Bytes codecPrivate = hasPrivate ? Bytes(Private(t), Private(t) + t.CodecPrivateSize) : Bytes();
  SGUID subtype;
  bool ownSubtype = false;

  struct Row {
    const char* prefix;
    uint16_t tag;
    bool appends;
  };
  static const Row kRows[] = {{"A_MPEG/L3", kWaveFormatTagMP3, false},  {"A_MPEG/L1", kWaveFormatTagMPEG, false},
                              {"A_MPEG/L2", kWaveFormatTagMPEG, false}, {"A_AC3", 0x2000, false},
                              {"A_MPEG/DTS", 0x2001, false},            {"A_PCM/INT/LIT", kWaveFormatTagPCM, false},
                              {"A_PCM/FLOAT/IEEE", kWaveFormatTagFloat, false}};
  const Row* row = nullptr;
  bool pcm = false;
  const bool acm = StartsWith(id, "A_MS/ACM");
  for (const Row& r : kRows)
    if (StartsWith(id, r.prefix)) {
      row = &r;
      break;
    }
  if (row) {
    w.wFormatTag = row->tag;
    pcm = row->tag == kWaveFormatTagPCM || row->tag == kWaveFormatTagFloat;
  } else if (acm) {
    // The record is the codec private data; its extra size is what follows the 18 bytes.
    if (codecPrivate.size() < kWaveFormatSize) return nullptr;
    // This replaces everything taken from the track, so the sample size is worked out again below
    // from the record's own channels and rate.
    std::memcpy(&w, codecPrivate.data(), kWaveFormatSize);
    extra.assign(codecPrivate.begin() + kWaveFormatSize, codecPrivate.end());
    sampleSize = AudioSampleSize(w.nChannels, w.nSamplesPerSec);
  } else if (StartsWith(id, "A_FLAC")) {
    w.wFormatTag = 0xF1AC;
    extra = codecPrivate;
  } else if (StartsWith(id, "A_TTA1")) {
    w.wFormatTag = 0x77A1;
    extra = codecPrivate;
  } else if (StartsWith(id, "A_REAL/")) {
    const char* code = id + std::strlen("A_REAL/");
    // The subtype below reads four characters of the code, so a shorter one must be turned away
    // here.
    if (std::strlen(code) < 4) return nullptr;
    static const struct {
      const char* code;
      uint16_t tag;
    } kReal[] = {{"14_4", 0x2002}, {"28_8", 0x2003}, {"ATRC", 0x0270}, {"COOK", 0x2004}, {"SIPR", 0x0130}};
    // A code outside the table keeps the header's initial tag and is then identified by its
    // subtype alone.
    for (const auto& r : kReal)
      if (std::strncmp(code, r.code, 4) == 0) w.wFormatTag = r.tag;
    sampleSize = (sampleSize * 32) & 0xFFFFFF;
    // Packs the characters with the first in the lowest byte, so the subtype follows the codec ID
    // even for a code without a tag.
    subtype = VelmoraFourCCGUID(uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
                                uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24);
    ownSubtype = true;
    extra = codecPrivate;
  } else if (StartsWith(id, "A_AAC/")) {
    // Tested before the plain "A_AAC" prefix, which would match these IDs too. Here the ID itself
    // names the profile, so the configuration is built from it and the private data is not used.
    w.wFormatTag = kWaveFormatTagAAC;
    uint32_t announced = w.nSamplesPerSec;
    extra = MatroskaAacConfig(id, w.nSamplesPerSec, w.nChannels, &announced);
    // For SBR this is twice the track's rate; the sample size keeps the value computed from the
    // track's rate.
    w.nSamplesPerSec = announced;
  } else if (StartsWith(id, "A_AAC")) {
    w.wFormatTag = kWaveFormatTagAAC;
    extra = codecPrivate;
  } else if (!StartsWith(id, "A_VORBIS")) {
    return nullptr;
  }
  // Compressed audio has no sample width of its own: a track's BitDepth (ffmpeg writes the
  // decoder's, 32 for AAC) describes no stream bytes. Such tracks announce the 16 bits the
  // decoders make (the AAC decoder takes no other) and no PCM block size or byte rate; an
  // ACM record keeps what it says.
  if (!pcm && !acm) {
    w.wBitsPerSample = kDecodedBits;
    w.nBlockAlign = 0;
    w.nAvgBytesPerSec = 0;
  }
  // Only an ACM record can still have a zero width at this point, as the block above has set the
  // others.
  if (!pcm && w.wBitsPerSample == 0) w.wBitsPerSample = kDecodedBits;
  if (StartsWith(id, "A_VORBIS")) return VorbisType(t, w, sampleSize);
  if (extra.size() > 0xFFFF) return nullptr;  // the extra size is a 16-bit field
  // Counted from the bytes really present, which overrides the size an ACM record states for
  // itself.
  w.cbSize = uint16_t(extra.size());
  Bytes wave(kWaveFormatSize + extra.size());
  std::memcpy(wave.data(), &w, kWaveFormatSize);
  if (!extra.empty()) std::memcpy(wave.data() + kWaveFormatSize, extra.data(), extra.size());
  return VVelmoraMediaType(records->CreateDShowAudioType(
      int(sampleSize), reinterpret_cast<const SWaveFormatEx*>(wave.data()), ownSubtype ? &subtype : nullptr));
}

// ---- subtitles ----

VVelmoraMediaType SubtitleType(const TrackInfo& t) {
  // The longer prefix is stripped first because "S_" matches it too, so "S_TEXT/ASS" and "S_ASS"
  // end up the same.
  const char* id = t.CodecID;
  if (StartsWith(id, "S_TEXT/"))
    id += std::strlen("S_TEXT/");
  else if (StartsWith(id, "S_"))
    id += std::strlen("S_");
  uint32_t fourcc;
  if (StartsWith(id, "SSA") || StartsWith(id, "ASS"))
    fourcc = VelmoraFourCC("ssa ");
  else if (StartsWith(id, "UTF8"))
    fourcc = VelmoraFourCC("utf8");
  else
    return nullptr;
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  return records ? VVelmoraMediaType(records->CreateDShowSubtitlesType(VelmoraFourCCGUID(fourcc), 0))
                 : VVelmoraMediaType();
}

// The sampling-frequency index of a rate (the lowest rate of each band counts in it).
int AacRateIndex(uint32_t rate) {
  // Ordered from high to low, so the first bound reached gives the index: 44100 passes 37566 and
  // gives 4, 48000 gives 3. Rates under 9391 give 11.
  static const uint32_t kLowest[] = {92017, 75132, 55426, 46009, 37566, 27713, 23004, 18783, 13856, 11502, 9391};
  for (int i = 0; i < int(sizeof(kLowest) / sizeof(kLowest[0])); ++i)
    if (rate >= kLowest[i]) return i;
  return 11;
}

}  // namespace

// Builds the AAC decoder configuration from the codec ID, rate and channel count: 2 bytes, or 5
// with the SBR extension. The rate to announce is returned through announcedRate, which must not
// be null.
std::vector<uint8_t> MatroskaAacConfig(const char* codecId, uint32_t rate, int channels, uint32_t* announcedRate) {
  static const struct {
    const char* name;
    int profile;
  } kProfiles[] = {{"/MAIN", 0}, {"/SBR", kAacProfileSbr}, {"/LC", 1}, {"/SSR", 2}, {"/LTP", 3}};
  // The first name found wins, so "/SBR" must stay ahead of "/LC": an ID ending in "/LC/SBR"
  // contains both. With no name found the profile stays 0, the same as "/MAIN".
  int profile = 0;
  for (const auto& p : kProfiles)
    if (std::strstr(codecId, p.name)) {
      profile = p.profile;
      break;
    }
  const int index = AacRateIndex(rate);
  // Five bits of object type, four of rate index, four of channels, three zero bits. LC stereo at
  // 44100 Hz gives 0x12 0x10. The SBR marker of -1 becomes object type 2 through abs, so its core
  // is written as LC.
  Bytes config = {uint8_t(((std::abs(profile) + 1) << 3) | (index >> 1)),
                  uint8_t(((index & 1) << 7) | ((channels << 3) & 0x78))};
  *announcedRate = rate;
  if (profile == kAacProfileSbr) {
    // The SBR extension names the output rate, twice the core rate: decoders announce
    // what it says.
    const uint32_t doubled = rate > UINT32_MAX / 2 ? UINT32_MAX : rate * 2;
    // The 11-bit sync value is split over two bytes, followed by object type 5, a presence bit and
    // the output rate's index. A 24000 Hz stereo core doubles to 48000, index 3, and the whole
    // configuration is 13 10 56 E5 98 in hex.
    config.push_back(uint8_t(kAacSbrSync >> 3));
    config.push_back(uint8_t(((kAacSbrSync & 7) << 5) | 5));
    config.push_back(uint8_t(0x80 | (AacRateIndex(doubled) << 3)));
    *announcedRate = doubled;
  }
  return config;
}

// Splits Xiph-laced data into packets: a count byte, the sizes of all packets but the last, then
// the packets themselves. Packets are added only after every size has been checked, so a false
// result leaves the list empty.
bool MatroskaXiphPackets(const uint8_t* data, uint32_t size, std::vector<std::vector<uint8_t>>* packets) {
  packets->clear();
  CByteReader r(data, size);
  // The byte stores the count minus one, so 2 means three packets.
  const int count = int(r.U8()) + 1;
  if (r.Failed()) return false;
  std::vector<uint64_t> sizes;
  uint64_t total = 0;
  for (int i = 0; i + 1 < count; ++i) {
    uint64_t n = 0;
    for (;;) {
      const uint8_t b = r.U8();
      if (r.Failed()) return false;
      // A size is a run of bytes ending with the first one below 255: 255, 255, 20 means 530, and
      // exactly 255 is written as 255, 0.
      n += b;
      if (b != 255) break;
    }
    sizes.push_back(n);
    total += n;
  }
  // Keeps the subtraction below from wrapping and ensures that each Take stays within the data.
  if (total > r.Remaining()) return false;
  // The last packet has no stored size and gets whatever the others leave, possibly nothing.
  sizes.push_back(r.Remaining() - total);
  for (uint64_t n : sizes) {
    const uint8_t* p = r.Take(size_t(n));
    packets->emplace_back(p, p + n);
  }
  return true;
}

VVelmoraMediaType MatroskaTrackMediaType(const TrackInfo& track) {
  // The builders compare the codec ID without checking it, so a track without one must stop here.
  if (!track.CodecID) return nullptr;
  switch (track.TrackType) {
    case kMkvTrackSubtitle: return SubtitleType(track);
    case kMkvTrackAudio: return AudioType(track);
    case kMkvTrackVideo: return VideoType(track);
    default: return nullptr;
  }
}
