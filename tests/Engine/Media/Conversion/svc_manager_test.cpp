// The frame converter manager with scripted converters in the sixteen converter rows:
// which module it picks for a source type, rectangles and destination type, what it
// forwards, and its comments.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Media/Conversion/SVCManager.h"
#include "tests/support/MediaKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

// Builds the type in two steps: the media operations derive a full YUV record from the size, and
// the constructor wraps that record in a video type. If no video type comes back, the caller gets
// a null media type instead.
VVelmoraMediaType Planar(int width, int height) {
  VVelmoraMediaOps ops(VelmoraCreate);
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  SVelmoraYUVVideo v;
  ops->ConvertResolutionToYUVVideo(&v, SSize{width, height}, SSize{0, 0}, 0, false);
  VVelmoraVideoType t = types->VideoType(&v);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

// Takes the image size as plain width × height × bits / 8, without row padding. That suits the
// sizes used here: 64 pixels at 24 bits make 192 bytes, already a multiple of four. The height
// must be positive, because it enters the product as it is.
VVelmoraMediaType Bitmap(int bits, int width, int height) {
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  SBitmapInfoHeader h{};
  h.biSize = sizeof(SBitmapInfoHeader);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = uint16_t(bits);
  h.biSizeImage = uint32_t(width * height * bits / 8);
  VVelmoraDShowType t = records->CreateDShowVideoType(0, &h, 0, 0);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

// Tells a planar type by the interface its object answers, not by its contents; null counts as not
// planar.
bool IsPlanar(IVelmoraMediaType* t) { return t && VelmoraToObject(t)->QueryInterfaceID(GID_IVelmoraVideoType); }
// Returns 0 for null, for a planar type and for a type without a readable header, so a 0 in an
// expected list of depths stands for planar output.
int BitsOf(IVelmoraMediaType* t) {
  VVelmoraMediaOps ops(VelmoraCreate);
  SVelmoraBIH b;
  return t && !IsPlanar(t) && ops->ExtractBIHFromMediaType(t, &b) >= 0 ? b.bitCount : 0;
}

// What a scripted converter does, set per row.
struct Script {
  std::string name;
  std::function<bool(IVelmoraMediaType*)> takes;  // source types
  int outputBits = 32;                            // RGB output depth; 0: planar output
  bool cropper = false;
  int hollow = -1;  // -1: no IVelmoraSimpleVideoConverterEx
  std::u16string comments;
  // Kept apart from the text, since a facet with empty text and no facet at all give different
  // results: the manager then prints empty brackets or the module name.
  bool withComments = false;
};

using ScriptedBase =
    CImplements5<IVelmoraSimpleVideoConverter, CVIDTemplate<GID_IVelmoraSimpleVideoConverter>, IVelmoraSimpleVideoCropper,
                 CVIDTemplate<GID_IVelmoraSimpleVideoCropper>, IVelmoraSimpleVideoConverterEx,
                 CVIDTemplate<GID_IVelmoraSimpleVideoConverterEx>, IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>,
                 IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject>;

// Facets it lacks by its script answer nothing.
Script S(std::string name, std::function<bool(IVelmoraMediaType*)> takes, int outputBits, bool cropper = false,
         int hollow = -1, std::u16string comments = u"", bool withComments = false) {
  Script s;
  s.name = std::move(name);
  s.takes = std::move(takes);
  s.outputBits = outputBits;
  s.cropper = cropper;
  s.hollow = hollow;
  s.comments = std::move(comments);
  s.withComments = withComments;
  return s;
}

// A converter that moves no pixels. It accepts or refuses types as its script says and records the
// rectangles it is given, so that a test can see which module the manager chose and what it passed
// on.
class ScriptedConverter : public ScriptedBase {
 public:
  explicit ScriptedConverter(Script s) : script(std::move(s)) {}
  // The class inherits all five interfaces whatever its script says, so a missing facet has to be
  // hidden here. Without these checks the manager would take every scripted converter for a
  // cropper.
  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    if (id == GID_IVelmoraSimpleVideoCropper && !script.cropper) return nullptr;
    if (id == GID_IVelmoraSimpleVideoConverterEx && script.hollow < 0) return nullptr;
    if (id == GID_IVelmoraComments && !script.withComments) return nullptr;
    return ScriptedBase::QueryInterfaceID(id);
  }
  int SetMediaType(IVelmoraMediaType* type) override {
    // The null check comes first, so a script's predicate is not called with null. A refused type
    // leaves the earlier input in place.
    if (!type || !script.takes(type)) return kMediaFailed;
    input = type;
    return kMediaOK;
  }
  // Offers the script's depth at the size of the source, so it needs an accepted input; the list
  // below asks for it only when there is one.
  VVelmoraMediaType Output() {
    SSize size;
    VVelmoraMediaOps ops(VelmoraCreate);
    ops->ExtractVideoSizes(input, &size, nullptr, nullptr);
    return script.outputBits ? Bitmap(script.outputBits, size.width, size.height) : Planar(size.width, size.height);
  }
  VVelmoraMediaType GetDestMediaType() override { return output; }
  int SetDestMediaType(IVelmoraMediaType* type) override {
    // Compares only the kind of output, not its size. Null fits neither way: it has 0 bits and is
    // not planar.
    const bool fits = script.outputBits ? BitsOf(type) == script.outputBits : IsPlanar(type);
    if (!fits) return kMediaFailed;
    output = type;
    return kMediaOK;
  }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override {
    VSmartTArray<VVelmoraMediaType> list;
    if (input) list->Add(Output().Object());
    return list;
  }
  int ConvertFrame(const void* source, void* destination) override {
    ++conversions;
    return source && destination ? kMediaOK : kMediaNullArgument;
  }
  // Carries the depth in the size, so a test can tell who answered: a 16-bit script gives 1016, a
  // 32-bit one 1032, and no destination gives 0.
  int GetDestBufferSize() override { return output ? 1000 + script.outputBits : 0; }
  int SetSourceRect(SRect* rect) override {
    // A null rectangle is stored as four times -1, which keeps "told to clear it" distinct from
    // "never told".
    sourceRects.push_back(rect ? *rect : SRect{-1, -1, -1, -1});
    return kMediaOK;
  }
  int SetDestRect(SRect* rect) override {
    destRects.push_back(rect ? *rect : SRect{-1, -1, -1, -1});
    return kMediaOK;
  }
  int IsHollow() override { return script.hollow; }
  VUString GetComments() override {
    return script.comments.empty() ? VUString() : CStringOperator::UFromBuffer(script.comments.data(), int(script.comments.size()));
  }
  const char* GetModuleName() override { return script.name.c_str(); }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleVideoConverter; }

  Script script;
  VVelmoraMediaType input, output;
  std::vector<SRect> sourceRects, destRects;
  int conversions = 0;
};

class ManagerTest : public RegistryTest {
 protected:
  // Both members hold references to converters, so the manager and the list must both let go
  // before the instances can disappear.
  void ReleaseAll() override {
    manager.Release();
    made.clear();
  }
  // Sixteen rows: planar to RGB32 without a cropper at 8 (and a planar resizer at 13,
  // a RGB565 resizer with a cropper at 10), RGB32 to planar at 3 and 9.
  void Rows(std::vector<Script> scripts) {
    std::vector<TestRegistry::Factory> row;
    // Each factory captures its own copy of the script, as the vector it comes from is gone once
    // this method returns.
    for (Script& s : scripts)
      row.push_back([this, s]() -> VarBaseShort {
        Var<ScriptedConverter> c(VelmoraNew<ScriptedConverter>(s));
        // The test keeps a reference to each instance in order of creation, which lets it inspect
        // a converter the manager made for itself.
        made.push_back(c);
        return VarBaseShort(c->QueryInterfaceID(GID_IVelmoraObject));
      });
    registry->SetRow(GID_IVelmoraSimpleVideoConverter, row);
    // The manager is created after the row is in place, so it finds these factories whenever it
    // asks for its modules.
    manager = VelmoraNew<CSVC_Manager>();
  }
  // Fills all sixteen places with modules that refuse every type, then replaces the seven that
  // matter. Their order is part of the test: where several accept a type, the lowest index is
  // expected to win.
  void StandardRows() {
    std::vector<Script> s(16);
    for (int i = 0; i < 16; ++i) {
      s[size_t(i)].name = "Module" + std::to_string(i);
      s[size_t(i)].takes = [](IVelmoraMediaType*) { return false; };
    }
    s[3] = S("RGB32_YUV", [](IVelmoraMediaType* t) { return BitsOf(t) == 32; }, 0);
    s[8] = S("YUV_RGB32", IsPlanar, 32);
    // Accepts the same source as index 3 and offers the same kind of output, so it loses to it by
    // order alone.
    s[9] = S("FRGB32_YUV", [](IVelmoraMediaType* t) { return BitsOf(t) == 32; }, 0, false, -1, u"regions", true);
    s[10] = S("FResizerYUV_RGB16", IsPlanar, 16, true);
    s[11] = S("FResizerYUV_RGB32", IsPlanar, 32, true);
    s[13] = S("Linear", IsPlanar, 0, true, 1);
    s[15] = S("Nearest", IsPlanar, 0, true, 0);
    Rows(s);
  }
  // Asks the current converter for its module name; "-" is what the tests expect when no converter
  // is chosen.
  std::string Current() {
    VVelmoraSimpleVideoConverter c = manager->GetCurrentConverter();
    auto m = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(c.Object());
    return m ? m->GetModuleName() : "-";
  }
  std::string Comments() {
    VUString t = manager->GetComments();
    return U16ToUtf8ForPrint(UView(t.get()));
  }
  Var<CSVC_Manager> manager;
  std::vector<Var<ScriptedConverter>> made;
};

TEST_F(ManagerTest, PicksByIndexAndRectangles) {
  StandardRows();
  // The source frame is 64 × 48, so the first rectangle covers it entirely and the second cuts out
  // 32 × 24 pixels of it.
  SRect whole{0, 0, 64, 48}, crop{8, 8, 40, 32}, dest{0, 0, 32, 24};
  struct Row {
    const char* what;
    SRect* source;
    SRect* destination;
    const char* picked;
  };
  const Row rows[] = {
      {"no rectangles: the first that accepts", nullptr, nullptr, "YUV_RGB32"},
      {"a whole-frame source rectangle selects as without", &whole, nullptr, "YUV_RGB32"},
      {"a destination rectangle alone does not restrict", nullptr, &dest, "YUV_RGB32"},
      {"a crop skips converters without a cropper", &crop, nullptr, "FResizerYUV_RGB16"},
      {"a whole frame with a destination rectangle needs a cropper", &whole, &dest, "FResizerYUV_RGB16"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The source type is dropped before the rectangles are cleared, so nothing of the previous
    // row, neither its type nor its crop, takes part in the next choice.
    ASSERT_EQ(manager->SetMediaType(nullptr), 0);
    manager->SetSourceRect(nullptr);
    manager->SetDestRect(nullptr);
    ASSERT_EQ(manager->SetMediaType(Planar(64, 48)), 0);
    // The rectangles arrive after the type, so each call may have to choose again. With the crop,
    // index 8 accepts the type but has no cropper, and index 10 is the first that has one.
    EXPECT_EQ(manager->SetSourceRect(r.source), 0);
    EXPECT_EQ(manager->SetDestRect(r.destination), 0);
    EXPECT_EQ(Current(), r.picked);
  }
  // The chosen cropper was told both rectangles.
  VVelmoraSimpleVideoConverter current = manager->GetCurrentConverter();
  bool found = false;
  // Compares object identities rather than names, to reach the very instance the manager is using
  // and read its recorded rectangles.
  for (auto& c : made)
    if (VelmoraToObject(static_cast<IVelmoraSimpleVideoConverter*>(c.get())) == current.Object()) {
      found = true;
      ASSERT_FALSE(c->sourceRects.empty());
      // These are the right edges of the last table row: 64 from the whole-frame source and 32
      // from the destination rectangle.
      EXPECT_EQ(c->sourceRects.back().right, 64);
      EXPECT_EQ(c->destRects.back().right, 32);
    }
  EXPECT_TRUE(found);
}

TEST_F(ManagerTest, DestinationTypesAndForwarding) {
  StandardRows();
  ASSERT_EQ(manager->SetMediaType(Planar(64, 48)), 0);
  // Index 8 has no comments facet, so its module name appears between the brackets.
  EXPECT_EQ(Comments(), "SVC_Manager [YUV_RGB32]");
  // The candidates' outputs in index order, duplicates kept: 8 (32), 10 (16), 11 (32),
  // 13 and 15 (planar).
  VSmartTArray<VVelmoraMediaType> outs = manager->GetDestSupportedMediaTypes();
  ASSERT_EQ(outs->Count(), 5);
  std::vector<int> bits;
  for (int i = 0; i < outs->Count(); ++i) bits.push_back(BitsOf(outs->TGetIndexed(i)));
  EXPECT_EQ(bits, (std::vector<int>{32, 16, 32, 0, 0}));

  // RGB565 out: the first candidate that takes it.
  ASSERT_EQ(manager->SetDestMediaType(Bitmap(16, 64, 48)), 0);
  EXPECT_EQ(Current(), "FResizerYUV_RGB16");
  // 1000 plus 16 bits: the answer comes from the 16-bit converter and not from the manager.
  EXPECT_EQ(manager->GetDestBufferSize(), 1016);
  uint8_t in[4] = {}, out[4] = {};
  EXPECT_EQ(manager->ConvertFrame(in, out), 0);
  EXPECT_EQ(manager->ConvertFrameUpdate(in, out, out), 0);  // no update facet: a plain conversion
  // The scripted converters have no facet for updates, regions or buffer capabilities, so this and
  // the codes below are the manager's own answers.
  EXPECT_EQ(manager->IsUpdateSupported(), -1);
  EXPECT_EQ(manager->IsRegionsSupported(), -24);
  EXPECT_EQ(manager->ConvertFrameRegion(in, out, SRect{0, 0, 2, 2}), -24);
  SVelmoraBufferCaps caps;
  EXPECT_EQ(manager->GetBufferCaps(&caps), -2);
  EXPECT_EQ(manager->AcceptBufferCaps(&caps), -2);

  // The same type again keeps the converter and its destination.
  ASSERT_EQ(manager->SetMediaType(Planar(64, 48)), 0);
  EXPECT_EQ(Current(), "FResizerYUV_RGB16");
  // Had the manager chosen afresh, index 8 would be current again; the unchanged size shows that
  // the destination survived as well.
  EXPECT_EQ(manager->GetDestBufferSize(), 1016);

  // Planar out: the linear resizer is hollow here, the nearest one is not.
  ASSERT_EQ(manager->SetDestMediaType(Planar(64, 48)), 0);
  EXPECT_EQ(Current(), "Linear");
  EXPECT_EQ(manager->IsHollow(), 1);

  // A null type forgets the source but keeps the converter working.
  EXPECT_EQ(manager->SetMediaType(nullptr), 0);
  EXPECT_EQ(Current(), "Linear");
  EXPECT_EQ(manager->ConvertFrame(in, out), 0);

  // A type nobody makes leaves no converter.
  ASSERT_EQ(manager->SetMediaType(Planar(64, 48)), 0);
  // No script offers 24 bits. The failure also drops the converter that was working, as the
  // following checks show: no size, no destination type, not hollow, empty brackets.
  EXPECT_EQ(manager->SetDestMediaType(Bitmap(24, 64, 48)), -1);
  EXPECT_EQ(Current(), "-");
  EXPECT_EQ(manager->ConvertFrame(in, out), -1);
  EXPECT_EQ(manager->GetDestBufferSize(), 0);
  EXPECT_FALSE(manager->GetDestMediaType());
  EXPECT_EQ(manager->IsHollow(), 0);
  EXPECT_EQ(Comments(), "SVC_Manager []");
  EXPECT_EQ(manager->SetDestMediaType(nullptr), 0);
}

TEST_F(ManagerTest, RefusalsAndComments) {
  StandardRows();
  // Nobody takes 24-bit RGB: the type is forgotten and nothing converts.
  EXPECT_EQ(manager->SetMediaType(Bitmap(24, 64, 48)), -1);
  uint8_t in[4] = {}, out[4] = {};
  EXPECT_EQ(manager->ConvertFrame(in, out), -1);
  EXPECT_EQ(manager->ConvertFrameUpdate(in, out, nullptr), -1);
  EXPECT_EQ(Comments(), "SVC_Manager []");
  // Even without a converter the list itself exists and is empty, so a caller may count it without
  // a null check.
  EXPECT_TRUE(manager->GetDestSupportedMediaTypes());
  EXPECT_EQ(manager->GetDestSupportedMediaTypes()->Count(), 0);

  // A converter's own comments stand in for its name.
  ASSERT_EQ(manager->SetMediaType(Bitmap(32, 64, 48)), 0);
  EXPECT_EQ(Current(), "RGB32_YUV");
  EXPECT_EQ(Comments(), "SVC_Manager [RGB32_YUV]");
  ASSERT_EQ(manager->SetSourceRect(nullptr), 0);
  SRect crop{2, 2, 10, 10};
  // The refused crop leaves no converter, yet the source type is remembered: clearing the
  // rectangle below brings the same converter back without another SetMediaType.
  EXPECT_EQ(manager->SetSourceRect(&crop), -1);  // neither RGB32 converter crops
  EXPECT_EQ(Current(), "-");
  ASSERT_EQ(manager->SetSourceRect(nullptr), 0);
  EXPECT_EQ(Current(), "RGB32_YUV");
  ASSERT_EQ(manager->SetDestMediaType(Planar(64, 48)), 0);
  EXPECT_EQ(Current(), "RGB32_YUV");
  // Each module instance belongs to one manager: a second manager makes its own.
  const size_t before = made.size();
  Var<CSVC_Manager> other(VelmoraNew<CSVC_Manager>());
  ASSERT_EQ(other->SetMediaType(Bitmap(32, 64, 48)), 0);
  // The second manager runs all sixteen factories again instead of sharing the instances of the
  // first.
  EXPECT_EQ(made.size(), before + 16);
  other.Release();
}

TEST_F(ManagerTest, CommentsOfAConverterWithItsOwnText) {
  std::vector<Script> s(2);
  s[0] = S("Plain", IsPlanar, 32, false, -1, u"", true);  // empty comments, appended as they are
  s[1] = S("Talker", IsPlanar, 16, false, -1, u"fps 25", true);
  Rows(s);
  ASSERT_EQ(manager->SetMediaType(Planar(32, 32)), 0);
  // The first converter answers the comments facet with empty text, and that text wins over its
  // name. The result reads the same as having no converter.
  EXPECT_EQ(Comments(), "SVC_Manager []");
  ASSERT_EQ(manager->SetDestMediaType(Bitmap(16, 32, 32)), 0);
  EXPECT_EQ(Comments(), "SVC_Manager [fps 25]");
  VVelmoraObject o(manager->QueryInterfaceID(GID_IVelmoraObject));
  // Each listed interface has to be reachable from the plain object interface, not just from the
  // class pointer.
  for (unsigned id : {1u, 504u, 587u, 573u, 579u, 575u, 574u, 648u, 649u, 577u, 576u, 592u, 314u, 19u})
    EXPECT_TRUE(o->QueryInterfaceID(id)) << id;
}

}  // namespace
}  // namespace velmora::test
