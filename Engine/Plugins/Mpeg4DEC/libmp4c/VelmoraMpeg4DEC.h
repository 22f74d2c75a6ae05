// VelmoraMpeg4DEC: the decoder core's API. One object decodes one stream of MPEG-4
// part 2, H.263 baseline, Sorenson H.263 (FLV1) or MS-MPEG4 version 3, one coded
// picture at a time, into picture buffers its caller owns (the layout of
// mp4c_FrameBufferSize: luma, then Cb, then Cr, each with its edge). It keeps no picture
// memory and skips nothing: the caller decides which pictures reach it.
//
// Calling order: construct with the container's picture size; Init with the first
// sample (the MPEG-4 stream headers, or the first short picture header); then per
// picture GetNextFrameType (any time, it changes nothing), SetupBuffers and GetFrame;
// Close (also run by the destructor and by ClearContext).
//
// Compression codes (upper case, as the media type gives them) and their syntax:
// "DX50", "DIVX", "XVID", "3IVX", "MP4V" MPEG-4; "H263"; "FLV1"; "MP43", "DIV3"
// MS-MPEG4 (whose size is the container's). Any other code is refused with -3.
//
// The picture size is fixed by Init. A later header that announces another size (a new
// VOL, an H.263 or FLV1 picture header) makes GetFrame refuse that picture and every
// later one (-3) until the next Init: the stores and the caller's buffers were made for
// the first size, and nothing is decoded outside them.
//
// Results: the EMp4cResult codes of Mp4cDefs.h. Allocation happens only in Init. One
// thread per object; no locking.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cContext.h"

class VelmoraMpeg4DEC {
 public:
  // width and height from the media type (MS-MPEG4 pictures take this size).
  VelmoraMpeg4DEC(int width, int height);
  ~VelmoraMpeg4DEC();
  VelmoraMpeg4DEC(const VelmoraMpeg4DEC&) = delete;
  VelmoraMpeg4DEC& operator=(const VelmoraMpeg4DEC&) = delete;

  // Reads the stream's headers from the first sample and allocates the per-stream
  // stores. 0; -7 null data; -3 a code outside the table; -4 headers refused or missing,
  // or no picture size found; -1 no memory.
  int Init(const uint8_t* data, int size, uint32_t fourcc);

  // The coding type of the picture at the start of data (0 I, 1 P, 2 B), parsed on a
  // copy of the context (the live one once initialised, else a cleared one), so the
  // decoding state never changes. -1 for null data, fewer than 4 bytes or headers that
  // cannot be read; -3 for a code outside the table. Afterwards ParsedWidth/Height give
  // the size those headers announce (a VOL, an H.263 or FLV1 picture header in this
  // sample, or the live context's), else the media type's; ParsedBVops whether the VOL
  // said B-VOPs may come (its low_delay 0).
  int GetNextFrameType(uint32_t fourcc, const uint8_t* data, int size);
  int ParsedWidth() const { return m_parsedWidth; }
  int ParsedHeight() const { return m_parsedHeight; }
  bool ParsedBVops() const { return m_parsedBVops; }

  // Lays the frame records over the picture to decode into and its references (buffers
  // of FrameBufferSize() bytes; an I-picture may be given its own buffer, a missing
  // reference null). B-pictures take the newest reference as forward, the older as
  // backward: the core exchanges them. 0.
  int SetupBuffers(void* current, void* forward, void* backward);

  // Decodes (decode true) or only reads the header of the picture at the start of data.
  // On success *size is set, for MPEG-4, to the bytes the picture used (up to the byte
  // holding the first unread bit; never more than *size), so that a following VOP of
  // the same sample can be found; other syntaxes leave it. 0; -8 not initialised; -5
  // null data, fewer than 4 bytes or a refused short picture header; -4 refused MPEG-4
  // headers or a picture in error (the buffer is still fully written: concealed); -3 a
  // header that changed the picture size (see above).
  int GetFrame(const uint8_t* data, int* size, bool decode);

  // Frees the stores; the core is uninitialised. 0, or -8 when nothing was allocated.
  int Close();
  // Close, then the whole context cleared (as before the first Init).
  void ClearContext();

  bool IsInitialised() const { return m_initialised; }
  // A header changed the picture size since Init: every picture is refused.
  bool SizeChanged() const { return m_sizeChanged; }
  // Bytes of one picture buffer for the initialised size (0 before Init).
  size_t FrameBufferSize() const;
  // The macroblock grid of the initialised size.
  int MbWidth() const { return m_info.storeMbWidth; }
  int MbHeight() const { return m_info.storeMbHeight; }
  // The picture size Init found.
  int Width() const { return m_initWidth; }
  int Height() const { return m_initHeight; }
  const _mp4c_Info& Context() const { return m_info; }

 private:
  // A context of the code's syntax with the defaults of a stream start.
  void PrepareContext(_mp4c_Info* info, uint32_t fourcc, int kind) const;

  _mp4c_Info m_info{};
  int m_mediaWidth;
  int m_mediaHeight;
  int m_parsedWidth = 0;
  int m_parsedHeight = 0;
  bool m_parsedBVops = false;
  int m_initWidth = 0;
  int m_initHeight = 0;
  bool m_buffersAllocated = false;
  bool m_initialised = false;
  bool m_sizeChanged = false;
};
