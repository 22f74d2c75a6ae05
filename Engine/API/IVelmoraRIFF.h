// Walking RIFF chunk trees (AVI and the other RIFF formats) over a source document.
//
// A RIFF file is a tree of chunks: a 4-character id, a 32-bit little-endian size and the
// data, padded to an even length; "RIFF" and "LIST" chunks carry a 4-character form or
// list type and then further chunks. IVelmoraRIFFSource reads such a tree step by step
// by value records (SRiffChunk) without keeping the tree in memory: every step reads
// the one header it needs. IVelmoraRIFFSourceDocument adds the document it reads.
//
// SRiffChunk: `id` is a data chunk's id or a container's form/list type; `size` the
// bytes of data (for containers the 4 bytes of the type are already subtracted); `type`
// "RIFF", "LIST", "DATA", or 0 for no chunk (then every other field is 0); `dataPos`
// where the data starts (after the type for containers); `endPos` the limit that the
// chunk and its following siblings must lie within (the parent's data end, or the
// document length). Sizes of 2^31 or more, and chunks that overrun their limit, read as
// no chunk.
//
// Stream searches compare ids after normalisation: an id "0" digit letter-or-digit
// letter-or-digit (the data chunks of streams 00 to 09, "01wb", "01dc") becomes the two
// digits followed by "cs", so that one search finds every kind of chunk of one stream.
//
// FourCC values are little-endian words (VelmoraFourCC): the first character is the low
// byte.
//
// Threads: the implementation holds its own lock through every operation that reads.
// Ownership: SetSourceDocument keeps one reference; GetSourceDocument returns a new one.
// Results: ReadChunk and ReadBlock answer the document's ReadBlock result, or -1; a step
// whose header read failed answers no chunk, and TakeReadFailure tells that read's code.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/VelmoraGID.h"
#include "Engine/API/VelmoraMediaFormats.h"
#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"

namespace velmora {
inline constexpr uint32_t kRiffTypeRIFF = VelmoraFourCC("RIFF");
inline constexpr uint32_t kRiffTypeLIST = VelmoraFourCC("LIST");
inline constexpr uint32_t kRiffTypeDATA = VelmoraFourCC("DATA");
inline constexpr int kRiffFailed = -1;  // no chunk, no document, a range outside the chunk
}  // namespace velmora

struct SRiffChunk {
  uint32_t id = 0;
  uint32_t size = 0;
  uint32_t type = 0;
  int64_t dataPos = 0;
  int64_t endPos = 0;

  bool IsChunk() const { return type != 0; }
  bool IsContainer() const { return type == velmora::kRiffTypeRIFF || type == velmora::kRiffTypeLIST; }
  // The size with the pad byte of an odd size.
  int64_t PaddedSize() const { return int64_t(size) + (size & 1); }
};

// The stream-number normalisation of chunk ids ("01wb" and "01dc" both give "01cs").
constexpr uint32_t VelmoraRiffStreamId(uint32_t id) {
  auto digit = [](uint32_t c) { return c >= '0' && c <= '9'; };
  auto alnum = [&](uint32_t c) { return digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  uint32_t c0 = id & 0xFF, c1 = (id >> 8) & 0xFF, c2 = (id >> 16) & 0xFF, c3 = id >> 24;
  if (c0 == '0' && digit(c1) && alnum(c2) && alnum(c3)) return (id & 0xFFFF) | uint32_t('c') << 16 | uint32_t('s') << 24;
  return id;
}

class IVelmoraRIFFSource : public CInherits0 {
 public:
  // The chunk whose header is at position.
  virtual SRiffChunk GetFileChunk(int64_t position) = 0;
  // The first chunk inside a "RIFF" or "LIST" chunk; its limit is the parent's data end.
  virtual SRiffChunk GetSubChunk(SRiffChunk parent) = 0;
  // The following sibling, within the same limit.
  virtual SRiffChunk GetNextChunk(SRiffChunk chunk) = 0;
  // From first on through its siblings, the first chunk with this id and type.
  virtual SRiffChunk FindChunk(SRiffChunk first, uint32_t id, uint32_t type) = 0;
  virtual SRiffChunk FindSubChunk(SRiffChunk parent, uint32_t id, uint32_t type) = 0;
  // The first data chunk reached by descending into first children; it carries the
  // limit of `chunk`.
  virtual SRiffChunk GetSubChunkStream(SRiffChunk chunk) = 0;
  // The first data chunk from `chunk` on, in document order across nested lists up to
  // the limit of `chunk`, whose normalised id matches.
  virtual SRiffChunk FindChunkStream(SRiffChunk chunk, uint32_t id) = 0;
  // The same, giving up after passing `count` data chunks that do not match.
  virtual SRiffChunk FindChunkStreamN(SRiffChunk chunk, uint32_t id, int count) = 0;
  // The chunk right after `chunk`, keeping its limit; none past the document's end.
  virtual SRiffChunk GetNextChunkStream(SRiffChunk chunk) = 0;
  // size bytes of the chunk's data from offset (size 0 or less: to the end of the data).
  virtual int ReadChunk(void* buffer, int offset, int size, SRiffChunk chunk) = 0;
  virtual int ReadBlock(void* buffer, int size, int64_t position) = 0;
};

class IVelmoraRIFFSourceDocument : public CInherits1<IVelmoraRIFFSource, CVIDTemplate<GID_IVelmoraRIFFSource>> {
 public:
  // Keeps a reference to the document (null releases it). 0.
  virtual int SetSourceDocument(IVelmoraSourceDocument* document) = 0;
  virtual Var<IVelmoraSourceDocument, CVIDTemplate<GID_IVelmoraSourceDocument>> GetSourceDocument() = 0;
  // The first failed document read since the last call (the document's code: a network
  // source's own failure), forgotten as it is answered; 0 when every read succeeded. So a
  // caller tells a walk that found no chunk because its source failed from one that met
  // the end or a damaged chunk.
  virtual int TakeReadFailure() = 0;
};
