#include "Engine/Plugins/ZLibServer/ZLibServer.h"

#include "Engine/Core/VelmoraDataBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/Engine/Plugins/ZLibServer/ZLibOracle.h"
#include "tests/support/ModuleFixture.h"
#include "tests/support/StreamKit.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<IZLibServer, CVIDTemplate<GID_IZLibServer>> VZLib;
typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;
typedef Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> VSource;

const EZLibWrap kWraps[3] = {eZLibWrapRaw, eZLibWrapZlib, eZLibWrapGzip};

// One payload and its three framings made by the oracle, once per process.
struct SFixture {
  std::string plain;
  std::string packed[3];  // by EZLibWrap
};

const SFixture& Fixture() {
  static const SFixture f = [] {
    SFixture s;
    s.plain = CompressibleBytes(300000);  // several 64,000-byte output steps
    ZLibOracle oracle;
    std::vector<std::string> packed =
        oracle.CompressMany({{s.plain, kFramingBits[0]}, {s.plain, kFramingBits[1]}, {s.plain, kFramingBits[2]}});
    for (int w = 0; w < 3; ++w) s.packed[w] = packed[size_t(w)];
    return s;
  }();
  return f;
}

class ZLibServerTest : public ModuleTest<VZLib> {
 protected:
  VDataBuffer Buffer(const std::string& bytes) {
    VDataBuffer b(VelmoraCreate);
    b->InitFromBuffer(bytes.data(), int(bytes.size()));
    return b;
  }
  static std::string Content(IVelmoraDataBuffer* b) {
    return std::string(static_cast<const char*>(b->GetPointer()), size_t(b->GetSize()));
  }
  // One-shot inflate into a destination of the given capacity; the result code.
  int OneShot(const std::string& packed, EZLibWrap wrap, size_t capacity, std::string* out) {
    out->assign(capacity, '\0');
    int len = int(capacity);
    int r = module->Uncompress(out->data(), &len, packed.data(), int(packed.size()), wrap);
    out->resize(size_t(len));
    return r;
  }
  // Whole-stream inflate of a data buffer; the result code, the bytes in *out.
  int Whole(const std::string& packed, EZLibWrap wrap, std::string* out) {
    int r = 99;
    VDataBuffer in = Buffer(packed);
    VDataBuffer got = module->Uncompress(in, wrap, &r);
    EXPECT_EQ(bool(got), r == Z_OK);
    *out = got ? Content(got) : std::string();
    return r;
  }
};

}  // namespace

TEST_F(ZLibServerTest, ModuleIdentityAndEveryCreationIsItsOwn) {
  IVelmoraObject* o = module.Object();
  EXPECT_EQ(o->QueryInterfaceID(GID_IVelmoraObject), o->QueryInterfaceID(GID_IZLibServer));
  auto m = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(o);
  ASSERT_TRUE(m);
  EXPECT_STREQ(m->GetModuleName(), "ZLibServer");
  EXPECT_EQ(m->GetMainInterfaceID(), GID_IZLibServer);
  VZLib other(VelmoraCreate);
  EXPECT_NE(other.get(), module.get());
}

// Every framing made by python's zlib inflates to the payload in one shot and as a
// whole stream (data buffer in place, and a forward-only source with short reads and
// "not ready" answers); any other framing is refused.
TEST_F(ZLibServerTest, InflatesEachFramingOfTheOracleAndRefusesTheOthers) {
  const SFixture& f = Fixture();
  for (int made = 0; made < 3; ++made) {
    ASSERT_FALSE(f.packed[made].empty()) << "python3 zlib missing";
    for (int asked = 0; asked < 3; ++asked) {
      SCOPED_TRACE(::testing::Message() << "made " << made << " read as " << asked);
      std::string one, whole;
      int r1 = OneShot(f.packed[made], kWraps[asked], f.plain.size() + 10, &one);
      int r2 = Whole(f.packed[made], kWraps[asked], &whole);
      if (made == asked) {
        EXPECT_EQ(r1, Z_OK);
        EXPECT_TRUE(one == f.plain);
        EXPECT_EQ(r2, Z_OK);
        EXPECT_TRUE(whole == f.plain);
        VSource drip(MakeKitObject<DripSource>(f.packed[made], 7777, 2, 3));
        int r3 = 99;
        VDataBuffer got = module->Uncompress(drip, kWraps[asked], &r3);
        ASSERT_TRUE(got);
        EXPECT_EQ(r3, Z_OK);
        EXPECT_TRUE(Content(got) == f.plain);
        EXPECT_EQ(got->GetBinPosition(), 0);
      } else {
        EXPECT_EQ(r1, Z_DATA_ERROR);
        EXPECT_TRUE(one.empty());
        EXPECT_EQ(r2, Z_DATA_ERROR);
      }
    }
  }
}

TEST_F(ZLibServerTest, GzipCommandOutputInflates) {
  ZLibOracle oracle;
  const std::string plain = CompressibleBytes(70000, 3);
  std::string packed = oracle.Gzip(plain);
  ASSERT_GT(packed.size(), 18u);
  std::string got;
  EXPECT_EQ(Whole(packed, eZLibWrapGzip, &got), Z_OK);
  EXPECT_TRUE(got == plain);
}

// What the engine compresses, in each framing, one-shot and whole-stream, python (and
// for gzip the gzip command) inflates back to the input.
TEST_F(ZLibServerTest, CompressedOutputInflatesWithTheOracle) {
  const std::string plain = CompressibleBytes(150000, 5);
  ZLibOracle::Jobs jobs;
  for (int w = 0; w < 3; ++w) {
    SCOPED_TRACE(w);
    std::string packed(plain.size() + 1000, '\0');
    int len = int(packed.size());
    ASSERT_EQ(module->Compress(packed.data(), &len, plain.data(), int(plain.size()), kWraps[w]), Z_OK);
    packed.resize(size_t(len));
    EXPECT_LT(packed.size(), plain.size() / 2);
    jobs.push_back({packed, kFramingBits[w]});

    // A seekable source that was read to its end is compressed whole all the same.
    VSource src(MakeKitObject<MemorySource>(plain));
    std::string drained;
    ReadAll(src, &drained);
    int r = 99;
    VDataBuffer whole = module->Compress(src, kWraps[w], &r);
    ASSERT_TRUE(whole);
    EXPECT_EQ(r, Z_OK);
    jobs.push_back({Content(whole), kFramingBits[w]});
    // And the engine inflates its own output.
    std::string again;
    EXPECT_EQ(Whole(Content(whole), kWraps[w], &again), Z_OK);
    EXPECT_TRUE(again == plain);
  }
  ZLibOracle oracle;
  std::vector<std::string> back = oracle.DecompressMany(jobs);
  for (size_t i = 0; i < back.size(); ++i) EXPECT_TRUE(back[i] == plain) << i;
  EXPECT_TRUE(oracle.Gunzip(jobs.back().first) == plain);
}

// Truncated input never passes for data: every framing, cuts from one byte to all
// but one, one-shot and whole-stream.
TEST_F(ZLibServerTest, TruncatedInputIsAnError) {
  const SFixture& f = Fixture();
  for (int w = 0; w < 3; ++w) {
    const std::string& packed = f.packed[w];
    for (size_t keep : {size_t(0), size_t(1), size_t(5), packed.size() / 3, packed.size() / 2, packed.size() - 4,
                        packed.size() - 1}) {
      SCOPED_TRACE(::testing::Message() << "wrap " << w << " keep " << keep);
      std::string cut = packed.substr(0, keep), out;
      EXPECT_EQ(OneShot(cut, kWraps[w], f.plain.size(), &out), Z_DATA_ERROR);
      EXPECT_TRUE(out.empty());
      EXPECT_EQ(Whole(cut, kWraps[w], &out), Z_DATA_ERROR);
    }
  }
}

// A flipped bit anywhere in zlib or gzip framed data (past gzip's unchecked header
// fields) is caught by inflate or by the trailer's checksum.
TEST_F(ZLibServerTest, FlippedBitIsAnError) {
  const std::string plain = CompressibleBytes(30000, 9);
  for (int w : {1, 2}) {
    std::string packed(plain.size(), '\0');
    int len = int(packed.size());
    ASSERT_EQ(module->Compress(packed.data(), &len, plain.data(), int(plain.size()), kWraps[w]), Z_OK);
    packed.resize(size_t(len));
    const size_t first = kWraps[w] == eZLibWrapGzip ? 10 : 0;  // gzip's time, flags and system bytes
    for (size_t i = 0; i < 160; ++i) {
      size_t at = first + (packed.size() - first - 1) * i / 159;
      std::string bad = packed;
      bad[at] = char(bad[at] ^ (1 << (i % 8)));
      SCOPED_TRACE(::testing::Message() << "wrap " << w << " byte " << at);
      std::string out;
      EXPECT_EQ(OneShot(bad, kWraps[w], plain.size() + 100, &out), Z_DATA_ERROR);
      EXPECT_EQ(Whole(bad, kWraps[w], &out), Z_DATA_ERROR);
    }
  }
}

TEST_F(ZLibServerTest, OneShotCodes) {
  const SFixture& f = Fixture();
  std::string out;
  // Too small a destination: -5, nothing claimed.
  EXPECT_EQ(OneShot(f.packed[1], eZLibWrapZlib, f.plain.size() - 1, &out), Z_BUF_ERROR);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(OneShot(f.packed[1], eZLibWrapZlib, f.plain.size(), &out), Z_OK);
  EXPECT_EQ(out.size(), f.plain.size());
  // Compression into too small a destination: -5.
  std::string packed(100, '\0');
  int len = 100;
  EXPECT_EQ(module->Compress(packed.data(), &len, f.plain.data(), int(f.plain.size()), eZLibWrapGzip), Z_BUF_ERROR);
  EXPECT_EQ(len, 0);
  // Bad arguments: -2.
  len = 10;
  EXPECT_EQ(module->Uncompress(packed.data(), &len, f.packed[0].data(), int(f.packed[0].size()), EZLibWrap(3)),
            Z_STREAM_ERROR);
  EXPECT_EQ(module->Uncompress(packed.data(), nullptr, f.packed[0].data(), 4, eZLibWrapRaw), Z_STREAM_ERROR);
  len = 10;
  EXPECT_EQ(module->Uncompress(packed.data(), &len, nullptr, 4, eZLibWrapRaw), Z_STREAM_ERROR);
  len = -1;
  EXPECT_EQ(module->Compress(packed.data(), &len, "abc", 3, eZLibWrapRaw), Z_STREAM_ERROR);
  // Empty input compresses to a valid empty stream in every framing.
  for (EZLibWrap w : kWraps) {
    len = 100;
    ASSERT_EQ(module->Compress(packed.data(), &len, nullptr, 0, w), Z_OK);
    int outLen = 4;
    char sink[4];
    EXPECT_EQ(module->Uncompress(sink, &outLen, packed.data(), len, w), Z_OK);
    EXPECT_EQ(outLen, 0);
  }
}

// Whole-stream inflation reads from the stream's position, stops at the end of the
// compressed data, and reports a failing source or a null stream instead of data.
TEST_F(ZLibServerTest, WholeStreamSourcesAndTheirFailures) {
  const SFixture& f = Fixture();
  VSource src(MakeKitObject<MemorySource>("junk!" + f.packed[2] + "trailing bytes"));
  char skip[5];
  src->ReadData(skip, 5, nullptr);
  int r = 99;
  VDataBuffer got = module->Uncompress(src, eZLibWrapGzip, &r);
  ASSERT_TRUE(got);
  EXPECT_TRUE(Content(got) == f.plain);

  VSource failing(MakeKitObject<FailingSource>(f.packed[2].substr(0, 20000), kStreamReadError));
  EXPECT_FALSE(module->Uncompress(failing, eZLibWrapGzip, &r));
  EXPECT_EQ(r, kStreamReadError);
  EXPECT_FALSE(module->Uncompress(nullptr, eZLibWrapGzip, &r));
  EXPECT_EQ(r, Z_STREAM_ERROR);
  EXPECT_FALSE(module->Uncompress(src, EZLibWrap(7)));
  EXPECT_FALSE(module->Compress(nullptr, eZLibWrapZlib));
  VSource failingPlain(MakeKitObject<FailingSource>("abc", kStreamReadError));
  EXPECT_FALSE(module->Compress(failingPlain, eZLibWrapZlib, &r));
  EXPECT_EQ(r, kStreamReadError);
  // An empty input is not a compressed stream.
  VDataBuffer empty(VelmoraCreate);
  EXPECT_FALSE(module->Uncompress(empty, eZLibWrapZlib, &r));
  EXPECT_EQ(r, Z_DATA_ERROR);
}

// Inflation stops one byte past its limit with kZLibTooLarge and keeps nothing; output
// of exactly the limit passes. The default limit is 256 MiB.
TEST_F(ZLibServerTest, InflateLimit) {
  const SFixture& f = Fixture();
  const int size = int(f.plain.size());
  VDataBuffer in = Buffer(f.packed[1]);
  int r = 99;
  ASSERT_EQ(module->SetInflateLimit(size), Z_OK);
  EXPECT_TRUE(module->Uncompress(in, eZLibWrapZlib, &r));
  ASSERT_EQ(module->SetInflateLimit(size - 1), Z_OK);
  EXPECT_FALSE(module->Uncompress(in, eZLibWrapZlib, &r));
  EXPECT_EQ(r, kZLibTooLarge);
  EXPECT_EQ(module->SetInflateLimit(0), Z_STREAM_ERROR);
  EXPECT_EQ(module->SetInflateLimit(int(kDataBufferMaxSize)), Z_STREAM_ERROR);

  // A bomb: 256 MiB + 1 zero bytes deflated (raw, fastest level) with the step calls.
  VZLib maker(VelmoraCreate);
  std::vector<char> zeros(1 << 20), packed(1 << 20);
  std::string bomb;
  ASSERT_EQ(maker->DeflateInit2(1, Z_DEFLATED, 8, Z_DEFAULT_STRATEGY), Z_OK);
  z_stream* z = maker->GetContext();
  for (int i = 0; i <= 256; ++i) {
    const bool last = i == 256;
    z->next_in = reinterpret_cast<Bytef*>(zeros.data());
    z->avail_in = last ? 1u : uInt(zeros.size());
    int flush = last ? Z_FINISH : Z_NO_FLUSH;
    do {
      z->next_out = reinterpret_cast<Bytef*>(packed.data());
      z->avail_out = uInt(packed.size());
      r = maker->Deflate(flush);
      ASSERT_GE(r, Z_OK);
      bomb.append(packed.data(), packed.size() - z->avail_out);
    } while (z->avail_out == 0);
  }
  EXPECT_EQ(r, Z_STREAM_END);
  EXPECT_EQ(maker->DeflateEnd(), Z_OK);
  VZLib fresh(VelmoraCreate);
  VDataBuffer bombIn = Buffer(bomb);
  EXPECT_FALSE(fresh->Uncompress(bombIn, eZLibWrapRaw, &r));
  EXPECT_EQ(r, kZLibTooLarge);
}

// The own stream, step by step, as the zip reader drives it: raw inflate with small
// output steps, reset, again; zlib-framed deflate that python inflates.
TEST_F(ZLibServerTest, StepByStepInflateAndDeflate) {
  const SFixture& f = Fixture();
  z_stream* z = module->GetContext();
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(module->Inflate(Z_NO_FLUSH), Z_STREAM_ERROR);  // not initialised
  ASSERT_EQ(module->InflateInit2(), Z_OK);
  for (int round = 0; round < 2; ++round) {
    std::string out;
    char chunk[4093];
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(f.packed[0].data()));
    z->avail_in = uInt(f.packed[0].size());
    int r = Z_OK;
    while (r == Z_OK) {
      z->next_out = reinterpret_cast<Bytef*>(chunk);
      z->avail_out = sizeof chunk;
      r = module->Inflate(Z_NO_FLUSH);
      out.append(chunk, sizeof chunk - z->avail_out);
    }
    EXPECT_EQ(r, Z_STREAM_END);
    EXPECT_EQ(z->total_out, f.plain.size());
    EXPECT_TRUE(out == f.plain);
    EXPECT_EQ(module->InflateReset(), Z_OK);
  }
  EXPECT_EQ(module->Deflate(Z_FINISH), Z_STREAM_ERROR);  // an inflater is not a deflater
  EXPECT_EQ(module->InflateEnd(), Z_OK);
  EXPECT_EQ(module->InflateEnd(), Z_STREAM_ERROR);

  // DeflateInit works (zlib framing, default level); DeflateInit2 is raw.
  ZLibOracle::Jobs jobs;
  for (int raw = 0; raw < 2; ++raw) {
    ASSERT_EQ(raw ? module->DeflateInit2(9, Z_DEFLATED, 8, Z_DEFAULT_STRATEGY) : module->DeflateInit(), Z_OK);
    std::string packed(f.plain.size(), '\0');
    z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(f.plain.data()));
    z->avail_in = uInt(f.plain.size());
    z->next_out = reinterpret_cast<Bytef*>(packed.data());
    z->avail_out = uInt(packed.size());
    ASSERT_EQ(module->Deflate(Z_FINISH), Z_STREAM_END);
    packed.resize(z->total_out);
    EXPECT_EQ(module->DeflateEnd(), Z_OK);
    jobs.push_back({packed, raw ? -15 : 15});
  }
  for (const std::string& back : ZLibOracle().DecompressMany(jobs)) EXPECT_TRUE(back == f.plain);
}

// The own stream's memory goes back at the end of a use, on a re-initialisation
// without an end, and when the object goes while a stream is still initialised (the
// leak checker of the sanitizer build judges).
TEST_F(ZLibServerTest, OwnStreamIsEndedWhenReplacedOrReleased) {
  const SFixture& f = Fixture();
  VZLib z(VelmoraCreate);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(i % 2 ? z->DeflateInit() : z->InflateInit(), Z_OK);  // no end between
  z_stream* s = z->GetContext();
  s->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(f.packed[1].data()));
  s->avail_in = 1000;
  std::vector<char> out(100);
  s->next_out = reinterpret_cast<Bytef*>(out.data());
  s->avail_out = 100;
  ASSERT_EQ(z->InflateInit(), Z_OK);
  EXPECT_EQ(z->Inflate(Z_NO_FLUSH), Z_OK);
  EXPECT_TRUE(std::string(out.data(), 100) == f.plain.substr(0, 100));
  z.Release();  // while inflating
}

TEST_F(ZLibServerTest, CRC32) {
  EXPECT_EQ(module->CRC32(0, "123456789", 9), 0xCBF43926u);
  uint32_t part = module->CRC32(0, "1234", 4);
  EXPECT_EQ(module->CRC32(part, "56789", 5), 0xCBF43926u);
  EXPECT_EQ(module->CRC32(0x1234u, nullptr, 5), 0x1234u);
  EXPECT_EQ(module->CRC32(0x1234u, "x", 0), 0x1234u);
}
