// The Matroska parser: a self-contained reader of Matroska files with a plain function
// interface over an open-file record (MatroskaFile).
//
// Every read, seek and allocation goes through the caller's callback record InputStream
// (the engine's adapter is SInputStream in MatroskaInputStream.h); the parser keeps no
// buffer of its own and reads element headers byte by byte. A frame is delivered as a
// position and a size in the file, never as bytes: the caller reads them itself.
//
// Numbers: times leave the parser as signed 64-bit nanoseconds counted from the first
// block of the first cluster (a block before it has a negative time); non-integer values
// are MKFLOAT 32.32 fixed-point numbers.
//
// Errors: no exception leaves any function here. mkv_OpenEx returns null and copies the
// message into the caller's buffer; mkv_ReadFrame returns -1 and the message is read with
// mkv_GetLastError. Damaged clusters are skipped (reading resumes at the next cluster).
//
// Ownership: everything a getter returns (track records, segment information, texts) is
// owned by the file and lives until mkv_Close. Threads: a file is used by one thread at a
// time; distinct files are independent.
#pragma once

#include <cstddef>
#include <cstdint>

// Signed 64-bit fixed point with 32 fraction bits: 1.0 is 1 << 32.
typedef int64_t MKFLOAT;
inline constexpr MKFLOAT kMkFloatOne = MKFLOAT(1) << 32;

// The callbacks the parser reads, positions and allocates through, each taking the record
// itself first. Positions, offsets and the scan result are 64-bit; counts and sizes 32-bit.
struct InputStream {
  // Positioned read of count bytes: the bytes read (1 or more), or -1.
  int (*Read)(InputStream* io, uint64_t position, void* buffer, int count);
  // Position of the first byte of the 32-bit big-endian signature at or after start, or -1.
  int64_t (*Scan)(InputStream* io, uint64_t start, uint32_t signature);
  uint32_t (*GetCacheSize)(InputStream* io);
  const char* (*GetLastError)(InputStream* io);
  void* (*Malloc)(InputStream* io, uint32_t size);
  void* (*Realloc)(InputStream* io, void* block, uint32_t size);
  void (*Free)(InputStream* io, void* block);
  // Non-zero to go on (asked during long scans).
  int (*Progress)(InputStream* io, uint64_t current, uint64_t total);
  // The next byte (0 to 255), or -1 at the end or on failure.
  int (*IoReadCh)(InputStream* io);
  // Sequential read: the bytes read (0 at the end), or -1 on failure.
  int (*IoRead)(InputStream* io, void* buffer, int count);
  // origin 0 absolute, 1 from the current position, 2 back from the end; 0 or -1.
  int (*IoSeek)(InputStream* io, int64_t offset, int origin);
  int64_t (*IoTell)(InputStream* io);
  uint32_t (*MakeRef)(InputStream* io, int size);
  void (*ReleaseRef)(InputStream* io, uint32_t ref);
  // How many bytes from position on the stream holds already: a read of no more waits
  // for nothing.
  uint64_t (*InHand)(InputStream* io, uint64_t position);
};

struct SegmentInfo {
  char UID[16];
  char PrevUID[16];
  char NextUID[16];
  char* Filename;  // texts: null when absent
  char* PrevFilename;
  char* NextFilename;
  char* Title;
  char* MuxingApp;
  char* WritingApp;
  uint64_t TimecodeScale;  // nanoseconds per timecode unit (1,000,000 when absent)
  uint64_t Duration;       // nanoseconds
  int64_t DateUTC;         // as stored
};

// Track kinds.
inline constexpr uint8_t kMkvTrackVideo = 1;
inline constexpr uint8_t kMkvTrackAudio = 2;
inline constexpr uint8_t kMkvTrackSubtitle = 17;

// TrackInfo::Flags.
inline constexpr uint8_t kMkvTrackEnabled = 0x01;
inline constexpr uint8_t kMkvTrackDefault = 0x02;
inline constexpr uint8_t kMkvTrackLacing = 0x04;
inline constexpr uint8_t kMkvTrackDecodeAll = 0x08;
inline constexpr uint8_t kMkvTrackCompressed = 0x10;  // frames are zlib streams (see cs_Create)

struct TrackInfo {
  uint8_t Number;
  uint8_t TrackType;
  uint8_t TrackOverlay;
  uint64_t UID;
  uint64_t MinCache;
  uint64_t MaxCache;
  uint64_t DefaultDuration;  // nanoseconds, 0 when absent
  MKFLOAT TimecodeScale;     // the track's own scale, 1.0 when absent
  void* CodecPrivate;        // inside this record's block
  uint32_t CodecPrivateSize;
  uint32_t CompMethod;  // 0 = zlib
  uint32_t MaxBlockAdditionID;
  int32_t StreamIndex;  // zero; left to the application
  uint8_t Flags;
  union {
    struct {
      uint8_t StereoMode;
      uint8_t DisplayUnit;
      uint8_t AspectRatioType;
      uint32_t PixelWidth;
      uint32_t PixelHeight;
      uint32_t DisplayWidth;
      uint32_t DisplayHeight;
      uint32_t PixelCropLeft;
      uint32_t PixelCropTop;
      uint32_t PixelCropRight;
      uint32_t PixelCropBottom;
      uint32_t ColourSpace;
      MKFLOAT GammaValue;
      uint8_t Interlaced;  // bit 0
    } Video;
    struct {
      MKFLOAT SamplingFrequency;
      MKFLOAT OutputSamplingFrequency;
      uint8_t Channels;
      uint8_t BitDepth;
    } Audio;
  } AV;
  char* Name;  // texts inside this record's block (Language "eng" when absent)
  char* Language;
  char* CodecID;
};

// Chapters, tags and attachments: read while opening, owned by the file. Every table is
// a count, a capacity and the entries; texts are zero-terminated (at most 1023
// characters), null when absent.
struct ChapterDisplay {
  char* String;
  char* Language;
  char* Country;
};

struct ChapterCommand {
  uint32_t Time;
  uint32_t CommandLength;  // bytes at Command
  void* Command;
};

struct ChapterProcess {
  uint32_t CodecID;
  uint32_t CodecPrivateLength;  // bytes at CodecPrivate
  void* CodecPrivate;
  uint32_t nCommands, nCommandsSize;
  ChapterCommand* Commands;
};

// Chapter::Flags.
inline constexpr uint8_t kMkvChapterHidden = 0x01;
inline constexpr uint8_t kMkvChapterEnabled = 0x02;
inline constexpr uint8_t kMkvChapterDefault = 0x04;  // editions
inline constexpr uint8_t kMkvChapterOrdered = 0x08;  // editions

// One edition (a top-level entry of the chapter table) or one chapter (a child).
struct Chapter {
  uint64_t UID;
  uint64_t Start;  // ns from the first block (0 where the chapter begins before it)
  uint64_t End;
  uint32_t nTracks, nTracksSize;
  uint64_t* Tracks;
  uint32_t nDisplay, nDisplaySize;
  ChapterDisplay* Display;
  uint32_t nChildren, nChildrenSize;
  Chapter* Children;
  uint32_t nProcess, nProcessSize;
  ChapterProcess* Process;
  char SegmentUID[16];
  uint8_t Flags;
};

// Target::Type.
inline constexpr uint32_t kMkvTargetTrack = 0;
inline constexpr uint32_t kMkvTargetChapter = 1;
inline constexpr uint32_t kMkvTargetAttachment = 2;
inline constexpr uint32_t kMkvTargetEdition = 3;

struct Target {
  uint64_t UID;
  uint32_t Type;
};

struct SimpleTag {
  char* Name;
  char* Value;
  char* Language;
  uint8_t Default;  // bit 0
};

struct Tag {
  uint32_t nTargets, nTargetsSize;
  Target* Targets;
  uint32_t nSimpleTags, nSimpleTagsSize;
  SimpleTag* SimpleTags;
};

// An attached file: where its data lies in the file (never read by the parser).
struct Attachment {
  uint64_t Position;  // absolute
  uint64_t Length;
  uint64_t UID;
  char* Name;
  char* Description;
  char* MimeType;
};

struct MatroskaFile;

// Open flags.
inline constexpr unsigned int kMkvAvoidSeeks = 0x1;  // no SeekHead, no cue seeking, no duration correction

// Frame flags of mkv_ReadFrame.
inline constexpr uint32_t kMkvFrameKey = 0x01;
inline constexpr uint32_t kMkvFrameUnknownStart = 0x02;  // the start is the block's time
inline constexpr uint32_t kMkvFrameUnknownEnd = 0x04;    // end = start
inline constexpr uint32_t kMkvFrameDiscardable = 0x08;   // last frame of a block with flag bit 0
inline constexpr int kMkvFrameAdditionShift = 24;        // bits 24-31: block-addition number

// mkv_Seek flags.
inline constexpr int kMkvSeekToPrevKeyFrame = 0x1;

// mkv_GetLowestQTimecode when nothing is queued.
inline constexpr int64_t kMkvNoTimecode = INT64_MIN;

// Opens the file that starts at byte base of io. Null on failure, with the message copied
// into msg (at most msgSize - 1 characters and a terminator).
MatroskaFile* mkv_OpenEx(InputStream* io, uint64_t base, unsigned int flags, char* msg, unsigned int msgSize);
MatroskaFile* mkv_Open(InputStream* io, char* msg, unsigned int msgSize);
// Frees everything the file owns; null does nothing.
void mkv_Close(MatroskaFile* mf);

// The last error text, or null when there is none.
const char* mkv_GetLastError(MatroskaFile* mf);
SegmentInfo* mkv_GetFileInfo(MatroskaFile* mf);
unsigned int mkv_GetNumTracks(MatroskaFile* mf);
// Null for an index at or past the number of tracks.
TrackInfo* mkv_GetTrackInfo(MatroskaFile* mf, unsigned int index);
// The end of the segment's data (all ones when the segment size is unknown).
uint64_t mkv_GetSegmentTop(MatroskaFile* mf);
// The integer part of a fixed-point value.
int32_t mkv_TruncFloat(MKFLOAT value);

// The tables of the file (owned by it until mkv_Close) and their entry counts.
void mkv_GetChapters(MatroskaFile* mf, Chapter** chapters, unsigned int* count);
void mkv_GetTags(MatroskaFile* mf, Tag** tags, unsigned int* count);
void mkv_GetAttachments(MatroskaFile* mf, Attachment** attachments, unsigned int* count);
// Frees everything a chapter owns (its children too), not the record itself.
void DeleteChapter(MatroskaFile* mf, Chapter* chapter);

// The next frame in time order among the tracks whose bit is clear in mask (bit i =
// track index i); ties go to the lower index. 0 with the out arguments filled (any may be
// null), -1 at the end of the data or after an error.
int mkv_ReadFrame(MatroskaFile* mf, unsigned int mask, unsigned int* track, int64_t* startTime, int64_t* endTime,
                  uint64_t* filePos, unsigned int* frameSize, uint32_t* frameRef, unsigned int* frameFlags);
// Moves the read position to time (ns); kMkvSeekToPrevKeyFrame lands on the key frame
// at or before it. Uses the cues, or an index built by scanning when there are none.
// 0 when the position moved; -1 when it could not (no file, no tracks, opened with
// kMkvAvoidSeeks, no cue and no index could be built, or a read error during the seek).
int mkv_Seek(MatroskaFile* mf, int64_t timecode, int flags);
// Drops frames until every queue starts with a key frame.
void mkv_SkipToKeyframe(MatroskaFile* mf);
// Tracks whose bit is set are not queued; their queued frames are dropped.
void mkv_SetTrackMask(MatroskaFile* mf, unsigned int mask);
// The smallest start time among the queued frames of all tracks, or kMkvNoTimecode.
int64_t mkv_GetLowestQTimecode(MatroskaFile* mf);

// Reader of the frames of a zlib-compressed track. cs_Create gives null with the reason
// in msg; cs_NextFrame starts a frame (from mkv_ReadFrame's position and size);
// cs_ReadData gives the inflated bytes (0 at the frame's end, -1 on error).
struct CompressedStream;
CompressedStream* cs_Create(MatroskaFile* mf, unsigned int track, char* msg, unsigned int msgSize);
void cs_Destroy(CompressedStream* cs);
void cs_NextFrame(CompressedStream* cs, uint64_t pos, uint32_t size);
int cs_ReadData(CompressedStream* cs, char* buffer, unsigned int count);
const char* cs_GetLastError(CompressedStream* cs);
