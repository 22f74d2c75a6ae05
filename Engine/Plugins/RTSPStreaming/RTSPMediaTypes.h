// The engine media type of an RTSP medium, worked out from its SDP: medium name, RTP
// payload name, clock rate, channel count, payload type, "config" and
// "sprop-parameter-sets" format parameters and the picture size (x-dimensions).
//
// Audio: a wave format with the clock rate and channels and a subtype by payload name
// (MPA family "MP3" tag 0x55, at the static payload type 14 without a rate; AC3 "a52 "
// without a rate; L16 "twos"; L8 "araw"; PCMU "ulaw"; PCMA "alaw"; G726-xx "g726" at
// 8000 Hz mono with the bit rate in the bits-per-sample field; AMR "samr"; AMR-WB "sawb";
// MP4A-LATM and MPEG4-GENERIC "MP4A" with the AudioSpecificConfig appended). Video: a
// subtype by payload name (MPV "mpgv", H263 family "H263", H261, H264, JPEG "MJPG",
// MP4V-ES "mp4v"); H.264 through the analysers from its parameter sets; otherwise a
// bitmap type of the x-dimensions size, else through the analysers from the config.
// Whatever is still unknown stays empty (the module then asks the first frames).
//
// The "config" of MPEG4-GENERIC is the AudioSpecificConfig itself, that of MP4A-LATM a
// StreamMuxConfig holding it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaTypeAnalizer.h"

class MediaSubsession;

struct SRTSPMediaType {
  VVelmoraMediaType type;          // empty when not known from the SDP
  std::vector<uint8_t> codecData;  // video only: the config, or the H.264 sets in Annex B
  SGUID major;
  SGUID sub;
  bool h264 = false;  // frames are NAL units without start codes
};

SRTSPMediaType RTSPMediaTypeOf(const MediaSubsession& subsession, IVelmoraMediaTypeAnalizer* analyser);

// sprop-parameter-sets "SPS,PPS" (base 64, padding optional) into two parameter sets
// each behind a 2-byte big-endian length. False, and nothing written, unless the text has
// exactly one comma and both parts decode to at least one byte.
bool ParseSpropParameterSets(const char* text, std::vector<uint8_t>* record);
