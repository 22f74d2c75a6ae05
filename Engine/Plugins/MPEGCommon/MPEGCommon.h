// CMPEGCommon: stateless operations that turn parsed MPEG headers
// (Engine/Common/MPEGOps) into values and media types: MPEG audio bitrate, rate
// and frame length (the MP3 splitter's path), and the types of MPEG audio,
// AC-3, DTS, LPCM, AAC in ADTS, DVD sub-pictures, MPEG-1 and MPEG-2 video, and
// the streams of program and transport streams and DVD attributes. Tables:
// ISO/IEC 11172-3 and 13818-3 (audio), ATSC A/52 (AC-3, frame-size codes 0 to
// 37), ISO/IEC 11172-2 and 13818-2 (video), ISO/IEC 14496-3 (AAC sampling
// rates).
//
// Every type has a record form (...Record: fills a SAMMediaType whose pbFormat
// points into *format, valid while *format lives; false when no type can be
// built) and a type form (a new type object from the record through the type
// constructor; null when no type can be built or no constructor is registered).
// Format blocks are written field by field in little-endian order. Invalid
// codes give -1 (values), 0 (frame sizes) or no type. No operation reads
// outside the bytes it is given. Any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/VelmoraMediaFormats.h"
#include "Engine/Common/MPEGOps/MPEGOps.h"

// An audio stream found in program-stream packets. Stream ids of private stream
// 1 carry the sub-stream id in their low byte (0xBD80 is the first AC-3
// sub-stream).
struct SAINFO {
  int streamId = 0;
  int reserved = -1;
  int flags = 0x10000000;
  int bitrate = 0;          // bits per second
  int samplingRate = 0;     // Hz
  uint32_t headerWord = 0;  // MPEG audio: the 4 header bytes big-endian; AC-3:
                            // the fscod/frmsizecod byte
};

// A video stream found in program-stream packets.
struct SVINFO {
  int streamId = 0;
  int reserved = -1;
  int flags = 0x10000000;
  int bitrate = 0;                 // bits per second
  int64_t frameTimeNumerator = 0;  // 100-ns units per frame = numerator / denominator
  int64_t frameTimeDenominator = 1;
  uint8_t sequenceHeader[velmora::kMPEGSequenceHeaderMax] = {};
  int sequenceHeaderLength = 0;
};

// DVD attributes: the IFO's two bytes as a little-endian word (the first byte
// low).
struct SDVDVideoAttr {
  uint16_t word = 0;
};
struct SDVDAudioAttr {
  uint16_t word = 0;
};

class CMPEGCommon {
 public:
  // ---- MPEG audio ----
  // Bytes per second (kbit/s x 125); -1 for index 15, a reserved version or
  // layer.
  static int GetAudioBitrate(const SMPEGAudioHeader* header);
  static int GetAudioFrequency(const SMPEGAudioHeader* header);
  // The frame length; with data (the frame's first byte and `size` bytes from
  // it) the offset of the next header that reads, looked for at the length,
  // then one byte early, then later offsets. -1 when the bitrate (free format
  // included) or rate is invalid.
  static int GetAudioFrameLength(const SMPEGAudioHeader* header, const uint8_t* data = nullptr, int size = 0);
  static bool CreateAudioMediaTypeRecord(const SMPEGAudioHeader* header, SAMMediaType* record,
                                         std::vector<uint8_t>* format);
  static VVelmoraMediaType CreateAudioMediaType(const SMPEGAudioHeader* header);

  // ---- AC-3 ----
  static int GetAC3Bitrate(const SMPEGAC3Header* header);    // bytes per second
  static int GetAC3Frequency(const SMPEGAC3Header* header);  // Hz
  static int GetAC3FrameSize(const SMPEGAC3Header* header);  // bytes
  static int GetAC3Channels(const SMPEGAC3Header* header);   // LFE included
  static bool CreateAC3MediaTypeRecord(const SMPEGAC3Header* header, SAMMediaType* record,
                                       std::vector<uint8_t>* format);
  static VVelmoraMediaType CreateAC3MediaType(const SMPEGAC3Header* header);

  // ---- Other audio ----
  static bool CreateDTSMediaTypeRecord(SAMMediaType* record, std::vector<uint8_t>* format);
  static VVelmoraMediaType CreateDTSMediaType();
  static bool CreateLPCMMediaTypeRecord(const SMPEGLPCMAudioFrameInfo* info, SAMMediaType* record,
                                        std::vector<uint8_t>* format);
  static VVelmoraMediaType CreateLPCMMediaType(const SMPEGLPCMAudioFrameInfo* info);
  static bool CreateADTSMediaTypeRecord(const SMPEGADTSHeader* header, SAMMediaType* record,
                                        std::vector<uint8_t>* format);
  static VVelmoraMediaType CreateADTSMediaType(const SMPEGADTSHeader* header);

  // ---- MPEG video ----
  // Whole frames per second; -1 for an unknown frame-rate code.
  static int GetVideoFramerate(const SMPEGSequenceHeaderAndExt* header);
  // 100-ns units per frame as numerator / denominator, from the frame-rate code
  // (and the extension's rate factors); an unknown code counts as 29.97 frames
  // per second.
  static void GetFrameTime(const SMPEGSequenceHeaderAndExt* header, int64_t* numerator, int64_t* denominator);
  static bool GetVideoAspect(const SMPEGSequenceHeaderAndExt* header, int* x, int* y);
  static int GetProfile(const SMPEGSequenceHeaderAndExt* header);
  static int GetLevel(const SMPEGSequenceHeaderAndExt* header);
  // Fills an MPEG-2 video-info block (SMpeg2VideoInfo, then the sequence
  // header) into *format. -1 when the profile, level or aspect code is unknown.
  static int FillMPEG2VideoInfo(std::vector<uint8_t>* format, const SMPEGSequenceHeaderAndExt* header, int aspectX = 0,
                                int aspectY = 0);
  // MPEG-2 (with a sequence extension) or MPEG-1 video; a non-zero x:y replaces
  // the header's aspect ratio.
  static bool CreateVideoMediaTypeRecord(const SMPEGSequenceHeaderAndExt* header, int aspectX, int aspectY,
                                         SAMMediaType* record, std::vector<uint8_t>* format);
  static VVelmoraMediaType CreateVideoMediaType(const SMPEGSequenceHeaderAndExt* header, int aspectX = 0,
                                                int aspectY = 0);
  static bool CreateSubpictureMediaTypeRecord(bool withVideoInfo, const SMPEGSequenceHeaderAndExt* header,
                                              SAMMediaType* record, std::vector<uint8_t>* format);
  static VVelmoraMediaType CreateSubpictureMediaType(bool withVideoInfo,
                                                     const SMPEGSequenceHeaderAndExt* header = nullptr);

  // ---- DVD attributes ----
  static void GetSizeFromVideoAttr(SDVDVideoAttr attr, int* width, int* height);
  static int GetMPEGIdByAudioAttr(SDVDAudioAttr attr, int n);
  // A sequence header (with extension) for the attributes' picture.
  static void CreateSeqHeader(SDVDVideoAttr attr, SMPEGSequenceHeaderAndExt* header);
  static bool CreateVideoMediaTypeRecord(bool dvdPack, SDVDVideoAttr attr, SAMMediaType* record,
                                         std::vector<uint8_t>* format);
  static bool CreateAudioMediaTypeRecord(bool dvdPack, SDVDAudioAttr attr, SAMMediaType* record,
                                         std::vector<uint8_t>* format);
  // For the DVD pack major type: a copy with the video or audio major type; any
  // other type unchanged.
  static VVelmoraMediaType CreateSimpleMediaTypeFromDVD(IVelmoraMediaType* type);

  // ---- Streams of program and transport streams ----
  // A sequence header from `position` within the packet's PES length: false
  // when none.
  static bool NewVideoStream(int id, const uint8_t* packet, int size, int position, SVINFO* info);
  static bool NewMpegAudioStream(int id, const uint8_t* packet, int size, int position, SAINFO* info);
  static bool NewAC3AudioStream(int id, const uint8_t* packet, int size, int position, SAINFO* info);
  // Reads a sequence header (and extension) at data into info. -12/-1/-9 as the
  // reader.
  static int ReadVideoHeader(const uint8_t* data, int size, SVINFO* info);
  static bool CreateVideoMediaTypeRecord(const SVINFO* info, SAMMediaType* record, std::vector<uint8_t>* format);
  static bool CreateAudioMediaTypeRecord(const SAINFO* info, SAMMediaType* record, std::vector<uint8_t>* format);
  // By stream id (private stream 1 by its first payload byte).
  static bool CreateCommonMediaTypeRecord(const SMPEGPESPacket* packet, SAMMediaType* record,
                                          std::vector<uint8_t>* format);
  static VVelmoraMediaType CreateCommonMediaType(const SMPEGPESPacket* packet);
  // By stream id, descriptors and stream type; H.264 (0x1B, 0xFE) by the
  // analyser module "MediaTypeAnalizerH264".
  static VVelmoraMediaType CreateTSMediaType(const SMPEGPESPacket* packet, const uint8_t* descriptors,
                                             int descriptorsLength, int streamType);

  // The type object of a record (null without a type constructor).
  static VVelmoraMediaType MakeType(const SAMMediaType& record);
};
