// The converter adapter and the raw conversion service: what reaches the consumer for
// each kind of sample (empty, hollow, muted, plain, update), the flags it carries, the
// refusals, and the comment texts with a real manager and converter inside.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Media/Conversion/SVCAdapter.h"
#include "Engine/Media/Conversion/SVCManager.h"
#include "tests/support/MediaKit.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

VVelmoraMediaType Planar(int width, int height) {
  VVelmoraMediaOps ops(VelmoraCreate);
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  SVelmoraYUVVideo v;
  ops->ConvertResolutionToYUVVideo(&v, SSize{width, height}, SSize{0, 0}, 0, false);
  VVelmoraVideoType t = types->VideoType(&v);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

VVelmoraMediaType Rgb32(int width, int height) {
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  SBitmapInfoHeader h{};
  h.biSize = sizeof(SBitmapInfoHeader);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 32;
  h.biSizeImage = uint32_t(width * 4 * height);
  VVelmoraDShowType t = records->CreateDShowVideoType(int(h.biSizeImage), &h, 0, 0);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

// A converter that writes its own mark into every output byte: 0xC0 for a plain frame,
// 0x0D for an update; optionally hollow, optionally with the update facet.
class MarkingConverter
    : public CImplements3<IVelmoraSimpleVideoConverter, CVIDTemplate<GID_IVelmoraSimpleVideoConverter>,
                          IVelmoraSimpleVideoConverterEx, CVIDTemplate<GID_IVelmoraSimpleVideoConverterEx>,
                          IVelmoraSimpleVideoConverterUpdate, CVIDTemplate<GID_IVelmoraSimpleVideoConverterUpdate>,
                          CVelmoraObject> {
 public:
  int hollow = 0;
  int updateSupported = -1;
  int convertResult = 0;
  int bytes = 64;
  std::vector<const void*> previous;

  int SetMediaType(IVelmoraMediaType* type) override { return type ? 0 : -1; }
  VVelmoraMediaType GetDestMediaType() override { return Planar(8, 4); }
  int SetDestMediaType(IVelmoraMediaType*) override { return 0; }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override { return VSmartTArray<VVelmoraMediaType>(); }
  int ConvertFrame(const void*, void* destination) override {
    if (convertResult < 0) return convertResult;
    std::memset(destination, 0xC0, size_t(bytes));
    return 0;
  }
  int GetDestBufferSize() override { return bytes; }
  int IsHollow() override { return hollow; }
  int ConvertFrameUpdate(const void*, void* destination, void* kept) override {
    previous.push_back(kept);
    std::memset(destination, 0x0D, size_t(bytes));
    return 0;
  }
  int IsUpdateSupported() override { return updateSupported; }
};

class VideoAdapterTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    adapter = VelmoraNew<CSVC_Adapter>();
    converter = VelmoraNew<MarkingConverter>();
    dest = VelmoraNew<FakeDest>();
    ASSERT_GE(adapter->SetConverter(converter), 0);
    ASSERT_EQ(adapter->SetDestMedia(dest), 0);
    ASSERT_GE(adapter->SetMediaType(Planar(8, 4)), 0);
  }
  void TearDown() override {
    adapter.Release();
    converter.Release();
    dest.Release();
    ServicesTest::TearDown();
  }
  std::string Comments(IVelmoraComments* c) {
    VUString t = c->GetComments();
    return t ? U16ToUtf8ForPrint(UView(t.get())) : "(null)";
  }
  Var<CSVC_Adapter> adapter;
  Var<MarkingConverter> converter;
  Var<FakeDest> dest;
  uint8_t frame[64] = {1, 2, 3};
};

TEST_F(VideoAdapterTest, EachKindOfSampleReachesTheConsumer) {
  // An empty sample passes with its size, time and flags.
  ASSERT_EQ(adapter->SendSample(nullptr, 77, 1234, 0x20), 0);
  // A plain sample is converted into the allocator's buffer; 0x100 is cleared.
  ASSERT_EQ(adapter->SendSample(frame, 64, 2000, 0x100 | 0x20), 0);
  // Muted: passes unconverted, even though the converter is not hollow.
  adapter->SetMuteMode(true);
  EXPECT_TRUE(adapter->GetMuteMode());
  ASSERT_EQ(adapter->SendSample(frame, 64, 3000, 0x100), 0);
  adapter->SetMuteMode(false);
  // Hollow: passes unconverted.
  converter->hollow = 1;
  ASSERT_EQ(adapter->SendSample(frame, 64, 4000, 0), 0);
  converter->hollow = 0;

  ASSERT_EQ(dest->samples.size(), 4u);
  EXPECT_EQ(dest->samples[0].data, nullptr);
  EXPECT_EQ(dest->samples[0].size, 77);
  EXPECT_EQ(dest->samples[0].time, 1234);
  EXPECT_EQ(dest->samples[0].flags, 0x20u);
  EXPECT_NE(dest->samples[1].data, frame);
  EXPECT_EQ(dest->samples[1].bytes, std::vector<uint8_t>(64, 0xC0));
  EXPECT_EQ(dest->samples[1].time, 2000);
  EXPECT_EQ(dest->samples[1].flags, 0x20u);
  EXPECT_EQ(dest->samples[2].data, frame);
  EXPECT_EQ(dest->samples[2].flags, 0x100u);
  EXPECT_EQ(dest->samples[3].data, frame);
  EXPECT_EQ(dest->samples[3].size, 64);

  // A failing conversion drops that sample and answers its result; the next one passes.
  converter->convertResult = -7;
  EXPECT_EQ(adapter->SendSample(frame, 64, 5000, 0), -7);
  converter->convertResult = 0;
  EXPECT_EQ(adapter->SendSample(frame, 64, 6000, 0), 0);
  EXPECT_EQ(dest->samples.size(), 5u);
  EXPECT_EQ(adapter->IsUpdateNeeded(), 1);
}

TEST_F(VideoAdapterTest, UpdateSamplesUseTheKeptFrame) {
  const uint32_t update = 0x400 | 0x800;
  // Without update support an update sample is a plain one (the allocator clears 0x400
  // on its own buffers).
  ASSERT_EQ(adapter->SendSample(frame, 64, 1, update), 0);
  EXPECT_EQ(dest->samples.back().flags, 0x800u);
  EXPECT_EQ(dest->samples.back().bytes[0], 0xC0);
  converter->updateSupported = 0;
  // The first update fills the kept frame and sends it; later ones update against it.
  ASSERT_EQ(adapter->SendSample(frame, 64, 2, update), 0);
  EXPECT_EQ(dest->samples.back().flags & 0x1000, 0u);
  EXPECT_EQ(dest->samples.back().bytes[0], 0xC0);
  const void* kept = dest->samples.back().data;
  ASSERT_EQ(adapter->SendSample(frame, 64, 3, update | 0x100), 0);
  EXPECT_EQ(dest->samples.back().flags & 0x1000, 0x1000u);
  EXPECT_EQ(dest->samples.back().bytes[0], 0x0D);
  ASSERT_EQ(converter->previous.size(), 1u);
  EXPECT_EQ(converter->previous[0], kept);
  // A new segment forgets the kept frame.
  adapter->NewSegment();
  ASSERT_EQ(adapter->SendSample(frame, 64, 4, update), 0);
  EXPECT_EQ(dest->samples.back().flags & 0x1000, 0u);
}

TEST_F(VideoAdapterTest, RefusalsAndMissingFacets) {
  EXPECT_EQ(adapter->SetSourceRect(nullptr), -11);  // no cropper
  SVelmoraBufferCaps caps;
  EXPECT_EQ(adapter->GetBufferCaps(&caps), -2);
  EXPECT_EQ(adapter->AcceptBufferCaps(&caps), -2);
  SPoint p{1, 2}, q;
  EXPECT_EQ(adapter->TransformBackward(&q, &p), -2);
  EXPECT_EQ(adapter->SetConverter(nullptr), -13);
  EXPECT_EQ(adapter->SendSample(frame, 64, 0, 0), -1);
  EXPECT_EQ(adapter->SetMediaType(Planar(8, 4)), -1);
  EXPECT_EQ(adapter->SetDestMediaType(Planar(8, 4)), -11);
  EXPECT_EQ(adapter->NewSegment(), -1);
  EXPECT_EQ(adapter->GetGeometry(nullptr), -2);
  EXPECT_EQ(Comments(adapter.get()), "SVC_Adapter []");
  // Without a consumer samples are refused too.
  Var<CSVC_Adapter> bare(VelmoraNew<CSVC_Adapter>());
  bare->SetConverter(converter);
  EXPECT_EQ(bare->SendSample(frame, 64, 0, 0), -1);
  EXPECT_EQ(bare->EndOfStream(), -1);
}

TEST_F(ServicesTest, CommentsWithARealManagerAndTheRawService) {
  // A planar source and an RGB32 destination: the manager picks the planar to RGB32
  // converter.
  Var<CSVC_RAW> raw(VelmoraNew<CSVC_RAW>());
  Var<FakeDest> consumer(VelmoraNew<FakeDest>());
  ASSERT_EQ(raw->SetMediaType(Planar(64, 48)), 0);
  ASSERT_EQ(raw->SetDestMedia(consumer), 0);
  VSmartTArray<VVelmoraMediaType> offered = raw->GetDestSupportedMediaTypes();
  ASSERT_TRUE(offered && offered->Count() > 0);
  ASSERT_EQ(raw->SetDestMediaType(Rgb32(64, 48)), 0);
  auto text = [](IVelmoraComments* c) {
    VUString t = c->GetComments();
    return t ? U16ToUtf8ForPrint(UView(t.get())) : std::string("(null)");
  };
  EXPECT_EQ(text(raw.get()), "SVC_Adapter[SVC_Adapter [SVC_Manager [VelmoraVideoConverterYUV_RGB32]]]");
  // Samples arrive converted, with their times.
  std::vector<uint8_t> frame(size_t(VVelmoraMediaOps(VelmoraCreate)->GetBufferSize(Planar(64, 48))), 128);
  ASSERT_EQ(raw->SendSample(frame.data(), int(frame.size()), 400000, 0x100), 0);
  ASSERT_EQ(consumer->samples.size(), 1u);
  EXPECT_EQ(consumer->samples[0].size, 64 * 48 * 4);
  EXPECT_EQ(consumer->samples[0].time, 400000);
  EXPECT_EQ(consumer->samples[0].flags & 0x100, 0u);
  // A type nobody converts: -1.
  EXPECT_EQ(raw->SetMediaType(nullptr), -1);

  // A hollow planar resizer inside an adapter: "(hollow) " and unchanged samples.
  Var<CSVC_Adapter> adapter(VelmoraNew<CSVC_Adapter>());
  VVelmoraSimpleVideoConverter nearest =
      g_pGlobal->GetModuleByName<VVelmoraSimpleVideoConverter>("VelmoraVideoResizerYV12_YV12_Nearest");
  ASSERT_TRUE(nearest);
  adapter->SetConverter(nearest);
  ASSERT_EQ(adapter->SetMediaType(Planar(64, 48)), 0);
  ASSERT_EQ(adapter->SetDestMedia(consumer), 0);
  EXPECT_EQ(text(adapter.get()), "SVC_Adapter [(hollow) VelmoraVideoResizerYV12_YV12_Nearest]");
  ASSERT_EQ(adapter->SendSample(frame.data(), int(frame.size()), 7, 0x100), 0);
  EXPECT_EQ(consumer->samples.back().data, frame.data());
  EXPECT_EQ(consumer->samples.back().flags, 0x100u);
}

}  // namespace
}  // namespace velmora::test
