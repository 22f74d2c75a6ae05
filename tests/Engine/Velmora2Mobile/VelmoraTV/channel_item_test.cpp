// The channel item builder: programme lines, progress and colours against Python's
// zoneinfo (TZ pinned), capability bits, the icon choice, and the composed images (sizes,
// the lock square, the grey and glow-free variants against a Pillow reference).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_ChannelIcons.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/ChannelsKit.h"
#include "tests/support/CommandOutput.h"

namespace {

using velmora::test::ChannelsTest;
using velmora::test::FakeChannelLocation;
using velmora::test::FakeSkin;
using velmora::test::Guide;
using velmora::test::NewLocation;
using velmora::test::Pixel;
using velmora::test::Programme;
using velmora::test::RunCommand;
using velmora::test::SolidBitmap;
using velmora::test::Str;
using velmora::test::Text;

constexpr int64_t kMinute = 60000;
// 2026-05-29 13:05 UTC, 15:05 in Berlin (summer time).
constexpr int64_t kP1 = 1780059900000;
// The three programmes abut without gaps and start at 13:50, 15:05 and 16:05 Berlin time. The
// shared borders matter: kP1 is both the end of News and the start of Film, which lets a row test
// which side of a border the current time falls on.
const Programme kPrevious{kP1 - 75 * kMinute, kP1, "News"};
const Programme kCurrent{kP1, kP1 + 60 * kMinute, "Film"};
const Programme kNext{kP1 + 60 * kMinute, kP1 + 135 * kMinute, "Late show"};

constexpr uint32_t kKeep = 0x01020304u;  // colours the builder must not touch
// Short names for the three colours the builder may assign, all different in role from kKeep, so
// an expected triple shows at once which entries were written.
constexpr uint32_t kSkin = kChannelColorSkin, kWhite = kChannelColorOnAir, kGrey = kChannelColorNeighbour;

// Fixes the process time zone for the whole test, because the expected clock texts are computed
// for Berlin while the builder formats in local time.
class ChannelItemTest : public ChannelsTest {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // The value is copied before setenv runs, since the pointer from getenv may no longer be valid
    // once the variable changes.
    if (tz) savedTZ = tz;
    hadTZ = tz != nullptr;
    setenv("TZ", "Europe/Berlin", 1);
    // The C library keeps its own parsed copy of the zone, so tzset must follow the change of TZ.
    // Both come before the base SetUp, so everything it creates already sees Berlin time.
    tzset();
    ChannelsTest::SetUp();
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the base fixture is taken down while Berlin time still holds, and
    // only then is the zone put back.
    ChannelsTest::TearDown();
    if (hadTZ)
      setenv("TZ", savedTZ.c_str(), 1);
    else
      unsetenv("TZ");
    // Without this the library could go on using Berlin rules for later tests in the same process.
    tzset();
  }
  // Python's local clock text of ms in Berlin: "%H:%M" or "%I:%M %p".
  static std::string Clock(int64_t ms, bool twelve) {
    // The script prints with an empty end, so the result has no newline to strip. The format is
    // quoted for the shell because the twelve-hour one contains a space. For kP1 the results are
    // "15:05" and "03:05 PM".
    const std::string out = RunCommand(
        "/usr/bin/python3 -c \"import sys, datetime; from zoneinfo import ZoneInfo; "
        "t = datetime.datetime.fromtimestamp(int(sys.argv[1]) / 1000, ZoneInfo('Europe/Berlin')); "
        "print(t.strftime(sys.argv[2]), end='')\" " +
        std::to_string(ms) + (twelve ? " '%I:%M %p'" : " '%H:%M'"));
    return out;
  }
  // The text expected for a programme is its start time, a space and its title, such as "15:05
  // Film" or "03:05 PM Film". The end time plays no part.
  static std::string Line(const Programme& p, bool twelve = false) { return Clock(p.start, twelve) + " " + p.title; }

  // A fresh item with texts, colours and progress the builder may keep.
  static VVelmoraMobileBrowserItem Item() {
    // Each property gets a recognisable value, so a later check can tell a property the builder
    // left alone from one it set.
    VVelmoraMobileBrowserItem item(VelmoraCreate);
    item->SetText1(Text("keep1"));
    item->SetText2(Text("keep2"));
    const SRGBColor k = std::bit_cast<SRGBColor>(kKeep);
    item->SetColors(k, k, k);
    item->SetProgress(fixpoint<16>(0x1234));
    return item;
  }
  // Returns the three colours in the order of GetColors. As the programme rows show, the second
  // goes with the first text line and the third with the second line.
  static std::vector<uint32_t> Colors(IVelmoraMobileBrowserItem* item) {
    SRGBColor a, b, c;
    item->GetColors(&a, &b, &c);
    return {std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(b), std::bit_cast<uint32_t>(c)};
  }

  // Whether TZ existed is stored apart from its value, because an unset variable and one set to an
  // empty text must be restored differently.
  std::string savedTZ;
  bool hadTZ = false;
};

TEST_F(ChannelItemTest, ProgrammeLinesProgressAndColours) {
  struct Row {
    const char* what;
    std::vector<Programme> guide;
    int64_t now;
    bool twelve;
    // Raw 16.16 fixed point, where 65536 would be a finished programme. After 31 of 60 minutes it
    // is 31 * 65536 / 60 = 33860, rounded down.
    int32_t progress;
    std::string text1, text2;  // "keep1", "keep2" when untouched
    std::vector<uint32_t> colours;
  };
  // With nothing usable on air the progress is still overwritten with this value, while texts and
  // colours stay as they were.
  const int32_t none = kChannelNoProgress;
  // Exactly half (30 of 60 minutes) still counts as the first half and pairs the previous
  // programme with the current one; 31 minutes pairs the current one with the next. If the wanted
  // neighbour does not exist, the current programme moves to the first line alone, even when the
  // other neighbour is there. The 600 ms programme does contain the current time, yet is treated
  // like nothing on air.
  const Row rows[] = {
      {"half over: previous grey, current white", {kPrevious, kCurrent, kNext}, kP1 + 30 * kMinute, false, 0x8000,
       Line(kPrevious), Line(kCurrent), {kSkin, kGrey, kWhite}},
      {"more than half: next grey", {kPrevious, kCurrent, kNext}, kP1 + 31 * kMinute, false, 33860, Line(kCurrent),
       Line(kNext), {kSkin, kWhite, kGrey}},
      {"twelve-hour texts", {kPrevious, kCurrent, kNext}, kP1 + 31 * kMinute, true, 33860, Line(kCurrent, true),
       Line(kNext, true), {kSkin, kWhite, kGrey}},
      {"the only programme", {kCurrent}, kP1 + 10 * kMinute, false, 10 * 60 * 65536 / 3600, Line(kCurrent), "keep2",
       {kSkin, kWhite, kSkin}},
      {"the last programme past its half", {kPrevious, kCurrent}, kP1 + 45 * kMinute, false, 45 * 65536 / 60,
       Line(kCurrent), "keep2", {kSkin, kWhite, kSkin}},
      {"now at an end belongs to the next", {kPrevious, kCurrent, kNext}, kP1, false, 0, Line(kPrevious),
       Line(kCurrent), {kSkin, kGrey, kWhite}},
      {"nothing on air", {kPrevious, kCurrent}, kP1 + 61 * kMinute, false, none, "keep1", "keep2",
       {kKeep, kKeep, kKeep}},
      {"no guide", {}, kP1, false, none, "keep1", "keep2", {kKeep, kKeep, kKeep}},
      {"under a second", {{kP1 - 100, kP1 + 500, "Flash"}, kNext}, kP1, false, none, "keep1", "keep2",
       {kKeep, kKeep, kKeep}},
  };
  for (const Row& row : rows) {
    auto location = NewLocation({.id = "1", .name = "One"});
    // For the row without programmes the guide is left unset, rather than set to an empty one.
    if (!row.guide.empty()) location->Change([&](FakeChannelLocation::Fields& f) { f.guide = Guide(row.guide); });
    VVelmoraMobileBrowserItem item = Item();
    // Each row gets a fresh location and item, so a value kept by the builder can only be the one
    // from Item(), never a leftover of the row before.
    model->UpdateItem(item, location, row.now, row.twelve);
    EXPECT_EQ(item->GetProgress().raw, row.progress) << row.what;
    EXPECT_EQ(Str(item->GetText1()), row.text1) << row.what;
    EXPECT_EQ(Str(item->GetText2()), row.text2) << row.what;
    EXPECT_EQ(Colors(item), row.colours) << row.what;
    EXPECT_EQ(Str(item->GetMainText()), "One") << row.what;
  }
  // A twelve-hour text carries the suffix (15:05 is an afternoon time).
  EXPECT_EQ(Line(kCurrent, true).substr(5, 3), " PM");
}

TEST_F(ChannelItemTest, VideoOnDemandItemsShowTheCaptionAndNoProgramme) {
  Var<CVelmoraTV_Channels> vod = NewModel(CVelmoraTV_Channels::kModeVOD);
  // The guide set below would give programme lines in the ordinary mode at the same moment, so its
  // absence from the item is due to the video-on-demand mode.
  vod->SetVODMode(true);
  auto location = NewLocation({.id = "m", .name = "Movie", .caption = "1h 30m"});
  location->Change([](FakeChannelLocation::Fields& f) { f.guide = Guide({kPrevious, kCurrent, kNext}); });
  VVelmoraMobileBrowserItem item = Item();
  vod->UpdateItem(item, location, kP1 + 30 * kMinute, false);
  EXPECT_EQ(Str(item->GetText1()), "1h 30m");
  EXPECT_EQ(Str(item->GetText2()), "keep2");
  // Progress keeps its old value here, unlike an ordinary channel without a guide, where it is set
  // to kChannelNoProgress.
  EXPECT_EQ(item->GetProgress().raw, 0x1234);
  EXPECT_EQ(Colors(item), (std::vector<uint32_t>{kKeep, kKeep, kKeep}));
}

TEST_F(ChannelItemTest, CapabilityBits) {
  struct Row {
    int caps;
    const char* url;
    uint32_t expected;
  };
  // 0x2 is expected in every row. 0x1 joins it where the location's caps contain 0x40, and 0x10
  // where they contain 0x02 and a URL is present, so 0x7F with a URL yields 0x13.
  const Row rows[] = {{0, "", 0x2}, {0x40, "", 0x3}, {0x02, "http://127.0.0.1/a", 0x12}, {0x7F, "x", 0x13}};
  for (const Row& row : rows) {
    auto location = NewLocation({.id = "1", .caps = row.caps, .url = row.url});
    VVelmoraMobileBrowserItem item = Item();
    model->UpdateItem(item, location, kP1, false);
    EXPECT_EQ(item->GetCAPS(), row.expected) << row.caps << " " << row.url;
    // The item must refer to the very location passed in. The cast turns the fake's pointer into
    // the interface type, so that the two addresses are comparable.
    EXPECT_EQ(item->GetLocation().get(), static_cast<IVelmoraContentLocation*>(location.get()));
  }
}

TEST_F(ChannelItemTest, TheIconIsTheLogoOfTypesOneAndTwoElseTheThumbnailOrTheDefaultLogo) {
  Var<FakeSkin> skin(VelmoraNew<FakeSkin>());
  VVelmoraDIB fallback = SolidBitmap(5, 5, 0xFF0000FFu);
  skin->images[u"default-logo"] = fallback;
  model->SetSkin(skin);
  VVelmoraDIB logo = SolidBitmap(6, 4, 0xFFFF0000u), thumb = SolidBitmap(7, 3, 0xFF00FF00u);
  // Both helpers reduce an object to the pointer it returns for interface id 1, so an image that
  // holds a bitmap can be compared with the bitmap itself. An empty image or null gives nullptr.
  auto Id = [](const VVelmoraImage& i) { return i ? VelmoraToObject(i.get())->QueryInterfaceID(1) : nullptr; };
  auto Of = [](IVelmoraDIB* d) { return d ? VelmoraToObject(d)->QueryInterfaceID(1) : nullptr; };
  struct Row {
    int type;
    bool hasLogo, hasThumb;
    IVelmoraObject* expected;
  };
  // Types 1 and 2 look at the logo only: type 2 without one gets no icon, although a thumbnail
  // exists and the skin has a default. The other types ignore the logo and fall back to the skin's
  // default when the thumbnail is missing.
  const Row rows[] = {{1, true, true, Of(logo)},   {2, true, false, Of(logo)},      {2, false, true, nullptr},
                      {3, true, true, Of(thumb)},  {3, true, false, Of(fallback)},  {0, false, true, Of(thumb)}};
  for (const Row& row : rows) {
    auto location = NewLocation({.id = "1", .type = row.type});
    location->Change([&](FakeChannelLocation::Fields& f) {
      if (row.hasLogo) f.logo = VVelmoraImage(logo.get());
      if (row.hasThumb) f.thumbnail = VVelmoraImage(thumb.get());
    });
    VVelmoraImage thumbnail;
    EXPECT_EQ(Id(model->GetIconUI(location, &thumbnail)), row.expected) << row.type;
    // The thumbnail is handed back through the second argument whichever icon was chosen, and
    // stays empty when the location has none.
    EXPECT_EQ(Id(thumbnail), row.hasThumb ? Of(thumb) : nullptr) << row.type;
  }
}

// An icon with every pixel different, alpha included (some fully transparent).
VVelmoraDIB PatternIcon(int w, int h) {
  VVelmoraDIB dib(VelmoraCreate);
  dib->Init(w, h, 1, nullptr, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      SRGBColor& p = dib->ScanLine(y)[x];
      // The max keeps the divisor at 1 or more, which the 1 x 1 icon of the size test needs; here
      // and in the next line its single pixel gets 0.
      p.r = uint8_t(x * 255 / std::max(1, w - 1));
      p.g = uint8_t(y * 255 / std::max(1, h - 1));
      p.b = uint8_t((x * 7 + y * 13) & 0xFF);
      // Every fifth diagonal is fully transparent and the other pixels have an alpha from 128 to
      // 255, so the composing code meets transparent and partly covered pixels side by side.
      p.a = (x + y) % 5 == 0 ? 0 : uint8_t(128 + (x * 3 + y) % 128);
    }
  return dib;
}

// What one UpdateItem call left in the item. The bitmaps are held here because the item itself is
// local to Build.
struct Composed {
  int group;
  VVelmoraDIB normal, selected;
};

class ChannelIconTest : public ChannelItemTest {
 protected:
  void SetUp() override {
    ChannelItemTest::SetUp();
    skin = VelmoraNew<FakeSkin>();
    // The two lock pictures differ in colour, so one pixel tells which was drawn. Neither has the
    // size of a tested lock square, so filling the square requires scaling.
    skin->images[u"lock-image0"] = SolidBitmap(8, 8, kRed);
    skin->images[u"lock-image1"] = SolidBitmap(3, 5, kGreen);
    model->SetSkin(skin);
  }
  void ReleaseAll() override {
    // The fixture's own reference to the skin goes first, then the base class releases what it
    // holds.
    skin.Release();
    ChannelItemTest::ReleaseAll();
  }
  Composed Build(IVelmoraDIB* icon, int type, int lock) {
    auto location = NewLocation({.id = "1", .type = type, .lock = lock});
    location->Change([&](FakeChannelLocation::Fields& f) {
      // The same bitmap serves as logo and thumbnail, so the type changes how the images are
      // composed but not which bitmap they are made from.
      f.logo = VVelmoraImage(icon);
      f.thumbnail = VVelmoraImage(icon);
    });
    VVelmoraMobileBrowserItem item = Item();
    model->UpdateItem(item, location, kP1, false);
    return {item->GetGroup(), item->GetImage(), item->GetImage2()};
  }
  // Alpha is ignored. The pattern's colour channels differ at the pixels tested, so equal channels
  // there mean the image was turned grey.
  static bool IsGrey(IVelmoraDIB* d, int x, int y) {
    const SRGBColor p = d->ScanLine(y)[x];
    return p.r == p.g && p.g == p.b;
  }

  static constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;
  Var<FakeSkin> skin;
};

TEST_F(ChannelIconTest, SizesAndTheLockSquareFollowThePaddedSize) {
  struct Row {
    int w, h;
    // In coordinates of the padded image, with right and bottom exclusive. The side is three
    // quarters of the smaller padded dimension, rounded down, and the square sits in the bottom
    // right corner: 64 x 48 pads to 80 x 64, giving 48, and 1 x 1 pads to 17 x 17, giving 12.
    SRect square;
  };
  const Row rows[] = {{64, 48, {32, 16, 80, 64}}, {1, 1, {5, 5, 17, 17}}, {300, 40, {274, 14, 316, 56}}};
  for (const Row& row : rows) {
    EXPECT_EQ(velmora::tv::ChannelLockSquare(row.w + 16, row.h + 16).left, row.square.left);
    Composed c = Build(PatternIcon(row.w, row.h), 2, 0);
    ASSERT_TRUE(c.normal && c.selected) << row.w;
    for (IVelmoraDIB* d : {c.normal.get(), c.selected.get()}) {
      // The icon has a margin of 8 pixels on each side, hence 16 more in both directions.
      EXPECT_EQ(d->GetWidth(), row.w + 16);
      EXPECT_EQ(d->GetHeight(), row.h + 16);
      const SRect& s = row.square;
      // The opaque lock picture covers exactly the square.
      EXPECT_EQ(Pixel(d, s.left, s.top), kRed) << row.w;
      EXPECT_EQ(Pixel(d, s.right - 1, s.bottom - 1), kRed) << row.w;
      // The pixel just outside is read only if it exists; a square starting at the edge would
      // otherwise lead to a read before the row.
      if (s.left > 0) {
        EXPECT_NE(Pixel(d, s.left - 1, s.top), kRed) << row.w;
      }
      if (s.top > 0) {
        EXPECT_NE(Pixel(d, s.left, s.top - 1), kRed) << row.w;
      }
    }
  }
}

TEST_F(ChannelIconTest, LockValuesChooseTheLockPictureAndTheGroup) {
  VVelmoraDIB icon = PatternIcon(64, 48);
  struct Row {
    int lock;
    int group;
    uint32_t square;  // 0: no lock drawn
  };
  // The lock value selects the picture of that number. 7 and 3 have none in this skin and fall
  // back to picture 0, while -1 means no lock. The group repeats the lock value in each case, even
  // without a matching picture.
  const Row rows[] = {{7, 7, kRed}, {0, 0, kRed}, {1, 1, kGreen}, {3, 3, kRed}, {-1, -1, 0}};
  for (const Row& row : rows) {
    Composed c = Build(icon, 2, row.lock);
    EXPECT_EQ(c.group, row.group) << row.lock;
    if (row.square) {
      // (79, 63) is the last pixel of the 80 x 64 image and also of the lock square.
      EXPECT_EQ(Pixel(c.normal, 79, 63), row.square) << row.lock;
      EXPECT_EQ(Pixel(c.selected, 79, 63), row.square) << row.lock;
      // (20, 20) lies inside the icon but left of the square, which begins at x = 32, so it shows
      // the treatment of the icon and not the lock picture.
      EXPECT_TRUE(IsGrey(c.normal, 20, 20)) << row.lock;
    } else {
      EXPECT_FALSE(IsGrey(c.normal, 20, 20)) << "no lock: the normal image keeps its colours";
    }
  }
  // Without any lock picture a locked entry stays in colour.
  Var<FakeSkin> bare(VelmoraNew<FakeSkin>());
  // This skin has no images, so even the fallback to picture 0 fails. The group still follows the
  // lock value, but the grey effect depends on a picture having been found.
  model->SetSkin(bare);
  Composed c = Build(icon, 2, 2);
  EXPECT_EQ(c.group, 2);
  EXPECT_FALSE(IsGrey(c.normal, 20, 20));
}

TEST_F(ChannelIconTest, TypeThreeHasNoGlowOrShadowOnTheNormalImageOnly) {
  // With the margin of 8 the icon covers x 8 to 27 and y 8 to 17. The points tested below lie
  // outside that area, so alpha there can only come from an effect.
  VVelmoraDIB icon = SolidBitmap(20, 10, 0xFF808080u);
  auto AlphaAt = [](IVelmoraDIB* d, int x, int y) { return d->ScanLine(y)[x].a; };
  // Both are built without a lock, as its square and the grey conversion would disturb the pixels
  // compared.
  Composed plain = Build(icon, 3, -1);
  Composed glowing = Build(icon, 2, -1);
  // Beside the icon's left edge (glow) and below-right of it (shadow).
  EXPECT_EQ(AlphaAt(plain.normal, 7, 12), 0);
  EXPECT_EQ(AlphaAt(plain.normal, 29, 19), 0);
  EXPECT_GT(AlphaAt(glowing.normal, 7, 12), 0);
  EXPECT_GT(AlphaAt(glowing.normal, 29, 19), 0);
  EXPECT_GT(AlphaAt(plain.selected, 7, 12), 0);
  // Moved by (4, 4), the icon's last pixel (27, 17) lands exactly on (31, 21).
  EXPECT_GT(AlphaAt(plain.selected, 31, 21), 0) << "the selected shadow is moved by (4, 4)";
  // The selected image without a lock is brightened: the icon's grey 0x80 becomes
  // 32 + 288 * 128 / 256.
  EXPECT_EQ(Pixel(plain.selected, 15, 12) & 0xFFFFFF, 0xB0B0B0u);
  // The normal image of type 3 carries the icon pixel over unchanged, alpha included.
  EXPECT_EQ(Pixel(plain.normal, 15, 12), 0xFF808080u);
}

TEST_F(ChannelIconTest, GlowFreeAndGreyImagesMatchAPillowReference) {
  char dir[] = "/tmp/velmora-icons-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable array, and the path may be
  // copied only afterwards.
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string base = dir;
  const int w = 37, h = 23, W = w + 16, H = h + 16;
  VVelmoraDIB icon = PatternIcon(w, h);
  {
    // The inner block closes the stream, so the data is on file before Python reads it. Rows are
    // written one by one, which leaves out any padding between scan lines.
    std::ofstream out(base + "/icon.bgra", std::ios::binary);
    for (int y = 0; y < h; ++y) out.write(reinterpret_cast<const char*>(icon->ScanLine(y)), w * 4);
  }
  // Taken from the builder's own function: this test compares pixel values, while the square's
  // position is checked by the size test.
  const SRect square = velmora::tv::ChannelLockSquare(W, H);
  std::ostringstream script;
  // Pasting without a mask copies pixels with their alpha instead of blending them. Grey is (blue
  // + 2 * green + red) >> 2, computed in 32 bits because the sum does not fit a byte: red 200,
  // green 100 and blue 40 give 440 >> 2 = 110. Alpha is kept, and the opaque red square stands for
  // lock picture 0.
  script << "import numpy as np\nfrom PIL import Image\n"
         << "raw = open('" << base << "/icon.bgra', 'rb').read()\n"
         << "icon = Image.frombytes('RGBA', (" << w << ", " << h << "), raw, 'raw', 'BGRA')\n"
         << "plain = Image.new('RGBA', (" << W << ", " << H << "), (0, 0, 0, 0))\n"
         << "plain.paste(icon, (8, 8))\n"
         << "open('" << base << "/plain.bgra', 'wb').write(plain.tobytes('raw', 'BGRA'))\n"
         << "a = np.asarray(plain).astype(np.int32)\n"
         << "l = (a[..., 2] + 2 * a[..., 1] + a[..., 0]) >> 2\n"
         << "grey = np.stack([l, l, l, a[..., 3]], axis=-1).astype(np.uint8)\n"
         << "g = Image.fromarray(grey, 'RGBA')\n"
         << "g.paste(Image.new('RGBA', (" << square.Width() << ", " << square.Height() << "), (255, 0, 0, 255)), ("
         << square.left << ", " << square.top << "))\n"
         << "open('" << base << "/grey.bgra', 'wb').write(g.tobytes('raw', 'BGRA'))\n";
  {
    std::ofstream out(base + "/ref.py");
    out << script.str();
  }
  RunCommand("/usr/bin/python3 '" + base + "/ref.py' 2>&1");
  auto Read = [&](const std::string& name) {
    std::ifstream in(base + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string plainRef = Read("plain.bgra"), greyRef = Read("grey.bgra");
  // The script's output is not examined, so a failed run shows up here: a missing file reads as an
  // empty string. The check also keeps the indexing below within the references.
  ASSERT_EQ(plainRef.size(), size_t(W * H * 4));
  ASSERT_EQ(greyRef.size(), size_t(W * H * 4));
  // Type 3 has neither glow nor shadow on the normal image, so it can be compared with a bare
  // paste.
  Composed plain = Build(icon, 3, -1);
  Composed grey = Build(icon, 3, 0);
  int plainDiff = 0, greyDiff = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int k = 0; k < 4; ++k) {
        // The reference is tightly packed with W * 4 bytes per row, whereas the bitmap is reached
        // through ScanLine for each row.
        const size_t at = size_t((y * W + x) * 4 + k);
        const int p = reinterpret_cast<const uint8_t*>(plain.normal->ScanLine(y))[x * 4 + k];
        const int g = reinterpret_cast<const uint8_t*>(grey.normal->ScanLine(y))[x * 4 + k];
        // The cast to uint8_t matters where char is signed: a reference byte of 255 would
        // otherwise count as -1.
        plainDiff = std::max(plainDiff, std::abs(p - int(uint8_t(plainRef[at]))));
        greyDiff = std::max(greyDiff, std::abs(g - int(uint8_t(greyRef[at]))));
      }
  EXPECT_EQ(plainDiff, 0);
  // The unlocked image must match exactly; the grey one may differ by one step per channel.
  EXPECT_LE(greyDiff, 1);
  RunCommand("rm -rf '" + base + "'");
}

TEST_F(ChannelIconTest, TheSameIconTypeAndLockComposeOnceAndNoIconClearsTheImages) {
  VVelmoraDIB icon = PatternIcon(16, 16);
  auto location = NewLocation({.id = "1", .type = 2, .lock = -1});
  location->Change([&](FakeChannelLocation::Fields& f) { f.logo = VVelmoraImage(icon.get()); });
  VVelmoraMobileBrowserItem item = Item();
  model->UpdateItem(item, location, kP1, false);
  // Holding the old bitmap keeps it alive, so a newly composed one cannot reuse its address and
  // pass for the same object.
  VVelmoraDIB first = item->GetImage();
  ASSERT_TRUE(first);
  model->UpdateItem(item, location, kP1, false);
  EXPECT_EQ(item->GetImage().get(), first.get()) << "an unchanged icon is not composed again";
  // Only the lock changes, from -1 to 1, while the icon object stays the same; that alone must
  // cause a new composition.
  location->Change([](FakeChannelLocation::Fields& f) { f.lock = 1; });
  model->UpdateItem(item, location, kP1, false);
  EXPECT_NE(item->GetImage().get(), first.get());
  EXPECT_EQ(item->GetGroup(), 1);
  // Same size and pixels as the first icon but a separate object, so the builder has to go by
  // identity, not by content.
  VVelmoraDIB other = PatternIcon(16, 16);
  location->Change([&](FakeChannelLocation::Fields& f) { f.logo = VVelmoraImage(other.get()); });
  VVelmoraDIB second = item->GetImage();
  model->UpdateItem(item, location, kP1, false);
  EXPECT_NE(item->GetImage().get(), second.get()) << "a new bitmap object is composed";
  // The icon as the item's third image: nothing more happens.
  item->SetImage3(other);
  VVelmoraDIB third = item->GetImage();
  // A changed lock led to new images earlier in this test, so keeping them now is due to the third
  // image being the icon itself.
  location->Change([](FakeChannelLocation::Fields& f) { f.lock = 0; });
  model->UpdateItem(item, location, kP1, false);
  EXPECT_EQ(item->GetImage().get(), third.get());
  // No icon: group -1 and no images; but with no third image either, nothing changes.
  item->SetImage3(nullptr);
  // For type 2 an empty logo means no icon at all, as no thumbnail or default logo steps in.
  location->Change([](FakeChannelLocation::Fields& f) { f.logo = VVelmoraImage(); });
  model->UpdateItem(item, location, kP1, false);
  EXPECT_EQ(item->GetImage().get(), third.get());
  // With a third image set again, the same update without an icon now takes effect and clears the
  // item.
  item->SetImage3(other);
  model->UpdateItem(item, location, kP1, false);
  EXPECT_EQ(item->GetGroup(), -1);
  EXPECT_FALSE(item->GetImage());
  EXPECT_FALSE(item->GetImage2());
}

}  // namespace
