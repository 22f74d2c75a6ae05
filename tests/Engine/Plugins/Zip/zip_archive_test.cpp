// The archive reader and member source against unzip: every member of archives made by
// zip and by Python, read whole, byte by byte and at random positions; where the end
// record is found; archives and members that must be refused; damaged data that must
// be a read error; the inflate-once cache and the read-through path of large members;
// names in every encoding an entry may carry.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "Engine/API/VelmoraCollections.h"
#include "Engine/Plugins/Zip/ZFileContext.h"
#include "Engine/Plugins/Zip/ZSearchElement.h"
#include "Engine/Plugins/Zip/ZipNames.h"
#include "tests/Engine/Plugins/Zip/ZipTestSupport.h"

using namespace velmora;
using namespace velmora::test;
using namespace ziptest;

namespace {

class ZipArchiveTest : public ServicesTest {};

// A memory source that counts the reads it serves.
class CountingSource : public MemorySource {
 public:
  using MemorySource::MemorySource;
  int ReadData(void* dst, int size, int* read) override {
    ++reads;
    return MemorySource::ReadData(dst, size, read);
  }
  int reads = 0;
};

// A source without byte positioning.
class ForwardSource : public DripSource {
 public:
  explicit ForwardSource(std::string bytes) : DripSource(std::move(bytes), 1 << 20, 0) {}
};

}  // namespace

TEST_F(ZipArchiveTest, EveryMemberReadsAsUnzipExtractsIt) {
  // Made by zip (stored, deflated, to a pipe with data descriptors, with a comment) and
  // by Python (mixed methods, folder entries, a UTF-8 name, the longest comment), and
  // two whose end is hard to find (bytes after the archive, an end record in the comment).
  // unzip itself takes the end record in fake_end.zip's comment for the real one: its
  // members are those of py_mixed.zip.
  struct Row {
    const char* archive;
    const char* oracle;
  } rows[] = {{"cli_stored.zip", "cli_stored.zip"},     {"cli_deflated.zip", "cli_deflated.zip"},
              {"cli_streamed.zip", "cli_streamed.zip"}, {"cli_comment.zip", "cli_comment.zip"},
              {"py_mixed.zip", "py_mixed.zip"},         {"py_comment.zip", "py_comment.zip"},
              {"junk_tail.zip", "junk_tail.zip"},       {"fake_end.zip", "py_mixed.zip"},
              {"outer.zip", "outer.zip"}};
  unsigned seed = 1;
  for (const Row& row : rows) {
    const char* name = row.archive;
    SCOPED_TRACE(name);
    const std::string path = FixturePath(row.oracle);
    VZArcContext archive = OpenBytes(Fixture(name));
    ASSERT_TRUE(archive);
    const std::vector<std::string> names = UnzipNames(path);
    ASSERT_FALSE(names.empty());
    ASSERT_EQ(archive->GetEntryCount(), int(names.size()));
    for (int i = 0; i < archive->GetEntryCount(); ++i) {
      const ZRootEntry& e = archive->GetEntry(i);
      ASSERT_EQ(std::string(e.name, e.nameLength), names[size_t(i)]);
      SCOPED_TRACE(names[size_t(i)]);
      const std::string expected = UnzipMember(path, names[size_t(i)]);
      ASSERT_EQ(expected.size(), e.uncompressedSize);
      VZipSource whole = OpenMember(archive, names[size_t(i)]);
      ASSERT_TRUE(whole);
      ExpectSourceContract(whole, expected);
      VZipSource random = OpenMember(archive, names[size_t(i)]);
      ExpectRandomAccess(random, expected, seed++);
      if (expected.size() > 10) {
        VZipSource skipping = OpenMember(archive, names[size_t(i)]);
        ExpectSkipContract(skipping, expected, int(expected.size() / 2));
      }
    }
  }
}

TEST_F(ZipArchiveTest, EndRecordIsFoundWhereverTheCommentEndsIt) {
  // Comment lengths around the 256-byte steps a windowed search would take, up to the
  // longest comment there is.
  const std::string base = Fixture("py_mixed.zip");
  ASSERT_EQ(base.compare(base.size() - 22, 4, "PK\x05\x06"), 0);
  const std::string expected = UnzipMember(FixturePath("py_mixed.zip"), "docs/Readme.TXT");
  for (int length : {1, 2, 3, 4, 233, 234, 235, 236, 237, 489, 490, 491, 1000, 65279, 65513, 65514, 65535}) {
    SCOPED_TRACE(length);
    std::string bytes = base;
    bytes[bytes.size() - 2] = char(length & 0xFF);
    bytes[bytes.size() - 1] = char(length >> 8);
    for (int i = 0; i < length; ++i) bytes.push_back(char('a' + i % 26));
    VZArcContext archive = OpenBytes(bytes);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->GetEndRecordOffset(), int64_t(base.size()) - 22);
    EXPECT_EQ(archive->GetEntryCount(), 6);
    std::string got;
    VZipSource s = OpenMember(archive, "docs/Readme.TXT");
    ASSERT_TRUE(s);
    EXPECT_EQ(ReadToEnd(s, &got), kStreamEndOfData);
    EXPECT_EQ(got, expected);
  }
}

TEST_F(ZipArchiveTest, ArchivesThatDoNotOpen) {
  struct Row {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"a 300-byte member name", Fixture("name300.zip")},
      {"zip64 records", Fixture("zip64.zip")},
      {"a wrong central-directory signature", Fixture("bad_entry_sig.zip")},
      {"more entries counted than the directory holds", Fixture("count_high.zip")},
      {"end record 70,000 bytes before the end", Fixture("far_end.zip")},
      {"random bytes", Fixture("not_a_zip.bin")},
      {"nothing", ""},
      {"an end record cut short", std::string("PK\x05\x06", 4) + std::string(17, '\0')},
      {"a directory said to lie after its end record",
       std::string("PK\x05\x06", 4) + std::string(6, '\0') + std::string("\x01\0\x2E\0\0\0\x05\0\0\0\0\0", 12)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VSource source(MakeKitObject<MemorySource>(row.bytes));
    VZArcContext archive(VelmoraNew<CZArcContext>());
    EXPECT_EQ(archive->SetSourceStream(source), -1);
    EXPECT_FALSE(archive->IsOpen());
    EXPECT_EQ(archive->GetEntryCount(), 0);
    EXPECT_FALSE(archive->CreateZFile("z.txt"));
  }
  // The archive must offer byte positioning.
  VSource forward(MakeKitObject<ForwardSource>(Fixture("py_mixed.zip")));
  VZArcContext archive(VelmoraNew<CZArcContext>());
  EXPECT_EQ(archive->SetSourceStream(forward), -1);
}

TEST_F(ZipArchiveTest, ZeroEntriesOpenAndFindNothing) {
  VZArcContext archive = OpenBytes(Fixture("py_empty.zip"));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->GetEntryCount(), 0);
  EXPECT_FALSE(archive->CreateZFile(""));
  EXPECT_FALSE(OpenMember(archive, "anything"));
}

TEST_F(ZipArchiveTest, NamesMatchIgnoringOnlyAsciiCase) {
  VZArcContext archive = OpenBytes(Fixture("py_mixed.zip"));
  ASSERT_TRUE(archive);
  struct Row {
    const char* asked;
    const char* found;  // null: not found
  } rows[] = {
      {"docs/Readme.TXT", "docs/Readme.TXT"},
      {"DOCS/README.txt", "docs/Readme.TXT"},
      {"docs/readme.txt", "docs/Readme.TXT"},
      {"docs\\Readme.TXT", "docs/Readme.TXT"},  // separators compare alike
      {"docs/Readme.TX", nullptr},
      {"docs/Readme.TXT ", nullptr},
      {"/docs/Readme.TXT", nullptr},
      {"\xD0\xB7\xD0\xB2\xD1\x83\xD0\xBA.txt", "\xD0\xB7\xD0\xB2\xD1\x83\xD0\xBA.txt"},
      {"\xD0\x97\xD0\x92\xD0\xA3\xD0\x9A.txt", nullptr},  // Cyrillic capitals are other bytes
      {"\xD0\xB7\xD0\xB2\xD1\x83\xD0\xBA.TXT", "\xD0\xB7\xD0\xB2\xD1\x83\xD0\xBA.txt"},
      {"docs/", "docs/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.asked);
    VZipSource s = OpenMember(archive, row.asked);
    ASSERT_EQ(bool(s), row.found != nullptr);
    if (!s) continue;
    const ZRootEntry& e = s->GetMember()->GetEntry();
    EXPECT_EQ(std::string(e.name, e.nameLength), row.found);
  }
}

TEST_F(ZipArchiveTest, NamesDecodeAsTheirMakersWroteThem) {
  // names.zip: code page 437 names of DOS-made entries (one whose bytes are valid UTF-8
  // too), bytes that are no UTF-8 from a Unix-made entry and from one flagged UTF-8,
  // Unicode Path fields with a matching and a stale CRC, a flagged UTF-8 name.
  struct Row {
    const char* name;
    const char* body;
  } rows[] = {
      {"caf\xC3\xA9.txt", "1"},
      {"box\xE2\x94\x80\xE2\x94\x82.txt", "2"},
      {"\xC3\xBC" "ber.txt", "3"},
      {"flag\xC3\xB1.txt", "4"},
      {"snow\xE2\x98\x83.txt", "5"},
      {"old_.txt", "6"},
      {"\xD0\xB7\xD0\xB2\xD1\x83\xD0\xBA.txt", "7"},
  };
  VZArcContext archive = OpenBytes(Fixture("names.zip"));
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->GetEntryCount(), int(std::size(rows)));
  for (int i = 0; i < archive->GetEntryCount(); ++i) {
    const Row& row = rows[i];
    EXPECT_EQ(archive->GetEntryName(i), row.name);
    VZipSource s = OpenMember(archive, row.name);
    ASSERT_TRUE(s) << row.name;
    std::string got;
    EXPECT_EQ(ReadToEnd(s, &got), kStreamEndOfData);
    EXPECT_EQ(got, row.body) << row.name;
  }
  // Every entry is listed, none dropped for its bytes.
  auto list = Var<IVelmoraSimpleEnumerator, CVIDTemplate<GID_IVelmoraSimpleEnumerator>>::Query(
      ListArchive(archive, nullptr, nullptr).get());
  ASSERT_TRUE(list);
  int listed = 0;
  while (list->Next()) ++listed;
  EXPECT_EQ(listed, archive->GetEntryCount());

  // Info-ZIP zip on Linux stores UTF-8 without the flag; unzip lists it as UTF-8 too.
  VZArcContext infozip = OpenBytes(Fixture("infozip_names.zip"));
  ASSERT_TRUE(infozip);
  ASSERT_EQ(infozip->GetEntryCount(), 1);
  EXPECT_EQ(infozip->GetEntryName(0), "caf\xC3\xA9.txt");
  EXPECT_TRUE(OpenMember(infozip, "caf\xC3\xA9.txt"));
}

TEST(ZipNames, DecodingRules) {
  EXPECT_EQ(ZipCp437ToUtf8(std::string("\x80\xB0\xFF a", 5)), "\xC3\x87\xE2\x96\x91\xC2\xA0 a");
  EXPECT_EQ(ZipCrc32("123456789"), 0xCBF43926u);
  struct Row {
    const char* bytes;
    bool utf8;
  } rows[] = {
      {"plain", true},          {"\xC3\xA9", true},        {"\xF0\x9F\x98\x80", true},
      {"\xC3", false},          {"\xC0\xAF", false},       // cut short; an overlong "/"
      {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},  // a surrogate; above U+10FFFF
      {"\x80", false},          {"\xE2\x82", false},
  };
  for (const Row& row : rows) EXPECT_EQ(ZipIsUtf8(row.bytes), row.utf8) << row.bytes;
  // A Unicode Path field cut short, or of another version, is passed over.
  const std::string stored = "n_";
  std::string field = std::string("\x75\x70\x07\x00\x01", 5);
  const uint32_t crc = ZipCrc32(stored);
  for (int k = 0; k < 4; ++k) field.push_back(char((crc >> (8 * k)) & 0xFF));
  field += "\xC3\xA9";
  auto decode = [&](const std::string& extra, unsigned madeBy) {
    return ZipDecodeName(stored, madeBy, 0, reinterpret_cast<const uint8_t*>(extra.data()), extra.size());
  };
  EXPECT_EQ(decode(field, 0), "\xC3\xA9");
  EXPECT_EQ(decode(field.substr(0, field.size() - 1), 0), "n_");
  std::string version2 = field;
  version2[4] = 2;
  EXPECT_EQ(decode(version2, 0), "n_");
  EXPECT_EQ(decode(std::string("\x01\x00\x00\x00", 4) + field, 0x0B00), "\xC3\xA9");  // after another field
  EXPECT_TRUE(ZipSameName("Dir\\A.txt", "dir/a.TXT"));
  EXPECT_FALSE(ZipSameName("\xC3\xA9", "\xC3\x89"));  // only ASCII letters ignore case
}

TEST_F(ZipArchiveTest, MembersOfKindsNotReadAreRefused) {
  struct Row {
    const char* archive;
    const char* member;
    bool offered;
  } rows[] = {
      {"encrypted.zip", "z.txt", false},       // encrypted
      {"bzip2.zip", "b.txt", false},           // method 12
      {"sizes_differ.zip", "stored.txt", false},
      {"sizes_differ.zip", "deflated.txt", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.archive) + " " + row.member);
    VZArcContext archive = OpenBytes(Fixture(row.archive));
    ASSERT_TRUE(archive);
    EXPECT_EQ(bool(OpenMember(archive, row.member)), row.offered);
  }
}

TEST_F(ZipArchiveTest, DamagedDataIsAReadErrorNeverAShorterMember) {
  struct Row {
    const char* archive;
    const char* member;
    bool cached;
  } rows[] = {
      {"bad_crc.zip", "stored.txt", true},      {"bad_crc.zip", "deflated.txt", true},
      {"bad_crc.zip", "deflated.txt", false},   {"bad_deflate.zip", "d.txt", true},
      {"bad_deflate.zip", "d.txt", false},      {"short_input.zip", "d.txt", true},
      {"short_input.zip", "d.txt", false},      {"cut_data.zip", "s.txt", true},
      {"bad_local.zip", "a.txt", true},         {"bad_local.zip", "b.txt", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.archive) + " " + row.member + (row.cached ? " cached" : " read through"));
    VZArcContext archive = OpenBytes(Fixture(row.archive));
    ASSERT_TRUE(archive);
    VZipSource s = OpenMember(archive, row.member);
    ASSERT_TRUE(s);
    if (!row.cached) s->GetMember()->SetCacheLimit(1024);
    std::string got;
    EXPECT_EQ(ReadToEnd(s, &got, 1000), kStreamReadError);
    EXPECT_LT(int64_t(got.size()), s->GetBinDuration());
    // Damage is for good: also from the start again.
    EXPECT_EQ(s->SetBinPosition(0), 0);
    char c;
    int n = -7;
    EXPECT_EQ(s->ReadData(&c, 1, &n), kStreamReadError);
    EXPECT_EQ(n, 0);
  }
  // A wrong CRC shows only at the member's end: the bytes before it read normally.
  VZArcContext archive = OpenBytes(Fixture("bad_crc.zip"));
  VZipSource s = OpenMember(archive, "deflated.txt");
  EXPECT_EQ(ReadAt(s, 0, 5000).size(), 5000u);
  EXPECT_EQ(ReadAt(s, 100, 10).size(), 10u);
}

TEST_F(ZipArchiveTest, DeflatedMemberIsInflatedOnceAndThenServedFromMemory) {
  const std::string bytes = Fixture("cli_deflated.zip");
  const std::string expected = UnzipMember(FixturePath("cli_deflated.zip"), "z.txt");
  Var<CountingSource> counting(MakeKitObject<CountingSource>(bytes));
  VZArcContext archive(VelmoraNew<CZArcContext>());
  ASSERT_EQ(archive->SetSourceStream(counting.get()), 0);
  VZipSource s = OpenMember(archive, "z.txt");
  ASSERT_TRUE(s);
  // Forward past anything read so far, then back: the right bytes.
  EXPECT_EQ(ReadAt(s, 150000, 20), expected.substr(150000, 20));
  EXPECT_EQ(ReadAt(s, 10, 20), expected.substr(10, 20));
  std::string got;
  ASSERT_EQ(s->SetBinPosition(0), 0);
  EXPECT_EQ(ReadToEnd(s, &got, 7), kStreamEndOfData);
  EXPECT_EQ(got, expected);
  const int reads = counting->reads;
  ExpectRandomAccess(s, expected, 5, expected.size());
  EXPECT_EQ(counting->reads, reads) << "the archive was read again";
}

TEST_F(ZipArchiveTest, LargeMembersAreReadThroughWithoutACache) {
  // With the cache limit below the member's size, positioning backwards inflates again
  // from the start and forwards drops the bytes in between.
  const char* members[] = {"z.txt", "dir/sub/y.png", "dir/x.png"};
  VZArcContext archive = OpenBytes(Fixture("cli_deflated.zip"));
  ASSERT_TRUE(archive);
  unsigned seed = 40;
  for (const char* member : members) {
    SCOPED_TRACE(member);
    const std::string expected = UnzipMember(FixturePath("cli_deflated.zip"), member);
    VZipSource s = OpenMember(archive, member);
    ASSERT_TRUE(s);
    s->GetMember()->SetCacheLimit(4096);
    ExpectRandomAccess(s, expected, seed++, 3000);
    std::string got;
    ASSERT_EQ(s->SetBinPosition(0), 0);
    EXPECT_EQ(ReadToEnd(s, &got, 65536), kStreamEndOfData);
    EXPECT_EQ(got, expected);
  }
}

TEST_F(ZipArchiveTest, ArchiveInsideAnArchiveReadsThroughTheOuterMember) {
  VZArcContext outer = OpenBytes(Fixture("outer.zip"));
  ASSERT_TRUE(outer);
  ScratchDir dir;
  for (const char* inner : {"inner.zip", "inner0.zip"}) {
    SCOPED_TRACE(inner);
    const std::string innerBytes = UnzipMember(FixturePath("outer.zip"), inner);
    std::ofstream(dir.file(inner), std::ios::binary) << innerBytes;
    const std::string expected = UnzipMember(dir.file(inner), "f.txt");
    ASSERT_FALSE(expected.empty());
    VZipSource innerSource = OpenMember(outer, inner);
    ASSERT_TRUE(innerSource);
    VZArcContext archive(VelmoraNew<CZArcContext>());
    ASSERT_EQ(archive->SetSourceStream(innerSource.get()), 0);
    VZipSource f = OpenMember(archive, "f.txt");
    ASSERT_TRUE(f);
    ExpectRandomAccess(f, expected, 77, 2000);
  }
}

TEST_F(ZipArchiveTest, SourceWithoutAMemberAndItsFacets) {
  VZipSource s(VelmoraNew<CZipSource>());
  char c;
  int n = -7;
  EXPECT_EQ(s->ReadData(&c, 1, &n), kStreamFailed);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(s->GetBinDuration(), -1);
  EXPECT_EQ(s->GetBinPosition(), -1);
  EXPECT_EQ(s->SetBinPosition(0), kStreamFailed);
  EXPECT_EQ(s->SetContext(nullptr, nullptr), 0);
  for (unsigned id : {1u, 186u, 206u, 19u}) EXPECT_NE(s->QueryInterfaceID(id), nullptr) << id;
  for (unsigned id : {21u, 2u, 90u}) EXPECT_EQ(s->QueryInterfaceID(id), nullptr) << id;
}
