// The media type of a Matroska track, from its kind and codec identifier: the engine's
// subtypes, FourCCs and format blocks that the decoder modules read.
//
//   video     "V_MS/VFW/FOURCC" (a bitmap header of 40 bytes or more), "V_REAL/RV",
//             "V_MPEG1", "V_MPEG2", "V_SNOW", "V_MPEG4/ISO/ASP", "V_THEORA",
//             "V_MPEG4/ISO/AVC" (MPEG-2 video block: the parameter sets behind 16-bit
//             lengths, dwFlags the NAL length size)
//   audio     MPEG audio, AC-3, DTS, PCM, "A_MS/ACM", FLAC, TTA, RealAudio, AAC (the
//             AudioSpecificConfig made from the identifier when it names a profile, the
//             codec private data otherwise), Vorbis
//   subtitle  SSA/ASS and UTF-8 text
// Identifiers are compared by prefix, in the order above. A track of another kind or
// identifier, or whose codec private data is too short or damaged for its row, gets no
// type (null) and so no output stream.
//
// Vorbis: three header packets (Xiph lacing) give subtype Vorbis2 with format
// VorbisFormat2 (SVorbisFormat2: channels, rate, bits, the three sizes, then the
// packets); any other count gives subtype Vorbis with format VorbisFormat (22 bytes, the
// headers then come in the stream). These are the pairs the Vorbis decoders read.
//
// Format blocks are as large as the codec private data (at most what the parser keeps:
// 16 MiB) plus a fixed header. Plain functions: no state, no lock, any thread (inside a
// started services object: the type constructors are made by id).
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/Plugins/MatroskaSplitter/mtlib/MatroskaParser.h"

// The track's type, or null when it gets none.
VVelmoraMediaType MatroskaTrackMediaType(const TrackInfo& track);

// The AudioSpecificConfig of an "A_AAC/..." identifier at this rate and channel count:
// 2 bytes, or 5 for the SBR profile, whose output (and announced) rate is twice the
// core rate: *announcedRate receives that rate.
std::vector<uint8_t> MatroskaAacConfig(const char* codecId, uint32_t rate, int channels, uint32_t* announcedRate);

// The packets of Xiph lacing (a count byte, then 255-continued sizes, the last packet
// taking the rest): false when the sizes run past the data.
bool MatroskaXiphPackets(const uint8_t* data, uint32_t size, std::vector<std::vector<uint8_t>>* packets);
