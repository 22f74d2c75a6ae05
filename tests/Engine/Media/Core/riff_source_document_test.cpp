// The RIFF chunk walker over in-memory documents (hand-made trees for the record rules
// and bad sizes) and over ffmpeg-made AVI files against an independent walker.
#include "Engine/Media/Core/RIFFSourceDocument.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Common/ByteReader.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ToolOutputCache.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<IVelmoraRIFFSourceDocument, CVIDTemplate<GID_IVelmoraRIFFSourceDocument>> VRiff;
typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

// Builds RIFF trees: Chunk("avih", bytes), List("LIST", "hdrl", {children}).
std::string Chunk(const char* id, const std::string& data, bool pad = true) {
  CByteWriter w;
  w.Bytes(id, 4);
  w.LE32(uint32_t(data.size()));
  w.Bytes(data.data(), data.size());
  if (pad && (data.size() & 1)) w.U8(0);
  return std::string(w.Bytes().begin(), w.Bytes().end());
}
std::string List(const char* kind, const char* type, const std::vector<std::string>& children) {
  std::string body = type;
  for (const std::string& c : children) body += c;
  return Chunk(kind, body);
}
std::string Bytes(size_t n, char c = 'x') { return std::string(n, c); }

class RiffTest : public ServicesTest {
 protected:
  VRiff Open(const std::string& bytes) {
    VDataBuffer doc(VelmoraCreate);
    EXPECT_TRUE(doc);
    doc->InitFromBuffer(bytes.data(), int(bytes.size()));
    VRiff r(VelmoraNew<CRIFFSourceDocument>());
    r->SetSourceDocument(Var<IVelmoraSourceDocument, CVIDTemplate<GID_IVelmoraSourceDocument>>::Query(doc.Object()));
    return r;
  }
};

void ExpectChunk(const SRiffChunk& c, uint32_t id, uint32_t type, uint32_t size, int64_t dataPos, int64_t endPos) {
  EXPECT_EQ(c.id, id);
  EXPECT_EQ(c.type, type);
  EXPECT_EQ(c.size, size);
  EXPECT_EQ(c.dataPos, dataPos);
  EXPECT_EQ(c.endPos, endPos);
}

void ExpectNone(const SRiffChunk& c) { ExpectChunk(c, 0, 0, 0, 0, 0); }

}  // namespace

TEST_F(RiffTest, FileChunkSubChunkAndSiblings) {
  // RIFF(size 100, "AVI ") holding a 5-byte chunk (padded) and a list with one chunk.
  std::string file = List("RIFF", "AVI ", {Chunk("abcd", Bytes(5)), List("LIST", "hdrl", {Chunk("avih", Bytes(48))}),
                                           Chunk("pad_", Bytes(6))});
  ASSERT_EQ(CByteReader(file.data() + 4, 4).LE32(), 100u);
  VRiff r = Open(file);
  SRiffChunk riff = r->GetFileChunk(0);
  ExpectChunk(riff, VelmoraFourCC("AVI "), kRiffTypeRIFF, 96, 12, int64_t(file.size()));

  SRiffChunk first = r->GetSubChunk(riff);
  ExpectChunk(first, VelmoraFourCC("abcd"), kRiffTypeDATA, 5, 20, 108);
  SRiffChunk list = r->GetNextChunk(first);  // the odd size is padded: header at 26
  ExpectChunk(list, VelmoraFourCC("hdrl"), kRiffTypeLIST, 56, 38, 108);
  ExpectChunk(r->GetSubChunk(list), VelmoraFourCC("avih"), kRiffTypeDATA, 48, 46, 94);
  SRiffChunk last = r->GetNextChunk(list);
  EXPECT_EQ(last.id, VelmoraFourCC("pad_"));
  ExpectNone(r->GetNextChunk(last));  // nothing after the last one within the parent

  // Finds: by id and type, among siblings and below a parent.
  EXPECT_EQ(r->FindSubChunk(riff, VelmoraFourCC("hdrl"), kRiffTypeLIST).dataPos, 38);
  ExpectNone(r->FindSubChunk(riff, VelmoraFourCC("hdrl"), kRiffTypeDATA));
  EXPECT_EQ(r->FindChunk(first, VelmoraFourCC("pad_"), kRiffTypeDATA).dataPos, last.dataPos);
  ExpectNone(r->GetSubChunk(first));  // a data chunk has no children
  ExpectNone(r->GetNextChunk(SRiffChunk()));
}

// Sizes of 2^31 or more, sizes that overrun the parent, containers too short for their
// type and headers past the document all read as no chunk.
TEST_F(RiffTest, BadSizesGiveNoChunk) {
  struct Case {
    const char* what;
    std::string file;
  };
  auto withSize = [](std::string bytes, size_t at, uint32_t size) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(size >> (8 * i));
    return bytes;
  };
  std::string good = List("RIFF", "AVI ", {Chunk("aaaa", Bytes(8)), Chunk("bbbb", Bytes(8))});
  Case cases[] = {
      {"second child 2^31", withSize(good, 32, 0x80000000u)},
      {"second child overruns the parent", withSize(good, 32, 9)},
      {"first child overruns the parent", withSize(good, 16, 30)},
      {"first child 0xFFFFFFFF", withSize(good, 16, 0xFFFFFFFFu)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VRiff r = Open(c.file);
    SRiffChunk riff = r->GetFileChunk(0);
    ASSERT_TRUE(riff.IsChunk());
    SRiffChunk a = r->GetSubChunk(riff);
    if (a.IsChunk()) ExpectNone(r->GetNextChunk(a));
    SRiffChunk found = r->FindSubChunk(riff, VelmoraFourCC("bbbb"), kRiffTypeDATA);
    EXPECT_FALSE(found.IsChunk());
  }
  ExpectNone(Open(withSize(good, 4, 0x80000004u))->GetFileChunk(0));  // RIFF itself 2^31
  ExpectNone(Open(withSize(good, 4, 3))->GetFileChunk(0));            // shorter than its type
  ExpectNone(Open(good)->GetFileChunk(int64_t(good.size()) - 4));     // header past the end
  ExpectNone(Open(good)->GetFileChunk(-8));
  VRiff empty(VelmoraNew<CRIFFSourceDocument>());
  ExpectNone(empty->GetFileChunk(0));
  char b[4];
  EXPECT_EQ(empty->ReadBlock(b, 4, 0), kRiffFailed);
  EXPECT_FALSE(empty->GetSourceDocument());
}

TEST_F(RiffTest, ReadChunkBounds) {
  std::string data = "0123456789";
  VRiff r = Open(List("RIFF", "TEST", {Chunk("data", data)}));
  SRiffChunk c = r->GetSubChunk(r->GetFileChunk(0));
  ASSERT_EQ(c.size, 10u);
  char buf[16] = {};
  EXPECT_EQ(r->ReadChunk(buf, 4, 0, c), 0);  // size 0: to the end of the data
  EXPECT_EQ(std::string(buf, 6), "456789");
  EXPECT_EQ(r->ReadChunk(buf, 8, 4, c), kRiffFailed);
  EXPECT_EQ(r->ReadChunk(buf, 0, 10, c), 0);
  EXPECT_EQ(std::string(buf, 10), data);
  EXPECT_EQ(r->ReadChunk(buf, 11, 0, c), kRiffFailed);
  EXPECT_EQ(r->ReadChunk(buf, -1, 2, c), kRiffFailed);
  EXPECT_EQ(r->ReadChunk(buf, 0, 2, SRiffChunk()), kRiffFailed);
  EXPECT_EQ(r->ReadBlock(buf, 4, 0), 0);
  EXPECT_EQ(std::string(buf, 4), "RIFF");
}

// Stream searches: one search finds every kind of chunk of a stream numbered 0 to 9,
// walks across nested lists and empty lists up to the limit, and N bounds the chunks
// passed over.
TEST_F(RiffTest, StreamSearchesNormaliseIdsAndCrossLists) {
  std::string movi = List("LIST", "movi",
                          {Chunk("00dc", Bytes(3)), List("LIST", "rec ", {Chunk("02wb", Bytes(4))}),
                           List("LIST", "rec ", {}), Chunk("01dc", Bytes(6)), Chunk("10wb", Bytes(2)),
                           Chunk("10dc", Bytes(2)), Chunk("01wb", Bytes(6))});
  VRiff r = Open(List("RIFF", "AVI ", {movi, Chunk("idx1", Bytes(16))}));
  SRiffChunk list = r->FindSubChunk(r->GetFileChunk(0), VelmoraFourCC("movi"), kRiffTypeLIST);
  SRiffChunk first = r->GetSubChunk(list);
  ASSERT_EQ(first.id, VelmoraFourCC("00dc"));

  EXPECT_EQ(VelmoraRiffStreamId(VelmoraFourCC("01wb")), VelmoraFourCC("01cs"));
  EXPECT_EQ(VelmoraRiffStreamId(VelmoraFourCC("10wb")), VelmoraFourCC("10wb"));
  EXPECT_EQ(VelmoraRiffStreamId(VelmoraFourCC("0x__")), VelmoraFourCC("0x__"));

  SRiffChunk s1 = r->FindChunkStream(first, VelmoraFourCC("01wb"));  // finds 01dc first
  EXPECT_EQ(s1.id, VelmoraFourCC("01dc"));
  EXPECT_EQ(s1.endPos, first.endPos);
  EXPECT_EQ(r->FindChunkStream(first, VelmoraFourCC("02dc")).id, VelmoraFourCC("02wb"));  // inside a list
  EXPECT_EQ(r->FindChunkStream(r->GetNextChunk(s1), VelmoraFourCC("01cs")).id, VelmoraFourCC("01wb"));
  EXPECT_EQ(r->FindChunkStream(first, VelmoraFourCC("10dc")).id, VelmoraFourCC("10dc"));  // exact from 10 on
  EXPECT_FALSE(r->FindChunkStream(first, VelmoraFourCC("idx1")).IsChunk());  // beyond the movi limit
  EXPECT_FALSE(r->FindChunkStream(first, VelmoraFourCC("03dc")).IsChunk());

  EXPECT_FALSE(r->FindChunkStreamN(first, VelmoraFourCC("01dc"), 1).IsChunk());  // passes 00dc, 02wb
  EXPECT_EQ(r->FindChunkStreamN(first, VelmoraFourCC("01dc"), 2).id, VelmoraFourCC("01dc"));
  EXPECT_EQ(r->FindChunkStreamN(first, VelmoraFourCC("00dc"), 0).id, VelmoraFourCC("00dc"));

  SRiffChunk sub = r->GetSubChunkStream(list);
  EXPECT_EQ(sub.id, VelmoraFourCC("00dc"));
  EXPECT_EQ(sub.endPos, list.endPos);
  // GetNextChunkStream walks on by position, bounded by the document only.
  SRiffChunk next = r->GetNextChunkStream(first);
  EXPECT_EQ(next.type, kRiffTypeLIST);
  EXPECT_EQ(next.endPos, first.endPos);
}

// Every chunk of ffmpeg-made AVI files, depth first, equals an independent walker's list.
TEST_F(RiffTest, AviWalkEqualsIndependentWalker) {
  for (const char* name : {"avi_mp3.avi", "mpeg4_xvid.avi", "msmpeg4v3.avi"}) {
    SCOPED_TRACE(name);
    std::string path = CodecFixturePath(name);
    ASSERT_FALSE(path.empty());
    VRiff r = Open(ReadFileBytes(path));
    std::ostringstream ours;
    std::function<void(SRiffChunk, int)> walk = [&](SRiffChunk c, int depth) {
      for (; c.IsChunk(); c = r->GetNextChunk(c)) {
        const char* kind = c.type == kRiffTypeRIFF ? "RIFF" : c.type == kRiffTypeLIST ? "LIST" : "DATA";
        ours << depth << ' ' << kind << ' ' << std::string(reinterpret_cast<const char*>(&c.id), 4) << ' ' << c.size
             << ' ' << c.dataPos << '\n';
        if (c.IsContainer()) walk(r->GetSubChunk(c), depth + 1);
        if (depth == 0) break;
      }
    };
    walk(r->GetFileChunk(0), 0);
    const std::string walker = SourceTreePath("tools/riffwalk.py");
    std::string theirs = CachedCommandOutput("python3 '" + walker + "' '" + path + "'", {walker, path});
    ASSERT_GT(theirs.size(), 100u);
    EXPECT_EQ(ours.str(), theirs);
  }
}
