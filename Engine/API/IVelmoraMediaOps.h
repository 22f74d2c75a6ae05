// The media operations toolbox and the two media-type constructors: the shared modules
// every stage takes by id for the common work on media types.
//
//   IVelmoraMediaOps (295, "VelmoraMediaOps"): picture-layout arithmetic, conversions
//     between the raw descriptions and the format blocks inside records, reading
//     format blocks, comparing, measuring, saving, loading and printing types, the
//     record copy and free rules, and the type negotiation that connects a stream to a
//     destination.
//   IVelmoraMediaTypeConstructor (296, "MediaTypeConstructor"): raw descriptions into
//     type objects, and raw PCM and 4:2:0 pictures recognised inside record types.
//   IVelmoraDSTypeConstructor (306, "VelmoraDSTypeConstructor"): record types for video,
//     audio, text, subtitles and the two internal video kinds; raw forms into records.
//
// All three are shared instances without mutable state: any thread, no lock. A Var
// result carries one reference for the caller (null on failure); pointer arguments are
// borrowed. Records and format blocks made here come from the COM allocation service
// (IVelmoraCOM, id 34). Results: 0 or more success; -1 failure or missing argument,
// -8 wrong record kind, -13 null pointer, as each operation says.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Common/VelmoraFixpoint.h"

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VVelmoraMediaDataBuffer;

namespace velmora {
// Kinds of stream GetStreamType tells by major type.
inline constexpr int kStreamTypeOther = 0;
inline constexpr int kStreamTypeVideo = 1;  // "vids"
inline constexpr int kStreamTypeAudio = 2;  // "auds"
inline constexpr int kStreamTypeText = 3;   // "txts"
}  // namespace velmora

class IVelmoraMediaOps : public CInherits0 {
 public:
  // Audio descriptions. PrepareSVelmoraPCMAudio fills a zero mask and block alignment
  // (-13 for null). ConvertPCMAudioToWaveFormatEx writes all 40 bytes (tag 0xFFFE above
  // two channels). ConstructPCMAudioFromFormatEx: -13 for null; a 0xFFFE tag needs the
  // PCM sub-format (-1); *formatTag (when given) receives the tag.
  virtual int PrepareSVelmoraPCMAudio(SVelmoraPCMAudio* d) = 0;
  virtual int GetNChannelsFromDMask(uint32_t mask) = 0;
  virtual int ConvertPCMAudioToWaveFormatEx(SWaveFormatExtensible* w, const SVelmoraPCMAudio* d) = 0;

  // Picture layouts.
  virtual int ConvertYUVVideoToBitmapInfoHeader(SBitmapInfoHeader* header, const SVelmoraYUVVideo* d) = 0;
  virtual int CalculateWidth(int pitch, int bitCount, uint32_t fourcc) = 0;
  virtual int CalculatePitch(int width, int bitCount, uint32_t fourcc) = 0;
  virtual int ConvertBitmapInfoHeaderToYUVVideo(SVelmoraYUVVideo* d, const SBitmapInfoHeader* header, SSize aspect) = 0;
  virtual int ConvertVelmoraBIHToYUVVideo(SVelmoraYUVVideo* d, const SVelmoraBIH* b) = 0;
  virtual int ConvertVelmoraYUVVideoToBIH(SVelmoraBIH* b, const SVelmoraYUVVideo* d) = 0;
  virtual int FillYUVOffsets(SVelmoraYUVVideo* d, SSize layout, bool swapChroma) = 0;
  virtual int ConvertResolutionToYUVVideo(SVelmoraYUVVideo* d, SSize size, SSize aspect, int rotation,
                                          bool swapChroma) = 0;
  virtual int ConvertResolutionToRGBVideo(SBitmapInfoHeader* header, uint32_t fourcc, int bitCount, SSize size,
                                          int rotation) = 0;
  virtual int ConvertResolutionToRGBVideoEx(SVelmoraBIH* b, uint32_t fourcc, int bitCount, SSize size, int pitch,
                                            SSize aspect, int rotation, int rows) = 0;
  // Rotation kept in the pixels-per-metre fields of a bitmap header.
  virtual int GetRotationFromBitmapInfoHeader(const SBitmapInfoHeader* header) = 0;
  virtual int SetRotationToBitmapInfoHeader(SBitmapInfoHeader* header, int rotation) = 0;
  virtual int ConstructPCMAudioFromFormatEx(SVelmoraPCMAudio* d, const SWaveFormatEx* w, uint16_t* formatTag) = 0;

  // Comparing and reading types.
  virtual int CompareMediaTypes(IVelmoraMediaType* a, IVelmoraMediaType* b) = 0;
  virtual int ExtractVideoSizes(IVelmoraMediaType* type, SSize* size, SSize* aspect, int* rotation) = 0;
  // Fits the picture into target keeping its aspect; the sixth and seventh arguments
  // have no effect. *factor (when given) receives the zoom factor (65536 = 1.0).
  virtual int CorrectTargetRectAspect(IVelmoraMediaType* type, SRect* target, int rotation, fixpoint<16> zoomX,
                                      fixpoint<16> zoomY, fixpoint<16> unused1, bool unused2,
                                      fixpoint<16>* factor) = 0;

  // Negotiation. SetCorrectMediaType offers type to dest (and stream): the destination's
  // corrector first, then an advisor, then the type as it is; -2 from the stream counts
  // as agreement. FindType tries each supported type of the stream in order.
  // ConnectMedia negotiates and then connects the stream to dest (through a new frame
  // allocator when asked).
  virtual int SetCorrectMediaType(IVelmoraMediaType* type, IVelmoraDestMedia* dest, IVelmoraMediaStream* stream) = 0;
  virtual int FindType(IVelmoraMediaStream* stream, IVelmoraDestMedia* dest, VVelmoraMediaType* found) = 0;
  virtual int ConnectMedia(IVelmoraMediaStream* stream, IVelmoraDestMedia* dest, bool allocator, bool findType,
                           IVelmoraMediaType* type, bool checkCaps) = 0;
  virtual VVelmoraDestMediaDirect CreateAllocator(IVelmoraDestMedia* dest) = 0;

  // Measures: bytes a sample buffer needs, bits per second, frames per second × 256.
  virtual int GetBufferSize(IVelmoraMediaType* type) = 0;
  virtual int GetBitrate(IVelmoraMediaType* type) = 0;
  virtual fixpoint<8> GetFramerate(IVelmoraMediaType* type) = 0;
  virtual VVelmoraGUID ExtractGUID(IVelmoraMediaType* type) = 0;
  // kStreamTypeVideo, kStreamTypeAudio, kStreamTypeText, else 0.
  virtual int GetStreamType(IVelmoraMediaType* type) = 0;
  virtual int ExtractGUIDs(IVelmoraMediaType* type, SGUID* major, SGUID* sub) = 0;
  virtual int CorrectPoints(SPoint* points, int count, int direction) = 0;
  virtual int CorrectRect(SRect* r) = 0;

  // FourCC GUIDs (Engine/API/VelmoraMediaGUIDs.h).
  virtual uint32_t UpcaseFourCC(uint32_t fourcc) = 0;
  virtual SGUID SetFourCC(uint32_t fourcc) = 0;
  virtual uint32_t GetFourCC(SGUID guid) = 0;

  // The record rules. CreateCleanMediaType: a zeroed record from the COM service (null
  // when memory is short). CopyMediaType: -1 for null or the same record; a failed
  // block allocation leaves the destination without a block and gives -1.
  // FreeMediaType: frees the block, releases pUnk, zero-fills; the record stays.
  // DeleteMediaType: FreeMediaType, then the record itself.
  virtual SAMMediaType* CreateCleanMediaType() = 0;
  virtual int DeleteMediaType(SAMMediaType* t) = 0;
  virtual int FreeMediaType(SAMMediaType* t) = 0;
  virtual int CopyMediaType(SAMMediaType* to, const SAMMediaType* from) = 0;

  // Reading format blocks. A pointer handed back points into the record's block.
  virtual int ExtractBitmapInfoHeaderFromAM(const SBitmapInfoHeader** header, const SAMMediaType* t, SSize* aspect,
                                            int* bitrate) = 0;
  virtual int ExtractBitmapInfoHeaderFromAMEx(const SBitmapInfoHeader** header, const SAMMediaType* t,
                                              SVelmoraBIH* b) = 0;
  virtual int ExtractBIHFromMediaType(IVelmoraMediaType* type, SVelmoraBIH* b) = 0;
  virtual int ExtractWaveFormatExFromAM(const SWaveFormatEx** format, const SAMMediaType* t) = 0;
  virtual int CompareDSTypes(const SAMMediaType* a, const SAMMediaType* b) = 0;

  // A one-line description ("BIH <YV12> 640x480 pitch: 640 (25.0 FPS)").
  virtual VUString PrintMediaType(IVelmoraMediaType* type) = 0;
  // The saved form: 64 + n bytes, little-endian (major, sub and format GUIDs, the two
  // flags, the sample size, n, the block). LoadMediaType refuses a buffer shorter than
  // 64 or than 64 + n (null).
  virtual VVelmoraMediaDataBuffer SaveMediaType(IVelmoraMediaType* type) = 0;
  virtual VVelmoraMediaType LoadMediaType(IVelmoraDataBuffer* buffer) = 0;
  // 1 when either side does not take part; else the stream's AcceptBufferCaps (-2 as 1).
  virtual int CheckBufferCaps(IVelmoraDestMediaUser* stream, IVelmoraDestMedia* dest) = 0;
  // A copy of the record form with a new bit rate (>= 0) and frame rate (>= 0).
  virtual VVelmoraMediaType SetRates(IVelmoraMediaType* type, int bitrate, fixpoint<8> rate) = 0;
};
typedef Var<IVelmoraMediaOps, CVIDTemplate<GID_IVelmoraMediaOps>> VVelmoraMediaOps;

class IVelmoraMediaTypeConstructor : public CInherits0 {
 public:
  // The type's IVelmoraVideoType, or a new one for a YV12 / IYUV / I420 record with a
  // VideoInfo or VideoInfo2 block; null otherwise (so non-null means planar 4:2:0).
  virtual VVelmoraVideoType QueryVideoType(IVelmoraMediaType* type) = 0;
  // The type's IVelmoraAudioType, or a new one for a PCM record (tag 1 or 0xFFFE).
  virtual VVelmoraAudioType QueryAudioType(IVelmoraMediaType* type) = 0;
  virtual VVelmoraMediaType QueryVelmoraMediaType(IVelmoraMediaType* type) = 0;
  // New type objects holding a copy (a prepared copy for audio); null for null.
  virtual VVelmoraVideoType VideoType(const SVelmoraYUVVideo* video) = 0;
  virtual VVelmoraAudioType AudioType(const SVelmoraPCMAudio* audio) = 0;
};
typedef Var<IVelmoraMediaTypeConstructor, CVIDTemplate<GID_IVelmoraMediaTypeConstructor>> VVelmoraMediaTypeConstructor;

// Every operation returns a new record type object, or null for a null argument or a
// type it cannot express. The object copies the record and its block.
class IVelmoraDSTypeConstructor : public CInherits0 {
 public:
  virtual VVelmoraDShowType CreateDShowTypeFromMedia(IVelmoraMediaType* type) = 0;
  virtual VVelmoraDShowType CreateDShowTypeFromVideo(IVelmoraVideoType* type) = 0;
  virtual VVelmoraDShowType CreateDShowTypeFromAudio(IVelmoraAudioType* type) = 0;
  virtual VVelmoraDShowType CreateDShowType(const SAMMediaType* record) = 0;
  // Subtype: the given one, else the sub-format of a 0xFFFE format, else the FourCC GUID
  // of the format tag. The block is the format's 18 + cbSize bytes.
  virtual VVelmoraDShowType CreateDShowAudioType(int sampleSize, const SWaveFormatEx* format, const SGUID* subtype) = 0;
  // VideoInfo block, or VideoInfo2 when the aspect is given and differs from the frame's.
  // The header's memory holds biSize bytes (at least 40); they are all copied.
  virtual VVelmoraDShowType CreateDShowVideoType(int sampleSize, const SBitmapInfoHeader* header, int aspectX,
                                                 int aspectY) = 0;
  virtual VVelmoraDShowType CreateDShowVideoTypeEx(int sampleSize, const SBitmapInfoHeader* header,
                                                   const SVelmoraBIH* picture) = 0;
  virtual VVelmoraDShowType CreateDShowTextType(SGUID subtype, int sampleSize) = 0;
  virtual VVelmoraDShowType CreateDShowSubtitlesType(SGUID subtype, int sampleSize) = 0;
  virtual VVelmoraDShowType CreateOSDVideoFilterType() = 0;
  virtual VVelmoraDShowType CreateVirtualVideoType() = 0;
};
typedef Var<IVelmoraDSTypeConstructor, CVIDTemplate<GID_IVelmoraDSTypeConstructor>> VVelmoraDSTypeConstructor;
