// Test kit for the codec module CMpeg4DEC: fixture tracks read once per process, a
// module that records every base call it makes (size, time, flags, the frame type its
// query answered), the pictures a recording destination received (planes read through
// the output description that was in force), and a per-plane PSNR.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Engine/Plugins/Mpeg4DEC/Mpeg4DEC.h"
#include "tests/Engine/Plugins/Mpeg4DEC/Mp4cApiDriver.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/MediaKit.h"

namespace mp4ctest {

using Bytes = std::vector<uint8_t>;

// The first video track of a fixture and libavcodec's pictures of it, read once.
struct Fixture {
  velmora::test::AvVideoTrack track;
  velmora::test::AvDecodeResult av;
};
inline const Fixture& LoadFixture(const std::string& name) {
  static std::map<std::string, Fixture> cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    Fixture f;
    const std::string path = velmora::test::CodecFixturePath(name);
    EXPECT_FALSE(path.empty()) << name;
    EXPECT_TRUE(!path.empty() && velmora::test::AvReadVideoTrack(path, &f.track)) << name;
    EXPECT_TRUE(velmora::test::AvDecodeTrack(f.track, &f.av, true)) << name;
    it = cache.emplace(name, std::move(f)).first;
  }
  return it->second;
}

inline uint32_t FourCC(const std::string& s) { return CodeOf(s.c_str()); }

inline double Psnr(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size() || a.empty()) return 0.0;
  double sse = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = double(a[i]) - double(b[i]);
    sse += d * d;
  }
  return sse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / sse);
}

// The module, recording each call it makes of the base's per-picture entry.
class RecordingMpeg4DEC : public CMpeg4DEC {
 public:
  struct Call {
    int size;
    int64_t time;
    uint32_t flags;
    int type;  // what the frame-type query answered (0 when not asked)
  };
  std::vector<Call> calls;
  using CMpeg4DEC::LumaOrigin;
  using CMpeg4DEC::OutputFormat;

 protected:
  int CodecSendSimpleSample(void* data, int size, int64_t time, uint32_t flags) override {
    calls.push_back({size, time, flags, 0});
    return CMpeg4DEC::CodecSendSimpleSample(data, size, time, flags);
  }
  int VideoDecoderGetNextFrameType(const void* data, unsigned int size) override {
    const int type = CMpeg4DEC::VideoDecoderGetNextFrameType(data, size);
    if (!calls.empty()) calls.back().type = type;
    return type;
  }
};

// A picture that left the module, in tightly packed planes (Y, Cb, Cr).
struct OutPicture {
  int width = 0, height = 0;
  int64_t time = 0;
  uint32_t flags = 0;
  Bytes y, u, v;
};

// One plane of a picture, tightly packed; empty when it does not lie inside the bytes.
inline void CopyPlane(const Bytes& bytes, int offset, int pitch, int w, int h, Bytes* out) {
  out->clear();
  for (int row = 0; row < h; ++row) {
    const size_t at = size_t(offset) + size_t(row) * size_t(pitch);
    if (offset < 0 || at + size_t(w) > bytes.size()) return out->clear();
    out->insert(out->end(), bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + size_t(w)));
  }
}

// The pictures a recording destination received, each read through the output type
// that was last given before it (empty samples, such as flushes, are passed over).
inline std::vector<OutPicture> RecordedPictures(velmora::test::FakeDest* dest) {
  std::vector<OutPicture> out;
  const std::string order = dest->Order();
  const std::vector<velmora::test::RecordedSample> samples = dest->Samples();
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  size_t t = 0, s = 0;
  SVelmoraYUVVideo format;
  for (char c : order) {
    if (c == 'T') {
      VVelmoraVideoType v = types->QueryVideoType(dest->types[t++]);
      format = v ? *v->GetVideoType() : SVelmoraYUVVideo{};
    } else if (c == 'S') {
      const velmora::test::RecordedSample& r = samples[s++];
      if (r.size <= 0) continue;
      OutPicture p;
      p.width = format.width;
      p.height = format.height;
      p.time = r.time;
      p.flags = r.flags;
      const int cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
      CopyPlane(r.bytes, 0, format.pitchY, p.width, p.height, &p.y);
      CopyPlane(r.bytes, format.offsetU, format.pitchUV, cw, ch, &p.u);
      CopyPlane(r.bytes, format.offsetV, format.pitchUV, cw, ch, &p.v);
      out.push_back(std::move(p));
    }
  }
  return out;
}

// Every picture against libavcodec's picture of the given index, each plane at 40 dB
// or more; the first one below is named.
inline void ExpectPictures(const std::vector<OutPicture>& got, const velmora::test::AvDecodeResult& av,
                           const std::vector<size_t>& order, const std::string& what) {
  ASSERT_EQ(got.size(), order.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    const velmora::test::AvPicture& a = av.pictures[order[i]];
    ASSERT_EQ(got[i].width, a.width) << what << " picture " << i;
    ASSERT_EQ(got[i].height, a.height) << what << " picture " << i;
    const double y = Psnr(got[i].y, a.y), u = Psnr(got[i].u, a.u), v = Psnr(got[i].v, a.v);
    ASSERT_GE(std::min(y, std::min(u, v)), 40.0)
        << what << " picture " << i << " (libavcodec's " << order[i] << ", " << a.pictType << "): Y " << y << " Cb "
        << u << " Cr " << v << " dB";
  }
}

inline std::vector<size_t> Identity(size_t n) {
  std::vector<size_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

class Mpeg4ModuleTest : public velmora::test::CodecFixture<RecordingMpeg4DEC> {
 protected:
  VVelmoraMediaType VideoType(int width, int height, const std::string& code) {
    SBitmapInfoHeader h = velmora::test::BitmapHeader(width, height, FourCC(code), 24);
    return records->CreateDShowVideoType(0, &h, 0, 0);
  }
  int Open(int width, int height, const std::string& code) {
    codec->SetDestMedia(dest);
    return codec->SetMediaType(VideoType(width, height, code));
  }
  int Send(const Bytes& sample, int64_t time, uint32_t flags = 0) {
    return codec->SendSample(const_cast<uint8_t*>(sample.data()), int(sample.size()), time, flags);
  }
  int Flush(int64_t time) { return codec->SendSample(nullptr, 0, time, velmora::kSampleFlush); }

  // Every picture of a track, one sample per packet (decoding-order times, 40 ms apart;
  // key frames marked), then a flush. The results of the sends in *results.
  void SendTrack(const velmora::test::AvVideoTrack& track, std::vector<int>* results = nullptr) {
    int64_t t = 0;
    for (const auto& p : track.packets) {
      const int r = Send(p.data, t, p.key ? velmora::kSampleKeyFrame : 0);
      if (results) results->push_back(r);
      t += kFrameTime;
    }
    Flush(t);
  }

  // The pictures the destination received.
  std::vector<OutPicture> Pictures() { return RecordedPictures(dest.get()); }

  static constexpr int64_t kFrameTime = 400000;
};

}  // namespace mp4ctest
