// The picture decoder manager and the BMP, JPEG and PNG codecs: decoder order and the
// manager's rules; every fixture (tools/pictures/make_picture_fixtures.py: Pillow, cjpeg
// and djpeg, and writers of our own) decodes to its expected pixels; encoders write files
// that the reference tools read back; damaged copies of every fixture decode safely.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/Core/Bitmaps/PictureDecoderManager.h"
#include "Engine/Core/Bitmaps/VelmoraPicture.h"
#include "Engine/Plugins/JPEG/JPEGPicture.h"
#include "Engine/Plugins/PNG/PNGPicture.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"

namespace {

using velmora::test::ReadFileBytes;
using velmora::test::RunCommand;
using velmora::test::ScratchDir;

// One manifest row. The constructor below reads the three fields by whitespace in this order, so a
// file name or note with a space in it would shift the fields after it.
struct Fixture {
  std::string file;
  std::string expect;  // empty: refused
  std::string note;
};

// The fixtures, made once for the program.
class Fixtures {
 public:
  static Fixtures& Get() {
    // A function-local static, so the fixture maker runs on the first call and its directory and
    // list then serve the later tests too.
    static Fixtures f;
    return f;
  }
  std::string Path(const std::string& name) const { return dir.file(name); }
  std::string Bytes(const std::string& name) const { return ReadFileBytes(Path(name)); }
  std::vector<Fixture> list;
  ScratchDir dir;

 private:
  Fixtures() {
    // The command's output is dropped, so a failed run shows up here just as a missing or short
    // manifest; the size check in EveryFixtureDecodesToItsExpectedPixels turns that into a
    // failure.
    RunCommand("/usr/bin/python3 " + velmora::test::SourceTreePath("tools/pictures/make_picture_fixtures.py") + " " +
               dir.path() + " 2>&1");
    std::ifstream in(dir.file("manifest.txt"));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream s(line);
      Fixture f;
      s >> f.file >> f.expect >> f.note;
      // The dash holds the column's place: without it, reading by whitespace would put the note
      // into expect. A row "a.bmp - bmp" gives an empty expect and the note "bmp".
      if (f.expect == "-") f.expect.clear();
      if (!f.file.empty()) list.push_back(f);
    }
  }
};

// The length goes in explicitly because picture files contain zero bytes. It must fit an int; the
// largest input here is about 34 million bytes.
VVelmoraPictureBuffer BufferOf(const std::string& bytes) { return VelmoraPictureBufferFrom(bytes.data(), int(bytes.size())); }

// The buffer's handle b ends with this function while callers decode the image later, so the image
// must hold on to whatever it still needs of the bytes.
VVelmoraImage Load(IVelmoraPictureDecoderManager* m, const std::string& bytes) {
  VVelmoraPictureBuffer b = BufferOf(bytes);
  return m->LoadVelmoraImage(VelmoraPictureStreamOf(b.get()));
}

// The bitmap's pixels as the expectation files hold them (width, height, top row first).
std::string Pixels(IVelmoraDIB* dib) {
  std::string out(8, '\0');
  const int w = dib->GetWidth(), h = dib->GetHeight();
  std::memcpy(&out[0], &w, 4);
  std::memcpy(&out[4], &h, 4);
  // Rows are copied one by one through ScanLine, width times 4 bytes each, so the result does not
  // depend on the bitmap's pitch or on the order of its rows in memory.
  for (int y = 0; y < h; ++y) out.append(reinterpret_cast<const char*>(dib->ScanLine(y)), size_t(w) * 4);
  return out;
}

// A stream that reports an error, or produces zeros without end.
class FakeStream : public CImplements1<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>, CVelmoraObject> {
 public:
  // Negative makes ReadData fail with this value; zero or more makes it deliver zeros.
  int result = -7;
  int ReadData(void* buffer, int size, int* read) override {
    if (result < 0) {
      if (read) *read = 0;
      return result;
    }
    std::memset(buffer, 0, size_t(size));
    // A full read is reported each time and the end never comes, so a reader that waits for a
    // short read would loop for ever.
    if (read) *read = size;
    return 0;
  }
};

class Pictures : public velmora::test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // The services must be running before the manager can be created, hence after the base SetUp.
    manager.Create();
    ASSERT_TRUE(manager);
  }
  void TearDown() override {
    // Released before the services stop. Left to the member's destructor, the reference would last
    // beyond the base TearDown.
    manager.Release();
    ServicesTest::TearDown();
  }
  VVelmoraPictureDecoderManager manager;
};

// The positions checked here matter to the encoder tests below, which create their encoder by
// number: 0 for BMP, 1 for JPEG, 2 for PNG.
TEST_F(Pictures, RegistryOrderAndModules) {
  const char* decoders[] = {"BMPPictureDecoder", "JPEGPictureDecoder", "PNGPictureDecoder"};
  const char* encoders[] = {"BMPPictureEncoder", "JPEGPictureEncoder", "PNGPictureEncoder"};
  for (int i = 0; i < 3; ++i) {
    VarBaseShort d = g_pGlobal->GetModuleID(GID_IVelmoraPictureDecoder, i);
    VarBaseShort e = g_pGlobal->GetModuleID(GID_IVelmoraPictureEncoder, i);
    ASSERT_TRUE(d.get() && e.get()) << i;
    EXPECT_STREQ(VelmoraFromObject<IVelmoraModule>(d->QueryInterfaceID(GID_IVelmoraModule))->GetModuleName(), decoders[i]);
    EXPECT_STREQ(VelmoraFromObject<IVelmoraModule>(e->QueryInterfaceID(GID_IVelmoraModule))->GetModuleName(), encoders[i]);
  }
  // Index 3 is one past the last decoder and must give null, which shows that no fourth one is
  // registered.
  EXPECT_FALSE(g_pGlobal->GetModuleID(GID_IVelmoraPictureDecoder, 3).get());
  VVelmoraPictureEncoder jpeg(VelmoraCreate, 1);
  // Creating with index 1 must reach the same module that GetModuleID listed at 1, so the check
  // asks for the JPEG encoder's own interface.
  EXPECT_NE(VelmoraToObject(jpeg.get())->QueryInterfaceID(GID_IVelmoraPictureEncoderJPEG), nullptr);
  VVelmoraPictureEncoder bmp(VelmoraCreate, 0);
  EXPECT_NE(VelmoraToObject(bmp.get())->QueryInterfaceID(GID_IVelmoraPictureEncoderBMP), nullptr);
  VVelmoraPictureDecoderManager other(VelmoraCreate);
  EXPECT_EQ(other.get(), manager.get()) << "one shared manager";
}

TEST_F(Pictures, ManagerRules) {
  // The cast holds as long as the registered manager is this class; it is needed for GetCacheLimit
  // and GetCache.
  auto* m = static_cast<CPictureDecoderManager*>(manager.get());
  EXPECT_EQ(m->GetCacheLimit(), 524288);
  EXPECT_FALSE(manager->LoadVelmoraImage(nullptr));
  EXPECT_FALSE(manager->Decode(nullptr));
  EXPECT_FALSE(manager->GetFromCache(nullptr));
  EXPECT_FALSE(Load(manager.get(), "no picture at all, just words")) << "no decoder accepts it";
  Var<FakeStream> failing(VelmoraNew<FakeStream>());
  EXPECT_FALSE(manager->LoadVelmoraImage(failing.get())) << "an unreadable stream";
  Var<FakeStream> endless(VelmoraNew<FakeStream>());
  // From here ReadData succeeds without end, so the load can return only because the manager
  // itself stops reading at some size.
  endless->result = 0;
  EXPECT_FALSE(manager->LoadVelmoraImage(endless.get())) << "beyond the read limit";

  // A bitmap is its own decoding; a picture decodes afresh each time, nothing cached.
  VVelmoraDIB dib(VelmoraCreate);
  dib->Init(2, 2, 1, nullptr, 0);
  EXPECT_EQ(manager->Decode(dib.get()).get(), dib.get());
  EXPECT_EQ(manager->GetFromCache(dib.get()).get(), dib.get());
  VVelmoraImage picture = Load(manager.get(), Fixtures::Get().Bytes("bgr24.bmp"));
  ASSERT_TRUE(picture);
  // Both results are held at the same time, so different addresses prove two separate bitmaps and
  // not one address used again.
  VVelmoraDIB a = manager->Decode(picture.get()), b = manager->Decode(picture.get());
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_FALSE(manager->GetFromCache(picture.get())) << "Decode does not fill the cache";

  // Records put in from outside are found, and any clear empties all of them.
  ISmartCache* cache = m->GetCache();
  Var<CVelmoraPictureDecoderManagerElement> element(VelmoraNew<CVelmoraPictureDecoderManagerElement>(a.get()));
  // The picture is the key and the element wrapping bitmap a is the body. From here on Decode must
  // return a itself and not a third bitmap.
  ASSERT_GE(cache->AddRecord(VelmoraToObject(picture.get()), VelmoraToObject(element.get())), 0);
  EXPECT_EQ(element->GetWeight(), a->GetPitch() * a->GetHeight());
  EXPECT_EQ(manager->GetFromCache(picture.get()).get(), a.get());
  EXPECT_EQ(manager->Decode(picture.get()).get(), a.get()) << "a cached bitmap is used";
  // dib was never put in as a key, yet the call answers 0 and the picture's record is gone
  // afterwards.
  EXPECT_EQ(manager->ClearCache(dib.get()), 0);
  EXPECT_FALSE(manager->GetFromCache(picture.get())) << "ClearCache of another image empties all";
}

// The services make a picture decoder manager while they start, so the row goes empty
// before that.
class PicturesWithoutSettings : public velmora::test::RegistryTest {
  void BeforeStart(velmora::test::TestRegistry& rows) override { rows.SetRow(GID_IVelmoraPlayerSettings, {}); }
};

TEST_F(PicturesWithoutSettings, CacheLimitFallsBack) {
  // Made with VelmoraNew, because VelmoraCreate would hand out the shared manager. With the
  // settings row empty the limit is still 524288, the same as ManagerRules sees with the row in
  // place.
  Var<CPictureDecoderManager> m(VelmoraNew<CPictureDecoderManager>());
  EXPECT_EQ(m->GetCacheLimit(), 524288);
}

TEST_F(Pictures, DecodersByContentFromTheStreamPosition) {
  Fixtures& f = Fixtures::Get();
  // A BMP under a PNG name: the bytes decide.
  const std::string named = f.Path("bitmap_named.png");
  // The temporary ofstream closes at the end of this statement, so the bytes are on disk before
  // CreateReader opens the file.
  std::ofstream(named, std::ios::binary) << f.Bytes("pal8.bmp");
  VFileSystem fs(VelmoraCreate);
  ASSERT_TRUE(fs);
  VUString path;
  // Each char is widened to one char16_t, which is right for ASCII paths only.
  path.Construct(std::u16string(named.begin(), named.end()).c_str());
  auto reader = fs->CreateReader(path.get(), 0);
  ASSERT_TRUE(reader);
  VVelmoraImage fromFile = manager->LoadVelmoraImage(reader.get());
  ASSERT_TRUE(fromFile);
  VVelmoraDIB dib = manager->Decode(fromFile.get());
  ASSERT_TRUE(dib);
  EXPECT_EQ(Pixels(dib.get()), f.Bytes("pal8.bmp.expect"));

  // Junk before the picture: only the bytes from the position on are offered.
  const std::string junk = "0123456789";
  VVelmoraPictureBuffer b = BufferOf(junk + f.Bytes("colour.jpg"));
  // The stream belongs to b, so b has to stay alive as long as s is used.
  IVelmoraSourceStream* s = VelmoraPictureStreamOf(b.get());
  EXPECT_FALSE(manager->LoadVelmoraImage(s)) << "from the start the junk is in front";
  // Position 10 skips the junk. It is set outright, so it does not matter where the refused load
  // left the stream.
  b->SetBinPosition(int64_t(junk.size()));
  VVelmoraImage jpeg = manager->LoadVelmoraImage(s);
  ASSERT_TRUE(jpeg);
  EXPECT_NE(VelmoraToObject(jpeg.get())->QueryInterfaceID(GID_IVelmoraPicture), nullptr);

  // The delegate finds its decoder on the first question.
  Var<CPictureDecoderDelegate> delegate(VelmoraNew<CPictureDecoderDelegate>(BufferOf(f.Bytes("rgba8_n.png")).get()));
  EXPECT_EQ(delegate->GetWidth(), 13);
  EXPECT_EQ(delegate->GetHeight(), 7);
  VVelmoraDIB fromDelegate = delegate->Decode();
  ASSERT_TRUE(fromDelegate);
  EXPECT_EQ(Pixels(fromDelegate.get()), f.Bytes("rgba8_n.png.expect"));
  Var<CPictureDecoderDelegate> nothing(VelmoraNew<CPictureDecoderDelegate>(BufferOf("junk").get()));
  // With no decoder found, the size reads as 0, Decode gives null and LoadPicture -1; the failed
  // first question does not change the later answers.
  EXPECT_EQ(nothing->GetWidth(), 0);
  EXPECT_FALSE(nothing->Decode());
  EXPECT_EQ(nothing->LoadPicture(), -1);
}

TEST_F(Pictures, EveryFixtureDecodesToItsExpectedPixels) {
  Fixtures& f = Fixtures::Get();
  // Without this check an empty manifest would skip the loop, and the test would say nothing about
  // the pixels.
  ASSERT_GT(f.list.size(), 70u) << "the fixture maker needs python3-pil, numpy, cjpeg and djpeg";
  std::map<std::string, int> checked;
  for (const Fixture& fx : f.list) {
    SCOPED_TRACE(fx.file);
    VVelmoraImage image = Load(manager.get(), f.Bytes(fx.file));
    if (fx.expect.empty()) {
      EXPECT_FALSE(image) << "refused";
      continue;
    }
    ASSERT_TRUE(image);
    const std::string expect = f.Bytes(fx.expect);
    int w = 0, h = 0;
    std::memcpy(&w, expect.data(), 4);
    std::memcpy(&h, expect.data() + 4, 4);
    EXPECT_EQ(image->GetWidth(), w);
    EXPECT_EQ(image->GetHeight(), h);
    VVelmoraDIB dib = manager->Decode(image.get());
    ASSERT_TRUE(dib);
    const std::string got = Pixels(dib.get());
    // The sizes must match before the loop, which indexes both strings with the same i.
    ASSERT_EQ(got.size(), expect.size());
    // Starts at 8 to skip width and height. The message turns i back into a place: with w = 13 and
    // i = 133, (133 - 8) / 4 = 31 is pixel 31 % 13 = 5 of row 31 / 13 = 2, and 125 % 4 = byte 1.
    for (size_t i = 8; i < got.size(); ++i)
      ASSERT_EQ(uint8_t(got[i]), uint8_t(expect[i]))
          << "pixel " << (i - 8) / 4 % size_t(w) << "," << (i - 8) / 4 / size_t(w) << " byte " << (i - 8) % 4;
    // Reached only when all pixels matched; refused fixtures have left the loop body earlier and
    // are not counted.
    ++checked[fx.note];
  }
  // Minimums for each format, because the total of 70 alone could hide that one format is thin or
  // absent; a note that never occurred counts as 0.
  EXPECT_GE(checked["png"], 50);
  EXPECT_GE(checked["bmp"], 15);
  EXPECT_GE(checked["jpeg"], 5);
}

TEST_F(Pictures, DamagedCopiesDecodeSafely) {
  Fixtures& f = Fixtures::Get();
  // A fixed seed gives the same damage in each run, so a failure can be repeated.
  std::mt19937 random(97);
  int loaded = 0;
  for (const Fixture& fx : f.list) {
    const std::string good = f.Bytes(fx.file);
    std::vector<std::string> copies;
    // A file of 90 bytes is cut to 0, 1, 9, 30, 45 and 89. Cuts not shorter than the file are
    // skipped, which also covers an empty file, where size() - 1 wraps round to a huge number.
    for (size_t cut : {size_t(0), size_t(1), size_t(9), good.size() / 3, good.size() / 2, good.size() - 1}) {
      if (cut < good.size()) copies.push_back(good.substr(0, cut));
    }
    for (int k = 0; k < 12; ++k) {
      std::string bad = good;
      // k % 4 gives one to four flipped bits, three copies of each amount. The modulo by size()
      // requires that the fixture is not empty.
      for (int flips = 0; flips < 1 + k % 4; ++flips) bad[random() % bad.size()] ^= char(1 << (random() % 8));
      copies.push_back(bad);
    }
    // Huge sizes in the headers.
    std::string huge = good;
    // Bytes 16 to 23 are the whole width and height of a PNG; in a BMP they cover the width and
    // part of the height. The length check keeps the write inside the string.
    if (huge.size() > 30) std::memset(&huge[16], 0x7F, 8);
    copies.push_back(huge);
    for (const std::string& c : copies) {
      VVelmoraImage image = Load(manager.get(), c);
      if (!image) continue;
      ++loaded;
      VVelmoraDIB dib = manager->Decode(image.get());
      if (dib && dib->GetWidth() > 0) {
        // Asks for the last row, which must exist even when the damaged header gave an unusual
        // height. A refusal or a null bitmap is an accepted outcome too.
        ASSERT_NE(dib->ScanLine(dib->GetHeight() - 1), nullptr);
      }
    }
  }
  // Enough damaged copies must get past loading; otherwise the test would exercise refusals and
  // hardly any decoding.
  EXPECT_GT(loaded, 100);
}

// An 8-bit run-length BMP of the given codes, whose palette entry i is grey i.
std::string RunLengthBMP(int width, int height, const std::string& codes) {
  std::string f;
  // Appends the lowest byte first, as BMP headers need: le(1078, 4) adds 36 04 00 00 in
  // hexadecimal.
  auto le = [&f](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.push_back(char(v >> (8 * i)));
  };
  // File header, info header and a full palette of 256 entries of 4 bytes: 14 + 40 + 1024 = 1078,
  // where the codes begin.
  const uint32_t offset = 14 + 40 + 256 * 4;
  f += "BM";
  le(offset + uint32_t(codes.size()), 4);
  le(0, 4);
  le(offset, 4);
  le(40, 4);
  le(uint32_t(width), 4);
  le(uint32_t(height), 4);
  le(1, 2);
  le(8, 2);
  le(1, 4);  // run-length, 8 bits
  le(uint32_t(codes.size()), 4);
  f.append(16, '\0');  // resolution and palette counts
  // Multiplying by 0x010101 copies i into three bytes and leaves the fourth 0: entry 200 becomes
  // C8 C8 C8 00.
  for (int i = 0; i < 256; ++i) le(uint32_t(i) * 0x010101u, 4);
  return f + codes;
}

std::string Repeat(const std::string& code, size_t times) {
  std::string out;
  // Reserved at once, since the result reaches 34,000,000 bytes for the 4-byte code repeated
  // 8,500,000 times.
  out.reserve(code.size() * times);
  for (size_t i = 0; i < times; ++i) out += code;
  return out;
}

// Runs, literal groups and moves that go past the row's width stop at it: the rest of
// the row is dropped, the next code is read where it starts, and millions of such codes
// (whose columns would pass 2^31) cost no more than their reading.
TEST_F(Pictures, RunLengthBMPStopsEachRowAtItsWidth) {
  // A run of six 1s, a literal group of three (2, 3, 4 and a padding byte), then end of row. Four
  // pixels fit, so two of the run and the whole group are dropped. The lengths are explicit
  // because the codes contain zero bytes.
  const std::string row0 = std::string("\x06\x01", 2) + std::string("\x00\x03\x02\x03\x04\x00", 6) + std::string("\x00\x00", 2);
  // One pixel of 5, a move of 200 to the right, then a run of two 6s. The column is 201 by then,
  // so the 6s must not appear anywhere.
  const std::string row1 = std::string("\x01\x05", 2) + std::string("\x00\x02\xC8\x00", 4) + std::string("\x02\x06", 2);
  VVelmoraImage image = Load(manager.get(), RunLengthBMP(4, 2, row0 + row1 + std::string("\x00\x01", 2)));
  ASSERT_TRUE(image);
  VVelmoraDIB small = manager->Decode(image.get());
  ASSERT_TRUE(small);
  const auto grey = [](int i) { return SRGBColor{uint8_t(i), uint8_t(i), uint8_t(i), 0}; };
  // BMP rows are stored bottom first, so the codes of row0 land in ScanLine(1) and those of row1
  // in ScanLine(0).
  for (int x = 0; x < 4; ++x) EXPECT_EQ(small->ScanLine(1)[x], grey(1)) << "the run of 6 fills the bottom row";
  EXPECT_EQ(small->ScanLine(0)[0], grey(5));
  for (int x = 1; x < 4; ++x) EXPECT_EQ(small->ScanLine(0)[x], grey(0)) << "the move past the width ends the row";

  // 8,500,000 times 255 is 2,167,500,000, above the 2,147,483,647 an int can hold.
  const size_t codes = 8500000;  // 255 columns each: past 2^31
  const struct {
    const char* what;
    std::string code;
  } cases[] = {
      {"moves right", std::string("\x00\x02\xFF\x00", 4)},
      {"runs", std::string("\xFF\x07", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Three pixels of 9 come first, so that the row has known content in front of the codes. No
    // end code follows; the data just runs out.
    image = Load(manager.get(), RunLengthBMP(16, 1, std::string("\x03\x09", 2) + Repeat(c.code, codes)));
    ASSERT_TRUE(image);
    VVelmoraDIB dib = manager->Decode(image.get());
    ASSERT_TRUE(dib);
    EXPECT_EQ(dib->ScanLine(0)[2], grey(9));
    // A leading zero byte marks the moves, which leave the pixels at index 0; the runs fill the
    // rest of the row with 7.
    EXPECT_EQ(dib->ScanLine(0)[15], c.code[0] == '\x00' ? grey(0) : grey(7));
  }
}

VVelmoraDIB Noise(int w, int h, uint32_t seed, bool opaque) {
  VVelmoraDIB dib(VelmoraCreate);
  dib->Init(w, h, 1, nullptr, 0);
  std::mt19937 random(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // One draw per pixel whether opaque or not, so the same seed gives the same colours in both
      // cases and only alpha differs.
      const uint32_t v = random();
      dib->ScanLine(y)[x] = SRGBColor{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), opaque ? uint8_t(255) : uint8_t(v >> 24)};
    }
  return dib;
}

std::string FileOf(IVelmoraPicture* p) {
  VVelmoraPictureBuffer b = p->GetBuffer();
  // Copies the bytes, so the result stays valid after the picture is gone, as when PNGEncoder
  // passes a temporary picture.
  return std::string(static_cast<const char*>(b->GetPointer()), size_t(b->GetSize()));
}

TEST_F(Pictures, BMPEncoder) {
  VVelmoraPictureEncoder encoder(VelmoraCreate, 0);
  VVelmoraDIB dib = Noise(3, 2, 1, false);
  VVelmoraPicture picture = encoder->EncodeDIB(dib.get());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->GetWidth(), 3);
  const std::string file = FileOf(picture.get());
  // Three pixels of 3 bytes make 9, padded to a multiple of four: 12. So 54 + 2 * 12 = 78.
  ASSERT_EQ(file.size(), 78u) << "54 header bytes and two rows of 12";
  ScratchDir dir;
  std::ofstream(dir.file("e.bmp"), std::ios::binary) << file;
  // Pixel (2, 1) is the last one of the bottom row. An outside reader thus confirms row order,
  // padding and colour order together.
  EXPECT_EQ(RunCommand("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + dir.file("e.bmp") +
                       "'); print(im.size, im.mode, im.getpixel((2, 1)))\""),
            "(3, 2) RGB (" + std::to_string(dib->ScanLine(1)[2].r) + ", " + std::to_string(dib->ScanLine(1)[2].g) + ", " +
                std::to_string(dib->ScanLine(1)[2].b) + ")\n");
  VVelmoraDIB back = picture->Decode();
  ASSERT_TRUE(back);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      SRGBColor want = dib->ScanLine(y)[x];
      want.a = 0;
      EXPECT_EQ(back->ScanLine(y)[x], want) << "colours exact, alpha 0";
    }
}

TEST_F(Pictures, PNGEncoder) {
  VVelmoraPictureEncoder encoder(VelmoraCreate, 2);
  ScratchDir dir;
  for (bool opaque : {true, false}) {
    SCOPED_TRACE(opaque);
    VVelmoraDIB dib = Noise(37, 21, 5, opaque);
    VVelmoraPicture picture = encoder->EncodeDIB(dib.get());
    ASSERT_TRUE(picture);
    const std::string file = FileOf(picture.get());
    // Signature 8, chunk length 4, chunk type 4, width 4, height 4 and depth 1 put the colour type
    // at byte 25: 2 is RGB, 6 is RGB with alpha.
    EXPECT_EQ(uint8_t(file[25]), opaque ? 2 : 6) << "the IHDR colour type";
    VVelmoraDIB back = picture->Decode();
    ASSERT_TRUE(back);
    EXPECT_EQ(Pixels(back.get()), Pixels(dib.get())) << "lossless, alpha included";
    std::ofstream(dir.file("e.png"), std::ios::binary) << file;
    EXPECT_NE(RunCommand("pngcheck " + dir.file("e.png")).find("OK:"), std::string::npos);
  }
  VVelmoraDIB one = Noise(4, 4, 9, true);
  // The last pixel of the last row, so the encoder must look through the whole bitmap before it
  // may leave alpha out.
  one->ScanLine(3)[3].a = 254;
  EXPECT_EQ(uint8_t(FileOf(encoder->EncodeDIB(one.get()).get())[25]), 6) << "one alpha 254 makes RGBA";
  VVelmoraDIB empty(VelmoraCreate);
  EXPECT_FALSE(encoder->EncodeDIB(empty.get()));
  EXPECT_FALSE(encoder->EncodeDIB(nullptr));
  auto* png = static_cast<CPNGPictureEncoder*>(encoder.get());
  int value = 0;
  void* settings = &value;
  // The argument is the address of a pointer; the encoder keeps the pointer found there, and
  // GetSettings hands that back.
  EXPECT_EQ(png->SetSettings(&settings), 0);
  EXPECT_EQ(png->GetSettings(), &value) << "a whole pointer is kept";
}

TEST_F(Pictures, JPEGEncoder) {
  VVelmoraPictureEncoder encoder(VelmoraCreate, 1);
  auto* jpeg = static_cast<CJPEGPictureEncoder*>(encoder.get());
  EXPECT_EQ(jpeg->GetQuality(), 80);
  SJPEGCodecSettings settings;
  settings.quality = 95;
  EXPECT_EQ(jpeg->SetSettings(&settings), -1) << "answers -1 though it took the quality";
  EXPECT_EQ(jpeg->GetQuality(), 95);
  // Noise at quality 95 compresses badly, which makes the file longer than the 16384 bytes checked
  // below.
  VVelmoraDIB dib = Noise(160, 120, 3, true);
  VVelmoraPicture picture = encoder->EncodeDIB(dib.get());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->GetWidth(), 160);
  EXPECT_EQ(picture->GetHeight(), 120);
  const std::string file = FileOf(picture.get());
  EXPECT_GT(file.size(), 16384u);
  ScratchDir dir;
  std::ofstream(dir.file("e.jpg"), std::ios::binary) << file;
  const std::string info = RunCommand("jpeginfo -c " + dir.file("e.jpg"));
  EXPECT_NE(info.find(" OK"), std::string::npos) << info;
  EXPECT_NE(info.find("160 x  120"), std::string::npos) << info;
  // djpeg reads the whole file, and our decoder gives djpeg's pixels.
  const std::string ppm = RunCommand("djpeg -pnm " + dir.file("e.jpg"));
  ASSERT_EQ(ppm.substr(0, 11), "P6\n160 120\n");
  VVelmoraDIB back = picture->Decode();
  ASSERT_TRUE(back);
  // The header ends with the maximum value line, so the pixels start right after "255" and its
  // newline: 11 + 4 = 15.
  const size_t header = ppm.find("255\n") + 4;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      // Three bytes a pixel, rows without padding: x = 1, y = 2 lies (2 * 160 + 1) * 3 = 963 bytes
      // after the header. The file has red first and SRGBColor blue first, hence p[2], p[1], p[0].
      const char* p = ppm.data() + header + (size_t(y) * 160 + size_t(x)) * 3;
      ASSERT_EQ(back->ScanLine(y)[x], (SRGBColor{uint8_t(p[2]), uint8_t(p[1]), uint8_t(p[0]), 255})) << x << "," << y;
    }
  EXPECT_FALSE(encoder->EncodeDIB(nullptr));
}

}  // namespace
