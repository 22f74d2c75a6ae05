// The video decoder base with a fake decoder: which picture leaves when, with which time
// and flags, for synthetic frame-type sequences; the edge layout; reopening rules; the
// output type's negotiation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Common/VelmoraVideoDecoder.h"
#include "tests/support/MediaKit.h"

using namespace velmora;
using velmora::test::FakeDest;

namespace {

// A sample is two bytes: the frame type ('I', 'P', 'B', else not a picture) and a picture
// id. Decoding writes the id at the picture's first visible byte and records the ids
// found in the references.
class FakeVideoDecoder : public CVelmoraVideoDecoder {
 public:
  int edge = 0;
  bool bFrames = true;
  int changeResult = kMediaNotSupported;
  int decodeResult = 0;
  std::vector<std::string> calls;
  struct Decode {
    int id, ref1, ref2;
  };
  std::vector<Decode> decodes;
  using CVelmoraVideoDecoder::ChangeOutputSize;
  using CVelmoraVideoDecoder::LumaOrigin;
  using CVelmoraVideoDecoder::OutputFormat;

 protected:
  int VideoDecoderInitCodec(int width, int height, unsigned int code) override {
    calls.push_back("Init " + std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(code));
    m_delayedOutput = bFrames;
    return 0;
  }
  int VideoDecoderCloseCodec() override {
    calls.push_back("Close");
    return 0;
  }
  int VideoDecoderGetNextFrameType(const void* data, unsigned int) override {
    switch (static_cast<const char*>(data)[0]) {
      case 'I': return kFrameI;
      case 'P': return kFrameP;
      case 'B': return kFrameB;
      default: return 0;
    }
  }
  int VideoDecoderDecodeFrame(const void* data, unsigned int, void* output, void* r1, void* r2) override {
    if (decodeResult) return decodeResult;
    const int id = static_cast<const uint8_t*>(data)[1];
    const int ref1 = r1 && r1 != output ? IdAt(r1) : -1;
    const int ref2 = r2 && r2 != output ? IdAt(r2) : -1;
    std::memcpy(static_cast<uint8_t*>(output) + LumaOrigin(), &id, sizeof(id));
    decodes.push_back({id, ref1, ref2});
    return 0;
  }
  int VideoDecoderGetEdgeSize() override { return edge; }
  int VideoDecoderChangeResolution(int width, int height) override {
    calls.push_back("Change " + std::to_string(width) + "x" + std::to_string(height));
    return changeResult;
  }

 private:
  int IdAt(void* buffer) {
    int id;
    std::memcpy(&id, static_cast<uint8_t*>(buffer) + LumaOrigin(), sizeof(id));
    return id;
  }
};

// A step: a picture (type, id), a flush ('F') or nothing else; time and flags.
struct Step {
  char type;
  int id;
  int64_t time;
  uint32_t flags = 0;
};
// What left the decoder: the picture id (-1 for an empty sample), time, flags.
struct Out {
  int id;
  int64_t time;
  uint32_t flags;
  friend bool operator==(const Out&, const Out&) = default;
};
std::ostream& operator<<(std::ostream& o, const Out& x) {
  return o << "{" << x.id << ", " << x.time << ", 0x" << std::hex << x.flags << std::dec << "}";
}

class VideoDecoderTest : public test::CodecFixture<FakeVideoDecoder> {
 protected:
  VVelmoraMediaType VideoType(int width, int height, const char (&fourcc)[5] = "XVID", int aspectX = 0,
                              int aspectY = 0) {
    SBitmapInfoHeader h = test::BitmapHeader(width, height, VelmoraFourCC(fourcc), 12);
    return records->CreateDShowVideoType(0, &h, aspectX, aspectY);
  }
  void Open() {
    codec->SetDestMedia(dest);
    ASSERT_EQ(codec->SetMediaType(VideoType(64, 48)), 0);
  }
  std::vector<Out> Run(const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      if (s.type == 'F') {
        codec->SendSample(nullptr, 0, s.time, s.flags | kSampleFlush);
      } else {
        uint8_t sample[2] = {uint8_t(s.type), uint8_t(s.id)};
        EXPECT_EQ(codec->SendSample(sample, 2, s.time, s.flags), 0);
      }
    }
    std::vector<Out> out;
    for (const auto& r : dest->Samples()) {
      int id = -1;
      if (r.size > 0) std::memcpy(&id, r.bytes.data(), sizeof(id));
      out.push_back({id, r.time, r.flags});
    }
    return out;
  }
};

constexpr uint32_t kKey = kSampleKeyFrame, kB = kSampleBPicture, kEarly = kSampleEarlyPicture | kSampleReadOnly,
                   kRef = kSampleReadOnly, kFlush = kSampleFlush, kDisc = kSampleDiscontinuity;

TEST_F(VideoDecoderTest, PicturesLeaveInPresentationOrderWithTheirTimesAndFlags) {
  struct Case {
    const char* name;
    bool bFrames;
    std::vector<Step> steps;
    std::vector<Out> expected;
  } cases[] = {
      {"IPBB with presentation times",
       true,
       {{'I', 0, 0, kKey}, {'P', 3, 3}, {'B', 1, 1, kB}, {'B', 2, 2, kB}, {'P', 6, 6}, {'B', 4, 4, kB},
        {'B', 5, 5, kB}, {'F', 0, 99}},
       {{0, 0, kKey | kEarly}, {1, 1, kB}, {2, 2, kB}, {3, 3, kRef}, {4, 4, kB}, {5, 5, kB}, {6, 6, kEarly},
        {-1, 99, kFlush}}},
      {"IPBB with decode-order times",
       true,
       {{'I', 0, 0, kKey}, {'P', 3, 1}, {'B', 1, 2, kB}, {'B', 2, 3, kB}, {'P', 6, 4}, {'F', 0, 5}},
       {{0, 0, kKey | kEarly}, {1, 2, kB}, {2, 3, kB}, {3, 4, kRef}, {6, 5, kEarly}, {-1, 5, kFlush}}},
      {"open GOP after a discontinuity: leading B pictures lack a reference",
       true,
       {{'I', 3, 3, kKey | kDisc}, {'B', 1, 1, kB}, {'B', 2, 2, kB}, {'P', 6, 6}, {'B', 4, 4, kB},
        {'B', 5, 5, kB}, {'F', 0, 9}},
       {{3, 3, kKey | kDisc | kEarly}, {4, 4, kB}, {5, 5, kB}, {6, 6, kEarly}, {-1, 9, kFlush}}},
      {"a discontinuity drops the references; the next I leaves at once, once",
       true,
       {{'I', 0, 0, kKey}, {'P', 2, 2}, {'B', 1, 1, kB}, {'P', 4, 4, kDisc}, {'I', 6, 6, kKey}, {'P', 8, 8},
        {'B', 7, 7, kB}, {'F', 0, 9}},
       {{0, 0, kKey | kEarly}, {1, 1, kB}, {6, 6, kKey | kEarly}, {7, 7, kB}, {8, 8, kEarly}, {-1, 9, kFlush}}},
      {"P pictures before the first I are dropped; a flush repeats a picture already shown",
       true,
       {{'P', 0, 0}, {'B', 9, 9, kB}, {'P', 1, 1}, {'I', 2, 2, kKey}, {'F', 0, 3}},
       {{2, 2, kKey | kEarly}, {2, 3, kEarly}, {-1, 3, kFlush}}},
      {"a format without B pictures sends every picture at once",
       false,
       {{'I', 0, 0, kKey}, {'P', 1, 1}, {'P', 2, 2}, {'X', 7, 7}, {'F', 0, 3}},
       {{0, 0, kKey | kEarly}, {1, 1, kRef}, {2, 2, kRef}, {2, 3, kEarly}, {-1, 3, kFlush}}},
  };
  for (const Case& c : cases) {
    Reset();
    codec->bFrames = c.bFrames;
    Open();
    EXPECT_EQ(Run(c.steps), c.expected) << c.name;
  }
}

TEST_F(VideoDecoderTest, ReferencesHandedToTheDecoderAreTheRightPictures) {
  Open();
  Run({{'I', 0, 0, kKey}, {'P', 3, 3}, {'B', 1, 1, kB}, {'P', 6, 6}, {'B', 4, 4, kB}, {'I', 9, 9}, {'B', 7, 7, kB}});
  struct D {
    int id, ref1, ref2;
  };
  const D expected[] = {{0, -1, -1}, {3, 0, -1}, {1, 3, 0}, {6, 3, -1}, {4, 6, 3}, {9, -1, -1}, {7, 9, 6}};
  ASSERT_EQ(codec->decodes.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(codec->decodes[i].id, expected[i].id) << i;
    EXPECT_EQ(codec->decodes[i].ref1, expected[i].ref1) << i;
    EXPECT_EQ(codec->decodes[i].ref2, expected[i].ref2) << i;
  }
}

class FixedSkip : public CImplements1<IVelmoraSkipManager, CVIDTemplate<GID_IVelmoraSkipManager>, CVelmoraObject> {
 public:
  // Skip rate 192 with a whole picture in the accumulator: drop one now.
  int64_t position = Pack(192, 256);
  int skipped = 0;
  static int64_t Pack(int32_t rate, int32_t accumulator) {
    return int64_t(uint64_t(uint32_t(rate)) << 32 | uint32_t(accumulator));
  }
  int64_t GetTimeDuration() override { return -1; }
  int SetTimePosition(int64_t, int) override { return 0; }
  int64_t GetTimePosition() override { return 0; }
  int FrameSkipped() override { return ++skipped, 0; }
  bool IsSpeedTroubles() override { return false; }
  int64_t GetSkipPosition() override { return position; }
  bool GetSkipSilenceState() override { return false; }
};

TEST_F(VideoDecoderTest, ALateSkipManagerDropsEveryBPicture) {
  Var<FixedSkip> skip(VelmoraNew<FixedSkip>());
  Open();
  Var<IVelmoraSkipToUser, CVIDTemplate<GID_IVelmoraSkipToUser>> user;
  user.QueryFrom(codec.Object());
  ASSERT_TRUE(user);
  user->SetTimeSeek(skip);
  const std::vector<Step> gop = {{'I', 0, 0, kKey}, {'P', 3, 3}, {'B', 1, 1, kB}, {'B', 2, 2, kB}, {'P', 6, 6}};
  EXPECT_EQ(Run(gop), (std::vector<Out>{{0, 0, kKey | kEarly}, {3, 3, kRef}}));
  EXPECT_EQ(skip->skipped, 2);
  // No order unless the accumulator holds a whole picture: in time again; a rate still
  // falling with less than a picture saved; a rate back at 0 over an accumulator that
  // earlier skips left negative (which, read as a positive position, dropped every B
  // picture for ever).
  int id = 4;
  for (const int64_t position :
       {FixedSkip::Pack(0, 0), FixedSkip::Pack(150, 100), FixedSkip::Pack(0, -512), FixedSkip::Pack(0, 255)}) {
    SCOPED_TRACE(position);
    skip->position = position;
    EXPECT_EQ(Run({{'B', id, id, kB}}).back(), (Out{id, id, kB}));
    id = id == 4 ? 5 : 4;
  }
  EXPECT_EQ(skip->skipped, 2);
  user->SetTimeSeek(nullptr);
}

TEST_F(VideoDecoderTest, ADecodeErrorIsReturnedAndTheNewestReferenceStays) {
  Open();
  Run({{'I', 0, 0, kKey}, {'P', 3, 3}, {'B', 1, 1, kB}});
  codec->decodeResult = 9;
  uint8_t p[2] = {'P', 6};
  EXPECT_EQ(codec->SendSample(p, 2, 6, 0), 9);
  EXPECT_EQ(dest->Samples().size(), 2u);
  codec->decodeResult = 0;
  // The next P is predicted from P3, which then leaves in its turn.
  EXPECT_EQ(Run({{'P', 9, 9}}).back(), (Out{3, 3, kRef}));
  EXPECT_EQ(codec->decodes.back().ref1, 3);
}

TEST_F(VideoDecoderTest, NewSegmentAndEndOfStream) {
  Open();
  Run({{'I', 0, 0, kKey}, {'P', 3, 3}});
  EXPECT_EQ(codec->NewSegment(), 0);
  EXPECT_EQ(dest->newSegments, 1);
  // The held pictures are gone: a P cannot be decoded, the next I leaves at once.
  EXPECT_EQ(Run({{'P', 6, 6}, {'I', 9, 9, kKey}}).back(), (Out{9, 9, kKey | kEarly}));
  EXPECT_EQ(codec->EndOfStream(), 0);
  EXPECT_EQ(dest->ends, 1);
  codec->SetDestMedia(dest);
  uint8_t i[2] = {'I', 1};
  EXPECT_EQ(codec->SendSample(i, 2, 0, 0), kMediaNotConnected) << "closed until a new type";
}

TEST_F(VideoDecoderTest, TheEdgeLayoutPointsAtTheFirstVisiblePixel) {
  codec->edge = 16;
  codec->SetDestMedia(dest);
  ASSERT_EQ(codec->SetMediaType(VideoType(320, 240, "xvid", 16, 9)), 0);
  const SVelmoraYUVVideo& d = codec->OutputFormat();
  // The buffer holds 352 x 272 luma samples (320 x 240 plus 16 on each side), then V, U.
  const int pitchY = 352, pitchUV = 176, rowsY = 272, rowsUV = 136;
  EXPECT_EQ(d.width, 320);
  EXPECT_EQ(d.height, 240);
  EXPECT_EQ(d.pitchY, pitchY);
  EXPECT_EQ(d.pitchUV, pitchUV);
  EXPECT_EQ(d.aspectX, 16);
  EXPECT_EQ(d.aspectY, 9);
  const int origin = codec->LumaOrigin();
  EXPECT_EQ(origin, 16 * pitchY + 16);
  EXPECT_EQ(origin + d.offsetV, pitchY * rowsY + 8 * pitchUV + 8);
  EXPECT_EQ(origin + d.offsetU, pitchY * rowsY + pitchUV * rowsUV + 8 * pitchUV + 8);
  EXPECT_GE(d.bufferSize, pitchY * rowsY + 2 * pitchUV * rowsUV);
  // The decoder was opened with the upper-cased code; the type went downstream.
  EXPECT_EQ(codec->calls, (std::vector<std::string>{"Close", "Init 320x240 " + std::to_string(VelmoraFourCC("XVID"))}));
  ASSERT_EQ(dest->types.size(), 1u);
  // A picture goes out from its first visible byte to the end of the buffer.
  EXPECT_EQ(Run({{'I', 5, 0, kKey}}).front().id, 5);
  EXPECT_EQ(dest->Samples()[0].size, d.bufferSize - origin);
}

TEST_F(VideoDecoderTest, ReopeningRules) {
  codec->SetDestMedia(dest);
  ASSERT_EQ(codec->SetMediaType(VideoType(64, 48)), 0);
  codec->calls.clear();
  ASSERT_EQ(codec->SetMediaType(VideoType(64, -48)), 0);  // the same size, top-down
  EXPECT_TRUE(codec->calls.empty());
  codec->changeResult = 0;
  ASSERT_EQ(codec->SetMediaType(VideoType(128, 96)), 0);
  EXPECT_EQ(codec->calls, (std::vector<std::string>{"Change 128x96"}));
  codec->changeResult = kMediaNotSupported;
  codec->calls.clear();
  ASSERT_EQ(codec->SetMediaType(VideoType(64, 48)), 0);
  EXPECT_EQ(codec->calls, (std::vector<std::string>{"Change 64x48", "Close",
                                                      "Init 64x48 " + std::to_string(VelmoraFourCC("XVID"))}));
  codec->calls.clear();
  ASSERT_EQ(codec->SetMediaType(VideoType(64, 48, "DIVX")), 0);
  EXPECT_EQ(codec->calls, (std::vector<std::string>{"Close", "Init 64x48 " + std::to_string(VelmoraFourCC("DIVX"))}));
  EXPECT_EQ(dest->types.size(), 5u);
  // Sizes no buffer should be made for are refused and leave the decoder closed.
  EXPECT_EQ(codec->SetMediaType(VideoType(20000, 48)), kMediaFailed);
  EXPECT_LT(codec->SetMediaType(VideoType(0, 48)), 0);
  EXPECT_EQ(codec->SetMediaType(nullptr), kMediaNullArgument);
  uint8_t i[2] = {'I', 1};
  EXPECT_EQ(codec->SendSample(i, 2, 0, 0), kMediaNotConnected);
}

// A decoder that finds another size in the stream before its first picture: the output
// is laid out anew, the references are dropped and the new type goes downstream before
// the next picture.
TEST_F(VideoDecoderTest, AnOutputSizeFoundInTheStreamIsAnnouncedBeforeThePictures) {
  codec->edge = 16;
  codec->SetDestMedia(dest);
  ASSERT_EQ(codec->SetMediaType(VideoType(175, 97)), 0);
  EXPECT_EQ(codec->calls.back(), "Init 175x97 " + std::to_string(VelmoraFourCC("XVID"))) << "the exact size";
  EXPECT_EQ(Run({{'I', 1, 0, kKey}, {'P', 2, 1}}).size(), 1u);
  const SVelmoraYUVVideo before = codec->OutputFormat();

  EXPECT_EQ(codec->ChangeOutputSize(0, 288), kMediaFailed);
  EXPECT_EQ(codec->ChangeOutputSize(352, CVelmoraVideoDecoder::kMaxDimension + 1), kMediaFailed);
  EXPECT_EQ(codec->OutputFormat(), before);
  ASSERT_EQ(dest->types.size(), 1u);

  ASSERT_EQ(codec->ChangeOutputSize(352, 288), 0);
  const SVelmoraYUVVideo& d = codec->OutputFormat();
  EXPECT_EQ(d.width, 352);
  EXPECT_EQ(d.height, 288);
  EXPECT_EQ(d.pitchY, 352 + 32);
  EXPECT_EQ(codec->LumaOrigin(), 16 * (352 + 32) + 16);
  ASSERT_EQ(dest->types.size(), 2u);
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraVideoType told = types->QueryVideoType(dest->types[1]);
  ASSERT_TRUE(told);
  EXPECT_EQ(*told->GetVideoType(), d);
  // The held references were made for the old layout: a P cannot follow; an I leaves
  // at once in a buffer of the new size.
  EXPECT_EQ(Run({{'P', 3, 2}, {'I', 4, 3, kKey}}).back(), (Out{4, 3, kKey | kEarly}));
  EXPECT_EQ(dest->Samples().back().size, d.bufferSize - codec->LumaOrigin());
  EXPECT_EQ(codec->decodes.back().id, 4);
}

TEST_F(VideoDecoderTest, OutputTypeNegotiation) {
  Open();
  VVelmoraMediaType own = codec->GetDestMediaType();
  ASSERT_TRUE(own);
  EXPECT_EQ(codec->GetDestSupportedMediaTypes()->Count(), 1);
  // The same layout with another aspect: taken over whole.
  SVelmoraYUVVideo wide = codec->OutputFormat();
  wide.aspectX = 16;
  wide.aspectY = 9;
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  EXPECT_EQ(codec->SetDestMediaType(types->VideoType(&wide)), 0);
  EXPECT_EQ(codec->OutputFormat().aspectX, 16);
  SVelmoraYUVVideo other = codec->OutputFormat();
  other.pitchY += 16;
  EXPECT_EQ(codec->SetDestMediaType(types->VideoType(&other)), kMediaWrongType);
  EXPECT_EQ(codec->SetDestMediaType(VideoType(64, 48)), kMediaFailed);  // not a 4:2:0 picture
  EXPECT_EQ(codec->SetDestMediaType(nullptr), kMediaNullArgument);
  Var<IVelmoraMediaDynamicFormatChange, CVIDTemplate<GID_IVelmoraMediaDynamicFormatChange>> dynamic;
  dynamic.QueryFrom(codec.Object());
  ASSERT_TRUE(dynamic);
  EXPECT_EQ(dynamic->IsDynamicFormatChangeSupported(), 1);
  EXPECT_STREQ(codec->GetModuleName(), "VelmoraVideoDecoder");
}

}  // namespace
