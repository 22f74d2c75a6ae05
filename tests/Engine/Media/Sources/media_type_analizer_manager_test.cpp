// The analyser manager: its walk over the registry row 272 with scripted analysers (order,
// arguments, short cuts, creations), then the answers of the application's five.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraMediaTypeAnalizer.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Media/Sources/MediaTypeAnalizerManager.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VBuffer;

// Builds a 64x48 video type whose only distinguishing mark is its fourcc. The string must hold at
// least four characters, because all four are read without a length check.
VVelmoraMediaType VideoType(const char* fourcc) {
  // The first character goes into the lowest byte, so "MP4V" becomes 0x5634504D. The casts through
  // uint8_t keep a negative char from spreading sign bits over the other bytes.
  const uint32_t code = uint32_t(uint8_t(fourcc[0])) | uint32_t(uint8_t(fourcc[1])) << 8 |
                        uint32_t(uint8_t(fourcc[2])) << 16 | uint32_t(uint8_t(fourcc[3])) << 24;
  SBitmapInfoHeader h{};
  h.biSize = sizeof h;
  h.biWidth = 64;
  h.biHeight = 48;
  h.biCompression = code;
  VVelmoraDSTypeConstructor c(VelmoraCreate);
  return VVelmoraMediaType(c->CreateDShowVideoType(0, &h, 0, 0));
}

// The rate is fixed at 8000 Hz, and the block size and byte rate stay zero, so an analyser that
// needs them has to work them out from channels and bits.
VVelmoraMediaType AudioType(uint16_t tag, int channels, int bits) {
  SWaveFormatEx w{};
  w.wFormatTag = tag;
  w.nChannels = uint16_t(channels);
  w.nSamplesPerSec = 8000;
  w.wBitsPerSample = uint16_t(bits);
  VVelmoraDSTypeConstructor c(VelmoraCreate);
  return VVelmoraMediaType(c->CreateDShowAudioType(0, &w, nullptr));
}

// One scripted analyser: what it answers and what it was asked.
struct Script {
  // Tests fill these by position: Script{true} answers AnalizeType only, Script{false, true, -1}
  // answers GenerateHollow only.
  bool type = false;
  bool hollow = false;
  // Returned as it stands by ExtractRTPInfo; only 0 also fills the outputs.
  int rtp = -2;
};

// The pointers are borrowed and kept to compare addresses, so what they point to must outlive any
// check that reads through them.
struct Call {
  int analizer;
  std::string op;
  SGUID major, sub;
  const uint8_t* data = nullptr;
  int size = 0, parameter = 0;
  const char16_t* codecName = nullptr;
  IVelmoraMediaType* type = nullptr;
};

// Shared by all scripted analysers, so that one list shows the order of calls across them. Tests
// clear it between walks.
std::vector<Call> g_calls;

class CScriptedAnalizer
    : public CImplements2<IVelmoraMediaTypeAnalizer, CVIDTemplate<GID_IVelmoraMediaTypeAnalizer>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject> {
 public:
  // The call is logged before the answer is chosen, so refusals show up in the walk too.
  VVelmoraMediaType AnalizeType(SGUID major, SGUID sub, const uint8_t* data, int size, int parameter,
                                const char16_t* codecName) override {
    g_calls.push_back(Call{index, "type", major, sub, data, size, parameter, codecName, nullptr});
    // The fourcc separates the analyser at index 0 from the later ones only; Walk() tells which
    // later one answered.
    return script.type ? VideoType(index == 0 ? "AAAA" : "BBBB") : nullptr;
  }
  VBuffer GenerateHollow(IVelmoraMediaType* type) override {
    g_calls.push_back(Call{index, "hollow", {}, {}, nullptr, 0, 0, nullptr, type});
    if (!script.hollow) return nullptr;
    VBuffer b(VelmoraCreate);
    // The size identifies the maker: the analyser at index 1 gives a buffer of 2 bytes.
    b->Init(index + 1);
    return b;
  }
  // Clock, channels and stream type are never written here; the tests with the application's
  // analysers check those.
  int ExtractRTPInfo(IVelmoraMediaType* type, VUString* name, int* payloadType, int*, int*,
                     EMediaStreamType*) override {
    g_calls.push_back(Call{index, "rtp", {}, {}, nullptr, 0, 0, nullptr, type});
    if (script.rtp == 0) {
      if (name) *name = UStr(u"X");
      // Like the hollow's size, the payload type carries the index: 102 means the third analyser
      // answered.
      if (payloadType) *payloadType = 100 + index;
    }
    return script.rtp;
  }
  const char* GetModuleName() override { return "ScriptedAnalizer"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaTypeAnalizer; }

  int index = 0;
  Script script;
};

class AnalizerManagerWalk : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    g_calls.clear();
  }
  void ReleaseAll() override {
    manager.Release();
    g_calls.clear();
  }
  // Replaces row 272 with scripted analysers and makes the manager.
  void Row(std::vector<Script> scripts) {
    registry->SetRow(GID_IVelmoraMediaTypeAnalizer, {});
    // The index is the place in the row. The lambda holds its own copy of scripts, so it can still
    // run after Row has returned.
    for (size_t i = 0; i < scripts.size(); ++i)
      registry->AddFake<CScriptedAnalizer>(GID_IVelmoraMediaTypeAnalizer, [i, scripts](CScriptedAnalizer& a) {
        a.index = int(i);
        a.script = scripts[i];
      });
    // Made after the row is filled. A second Row call in one test also brings a new manager, so
    // nothing the earlier one held can leak into the next walk.
    manager = VVelmoraMediaTypeAnalizerManager(VelmoraCreate);
    ASSERT_TRUE(manager);
  }
  // The log as operation and index, such as "type0", "type1".
  std::vector<std::string> Walk() {
    std::vector<std::string> out;
    for (const Call& c : g_calls) out.push_back(c.op + std::to_string(c.analizer));
    return out;
  }

  VVelmoraMediaTypeAnalizerManager manager;
};

TEST_F(AnalizerManagerWalk, AnalizeTypeShortCutsAndOrder) {
  Row({Script{}, Script{true}, Script{true}});
  // A baseline, since setting up may itself have made requests; the short cuts must add none to
  // it.
  const int requestsBefore = registry->Requests(GID_IVelmoraMediaTypeAnalizer);
  const uint8_t bytes[3] = {1, 2, 3};
  // No data and no codec name: nobody is asked, nothing is made.
  EXPECT_FALSE(manager->AnalizeType(SGUID_MEDIATYPE_Video, SGUID_NULL, nullptr, 3, -1, nullptr));
  // A valid pointer with size 0 counts as no data, just like the null pointer with size 3 above.
  EXPECT_FALSE(manager->AnalizeType(SGUID_MEDIATYPE_Video, SGUID_NULL, bytes, 0, -1, nullptr));
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(registry->Requests(GID_IVelmoraMediaTypeAnalizer), requestsBefore);

  // The first answer ends the walk; every argument reaches the analysers unchanged.
  const SGUID sub = VelmoraFourCCGUID("abcd");
  VVelmoraMediaType t = manager->AnalizeType(SGUID_MEDIATYPE_Audio, sub, bytes, 3, 77, u"name");
  ASSERT_TRUE(t);
  EXPECT_EQ(VVelmoraDShowType::Query(t.Object())->GetSubType(), VelmoraFourCCGUID("BBBB"));
  // The third analyser would have answered as well, so its absence shows that the walk stopped at
  // the second.
  EXPECT_EQ(Walk(), (std::vector<std::string>{"type0", "type1"}));
  for (const Call& c : g_calls) {
    EXPECT_EQ(c.major, SGUID_MEDIATYPE_Audio);
    EXPECT_EQ(c.sub, sub);
    // Compares addresses: the manager hands on the caller's own pointer, not a copy of the bytes.
    EXPECT_EQ(c.data, bytes);
    EXPECT_EQ(c.size, 3);
    EXPECT_EQ(c.parameter, 77);
    EXPECT_EQ(std::u16string(c.codecName), u"name");
  }

  // A codec name without data still asks.
  g_calls.clear();
  Row({Script{}, Script{}});
  EXPECT_FALSE(manager->AnalizeType(SGUID_MEDIATYPE_Video, SGUID_NULL, nullptr, 0, -1, u"H264"));
  EXPECT_EQ(Walk(), (std::vector<std::string>{"type0", "type1"}));
}

TEST_F(AnalizerManagerWalk, HollowAndRTPInfoWalks) {
  // Each walk has its own stopping place: hollow ends at index 1, RTP info at index 2. The -1 at
  // index 1 must not end the RTP walk, and index 3 must never be reached.
  Row({Script{false, false, -2}, Script{false, true, -1}, Script{false, true, 0}, Script{false, false, 0}});
  VVelmoraMediaType type = VideoType("MP4V");
  VBuffer hollow = manager->GenerateHollow(type);
  ASSERT_TRUE(hollow);
  EXPECT_EQ(hollow->GetSize(), 2);  // the second analyser's
  EXPECT_EQ(Walk(), (std::vector<std::string>{"hollow0", "hollow1"}));
  EXPECT_EQ(g_calls[0].type, type.get());

  g_calls.clear();
  VUString name;
  int payload = 0;
  EXPECT_EQ(manager->ExtractRTPInfo(type, &name, &payload, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(payload, 102);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"rtp0", "rtp1", "rtp2"}));

  // A null type asks nobody.
  g_calls.clear();
  EXPECT_FALSE(manager->GenerateHollow(nullptr));
  EXPECT_EQ(manager->ExtractRTPInfo(nullptr, &name, &payload, nullptr, nullptr, nullptr), -1);
  EXPECT_TRUE(g_calls.empty());

  // Nobody answers: -1 and null.
  Row({Script{false, false, -2}, Script{false, false, -1}, Script{false, false, 5}});
  g_calls.clear();
  // Only 0 counts as an answer. The 5 from the last analyser neither succeeds nor comes through:
  // the result is -1 whatever the refusals were.
  EXPECT_EQ(manager->ExtractRTPInfo(type, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"rtp0", "rtp1", "rtp2"}));
  EXPECT_FALSE(manager->GenerateHollow(type));
}

TEST_F(AnalizerManagerWalk, EmptyRowAnswersNothing) {
  // These inputs are ones the application's analysers do answer, as the tests below show, so the
  // failures here prove that the manager has no answers of its own.
  Row({});
  const uint8_t bytes[4] = {0xFF, 0xFB, 0x90, 0x64};
  EXPECT_FALSE(manager->AnalizeType(SGUID_MEDIATYPE_Audio, VelmoraFourCCGUID(0x55u), bytes, 4, -1, nullptr));
  EXPECT_FALSE(manager->GenerateHollow(VideoType("MP4V")));
  EXPECT_EQ(manager->ExtractRTPInfo(VideoType("H264"), nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}

// The application's analysers behind the manager.
class AnalizerManager : public ServicesTest {
 protected:
  // The services come up before the manager is made, and TearDown releases it before they go down.
  void SetUp() override {
    ServicesTest::SetUp();
    manager = VVelmoraMediaTypeAnalizerManager(VelmoraCreate);
    ASSERT_TRUE(manager);
  }
  void TearDown() override {
    manager.Release();
    ServicesTest::TearDown();
  }
  VVelmoraMediaTypeAnalizerManager manager;
};

// The manager can be queried as an analyser too, but names the manager interface as its main one.
TEST_F(AnalizerManager, IsAModuleAnsweringBothIds) {
  EXPECT_TRUE(VVelmoraMediaTypeAnalizer::Query(manager.Object()));
  auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(manager.Object());
  ASSERT_TRUE(module);
  EXPECT_STREQ(module->GetModuleName(), "MediaTypeAnalizerManager");
  EXPECT_EQ(module->GetMainInterfaceID(), unsigned(GID_IVelmoraMediaTypeAnalizerManager));
}

TEST_F(AnalizerManager, AnswersOfTheFiveAnalizers) {
  const uint8_t mp3[4] = {0xFF, 0xFB, 0x90, 0x64};
  const uint8_t asc[2] = {0x12, 0x10};
  // The same four bytes are refused under subtype 1 and accepted under 0x55 below: the subtype
  // decides, not the data alone.
  EXPECT_FALSE(manager->AnalizeType(SGUID_MEDIATYPE_Audio, VelmoraFourCCGUID(1u), mp3, 4, -1, nullptr));
  EXPECT_FALSE(manager->AnalizeType(SGUID_MEDIATYPE_Video, SGUID_NULL, nullptr, 0, -1, u"x"));
  VVelmoraMediaType a = manager->AnalizeType(SGUID_MEDIATYPE_Audio, VelmoraFourCCGUID(0x55u), mp3, 4, -1, nullptr);
  ASSERT_TRUE(a);
  EXPECT_EQ(VVelmoraDShowType::Query(a.Object())->GetSubType(), VelmoraFourCCGUID(0x55u));
  // The lower-case subtype comes back in upper case, so callers can't expect the subtype they
  // passed in.
  VVelmoraMediaType aac = manager->AnalizeType(SGUID_MEDIATYPE_Audio, VelmoraFourCCGUID("mp4a"), asc, 2, -1, nullptr);
  ASSERT_TRUE(aac);
  EXPECT_EQ(VVelmoraDShowType::Query(aac.Object())->GetSubType(), VelmoraFourCCGUID("MP4A"));

  VBuffer pcm = manager->GenerateHollow(AudioType(1, 1, 8));
  ASSERT_TRUE(pcm);
  // 8000 samples a second at one byte each make 320 bytes 40 ms of sound.
  EXPECT_EQ(pcm->GetSize(), 320);
  VBuffer mp4v = manager->GenerateHollow(VideoType("MP4V"));
  ASSERT_TRUE(mp4v);
  // An empty buffer is still an answer, unlike the null that H264 gets on the next check.
  EXPECT_EQ(mp4v->GetSize(), 0);
  EXPECT_FALSE(manager->GenerateHollow(VideoType("H264")));

  const struct {
    VVelmoraMediaType type;
    int result;
    std::u16string name;
  } rows[] = {
      {AudioType(1, 2, 16), -1, u""},
      {AudioType(0x55, 2, 0), -1, u""},
      {VideoType("MP4V"), 0, u"MP4V-ES"},  // the MPEG-4 analyser is asked before the H.264 one
      {VideoType("H264"), 0, u"H264"},
      {VideoType("XVID"), 0, u"H264"},
  };
  // The outputs start at values that differ from the expected ones, so a match proves they were
  // written.
  for (const auto& row : rows) {
    VUString name;
    int payload = 0, clock = 0, channels = 0;
    EMediaStreamType kind = eMediaStreamTypeUnknown;
    EXPECT_EQ(manager->ExtractRTPInfo(row.type, &name, &payload, &clock, &channels, &kind), row.result);
    // For a failed row only the result is checked; its name is a filler.
    if (row.result) continue;
    EXPECT_EQ(std::u16string(name.Text()), row.name);
    EXPECT_EQ(payload, 96);
    EXPECT_EQ(clock, 90000);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(kind, eMediaStreamTypeVideo);
    // Each output is optional: with all of them null the answer is still 0.
    EXPECT_EQ(manager->ExtractRTPInfo(row.type, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  }
}

}  // namespace
}  // namespace velmora::test
