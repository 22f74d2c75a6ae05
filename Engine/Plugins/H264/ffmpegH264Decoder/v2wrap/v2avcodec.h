// The only door to libavcodec: six plain functions around one H.264 decoding context, so
// that no FFmpeg header reaches the module (H264Decoder2.h).
//
// A handle is one record: the decoding context of FFmpeg's H.264 decoder, its picture
// record (AVFrame) and one packet reused for every call. It decodes on the caller's
// thread with FFmpeg's default settings (one thread, default flags); nothing here locks:
// one handle is used by one thread at a time (the module's lock sees to it).
//
//   v2av_init          checks that this libavcodec has an H.264 decoder; 0, or -1.
//   v2av_init264       opens a decoder; the parameter sets in Annex B form (may be none)
//                      become its extradata. Null when any step fails (everything made
//                      so far is released).
//   v2av_decodeVideo   hands one packet to the decoder and takes out the next picture:
//                      size > 0: data[0, size) is a packet, followed by at least
//                                kV2AVInputPadding zero bytes that the caller owns;
//                      size 0:   the drain request: no more packets come, every call
//                                takes out one delayed picture; after the last one the
//                                decoder is flushed and takes packets again (decoding
//                                then restarts at a key picture);
//                      kV2AVReceiveOnly: no packet, only the next picture.
//                      *got_picture is 1 when a picture is ready (read it with
//                      v2av_getPlane until the next call), else 0. time (100-ns units,
//                      kV2AVNoTime for none) travels as the packet's presentation time
//                      and comes back as the picture's best-effort time; tag comes back
//                      unchanged with the picture made from that packet. Result: 0, or
//                      a negative FFmpeg error (the decoding failed; the packet is lost).
//   v2av_getPlane      the current picture's plane 0 (Y), 1 (Cb) or 2 (Cr) and its row
//                      pitch; null (pitch 0) without a picture or for another index.
//   v2av_flushBuffers  drops every packet and picture inside the decoder (a seek).
//   v2av_close         releases everything; nothing for null.
#pragma once

#include <cstdint>

struct SV2AVDecoder;

inline constexpr int kV2AVInputPadding = 64;   // zero bytes after every packet (FFmpeg's bit readers)
inline constexpr int kV2AVReceiveOnly = -1;    // v2av_decodeVideo size: send nothing
inline constexpr int64_t kV2AVNoTime = INT64_MIN;

// What the decoder says about the current picture.
struct SV2AVPicture {
  int width = 0;
  int height = 0;
  bool planar420 = false;   // 8-bit planar 4:2:0 (yuv420p or the full-range yuvj420p)
  int64_t time = kV2AVNoTime;  // best-effort presentation time
  int64_t tag = 0;             // the tag of the packet the picture was made from
  int aspectNum = 0;           // sample (pixel) aspect ratio; 0 when unknown
  int aspectDen = 0;
};

int v2av_init();
SV2AVDecoder* v2av_init264(const uint8_t* parameterSets, int size);
int v2av_decodeVideo(SV2AVDecoder* handle, int* got_picture, SV2AVPicture* picture, const uint8_t* data, int size,
                     int64_t time, int64_t tag);
const uint8_t* v2av_getPlane(SV2AVDecoder* handle, int index, int* pitch);
void v2av_flushBuffers(SV2AVDecoder* handle);
void v2av_close(SV2AVDecoder* handle);
