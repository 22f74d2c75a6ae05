// Test streams for the H.264 module over FFmpeg: codec fixtures read by libavformat into
// samples as a source would send them (presentation times in 100-ns units, key and B
// flags), the media type a splitter would give them, and libavcodec's own decode of the
// same samples as the oracle; the output gate applied to that decode; the pictures a
// recording destination got, cut out of their buffers with the description in force.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Engine/Media/Core/MediaTypeConstructor.h"
#include "Engine/Plugins/MPEGCommon/H264Ops.h"
#include "Engine/Plugins/MPEGCommon/H264ParameterParser.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/MediaKit.h"

namespace h264test {

using velmora::test::AvDecodeResult;
using velmora::test::AvPicture;
using velmora::test::AvVideoTrack;

constexpr int64_t kFrameTime = 400000;  // 25 pictures per second

struct Sample {
  std::vector<uint8_t> bytes;
  int64_t time = 0;
  uint32_t flags = 0;
};

// One stream: how to type it, its samples and libavcodec's pictures of them.
struct Stream {
  uint32_t fourcc = 0;        // 'AVC1' or 'H264'
  int lengthSize = 4;         // NAL length-field size of 'AVC1' samples
  int width = 0, height = 0;  // the container's picture size
  std::vector<uint8_t> sps, pps;
  std::vector<Sample> samples;
  std::vector<AvPicture> reference;  // in output order, with planes
};

inline int64_t ToMediaTime(int64_t pts, int num, int den) {
  return pts * 10000000 * num / den;  // exact for the fixtures' time bases
}

// Sample flags from libavcodec's decode: key from the container, B when the picture
// made from the sample is a B picture.
inline void MarkPictures(Stream* s) {
  std::map<int64_t, char> types;
  for (const AvPicture& p : s->reference) types[p.pts] = p.pictType;
  for (Sample& x : s->samples)
    if (types[x.time] == 'B') x.flags |= velmora::kSampleBPicture;
}

inline bool FirstSpsPps(const std::vector<uint8_t>& data, EH264StreamFormat format, Stream* s) {
  CH264ParameterParser parser(data.data(), int(data.size()), format);
  SH264SpsPps_ sets;
  parser.GetSpsPps(&sets);
  if (!sets.sps || !sets.pps) return false;
  s->sps.assign(sets.sps, sets.sps + sets.spsSize);
  s->pps.assign(sets.pps, sets.pps + sets.ppsSize);
  return true;
}

// An MP4 fixture as 'AVC1' samples (annexB false) or, through libavcodec's
// h264_mp4toannexb, as 'H264' start-code samples. Times are the packets' pts.
inline bool LoadMp4(const std::string& name, bool annexB, Stream* s, int skipLoopFilter = 0) {
  const std::string path = velmora::test::CodecFixturePath(name);
  AvVideoTrack track;
  if (path.empty() || !velmora::test::AvReadVideoTrack(path, &track) || track.extradata.size() < 7) return false;
  *s = Stream{};
  s->fourcc = VelmoraFourCC(annexB ? "H264" : "AVC1");
  s->lengthSize = (track.extradata[4] & 3) + 1;
  s->width = track.width;
  s->height = track.height;
  if (!FirstSpsPps(track.extradata, eH264FormatAvcC, s)) return false;
  std::vector<std::vector<uint8_t>> annex;
  if (annexB && !velmora::test::AvMp4ToAnnexB(track, &annex)) return false;
  for (size_t i = 0; i < track.packets.size(); ++i) {
    const auto& p = track.packets[i];
    Sample x;
    x.bytes = annexB ? annex[i] : p.data;
    x.time = ToMediaTime(p.pts, track.timeBaseNum, track.timeBaseDen);
    x.flags = p.key ? velmora::kSampleKeyFrame : 0;
    s->samples.push_back(std::move(x));
  }
  AvDecodeResult decoded;
  if (!velmora::test::AvDecodeTrack(track, &decoded, true, skipLoopFilter)) return false;
  s->reference = std::move(decoded.pictures);
  for (AvPicture& p : s->reference) p.pts = ToMediaTime(p.pts, track.timeBaseNum, track.timeBaseDen);
  MarkPictures(s);
  return true;
}

// Raw Annex B fixtures, one after the other in one stream ('H264'); the first one's size
// is the container's. Raw streams carry no times: the samples get one every 40 ms
// (these fixtures have no B pictures, decode order is presentation order).
inline bool LoadAnnexB(const std::vector<std::string>& names, Stream* s) {
  *s = Stream{};
  s->fourcc = VelmoraFourCC("H264");
  AvVideoTrack all;
  for (const std::string& name : names) {
    const std::string path = velmora::test::CodecFixturePath(name);
    AvVideoTrack track;
    if (path.empty() || !velmora::test::AvReadVideoTrack(path, &track) || track.packets.empty()) return false;
    if (all.packets.empty()) {
      all = track;
      all.packets.clear();
      s->width = track.width;
      s->height = track.height;
      if (!FirstSpsPps(track.packets[0].data, eH264FormatAnnexB, s)) return false;
    }
    all.packets.insert(all.packets.end(), track.packets.begin(), track.packets.end());
  }
  all.extradata.clear();
  for (size_t i = 0; i < all.packets.size(); ++i) {
    all.packets[i].pts = all.packets[i].dts = int64_t(i);
    Sample x;
    x.bytes = all.packets[i].data;
    x.time = int64_t(i) * kFrameTime;
    x.flags = all.packets[i].key ? velmora::kSampleKeyFrame : 0;
    s->samples.push_back(std::move(x));
  }
  AvDecodeResult decoded;
  if (!velmora::test::AvDecodeTrack(all, &decoded, true)) return false;
  s->reference = std::move(decoded.pictures);
  for (AvPicture& p : s->reference) p.pts *= kFrameTime;
  return true;
}

// The media type a splitter gives the stream: an MPEG-2 video info block with the
// container's size and the FourCC; for 'AVC1' the SPS and PPS in the sequence header and
// the NAL length size in the flags.
inline VVelmoraMediaType MakeType(const Stream& s, IVelmoraDSTypeConstructor* records, int width = 0,
                                  int height = 0, int aspectX = 0, int aspectY = 0) {
  SAMMediaType record;
  std::vector<uint8_t> format;
  if (!CH264Ops::BuildMediaTypeRecord(s.fourcc, s.sps.data(), int(s.sps.size()), s.pps.data(), int(s.pps.size()),
                                      &record, &format))
    return nullptr;
  auto* info = reinterpret_cast<SMpeg2VideoInfo*>(format.data());
  info->dwFlags = uint32_t(s.lengthSize);
  if (width) info->hdr.bmiHeader.biWidth = width;
  if (height) info->hdr.bmiHeader.biHeight = height;
  info->hdr.dwPictAspectRatioX = uint32_t(aspectX);
  info->hdr.dwPictAspectRatioY = uint32_t(aspectY);
  record.pbFormat = format.data();
  return records->CreateDShowType(&record);
}

// The pictures libavcodec's decode gives minus those the module's gate withholds: the
// first one, then B pictures until one that is not B.
inline std::vector<AvPicture> Gated(const std::vector<AvPicture>& reference) {
  std::vector<AvPicture> out;
  int state = 0;
  for (const AvPicture& p : reference) {
    if (state == 0) {
      state = 1;
      continue;
    }
    if (state == 1) {
      if (p.pictType == 'B') continue;
      state = 2;
    }
    out.push_back(p);
  }
  return out;
}

// A picture the destination got: its planes cut out of the buffer (width x height luma,
// half that each way for chroma, Cb then Cr), its time and flags.
struct Received {
  int width = 0, height = 0;
  std::vector<uint8_t> y, u, v;
  int64_t time = 0;
  uint32_t flags = 0;
  int size = 0;
};

inline void CutPlane(std::vector<uint8_t>& out, const std::vector<uint8_t>& buffer, int offset, int pitch, int width,
                     int rows) {
  out.clear();
  for (int r = 0; r < rows; ++r) {
    const size_t at = size_t(offset) + size_t(r) * size_t(pitch);
    if (at + size_t(width) > buffer.size()) return;
    out.insert(out.end(), buffer.begin() + long(at), buffer.begin() + long(at + size_t(width)));
  }
}

// Walks the destination's calls: each SetMediaType makes its description current, each
// picture is cut with the current one. initial: the description before any call.
inline std::vector<Received> ReceivedPictures(velmora::test::FakeDest* dest, IVelmoraMediaType* initial) {
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  auto describe = [&](IVelmoraMediaType* t) {
    SVelmoraYUVVideo d;
    VVelmoraVideoType video = types->QueryVideoType(t);
    if (video) d = *video->GetVideoType();
    return d;
  };
  SVelmoraYUVVideo current = describe(initial);
  const std::string order = dest->Order();
  const auto samples = dest->Samples();
  size_t t = 0, k = 0;
  std::vector<Received> out;
  for (char c : order) {
    if (c == 'T' && t < dest->types.size()) current = describe(dest->types[t++].get());
    if (c != 'S' || k >= samples.size()) continue;
    const auto& s = samples[k++];
    if (!s.data) continue;  // a flush passed on
    Received r;
    r.width = current.width;
    r.height = current.height < 0 ? -current.height : current.height;
    r.time = s.time;
    r.flags = s.flags;
    r.size = s.size;
    CutPlane(r.y, s.bytes, 0, current.pitchY, r.width, r.height);
    CutPlane(r.u, s.bytes, current.offsetU, current.pitchUV, r.width / 2, r.height / 2);
    CutPlane(r.v, s.bytes, current.offsetV, current.pitchUV, r.width / 2, r.height / 2);
    out.push_back(std::move(r));
  }
  return out;
}

// The first difference between what the destination got and the expected pictures,
// "" when none: counts, sizes, planes, times.
inline std::string Compare(const std::vector<Received>& got, const std::vector<AvPicture>& want) {
  for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
    const Received& g = got[i];
    const AvPicture& w = want[i];
    const std::string at = "picture " + std::to_string(i) + " (time " + std::to_string(w.pts) + "): ";
    if (g.width != w.width || g.height != w.height)
      return at + "size " + std::to_string(g.width) + "x" + std::to_string(g.height);
    if (g.time != w.pts) return at + "time " + std::to_string(g.time);
    std::vector<uint8_t> wu, wv, wy;
    const int cw = (w.width + 1) / 2;
    for (int r = 0; r < w.height; ++r) wy.insert(wy.end(), w.y.begin() + r * w.width, w.y.begin() + r * w.width + w.width);
    for (int r = 0; r < w.height / 2; ++r) {
      wu.insert(wu.end(), w.u.begin() + r * cw, w.u.begin() + r * cw + w.width / 2);
      wv.insert(wv.end(), w.v.begin() + r * cw, w.v.begin() + r * cw + w.width / 2);
    }
    if (g.y != wy) return at + "Y differs";
    if (g.u != wu) return at + "Cb differs";
    if (g.v != wv) return at + "Cr differs";
  }
  if (got.size() != want.size())
    return "got " + std::to_string(got.size()) + " pictures, want " + std::to_string(want.size());
  return "";
}

}  // namespace h264test
