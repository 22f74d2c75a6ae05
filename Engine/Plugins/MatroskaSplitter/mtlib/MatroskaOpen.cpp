// Opening a Matroska file: the EBML header, the segment and its top-level elements
// (found by scanning or through the SeekHead), the segment information, the track
// entries, the first cluster's timecode (the zero of all times) and the duration check.
// Chapters, tags and attachments are read by MatroskaChapters.cpp.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "Engine/Plugins/MatroskaSplitter/mtlib/MatroskaFile.h"

namespace mtlib {
namespace {

// The Matroska document versions this reader understands (SimpleBlock is version 2, and
// ffmpeg and mkvmerge write 2).
constexpr uint64_t kMaxDocTypeReadVersion = 2;
// Bounds on outside sizes.
constexpr uint64_t kMaxCodecPrivate = 262144;
// zlib can expand its input about a thousandfold, so the limit on the stored size alone does not
// bound the inflated size.
constexpr uint64_t kMaxInflatedCodecPrivate = uint64_t(16) << 20;
// Ends the walk when SeekHeads point at each other in a circle.
constexpr int kMaxSeekHeadChain = 16;

// Each limit is tested only when its element is present. Any violation raises an error that ends
// the opening in mkv_OpenEx.
void parseEBMLHeader(MatroskaFile* mf, uint64_t len) {
  uint64_t end = AddSat(filepos(mf), len);
  ForEachChild(mf, end, [&](uint32_t id, uint64_t size, uint64_t) {
    uint64_t v;
    switch (id) {
      case kIdEBMLReadVersion:
        if ((v = readUInt(mf, size)) > 1) errorjmp(mf, "File requires version %d EBML parser", int(v));
        break;
      case kIdEBMLMaxIDLength:
        if ((v = readUInt(mf, size)) > 4) errorjmp(mf, "File has identifiers longer than %d", int(v));
        break;
      case kIdEBMLMaxSizeLength:
        if ((v = readUInt(mf, size)) > 8) errorjmp(mf, "File has integers longer than %d", int(v));
        break;
      case kIdDocType: {
        // A longer name is cut to 31 characters, which still cannot compare equal to the
        // eight-letter one.
        char docType[32];
        readString(mf, size, docType, sizeof docType);
        if (std::strcmp(docType, "matroska") != 0) errorjmp(mf, "Unsupported DocType: %s", docType);
        break;
      }
      case kIdDocTypeReadVersion:
        if ((v = readUInt(mf, size)) > kMaxDocTypeReadVersion)
          errorjmp(mf, "File requires version %d Matroska parser", int(v));
        break;
      case kIdEBMLVersion:
      case kIdDocTypeVersion:
        readUInt(mf, size);
        break;
      default:
        break;
    }
  });
}

// Reads exactly 16 raw bytes with no terminator, so uid must have room for 16; what only names the
// element in the message.
void readUID(MatroskaFile* mf, uint64_t size, char* uid, const char* what) {
  if (size != 16) errorjmp(mf, "%s size is not %d bytes", what, 16);
  if (mf->io->IoRead(mf->io, uid, 16) != 16) errorEOF(mf);
}

// The new text is read before the old one is freed: if reading raises an error, the field still
// holds a valid block for mkv_Close to free. A repeated element replaces the earlier text.
void readText(MatroskaFile* mf, uint64_t size, char** field) {
  char* text = readStringAlloc(mf, size);
  FreeBlock(mf, *field);
  *field = text;
}

void parseSegmentInfo(MatroskaFile* mf, uint64_t len) {
  if (mf->seen & kSeenSegmentInfo) {
    skipbytes(mf, len);
    return;
  }
  // Set before the children are read. It makes a second SegmentInfo be skipped and tells the
  // pointer pass in mkv_OpenEx that this one needs no visit.
  mf->seen |= kSeenSegmentInfo;
  // The default of one million ns, or 1 ms, per timecode unit holds when the element gives no
  // scale.
  mf->Seg.TimecodeScale = 1000000;
  MKFLOAT duration = 0;
  uint64_t end = AddSat(filepos(mf), len);
  ForEachChild(mf, end, [&](uint32_t id, uint64_t size, uint64_t) {
    switch (id) {
      case 0x73A4: readUID(mf, size, mf->Seg.UID, "SegmentUID"); break;
      case 0x3CB923: readUID(mf, size, mf->Seg.PrevUID, "PrevUID"); break;
      case 0x3EB923: readUID(mf, size, mf->Seg.NextUID, "NextUID"); break;
      case 0x7384: readText(mf, size, &mf->Seg.Filename); break;
      case 0x3C83AB: readText(mf, size, &mf->Seg.PrevFilename); break;
      case 0x3E83BB: readText(mf, size, &mf->Seg.NextFilename); break;
      case 0x7BA9: readText(mf, size, &mf->Seg.Title); break;
      case 0x4D80: readText(mf, size, &mf->Seg.MuxingApp); break;
      case 0x5741: readText(mf, size, &mf->Seg.WritingApp); break;
      case 0x2AD7B1:
        mf->Seg.TimecodeScale = readUInt(mf, size);
        if (mf->Seg.TimecodeScale == 0) errorjmp(mf, "Segment timecode scale is zero");
        break;
      case 0x4489: duration = readFloat(mf, size); break;
      case 0x4461: mf->Seg.DateUTC = int64_t(readUInt(mf, size)); break;
      default: break;
    }
  });
  // Clamped before the signed cast, which would turn a huge scale into a negative number.
  int64_t scale = mf->Seg.TimecodeScale > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(mf->Seg.TimecodeScale);
  // Computed after the loop because the scale may follow the duration in the file. A duration of
  // 5000.0 units at the default scale gives 5,000,000,000 ns, or 5 seconds.
  int64_t ns = mul3(duration, scale);
  mf->Seg.Duration = ns > 0 ? uint64_t(ns) : 0;
}

// The texts and codec private data of a track entry while it is parsed.
struct TrackTemp {
  // The guards free these blocks on every way out of parseTrackEntry: an error, a dropped
  // duplicate or the normal end.
  explicit TrackTemp(MatroskaFile* mf) : name(mf), language(mf), codecID(mf), codecPrivate(mf) {}
  CMkvBlock name, language, codecID, codecPrivate;
  // The guard does not know its block's size, so this must change together with codecPrivate.
  uint32_t codecPrivateSize = 0;
};

// Raises an error for a value above 32 bits instead of cutting it; what names the element in the
// message.
uint32_t readU32Checked(MatroskaFile* mf, uint64_t size, const char* what) {
  uint64_t v = readUInt(mf, size);
  if (v > 0xFFFFFFFFu) errorjmp(mf, "%s is too large", what);
  return uint32_t(v);
}

void parseVideo(MatroskaFile* mf, uint64_t end, TrackInfo* t) {
  // The display size follows the pixel size unless given itself, and these flags make that work in
  // either order. With a DisplayWidth of 1024 read first, a later PixelWidth of 720 leaves 1024 in
  // place.
  bool displayWidthSet = false, displayHeightSet = false;
  auto& v = t->AV.Video;
  ForEachChild(mf, end, [&](uint32_t id, uint64_t size, uint64_t) {
    uint64_t x;
    switch (id) {
      case 0xB0:
        v.PixelWidth = readU32Checked(mf, size, "PixelWidth");
        if (!displayWidthSet) v.DisplayWidth = v.PixelWidth;
        break;
      case 0xBA:
        v.PixelHeight = readU32Checked(mf, size, "PixelHeight");
        if (!displayHeightSet) v.DisplayHeight = v.PixelHeight;
        break;
      case 0x54B0:
        v.DisplayWidth = readU32Checked(mf, size, "DisplayWidth");
        displayWidthSet = true;
        break;
      case 0x54BA:
        v.DisplayHeight = readU32Checked(mf, size, "DisplayHeight");
        displayHeightSet = true;
        break;
      case 0x54AA: v.PixelCropBottom = readU32Checked(mf, size, "PixelCropBottom"); break;
      case 0x54BB: v.PixelCropTop = readU32Checked(mf, size, "PixelCropTop"); break;
      case 0x54CC: v.PixelCropLeft = readU32Checked(mf, size, "PixelCropLeft"); break;
      case 0x54DD: v.PixelCropRight = readU32Checked(mf, size, "PixelCropRight"); break;
      case 0x53B8:
        if ((x = readUInt(mf, size)) >= 4) errorjmp(mf, "Invalid stereo mode");
        v.StereoMode = uint8_t(x);
        break;
      case 0x54B2:
        // 0 pixels, 1 centimetres, 2 inches, 3 an aspect ratio, 4 unknown.
        if ((x = readUInt(mf, size)) >= 5) errorjmp(mf, "Invalid DisplayUnit: %d", int(x));
        v.DisplayUnit = uint8_t(x);
        break;
      case 0x54B3:
        if ((x = readUInt(mf, size)) >= 3) errorjmp(mf, "Invalid AspectRatioType: %d", int(x));
        v.AspectRatioType = uint8_t(x);
        break;
      case 0x9A: v.Interlaced = readUInt(mf, size) ? 1 : 0; break;
      // A colour space of another size than 4 bytes is kept as its low 32 bits.
      case 0x2EB524: v.ColourSpace = uint32_t(size <= 8 ? readUInt(mf, size) : 0); break;
      case 0x2FB523: v.GammaValue = readFloat(mf, size); break;
      default: break;
    }
  });
}

void parseAudio(MatroskaFile* mf, uint64_t end, TrackInfo* t) {
  auto& a = t->AV.Audio;
  ForEachChild(mf, end, [&](uint32_t id, uint64_t size, uint64_t) {
    uint64_t x;
    switch (id) {
      case 0xB5: a.SamplingFrequency = readFloat(mf, size); break;
      case 0x78B5: a.OutputSamplingFrequency = readFloat(mf, size); break;
      case 0x9F:
        if ((x = readUInt(mf, size)) < 1 || x > 255) errorjmp(mf, "Invalid Channels value");
        a.Channels = uint8_t(x);
        break;
      case 0x6264: a.BitDepth = uint8_t(readUInt(mf, size)); break;
      default: break;
    }
  });
  // The defaults come after the loop, where a zero from the cleared TrackInfo still means that
  // nothing was given.
  if (a.Channels == 0) a.Channels = 1;
  // A rate below 1 Hz counts as missing. MKFLOAT keeps the whole part above 32 fraction bits,
  // hence the shift for 8000 Hz.
  if (a.SamplingFrequency < kMkFloatOne) a.SamplingFrequency = MKFLOAT(8000) << 32;
  // Must follow the line above, so that a track with neither rate gets 8000 Hz for both.
  if (a.OutputSamplingFrequency < kMkFloatOne) a.OutputSamplingFrequency = a.SamplingFrequency;
}

// Marks the track as compressed and passes the scope bits out. parseTrackEntry acts on them only
// after all children are read: 1 stands for the frames, 2 for the codec private data.
void parseContentEncodings(MatroskaFile* mf, uint64_t end, TrackInfo* t, uint64_t* scope) {
  ForEachChild(mf, end, [&](uint32_t id, uint64_t size, uint64_t start) {
    if (id != 0x6240) return;
    ForEachChild(mf, AddSat(start, size), [&](uint32_t cid, uint64_t csize, uint64_t cstart) {
      switch (cid) {
        case 0x5031:
        case 0x5033: readUInt(mf, csize); break;
        case 0x5032: *scope = readUInt(mf, csize); break;
        case 0x5034:
          // The element's presence alone marks the track, because method 0, zlib, is the default
          // when no algorithm is stored.
          t->Flags |= kMkvTrackCompressed;
          t->CompMethod = 0;
          ForEachChild(mf, AddSat(cstart, csize), [&](uint32_t zid, uint64_t zsize, uint64_t) {
            if (zid == 0x4254) {
              uint64_t algo = readUInt(mf, zsize);
              // Any other algorithm raises an error, which ends the opening of the whole file and
              // not just of this track.
              if (algo != 0) errorjmp(mf, "Unsupported compression algorithm: %d", int(algo));
            }
          });
          break;
        default: break;
      }
    });
  });
}

// Inflates the codec private data of a compressed track (zlib-wrapped). Two passes: the
// first finds the size through a small window, the second fills a block of that size.
void inflateCodecPrivate(MatroskaFile* mf, TrackTemp* tt) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit(&z) != Z_OK) errorjmp(mf, "inflateInit failed");
  // Releases zlib's state on scope exit, also when errorjmp throws. It is declared after
  // inflateInit has succeeded, so there is always a state to release.
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end{&z};
  unsigned char window[64];
  z.next_in = static_cast<Bytef*>(tt->codecPrivate.get());
  z.avail_in = tt->codecPrivateSize;
  int r;
  // The output of this pass is overwritten in the window each time; only total_out matters.
  do {
    z.next_out = window;
    z.avail_out = sizeof window;
    r = inflate(&z, Z_NO_FLUSH);
    // When the limit is passed with more output still to come, r stays Z_OK, so the check below
    // reports the data as invalid.
    if (z.total_out > kMaxInflatedCodecPrivate) break;
  } while (r == Z_OK);
  if (r != Z_STREAM_END) errorjmp(mf, "invalid compressed data in CodecPrivate");
  uint32_t size = uint32_t(z.total_out);
  // At least one byte is requested, so a null result can only mean a failed allocation.
  CMkvBlock out(mf, AllocOrNull(mf, size ? size : 1));
  if (!out.get()) errorjmp(mf, "Out of memory");
  // The reset clears total_out and the stream state. The input has to be set again as well, since
  // the first pass moved next_in to its end.
  inflateReset(&z);
  z.next_in = static_cast<Bytef*>(tt->codecPrivate.get());
  z.avail_in = tt->codecPrivateSize;
  z.next_out = static_cast<Bytef*>(out.get());
  z.avail_out = size;
  // The block has exactly the size found by the first pass, so a single call with Z_FINISH must
  // reach the end of the stream.
  if (inflate(&z, Z_FINISH) != Z_STREAM_END) errorjmp(mf, "inflate failed");
  // The compressed block is freed only here, once zlib has finished reading from it; the size is
  // updated with it.
  tt->codecPrivate.reset(out.release());
  tt->codecPrivateSize = size;
}

// Collects the entry in a local TrackInfo and temporary blocks, then packs everything into one
// allocation. Nothing reaches mf->Tracks until the entry is complete, so an error or a duplicate
// leaves the table unchanged.
void parseTrackEntry(MatroskaFile* mf, uint64_t len) {
  // Tracks are selected by bits of a 32-bit mask, as in fixupDuration, so an index must stay below
  // 32.
  if (mf->nTracks >= kMaxTracks) errorjmp(mf, "Too many tracks.");
  TrackInfo t;
  std::memset(&t, 0, sizeof t);
  // Defaults for elements that may be absent are set before the children are read, so a stored
  // value overrides them.
  t.TimecodeScale = kMkFloatOne;
  t.Flags = kMkvTrackEnabled | kMkvTrackDefault | kMkvTrackLacing | kMkvTrackDecodeAll;
  // Without a stored scope, an encoding applies to the frames only.
  uint64_t scope = 1;
  TrackTemp tt(mf);
  // Unlike the texts of the segment information, a second occurrence here is an error and not a
  // replacement.
  auto text = [&](CMkvBlock& field, uint64_t size, const char* duplicate) {
    if (field.get()) errorjmp(mf, "%s", duplicate);
    field.reset(readStringAlloc(mf, size));
  };
  // Clears the bit as well as setting it, because these flags start out on.
  auto flag = [&](uint64_t size, uint8_t bit) {
    if (readUInt(mf, size))
      t.Flags |= bit;
    else
      t.Flags &= uint8_t(~bit);
  };
  uint64_t end = AddSat(filepos(mf), len);
  ForEachChild(mf, end, [&](uint32_t id, uint64_t size, uint64_t start) {
    uint64_t v;
    switch (id) {
      case 0xD7:
        if ((v = readUInt(mf, size)) > 255) errorjmp(mf, "Track number is >255 (%d)", int(v));
        t.Number = uint8_t(v);
        break;
      case 0x73C5: t.UID = readUInt(mf, size); break;
      case 0x83:
        v = readUInt(mf, size);
        if (v < 1 || v > 254) errorjmp(mf, "Invalid track type: %d", int(v));
        t.TrackType = uint8_t(v);
        break;
      case 0xB9: flag(size, kMkvTrackEnabled); break;
      case 0x88: flag(size, kMkvTrackDefault); break;
      case 0x9C: flag(size, kMkvTrackLacing); break;
      case 0xAA: flag(size, kMkvTrackDecodeAll); break;
      case 0x6DE7:
        if ((v = readUInt(mf, size)) > 0xFFFFFFFFu) errorjmp(mf, "MinCache is too large");
        t.MinCache = v;
        break;
      case 0x6DF8:
        if ((v = readUInt(mf, size)) > 0xFFFFFFFFu) errorjmp(mf, "MaxCache is too large");
        t.MaxCache = v;
        break;
      case 0x23E383: t.DefaultDuration = readUInt(mf, size); break;
      case 0x23314F: t.TimecodeScale = readFloat(mf, size); break;
      case 0x55EE: t.MaxBlockAdditionID = uint32_t(readUInt(mf, size)); break;
      case 0x536E: text(tt.name, size, "Duplicate Track Name"); break;
      case 0x22B59C: text(tt.language, size, "Duplicate Track Language"); break;
      case 0x86: text(tt.codecID, size, "Duplicate CodecID"); break;
      case 0x63A2:
        if (tt.codecPrivate.get()) errorjmp(mf, "Duplicate CodecPrivate");
        if (size > kMaxCodecPrivate) errorjmp(mf, "CodecPrivate is too large: %d", int(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
        // An empty element allocates nothing, so it does not count as the first one for the
        // duplicate check above.
        if (size) {
          tt.codecPrivate.reset(AllocOrNull(mf, size));
          if (!tt.codecPrivate.get()) errorjmp(mf, "Out of memory");
          if (mf->io->IoRead(mf->io, tt.codecPrivate.get(), int(size)) != int(size)) errorEOF(mf);
          tt.codecPrivateSize = uint32_t(size);
        }
        break;
      case 0x6FAB:
        if ((v = readUInt(mf, size)) > 255) errorjmp(mf, "Track number in TrackOverlay is too large: %d", int(v));
        t.TrackOverlay = uint8_t(v);
        break;
      case 0xE0: parseVideo(mf, AddSat(start, size), &t); break;
      case 0xE1: parseAudio(mf, AddSat(start, size), &t); break;
      case 0x6D80: parseContentEncodings(mf, AddSat(start, size), &t, &scope); break;
      default: break;  // CodecName, CodecSettings, CodecInfoURL, CodecDownloadURL and the rest
    }
  });

  // Also protects the strlen of codecID below, which has no default to fall back on.
  if (!tt.codecID.get()) errorjmp(mf, "Track has no Codec ID");
  // A UID of 0 means none was given, and such tracks are never taken for duplicates.
  if (t.UID != 0)
    for (uint32_t i = 0; i < mf->nTracks; ++i)
      if (mf->Tracks[i]->UID == t.UID) return;  // a duplicate entry is dropped

  // This test needs the compressed flag that the next line may clear, so the order matters. Scope
  // 1 keeps the flag for the frames only; scope 2 inflates the private data here and then clears
  // the flag, so frames are read as stored; scope 3 does both.
  if ((t.Flags & kMkvTrackCompressed) && (scope & 0x2) && tt.codecPrivateSize) inflateCodecPrivate(mf, &tt);
  if (!(scope & 0x1)) t.Flags &= uint8_t(~kMkvTrackCompressed);

  static const char kDefaultLanguage[] = "eng";
  const char* name = static_cast<const char*>(tt.name.get());
  const char* language = tt.language.get() ? static_cast<const char*>(tt.language.get()) : kDefaultLanguage;
  const char* codecID = static_cast<const char*>(tt.codecID.get());
  size_t nameLen = name ? std::strlen(name) + 1 : 0;
  size_t languageLen = std::strlen(language) + 1;
  size_t codecLen = std::strlen(codecID) + 1;
  // One block holds the TrackInfo, then the private data, name, language and codec ID. The struct
  // comes first to keep its alignment; the bytes after it need none. With 40 private bytes, no
  // name, "eng" and "V_VP8", the total is the struct plus 40 + 0 + 4 + 6 bytes.
  uint64_t total = sizeof(TrackInfo) + uint64_t(tt.codecPrivateSize) + nameLen + languageLen + codecLen;
  CMkvBlock block(mf, AllocOrNull(mf, total));
  if (!block.get()) errorjmp(mf, "Out of memory");
  char* p = static_cast<char*>(block.get());
  TrackInfo* ti = reinterpret_cast<TrackInfo*>(p);
  // The local record was zero-filled, so the pointers of absent parts stay null in the copy.
  std::memcpy(ti, &t, sizeof t);
  p += sizeof(TrackInfo);
  if (tt.codecPrivateSize) {
    std::memcpy(p, tt.codecPrivate.get(), tt.codecPrivateSize);
    // This pointer and the text pointers below lead into the same block and must not be freed on
    // their own.
    ti->CodecPrivate = p;
    ti->CodecPrivateSize = tt.codecPrivateSize;
    p += tt.codecPrivateSize;
  }
  if (name) {
    std::memcpy(p, name, nameLen);
    ti->Name = p;
    p += nameLen;
  }
  std::memcpy(p, language, languageLen);
  ti->Language = p;
  p += languageLen;
  std::memcpy(p, codecID, codecLen);
  ti->CodecID = p;
  *ArrayAppend(mf, &mf->Tracks, &mf->nTracks, &mf->nTracksSize) = ti;
  // Released only after the table has taken the pointer: if growing the table throws, the guard
  // still frees the block.
  block.release();
}

void parseTracks(MatroskaFile* mf, uint64_t len) {
  if (mf->seen & kSeenTracks) {
    skipbytes(mf, len);
    return;
  }
  mf->seen |= kSeenTracks;
  uint64_t end = AddSat(filepos(mf), len);
  ForEachChild(mf, end, [&](uint32_t id, uint64_t size, uint64_t) {
    if (id == kIdTrackEntry) parseTrackEntry(mf, size);
  });
}

// The timecode of the first block (cluster timecode plus the block's relative one).
void parseFirstCluster(MatroskaFile* mf, uint64_t len) {
  mf->seen |= kSeenFirstCluster;
  // Kept in segment timecode units, not ns.
  mf->firstTimecode = 0;
  uint64_t end = AddSat(filepos(mf), len);
  // Walked by hand because ForEachChild cannot stop early, and the first block ends the search.
  while (filepos(mf) < end) {
    ElementHeader h = readElementHeader(mf);
    uint32_t id = h.id;
    uint64_t size = h.size, childEnd = h.end;
    if (id == kIdTimecode) {
      // With a cluster timecode of 1000 and a first block at +20, the sum becomes 1020.
      mf->firstTimecode += int64_t(readUInt(mf, size));
    } else if (id == kIdSimpleBlock) {
      // Steps over the block's track number, which is not needed: the first block of any track
      // sets the zero. The signed 16-bit relative timecode follows.
      readVLUInt(mf);
      mf->firstTimecode += readSInt(mf, 2);
      // Leaves the position after this block and not at the end of the cluster, so a caller that
      // reads on must seek for itself.
      seek(mf, childEnd);
      return;
    } else if (id == kIdBlockGroup) {
      // Other children, such as a duration, may come before the block and are skipped.
      while (filepos(mf) < childEnd) {
        uint32_t bid = readID(mf);
        if (bid == kIdEndOfData) errorEOF(mf);
        uint64_t bsize = readSize(mf);
        if (bid == kIdBlock) {
          readVLUInt(mf);
          mf->firstTimecode += readSInt(mf, 2);
          break;
        }
        skipbytes(mf, bsize);
      }
      seek(mf, childEnd);
      return;
    } else {
      skipbytes(mf, size);
    }
  }
}

// Parses one top-level element whose header has been read.
void parseTopLevel(MatroskaFile* mf, uint32_t id, uint64_t len) {
  // Dispatches on the id actually found at the position, which need not be the one the SeekHead
  // named. The seen flags keep the first cluster and the cues from being parsed twice.
  switch (id) {
    case kIdSegmentInfo: parseSegmentInfo(mf, len); break;
    case kIdTracks: parseTracks(mf, len); break;
    case kIdCluster:
      if (mf->seen & kSeenFirstCluster)
        skipbytes(mf, len);
      else
        parseFirstCluster(mf, len);
      break;
    case kIdCues:
      if (mf->seen & kSeenCues)
        skipbytes(mf, len);
      else
        parseCues(mf, len);
      break;
    case kIdAttachments: parseAttachments(mf, len); break;
    case kIdChapters: parseChapters(mf, len); break;
    case kIdTags: parseTags(mf, len); break;
    default: break;  // an unexpected id is ignored
  }
}

// Expects pos at the first byte of an element's id, not at its data. A bad position or size raises
// an error, which the caller either passes on or absorbs.
void parseContainerPos(MatroskaFile* mf, uint64_t pos) {
  seek(mf, pos);
  uint32_t id = readID(mf);
  if (id == kIdEndOfData) errorjmp(mf, "Unexpected EOF in parseContainer");
  uint64_t len = readSize(mf);
  parseTopLevel(mf, id, len);
}

void parseSeekEntry(MatroskaFile* mf, uint64_t end) {
  uint32_t id = 0;
  bool havePosition = false;
  uint64_t position = 0;
  ForEachChild(mf, end, [&](uint32_t cid, uint64_t size, uint64_t) {
    if (cid == kIdSeekID) {
      if (size > 4) errorjmp(mf, "Invalid ID size in parseSeekEntry: %d\n", int(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
      // The id constants keep their marker bits, so the stored bytes compare directly as a number:
      // 1C 53 BB 6B reads as 0x1C53BB6B, kIdCues.
      id = uint32_t(readUInt(mf, size));
    } else if (cid == kIdSeekPosition) {
      position = readUInt(mf, size);
      havePosition = true;
    }
  });
  // An entry without a position is an error, while one without an id leaves id at 0 and matches no
  // case below.
  if (!havePosition) errorjmp(mf, "Invalid element position in parseSeekEntry");
  // Stored positions count from the start of the segment's data: with pSegment at 48, a stored
  // 4000 becomes file position 4048.
  uint64_t pos = AddSat(mf->pSegment, position);
  switch (id) {
    case kIdChapters: mf->pChapters = pos; break;
    case kIdSeekHead:
      // Only one pointer may be pending at a time. followSeekHeads clears it before it reads the
      // next SeekHead, so a chain does not raise this error.
      if (mf->pSeekHead) errorjmp(mf, "SeekHead contains more than one SeekHead pointer");
      mf->pSeekHead = pos;
      break;
    case kIdTags: mf->pTags = pos; break;
    case kIdSegmentInfo: mf->pSegmentInfo = pos; break;
    case kIdTracks: mf->pTracks = pos; break;
    case kIdAttachments: mf->pAttachments = pos; break;
    case kIdCues: mf->pCues = pos; break;
    case kIdCluster:
      // The first cluster entry is kept, while for the other elements a later entry replaces an
      // earlier one.
      if (!mf->pCluster) mf->pCluster = pos;
      break;
    default: break;
  }
}

void parseSeekHead(MatroskaFile* mf, uint64_t len) {
  uint64_t end = AddSat(filepos(mf), len);
  ForEachChild(mf, end, [&](uint32_t id, uint64_t size, uint64_t start) {
    if (id == kIdSeek) parseSeekEntry(mf, AddSat(start, size));
  });
}

// Reads a SeekHead and the SeekHeads it chains to. True when the scan can end here.
bool followSeekHeads(MatroskaFile* mf, uint64_t len) {
  // Computed first, because parsing and following the chain move the position.
  uint64_t resume = AddSat(filepos(mf), len);
  parseSeekHead(mf, len);
  int seekHeads = 1;
  while (mf->pSeekHead && seekHeads <= kMaxSeekHeadChain) {
    uint64_t next = mf->pSeekHead;
    // Cleared before the next SeekHead is read, which may set it again; if it does not, the chain
    // ends.
    mf->pSeekHead = 0;
    // Seeks through the callback directly, so a pointer that leads nowhere ends the chain instead
    // of raising an error.
    if (next > uint64_t(INT64_MAX) || mf->io->IoSeek(mf->io, int64_t(next), 0) < 0) break;
    if (readID(mf) != kIdSeekHead) break;
    parseSeekHead(mf, readSize(mf));
    ++seekHeads;
  }
  // The loop can stop at its limit with a pointer still pending.
  mf->pSeekHead = 0;
  seek(mf, resume);
  // The positions suffice when the four main ones are known; Tags may be missing only if no
  // further SeekHead was read. The pointer pass then visits each element not yet parsed.
  return mf->pSegmentInfo && mf->pTracks && mf->pCues && mf->pCluster && (mf->pTags || seekHeads == 1);
}

void parseSegment(MatroskaFile* mf) {
  uint64_t top = mf->pSegmentTop;
  while (filepos(mf) < top) {
    ElementHeader h = readElementHeader(mf);
    uint64_t at = h.at, len = h.size, end = h.end;
    switch (h.id) {
      case kIdSegmentInfo:
        // Records where the element's header starts, since parseContainerPos reads the id again
        // from there.
        mf->pSegmentInfo = at;
        parseSegmentInfo(mf, len);
        break;
      case kIdTracks:
        mf->pTracks = at;
        parseTracks(mf, len);
        break;
      // Cues wait for the first cluster (their times count from it): recorded here and
      // parsed in the pointer pass.
      case kIdCues: mf->pCues = at; break;
      case kIdChapters:
        mf->pChapters = at;
        parseChapters(mf, len);
        break;
      case kIdTags:
        mf->pTags = at;
        parseTags(mf, len);
        break;
      case kIdAttachments:
        mf->pAttachments = at;
        parseAttachments(mf, len);
        break;
      case kIdCluster:
        if (!(mf->seen & kSeenFirstCluster)) {
          mf->pCluster = at;
          parseFirstCluster(mf, len);
        }
        break;
      case kIdSeekHead:
        // Ends the scan early with only positions known. Under kMkvAvoidSeeks the SeekHead is
        // ignored and elements are found by walking.
        if (!(mf->flags & kMkvAvoidSeeks) && followSeekHeads(mf, len)) return;
        break;
      default: break;
    }
    // These three are enough to stop scanning. A position may come from a SeekHead and its element
    // still be unread, in which case the pointer pass reads it.
    if (mf->pSegmentInfo && mf->pTracks && mf->pCluster) return;
    // An element that runs past the end of a file cut short ends the scan: what was found
    // so far is opened, and reading stops where the file does.
    if (filepos(mf) != end && (end > uint64_t(INT64_MAX) || mf->io->IoSeek(mf->io, int64_t(end), 0) < 0)) return;
  }
}

// The largest end time of the first video track's frames after the last cue.
void fixupDuration(MatroskaFile* mf) {
  int video = -1;
  for (uint32_t i = 0; i < mf->nTracks; ++i)
    if (mf->Tracks[i]->TrackType == kMkvTrackVideo) {
      video = int(i);
      break;
    }
  // Without a video track or a cue to start from, the duration from the segment information
  // stands.
  if (video < 0 || mf->nCues == 0) return;
  // A set bit leaves a track out. For video track index 1 the mask is 0xFFFFFFFD, so only that
  // track's frames are asked for.
  unsigned int mask = ~(1u << video);
  mkv_SetTrackMask(mf, mask);
  // Starting at the last cue means only the tail of the file is read.
  setReadPositionAtCue(mf, &mf->Cues[mf->nCues - 1]);
  int64_t largest = 0;
  int64_t start, end;
  unsigned int flags;
  while (mkv_ReadFrame(mf, mask, nullptr, &start, &end, nullptr, nullptr, nullptr, &flags) == 0) {
    int64_t t = (flags & kMkvFrameUnknownEnd) ? start : end;
    // The maximum is needed because video frames may be stored in decoding order, where the last
    // one read need not be the last one shown.
    largest = std::max(largest, t);
  }
  if (largest > 0) mf->Seg.Duration = uint64_t(largest);
  // Reading up to the end of the data may have raised an error; clearing the flag keeps it from
  // marking a file that opened.
  mf->failed = false;
  // Undoes the effects of this probe: every track is selected again, and frames queued from the
  // tail are dropped so they cannot come out before the first cluster's.
  mkv_SetTrackMask(mf, 0);
  EmptyQueues(mf);
}

}  // namespace
}  // namespace mtlib

using namespace mtlib;

// Returns a file to be closed with mkv_Close, or null with the reason in msg, which may itself be
// null. A nonzero base may point directly at a Segment; otherwise an EBML header must come first.
MatroskaFile* mkv_OpenEx(InputStream* io, uint64_t base, unsigned int flags, char* msg, unsigned int msgSize) {
  auto report = [&](const char* text) {
    if (msg && msgSize) {
      std::strncpy(msg, text, msgSize - 1);
      msg[msgSize - 1] = 0;
    }
  };
  void* block = io->Malloc(io, sizeof(MatroskaFile));
  if (!block) {
    report("Out of memory");
    return nullptr;
  }
  // With all counts zero, the loops in mkv_Close have nothing to visit if an early error ends the
  // opening.
  std::memset(block, 0, sizeof(MatroskaFile));
  MatroskaFile* mf = static_cast<MatroskaFile*>(block);
  // Set before anything that can raise an error, since mkv_Close frees through it.
  mf->io = io;
  mf->flags = flags;
  io->Progress(io, 0, 0);
  try {
    seek(mf, base);
    uint32_t id = readID(mf);
    if (id == kIdEndOfData) errorjmp(mf, "Unexpected EOF at start of file");
    if (!(base != 0 && id == kIdSegment)) {
      if (id != kIdEBML) errorjmp(mf, "First element in file is not EBML");
      parseEBMLHeader(mf, readSize(mf));
      // Skips whatever stands between the EBML header and the first Segment.
      for (;;) {
        id = readID(mf);
        if (id == kIdEndOfData) errorjmp(mf, "No segments found in the file");
        if (id == kIdSegment) break;
        skipbytes(mf, readSize(mf));
      }
    }
    uint64_t size = readSegmentSize(mf);
    mf->pSegment = filepos(mf);
    // An unknown size gives the largest possible end, so loops that compare with pSegmentTop need
    // no special case.
    mf->pSegmentTop = size == kUnknownTop ? kUnknownTop : AddSat(mf->pSegment, size);
    parseSegment(mf);

    // The pointer pass: the elements found only through the SeekHead.
    if (mf->pSegmentInfo && !(mf->seen & kSeenSegmentInfo)) parseContainerPos(mf, mf->pSegmentInfo);
    // Has to come before the cues, whose times count from the first block.
    if (mf->pCluster && !(mf->seen & kSeenFirstCluster)) parseContainerPos(mf, mf->pCluster);
    if (mf->pTracks && !(mf->seen & kSeenTracks)) parseContainerPos(mf, mf->pTracks);
    try {
      // One try covers all four, so an error in an earlier element also leaves the later ones
      // unread, but the file still opens.
      if (mf->pCues && !(mf->seen & kSeenCues)) parseContainerPos(mf, mf->pCues);
      if (mf->pAttachments && !(mf->seen & kSeenAttachments)) parseContainerPos(mf, mf->pAttachments);
      if (mf->pChapters && !(mf->seen & kSeenChapters)) parseContainerPos(mf, mf->pChapters);
      if (mf->pTags && !(mf->seen & kSeenTags)) parseContainerPos(mf, mf->pTags);
    } catch (const CMkvError&) {
      mf->failed = false;  // optional elements: the pass ends quietly
    }

    if (!(mf->seen & kSeenSegmentInfo)) errorjmp(mf, "Couldn't find SegmentInfo");
    // Without a cluster, the read position is placed at the segment's end, where there is nothing
    // to read.
    if (!(mf->seen & kSeenFirstCluster)) mf->pCluster = mf->pSegmentTop;

    // Chapters may have been parsed before the first cluster, so their times can be shifted only
    // now that firstTimecode is known.
    fixChapterTimes(mf);
    ArrayReleaseMemory(mf, reinterpret_cast<void**>(&mf->Tracks), mf->nTracks, &mf->nTracksSize, sizeof(TrackInfo*));
    if (mf->nTracks) {
      // Queues are indexed like the tracks, so they are allocated once the track count is final,
      // and before fixupDuration, which already reads frames.
      mf->Queues = static_cast<Queue*>(AllocOrNull(mf, uint64_t(mf->nTracks) * sizeof(Queue)));
      if (!mf->Queues) errorjmp(mf, "Ouf of memory");
      // A zeroed queue, with null head and tail, is an empty one.
      std::memset(mf->Queues, 0, mf->nTracks * sizeof(Queue));
    }
    // Finding the duration means a jump near the end of the file, so it is left out when seeks are
    // to be avoided.
    if (!(mf->flags & kMkvAvoidSeeks)) fixupDuration(mf);

    // Resets the reading state after fixupDuration has moved it to the tail, so the first frame
    // comes from the first cluster.
    mf->readPosition = mf->pCluster;
    mf->tcCluster = mf->firstTimecode;
    mf->clusterEnd = 0;
    if (mf->pCluster < mf->pSegmentTop) seek(mf, mf->pCluster);
    return mf;
  } catch (const CMkvError&) {
    // The message is copied out before mkv_Close, because errmsg lies inside the block that it
    // frees.
    report(mf->errmsg);
    mkv_Close(mf);
    return nullptr;
  }
}

MatroskaFile* mkv_Open(InputStream* io, char* msg, unsigned int msgSize) { return mkv_OpenEx(io, 0, 0, msg, msgSize); }

void mkv_Close(MatroskaFile* mf) {
  if (!mf) return;
  FreeQueueMemory(mf);
  FreeBlock(mf, mf->Queues);
  // One free per track is enough, as its texts and private data share the block of its TrackInfo.
  for (uint32_t i = 0; i < mf->nTracks; ++i) FreeBlock(mf, mf->Tracks[i]);
  FreeBlock(mf, mf->Tracks);
  char** texts[] = {&mf->Seg.Filename, &mf->Seg.PrevFilename, &mf->Seg.NextFilename,
                    &mf->Seg.Title,    &mf->Seg.MuxingApp,    &mf->Seg.WritingApp};
  for (char** t : texts) FreeBlock(mf, *t);
  FreeBlock(mf, mf->Cues);
  freeChaptersTagsAttachments(mf);
  // The file record goes last, since all the frees above find their callbacks through it. The
  // InputStream itself stays with the caller.
  InputStream* io = mf->io;
  io->Free(io, mf);
}
