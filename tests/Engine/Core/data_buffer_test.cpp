#include "Engine/Core/VelmoraDataBuffer.h"

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ServicesFixture.h"
#include "tests/support/StreamKit.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

class DataBufferTest : public ServicesTest {
 protected:
  VDataBuffer Make() { return VDataBuffer(VelmoraNew<CVelmoraDataBuffer>()); }
  static std::string Content(IVelmoraDataBuffer* b) {
    return std::string(static_cast<const char*>(b->GetPointer()), size_t(b->GetSize()));
  }
};

}  // namespace

TEST_F(DataBufferTest, CreatedByIdWithItsFacets) {
  VDataBuffer b(VelmoraCreate);
  ASSERT_TRUE(b);
  IVelmoraObject* o = b.Object();
  for (uint32_t id : {1u, 32u, 186u, 188u, 190u, 196u, 197u, 206u, 189u, 205u, 12u, 283u, 284u, 679u, 19u})
    EXPECT_NE(o->QueryInterfaceID(id), nullptr) << id;
  EXPECT_EQ(o->QueryInterfaceID(GID_IVelmoraFileReader), nullptr);
  auto seek = Var<IVelmoraStreamSeekType, CVIDTemplate<GID_IVelmoraStreamSeekType>>::Query(o);
  EXPECT_EQ(seek->GetSeekingType(), kSeekRandomLocal);
}

TEST_F(DataBufferTest, ModelAgainstVector) {
  // Random writes, block writes, reads, seeks and size changes against a std::vector
  // model: contents, size and position always agree, and gaps read as zero.
  std::mt19937 rng(11);
  VDataBuffer b = Make();
  std::vector<unsigned char> model;
  size_t pos = 0;
  for (int step = 0; step < 4000; ++step) {
    int op = int(rng() % 6);
    int len = int(rng() % 300);
    std::vector<unsigned char> data(static_cast<size_t>(len));
    for (auto& c : data) c = static_cast<unsigned char>(rng());
    if (op == 0) {
      int r = b->WriteData(data.data(), len);
      if (len == 0) {
        EXPECT_EQ(r, -1);
      } else {
        ASSERT_EQ(r, 0);
        if (model.size() < pos + size_t(len)) model.resize(pos + size_t(len), 0);
        std::copy(data.begin(), data.end(), model.begin() + long(pos));
        pos += size_t(len);
      }
    } else if (op == 1) {
      int64_t off = int64_t(rng() % (model.size() + 200));
      int r = b->WriteBlock(data.data(), len, off);
      if (len == 0) {
        EXPECT_EQ(r, -1);
      } else {
        ASSERT_EQ(r, 0);
        if (model.size() < size_t(off) + size_t(len)) model.resize(size_t(off) + size_t(len), 0);
        std::copy(data.begin(), data.end(), model.begin() + off);
        pos = size_t(off) + size_t(len);
      }
    } else if (op == 2) {
      std::vector<unsigned char> got(size_t(len) + 1, 0xEE);
      int n = -7;
      int r = b->ReadData(got.data(), len, &n);
      size_t expectN = pos < model.size() ? std::min(model.size() - pos, size_t(len)) : 0;
      EXPECT_EQ(r, pos < model.size() ? 0 : -4);
      ASSERT_EQ(size_t(n), expectN);
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, model.begin() + long(pos)));
      pos += expectN;
    } else if (op == 3) {
      int64_t p = int64_t(rng() % (model.size() + 3));
      int r = b->SetBinPosition(p);
      if (size_t(p) <= model.size()) {
        EXPECT_EQ(r, 0);
        pos = size_t(p);
      } else {
        EXPECT_EQ(r, -1);
      }
    } else if (op == 4) {
      int64_t n = int64_t(rng() % (model.size() + 100));
      ASSERT_EQ(b->SetSize(n), 0);
      model.resize(size_t(n), 0);
      if (pos > model.size()) pos = model.size();
    } else {
      int64_t off = int64_t(rng() % (model.size() + 10));
      std::vector<unsigned char> got(static_cast<size_t>(len));
      int r = b->ReadBlock(got.data(), len, off);
      if (size_t(off) + size_t(len) <= model.size()) {
        EXPECT_EQ(r, 0);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), model.begin() + off));
      } else {
        EXPECT_EQ(r, -1);
      }
    }
    ASSERT_EQ(size_t(b->GetSize()), model.size());
    ASSERT_EQ(size_t(b->GetBinPosition()), pos);
  }
  EXPECT_EQ(Content(b), std::string(model.begin(), model.end()));
}

TEST_F(DataBufferTest, ArgumentsAndEdges) {
  VDataBuffer b = Make();
  const char* text = "0123456789";
  EXPECT_EQ(b->InitFromBuffer(text, 10), 0);
  int n = -7;
  char buf[32];
  // Negative lengths are refused and change nothing.
  EXPECT_EQ(b->ReadData(buf, -5, &n), -1);
  EXPECT_EQ(b->GetBinPosition(), 0);
  EXPECT_EQ(b->ReadBlock(buf, -1, 2), -1);
  EXPECT_EQ(b->ReadBlock(buf, 4, -1), -1);
  EXPECT_EQ(b->WriteData(nullptr, 3), -1);
  EXPECT_EQ(b->WriteBlock(text, 3, -1), -1);
  EXPECT_EQ(b->SetSize(-1), -1);
  EXPECT_EQ(b->Init(-1), -1);
  EXPECT_EQ(b->GetSize(), 10);
  // Skip with a null destination; end gives -4 with 0.
  auto parsing = Var<IVelmoraSourceStreamParsing, CVIDTemplate<GID_IVelmoraSourceStreamParsing>>::Query(b.Object());
  EXPECT_EQ(parsing->SkipData(4, &n), 0);
  EXPECT_EQ(n, 4);
  EXPECT_FALSE(parsing->IsEOF(5));
  EXPECT_TRUE(parsing->IsEOF(6));
  EXPECT_EQ(parsing->GetMaxLockBufferSize(), 6);
  EXPECT_EQ(b->ReadData(buf, 100, &n), 0);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(b->ReadData(buf, 100, &n), -4);
  EXPECT_EQ(n, 0);
  // Back steps and marks.
  EXPECT_EQ(b->SetPositionBack(11), -1);
  EXPECT_EQ(b->SetPositionBack(3), 0);
  EXPECT_EQ(b->MarkPosition(), 0);
  EXPECT_EQ(b->ReadData(buf, 2, &n), 0);
  EXPECT_EQ(b->GetMarkDistance(), 2);
  EXPECT_EQ(b->GetCurrentMaxDistance(), 9);
  // A block write far beyond the end leaves a zero gap.
  EXPECT_EQ(b->WriteBlock("Z", 1, 20), 0);
  EXPECT_EQ(Content(b), std::string("0123456789") + std::string(10, '\0') + "Z");
  // Init(n) never shows old heap bytes: a fresh buffer grown by Init reads zero.
  VDataBuffer c = Make();
  EXPECT_EQ(c->Init(1000), 0);
  EXPECT_EQ(Content(c), std::string(1000, '\0'));
}

TEST_F(DataBufferTest, LockAlignmentAndOneLockAtATime) {
  VDataBuffer b = Make();
  std::string bytes(1000, 'x');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 13);
  b->InitFromBuffer(bytes.data(), int(bytes.size()));
  auto p = Var<IVelmoraSourceStreamParsing, CVIDTemplate<GID_IVelmoraSourceStreamParsing>>::Query(b.Object());
  for (int mask : {0, 3, 15, 31}) {
    for (int start : {0, 1, 7, 990}) {
      b->SetBinPosition(start);
      const void* ptr = nullptr;
      int got = -7;
      ASSERT_EQ(p->LockBuffer(100, &got, &ptr, mask), 0);
      EXPECT_EQ(got, std::min(100, 1000 - start));
      EXPECT_EQ(reinterpret_cast<uintptr_t>(ptr) & uintptr_t(mask), 0u);
      EXPECT_EQ(std::string(static_cast<const char*>(ptr), size_t(got)), bytes.substr(size_t(start), size_t(got)));
      const void* second = nullptr;
      int got2 = -7;
      EXPECT_EQ(p->LockBuffer(10, &got2, &second, 0), -1);  // first lock still out
      EXPECT_EQ(second, nullptr);
      EXPECT_EQ(b->GetBinPosition(), start);  // a lock never moves the reader
      EXPECT_EQ(p->UnlockBuffer(), 0);
    }
  }
  b->SetBinPosition(1000);
  const void* ptr = reinterpret_cast<const void*>(1);
  int got = -7;
  EXPECT_EQ(p->LockBuffer(10, &got, &ptr, 15), -4);
  EXPECT_EQ(ptr, nullptr);
  EXPECT_EQ(got, 0);
}

TEST_F(DataBufferTest, InitFromStreamKnownUnknownShortAndFailing) {
  std::string bytes(100000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + 3);
  // Known length (seekable source).
  {
    VDataBuffer b = Make();
    Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> src(MakeKitObject<MemorySource>(bytes));
    EXPECT_EQ(b->InitFromStream(src), 0);
    EXPECT_EQ(Content(b), bytes);
  }
  // Unknown length with short reads and -16 bursts.
  {
    VDataBuffer b = Make();
    auto* drip = MakeKitObject<DripSource>(bytes.substr(0, 20000), 777, 1);
    Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> src(drip);
    EXPECT_EQ(b->InitFromStream(src), 0);
    EXPECT_EQ(Content(b), bytes.substr(0, 20000));
    EXPECT_GT(drip->NotReadyCount(), 0);
  }
  // A failing source: its code, and what arrived before it is kept.
  {
    VDataBuffer b = Make();
    Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> src(
        MakeKitObject<FailingSource>(bytes.substr(0, 5000), -6));
    EXPECT_EQ(b->InitFromStream(src), -6);
    EXPECT_EQ(Content(b), bytes.substr(0, 5000));
  }
  // A seekable source that announces more than it delivers: the buffer is cut to what
  // arrived, never padded with undefined bytes.
  {
    auto* mem = MakeKitObject<MemorySource>(bytes.substr(0, 3000));
    mem->SetAnnouncedLength(1 << 20);
    Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> src(mem);
    VDataBuffer b = Make();
    EXPECT_EQ(b->InitFromStream(src), 0);
    EXPECT_EQ(Content(b), bytes.substr(0, 3000));
    EXPECT_EQ(b->InitFromStream(nullptr), -1);
  }
  // The reference in-memory source keeps the contract the buffer relies on.
  {
    Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> src(MakeKitObject<MemorySource>("abcdef"));
    ExpectSourceContract(src, "abcdef");
    Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> drip(MakeKitObject<DripSource>("abcdef", 2, 3));
    ExpectSourceContract(drip, "abcdef");
    VDataBuffer b = Make();
    b->InitFromBuffer("abcdef", 6);
    ExpectSourceContract(b, "abcdef");
    b->SetBinPosition(0);
    ExpectSkipContract(b, "abcdef", 4);
    b->SetBinPosition(2);
    auto parsing = Var<IVelmoraSourceStreamParsing, CVIDTemplate<GID_IVelmoraSourceStreamParsing>>::Query(b.Object());
    ExpectLockContract(parsing, "abcdef", 2, -1);
    Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> mem(MakeKitObject<MemorySource>("abcdef"));
    ExpectSkipContract(mem, "abcdef", 5);
  }
}

TEST_F(DataBufferTest, MirrorCompareAndURL) {
  VDataBuffer a = Make(), m = Make();
  a->InitFromBuffer("hello", 5);
  EXPECT_EQ(m->InitMirror(a), 0);
  EXPECT_EQ(m->GetPointer(), a->GetPointer());
  EXPECT_EQ(Content(m), "hello");
  // Writing into a mirror takes a private copy; the other buffer is unchanged.
  EXPECT_EQ(m->WriteBlock("J", 1, 0), 0);
  EXPECT_EQ(Content(m), "Jello");
  EXPECT_EQ(Content(a), "hello");
  EXPECT_EQ(m->InitMirror(nullptr), 0);
  EXPECT_EQ(m->GetSize(), 0);

  // The mirrored buffer shrinks afterwards: reads through the mirror stop at its end.
  VDataBuffer big = Make(), view = Make();
  std::string many(5000, 'm');
  big->InitFromBuffer(many.data(), 5000);
  view->InitMirror(big);
  big->InitFromBuffer("tiny", 4);
  std::vector<char> out(5000);
  int got = -7;
  EXPECT_EQ(view->ReadData(out.data(), 5000, &got), 0);
  EXPECT_EQ(got, 4);
  EXPECT_EQ(std::string(out.data(), 4), "tiny");
  EXPECT_EQ(view->ReadBlock(out.data(), 100, 0), -1);
  EXPECT_EQ(view->GetSize(), 4);
  view->InitMirror(nullptr);
  big->InitFromBuffer(many.data(), 5000);
  view->InitMirror(big);
  big->InitFromBuffer("tiny", 4);
  EXPECT_EQ(view->WriteBlock("T", 1, 0), 0);  // the private copy takes what is there now
  EXPECT_EQ(Content(view), "Tiny");
  EXPECT_EQ(Content(big), "tiny");

  auto cmp = Var<IVelmoraComparator, CVIDTemplate<GID_IVelmoraComparator>>::Query(a.Object());
  VDataBuffer x = Make(), y = Make();
  x->InitFromBuffer("abc", 3);
  y->InitFromBuffer("abd", 3);
  EXPECT_LT(cmp->Compare(x.Object(), y.Object()), 0);
  EXPECT_GT(cmp->Compare(y.Object(), x.Object()), 0);
  y->InitFromBuffer("ab", 2);
  EXPECT_EQ(cmp->Compare(x.Object(), y.Object()), 1);
  y->InitFromBuffer("abc", 3);
  EXPECT_EQ(cmp->Compare(x.Object(), y.Object()), 0);

  auto info = Var<IVelmoraURLInfo, CVIDTemplate<GID_IVelmoraURLInfo>>::Query(a.Object());
  EXPECT_EQ(info->GetURLInfo().Length(), 0);
  auto user = Var<IVelmoraURLInfoUser, CVIDTemplate<GID_IVelmoraURLInfoUser>>::Query(a.Object());
  VUString url = CStringOperator::UFromBuffer(u"http://h/x", 10);
  user->SetURLInfo(url);
  EXPECT_EQ(std::u16string(info->GetURLInfo().Text()), u"http://h/x");
}
