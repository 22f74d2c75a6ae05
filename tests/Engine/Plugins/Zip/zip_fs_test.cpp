// The zip file system through the real front end and module table (archive paths,
// nesting, listings, the archive cache), the archive extractor and ExtractFromZIP.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/API/IArchiveExtractor.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/Plugins/Zip/ZipArchiveExtractor.h"
#include "Engine/Plugins/Zip/ZipFS.h"
#include "tests/Engine/Plugins/Zip/ZipTestSupport.h"
#include "tests/support/TestText.h"

using namespace velmora;
using namespace velmora::test;
using namespace ziptest;

namespace {

typedef Var<IVirtualFS, CVIDTemplate<GID_IVirtualFS>> VVirtualFS;

VUString U8(const std::string& utf8) { return UStrFromUtf8(utf8.c_str(), int(utf8.size())); }
// Works from the stored length, not from a terminator, and dereferences s at once, so s must not
// be null.
std::string Utf8(IUString* s) {
  VString b = CStringOperator::UConvertBuffer(s->m_pText, 0, s->m_iLength);
  return std::string(b->m_pText, size_t(b->m_iLength));
}

// A plain copy of what one listing element reports. Whole listings become vectors of these, so a
// test can compare paths, types, attributes, sizes and order in a single EXPECT_EQ.
struct Listed {
  std::string path;
  int32_t type;
  uint32_t attributes;
  int64_t size;
  bool operator==(const Listed& o) const {
    return path == o.path && type == o.type && attributes == o.attributes && size == o.size;
  }
};
// gtest finds this operator when a comparison fails and prints readable elements with it.
// Attributes come out in decimal, so the 0555 in the tests (octal) shows as 365.
std::ostream& operator<<(std::ostream& os, const Listed& l) {
  return os << "{" << l.path << " " << l.type << " " << l.attributes << " " << l.size << "}";
}

// The elements of a listing, in order.
std::vector<Listed> Elements(VarBaseShort listing) {
  std::vector<Listed> out;
  auto e = Var<IVelmoraSimpleEnumerator, CVIDTemplate<GID_IVelmoraSimpleEnumerator>>::Query(listing.get());
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void. The
  // explicit return after it keeps a null enumerator from being used; the test is already marked
  // as failed by then.
  EXPECT_TRUE(e);
  if (!e) return out;
  // The enumerator starts before its first element, so Next must come before the first GetCurrent.
  while (e->Next()) {
    auto element = Var<IFolderSearchElement, CVIDTemplate<GID_IFolderSearchElement>>::Query(e->GetCurrent());
    EXPECT_TRUE(element);
    if (!element) break;
    out.push_back({Utf8(element->GetFullPath()), element->GetFileType(), element->GetFileAttributes(),
                   element->GetFileSize()});
  }
  return out;
}

// Gives each test its own scratch folder filled with copies of the fixtures, so a test may add or
// replace archives there without touching the originals or another test's files.
class ZipFSTest : public ServicesTest {
 protected:
  void SetUp() override {
    // This override hides the base class's SetUp, which therefore has to be called by hand, and
    // before anything of this class runs.
    ServicesTest::SetUp();
    for (const char* name : {"cli_stored.zip", "cli_deflated.zip", "outer.zip", "py_mixed.zip", "bad_crc.zip",
                             "names.zip", "backslash.zip"})
      Copy(name, name);
    // The same bytes under other names: skin.zip is checked against cli_deflated.zip and Pack.csa
    // against py_mixed.zip. broken.zip has an accepted extension but no zip data, so it passes the
    // test by name and fails only when it is opened.
    Copy("cli_deflated.zip", "skin.zip");
    Copy("py_mixed.zip", "Pack.csa");
    Copy("not_a_zip.bin", "broken.zip");
  }
  void Copy(const std::string& from, const std::string& to) {
    // The stream is a temporary, so the file is flushed and closed when this statement ends and
    // can be opened right after. Binary mode keeps the bytes unchanged on every platform.
    std::ofstream(m_dir.file(to), std::ios::binary) << Fixture(from);
  }
  // The relative part may go on with "::" and a member path, since this only joins text and does
  // not look at the disk.
  std::string In(const std::string& relative) { return m_dir.path() + "/" + relative; }
  // What the front end reads for a path; "<none>" when it gives no reader.
  std::string ReadPath(const std::string& path, unsigned flags = 0) {
    // Each call makes its own front end, yet archives stay cached from one call to the next, as
    // ReopenFlagReadsAnArchiveThatChangedOnDisk shows.
    VFileSystem fs(VelmoraCreate);
    auto reader = fs->CreateReader(U8(path), flags);
    if (!reader) return "<none>";
    std::string out;
    int r = ReadToEnd(reader, &out, 3000);
    // Only a read that ran to the end of the data yields the bytes. After any other code the bytes
    // already read are dropped and the code is returned as text, so a damaged member can't pass
    // for a short one.
    return r == kStreamEndOfData ? out : "<error " + std::to_string(r) + ">";
  }
  ScratchDir m_dir;
};

}  // namespace

// These rules work on text alone, so no archive has to exist. The split is at the last "::", which
// is how outer.zip::inner.zip::f.txt gives the archive outer.zip::inner.zip and the member f.txt.
// Backslashes change only behind that "::", and a single colon further on, as in b\c:d\e, leaves
// them as they are.
TEST(ZipPathTest, ArchivePathRules) {
  struct Row {
    std::u16string path;
    std::u16string prepared;
    bool hasArchive;
    std::u16string archive, member;
  } rows[] = {
      {u"skin.zip::skin.xml", u"skin.zip::skin.xml", true, u"skin.zip", u"skin.xml"},
      {u"dir\\skin.zip::sub\\a.xml", u"dir\\skin.zip::sub/a.xml", true, u"dir\\skin.zip", u"sub/a.xml"},
      {u"outer.zip::inner.zip::f.txt", u"outer.zip::inner.zip::f.txt", true, u"outer.zip::inner.zip", u"f.txt"},
      {u"a.zip::", u"a.zip::", true, u"a.zip", u""},
      {u"c:\\x\\y", u"c:\\x\\y", false, u"", u""},  // one colon: nothing changes
      {u"a.zip::b\\c:d\\e", u"a.zip::b\\c:d\\e", true, u"a.zip", u"b\\c:d\\e"},
      {u"::a\\b", u"::a/b", false, u"", u""},
      {u"x::f", u"x::f", false, u"", u""},  // one character before "::"
      {u"ab::f", u"ab::f", true, u"ab", u"f"},
      {u"skin.zip", u"skin.zip", false, u"", u""},
  };
  for (const Row& row : rows) {
    // Copies each 16-bit unit into a char, which keeps the text readable because the rows are
    // plain ASCII.
    SCOPED_TRACE(std::string(row.path.begin(), row.path.end()));
    EXPECT_EQ(ZipPrepareURL(row.path), row.prepared);
    std::u16string archive;
    // The split is given the prepared path, not the one the row starts from, so the member
    // expected for dir\skin.zip::sub\a.xml has a forward slash.
    ASSERT_EQ(ZipGetArchiveName(row.prepared, &archive), row.hasArchive);
    if (!row.hasArchive) continue;
    EXPECT_EQ(archive, row.archive);
    EXPECT_EQ(ZipGetSubName(row.prepared), row.member);
  }
}

// The answer depends on the path's text, not on a file being there: a.csa is claimed though SetUp
// makes no such file. For a.zip::b::c the archive part is a.zip::b; from its last "." on it reads
// ".zip::b", whose first four characters are ".zip", so it is claimed. Case counts here, unlike in
// member names.
TEST_F(ZipFSTest, ClaimsArchivePathsOfZipAndCsaArchives) {
  VVirtualFS zip(VelmoraCreate);  // index 0 of the file systems
  ASSERT_TRUE(zip);
  struct Row {
    const char16_t* path;
    int result;
  } rows[] = {
      {u"skin.zip::skin.xml", 0},
      {u"skin.ZIP::skin.xml", -1},
      {u"skin.zip", -1},
      {u"a.csa::f", 0},
      {u"a.zipx::f", 0},  // the extension is compared by its first four characters
      {u"x::f", -1},
      {u"ab::f", -1},
      {u"dir\\skin.zip::sub\\a.xml", 0},
      {u"a.zip::b::c", 0},  // the archive a.zip::b is claimed as well
      {u"http://host/a.zip::m.xml", 0},
      {u"a.txt::m", -1},
      {u"dir.zip/a.txt::m", -1},  // the last "." decides
      {u"a.zip::b.zip::c.zip::d.zip::e.zip::f.zip::g.zip::h.zip::m", 0},
      {u"a.zip::b.zip::c.zip::d.zip::e.zip::f.zip::g.zip::h.zip::i.zip::m", -1},  // nine deep
  };
  for (const Row& row : rows) EXPECT_EQ(zip->IsValidURL(UStr(row.path)), row.result) << UView(UStr(row.path)).size();
  EXPECT_EQ(zip->IsValidURL(nullptr), -1);
}

TEST_F(ZipFSTest, MembersReadThroughTheFrontEndAsUnzipExtractsThem) {
  struct Row {
    std::string path;      // relative to the scratch folder
    std::string archive;   // the oracle's archive and member
    std::string member;
  } rows[] = {
      {"skin.zip::z.txt", "cli_deflated.zip", "z.txt"},
      {"cli_stored.zip::dir/sub/y.png", "cli_stored.zip", "dir/sub/y.png"},
      {"cli_deflated.zip::dir\\sub\\y.png", "cli_deflated.zip", "dir/sub/y.png"},
      {"cli_deflated.zip::DIR/X.PNG", "cli_deflated.zip", "dir/x.png"},
      {"Pack.csa::docs/Readme.TXT", "py_mixed.zip", "docs/Readme.TXT"},
      {"py_mixed.zip::\xD0\xB7\xD0\xB2\xD1\x83\xD0\xBA.txt", "py_mixed.zip", "\xD0\xB7\xD0\xB2\xD1\x83\xD0\xBA.txt"},
      {"py_mixed.zip::nothing", "py_mixed.zip", "nothing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(ReadPath(In(row.path)), UnzipMember(FixturePath(row.archive), row.member));
  }
  // Four different reasons to get no reader: a member that is absent, a file that is no archive,
  // an archive that is absent, and an empty member path.
  for (const char* missing : {"skin.zip::absent.txt", "broken.zip::z.txt", "absent.zip::z.txt", "skin.zip::"})
    EXPECT_EQ(ReadPath(In(missing)), "<none>") << missing;
  // A wrong checksum does not stop the reader from being created; the error comes out of reading.
  EXPECT_EQ(ReadPath(In("bad_crc.zip::deflated.txt")), "<error -6>");
}

TEST_F(ZipFSTest, ArchiveInsideAnArchiveThroughTheFrontEnd) {
  for (const char* inner : {"inner.zip", "inner0.zip"}) {
    SCOPED_TRACE(inner);
    // The inner archive is written out as a file of its own so that unzip can open it and supply
    // the expected bytes.
    const std::string innerPath = m_dir.file(std::string("x-") + inner);
    std::ofstream(innerPath, std::ios::binary) << UnzipMember(FixturePath("outer.zip"), inner);
    const std::string expected = UnzipMember(innerPath, "f.txt");
    // The seek to 1000 further down needs bytes behind that position, or the comparison of the
    // rest would prove nothing.
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_EQ(ReadPath(In("outer.zip::" + std::string(inner) + "::f.txt")), expected);
    // A member source of the inner archive keeps both archives open on its own.
    VFileSystem fs(VelmoraCreate);
    auto reader = fs->CreateReader(U8(In("outer.zip::" + std::string(inner) + "::f.txt")), 0);
    ASSERT_TRUE(reader);
    // Drops the cached archives while the reader is still open. The seek and the read below then
    // work only if the reader itself holds on to what it needs.
    EXPECT_EQ(fs->CompressMemoryUsage(), 0);
    // The seek interface belongs to the same object as the reader, so moving it sets where
    // ReadToEnd begins.
    auto seek = Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>>::Query(reader.Object());
    ASSERT_TRUE(seek);
    ASSERT_EQ(seek->SetBinPosition(1000), 0);
    std::string rest;
    EXPECT_EQ(ReadToEnd(reader, &rest), kStreamEndOfData);
    EXPECT_EQ(rest, expected.substr(1000));
  }
  // The lookup can fail at either level: first the member is absent from the inner archive, then
  // the inner archive is absent from the outer one.
  EXPECT_EQ(ReadPath(In("outer.zip::inner.zip::absent.txt")), "<none>");
  EXPECT_EQ(ReadPath(In("outer.zip::absent.zip::f.txt")), "<none>");
}

TEST_F(ZipFSTest, ListingsAreFlatAndRecursiveBelowTheMemberText) {
  VFileSystem fs(VelmoraCreate);
  const std::string a = In("cli_stored.zip");
  // Sizes are taken from what unzip extracts, so a listing that showed the packed size of a member
  // would fail.
  const auto sizeOf = [&](const std::string& m) { return int64_t(UnzipMember(a, m).size()); };
  std::vector<Listed> dir = {
      {a + "::dir/", 1, 0555, 0},
      {a + "::dir/sub/", 1, 0555, 0},
      {a + "::dir/sub/y.png", 0, 0555, sizeOf("dir/sub/y.png")},
      {a + "::dir/x.png", 0, 0555, sizeOf("dir/x.png")},
  };
  // The folder's own entry is part of the listing, and so is all that lies below its subfolders.
  // Each path carries the archive's full path in front, ready to be opened again.
  EXPECT_EQ(Elements(fs->ScanFolder(U8(a + "::dir/"), nullptr)), dir);
  EXPECT_EQ(Elements(fs->ScanFolder(U8(a + "::dir\\"), UStr(u"*.png"))), dir);  // pattern ignored

  std::vector<std::string> all;
  for (const Listed& l : Elements(fs->ScanFolder(U8(a + "::"), nullptr))) all.push_back(l.path);
  std::vector<std::string> expected;
  for (const std::string& n : UnzipNames(a)) expected.push_back(a + "::" + n);
  EXPECT_EQ(all, expected);

  // A folder text that matches nothing gives a listing with no elements, whereas an archive that
  // can't be opened gives no listing at all. Elements reports a null listing as a failure, so this
  // line checks for the former.
  EXPECT_TRUE(Elements(fs->ScanFolder(U8(a + "::nothing/"), nullptr)).empty());
  EXPECT_FALSE(fs->ScanFolder(U8(In("broken.zip::")), nullptr));
  EXPECT_FALSE(fs->ScanFolder(U8(In("absent.zip::")), nullptr));
}

TEST_F(ZipFSTest, ReopenFlagReadsAnArchiveThatChangedOnDisk) {
  ScratchDir work;
  const auto make = [&](const std::string& content) {
    std::ofstream(work.file("m.txt")) << content;
    // zip adds to an archive that already exists, so a leftover must go before a new one is made.
    std::remove(work.file("new.zip").c_str());
    RunCommand("cd '" + work.path() + "' && zip -q -X new.zip m.txt");
    // Replaced as a whole: a reader already open keeps the old file.
    std::rename(work.file("new.zip").c_str(), In("c.zip").c_str());
  };
  make("first");
  EXPECT_EQ(ReadPath(In("c.zip::m.txt")), "first");
  make("second, longer");
  EXPECT_EQ(ReadPath(In("c.zip::m.txt")), "first");  // the cached archive
  // The flag makes this read go past the cached archive and see the file that is on disk now.
  EXPECT_EQ(ReadPath(In("c.zip::m.txt"), kZipReopenArchives), "second, longer");
  make("third");
  VFileSystem fs(VelmoraCreate);
  // The other way to drop the old archive, with no flag. It is called on one front end and takes
  // effect for the one ReadPath makes, so the cache is shared between them.
  EXPECT_EQ(fs->CompressMemoryUsage(), 0);
  EXPECT_EQ(ReadPath(In("c.zip::m.txt")), "third");
}

TEST_F(ZipFSTest, ModuleIdentity) {
  VVirtualFS a(VelmoraCreate), b(VelmoraCreate);
  ASSERT_TRUE(a);
  EXPECT_EQ(a.get(), b.get());  // shared
  IVelmoraObject* o = a.Object();
  // The ids are written as numbers so that a changed constant shows here. 21 is answered by the
  // file system but refused by the extractor below.
  for (unsigned id : {1u, 90u, 27u, 93u, 98u, 19u, 21u}) EXPECT_NE(o->QueryInterfaceID(id), nullptr) << id;
  EXPECT_EQ(o->QueryInterfaceID(20), nullptr);
  auto module = Var<IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>>::Query(o);
  EXPECT_STREQ(module->GetModuleName(), "ZipFS");
  EXPECT_EQ(module->GetMainInterfaceID(), 90u);
  EXPECT_EQ(module->GetModuleHeaping(), 2);

  VArchiveExtractor x(VelmoraCreate);
  ASSERT_TRUE(x);
  for (unsigned id : {1u, 93u, 752u, 98u, 19u}) EXPECT_NE(x.Object()->QueryInterfaceID(id), nullptr) << id;
  EXPECT_EQ(x.Object()->QueryInterfaceID(21), nullptr);
}

TEST_F(ZipFSTest, ExtractorReadsAnArchiveGivenAsAStream) {
  VArchiveExtractor x(VelmoraCreate);
  ASSERT_TRUE(x);
  // A second interface of the same object, so the archive handed to x by SetSource is also the one
  // search lists.
  auto search = Var<IFolderSearch, CVIDTemplate<GID_IFolderSearch>>::Query(x.Object());
  ASSERT_TRUE(search);
  EXPECT_FALSE(x->ExtractFile(UStr(u"docs/Readme.TXT")));  // no archive yet
  EXPECT_FALSE(search->ScanFolder(UStr(u""), nullptr));
  VSource archive(MakeKitObject<MemorySource>(Fixture("py_mixed.zip")));
  EXPECT_EQ(x->SetSource(archive), 0);
  auto buffer = x->ExtractFile(UStr(u"DOCS/readme.txt"));
  ASSERT_TRUE(buffer);
  EXPECT_EQ(std::string(static_cast<const char*>(buffer->GetPointer()), size_t(buffer->GetSize())),
            UnzipMember(FixturePath("py_mixed.zip"), "docs/Readme.TXT"));
  EXPECT_FALSE(x->ExtractFile(UStr(u"absent")));
  EXPECT_FALSE(x->ExtractFile(nullptr));

  // Paths here are bare member names with no archive in front, since a stream has no path of its
  // own.
  std::vector<Listed> docs = {
      {"docs/", 1, 0555, 0},
      {"docs/Readme.TXT", 0, 0555, int64_t(UnzipMember(FixturePath("py_mixed.zip"), "docs/Readme.TXT").size())},
      {"docs/noise.bin", 0, 0555, 5000},
  };
  EXPECT_EQ(Elements(search->ScanFolder(UStr(u"docs/"), nullptr)), docs);
  // A null folder text lists the whole archive, as an empty member path does in the front end.
  EXPECT_EQ(Elements(search->ScanFolder(nullptr, nullptr)).size(), 6u);
  // The folder text is taken as it is: no separators are changed.
  EXPECT_TRUE(Elements(search->ScanFolder(UStr(u"docs\\"), nullptr)).empty());

  // Having every flag bit set does not keep the member from opening.
  auto reader = x->CreateReader(UStr(u"one.byte"), 0xFFFFFFFF);
  ASSERT_TRUE(reader);
  std::string one;
  EXPECT_EQ(ReadToEnd(reader, &one), kStreamEndOfData);
  EXPECT_EQ(one, "x");

  VSource junk(MakeKitObject<MemorySource>(Fixture("not_a_zip.bin")));
  // SetSource answers 0 even for bytes that are no archive; the failure shows at the next request.
  // The former archive is gone as well, so one.byte, which opened a moment ago, no longer does.
  EXPECT_EQ(x->SetSource(junk), 0);
  EXPECT_FALSE(x->CreateReader(UStr(u"one.byte"), 0));
  EXPECT_EQ(x->SetSource(nullptr), 0);
}

TEST_F(ZipFSTest, ExtractFromZipGivesTheWholeMemberOrNone) {
  VSource archive(MakeKitObject<MemorySource>(Fixture("cli_deflated.zip")));
  auto z = ExtractFromZIP(archive, UStr(u"z.txt"));
  ASSERT_TRUE(z);
  EXPECT_EQ(std::string(static_cast<const char*>(z->GetPointer()), size_t(z->GetSize())),
            UnzipMember(FixturePath("cli_deflated.zip"), "z.txt"));
  EXPECT_FALSE(ExtractFromZIP(archive, UStr(u"absent.txt")));
  VSource junk(MakeKitObject<MemorySource>(Fixture("not_a_zip.bin")));
  EXPECT_FALSE(ExtractFromZIP(junk, UStr(u"z.txt")));
  // A member whose CRC does not match is not handed out as a catalog.
  for (const char16_t* member : {u"stored.txt", u"deflated.txt"}) {
    // A new source for each member, so the second try does not depend on where the first left the
    // stream.
    VSource bad(MakeKitObject<MemorySource>(Fixture("bad_crc.zip")));
    EXPECT_FALSE(ExtractFromZIP(bad, UStr(member)));
  }
  EXPECT_FALSE(ExtractFromZIP(nullptr, UStr(u"z.txt")));
}

TEST_F(ZipFSTest, MembersStoredWithBackslashesOpenByTheirListedPath) {
  struct Row {
    std::string member;
    std::string body;
  } rows[] = {
      {"..\\a.txt", "up"}, {"../a.txt", "up"}, {"dir\\b.txt", "down"}, {"dir/b.txt", "down"}, {"DIR/B.TXT", "down"},
  };
  // Five spellings reach two members: either separator and either letter case find the same body,
  // although the listing below shows the stored backslash.
  for (const Row& row : rows) EXPECT_EQ(ReadPath(In("backslash.zip::" + row.member)), row.body) << row.member;
  // The front end is a temporary that ends with this statement. That is fine because Elements has
  // copied everything into plain values by then.
  const std::vector<Listed> listed = Elements(VFileSystem(VelmoraCreate)->ScanFolder(U8(In("backslash.zip::")), nullptr));
  // ASSERT, because the next line indexes the vector.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].path, In("backslash.zip::..\\a.txt"));
  // What a listing shows opens again.
  for (const Listed& l : listed) EXPECT_NE(ReadPath(l.path), "<none>") << l.path;
}

TEST_F(ZipFSTest, EveryListedNameOpensWhateverItsEncoding) {
  const std::vector<Listed> listed = Elements(VFileSystem(VelmoraCreate)->ScanFolder(U8(In("names.zip::")), nullptr));
  ASSERT_EQ(listed.size(), 7u);
  EXPECT_EQ(listed[1].path, In("names.zip::box\xE2\x94\x80\xE2\x94\x82.txt"));
  // Each member holds its own place in the listing as text, "1" for the first up to "7" for the
  // last, so a name that opened the wrong member would be noticed.
  for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(ReadPath(listed[i].path), std::to_string(i + 1)) << listed[i].path;
}

// The limit is inclusive: the 5000 bytes of docs/noise.bin pass with a limit of 5000 and are
// refused with 4999. An empty member passes even with a limit of 0.
TEST_F(ZipFSTest, ExtractingKeepsToTheMemberLimit) {
  // Holds the concrete class, because the test calls its member limit methods and Extract
  // directly.
  typedef Var<CZipArchiveExtractor, CVIDTemplate<GID_IArchiveExtractor>> VExtractor;
  struct Row {
    const char* archive;
    const char16_t* member;
    int64_t limit;  // -1: the default
    int result;
  } rows[] = {
      {"py_mixed.zip", u"docs/noise.bin", -1, 0},
      {"py_mixed.zip", u"docs/noise.bin", 5000, 0},
      {"py_mixed.zip", u"docs/noise.bin", 4999, kZipMemberTooLarge},
      {"py_mixed.zip", u"nothing", 0, 0},
      // 80 MiB of zeros in 80 KB: refused before anything is inflated.
      {"bomb.zip", u"z", -1, kZipMemberTooLarge},
      // Sizes the data does not back are a read error, not a buffer of that size.
      {"cut_data.zip", u"s.txt", -1, kStreamReadError},
      {"short_input.zip", u"d.txt", -1, kStreamReadError},
      {"bad_crc.zip", u"deflated.txt", -1, kStreamReadError},
      {"py_mixed.zip", u"absent", -1, kStreamFailed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.archive) + " " + u8(row.member));
    // A new extractor for each row, so that a limit set by one row does not carry over to the
    // next.
    VExtractor x(VelmoraNew<CZipArchiveExtractor>());
    EXPECT_EQ(x->GetMemberLimit(), kZipExtractLimit);
    if (row.limit >= 0) x->SetMemberLimit(row.limit);
    VSource archive(MakeKitObject<MemorySource>(Fixture(row.archive)));
    x->SetSource(archive);
    // 7 is not the success code, so a row expecting 0 passes only if Extract really wrote its
    // result.
    int result = 7;
    auto buffer = x->Extract(UStr(row.member), &result);
    EXPECT_EQ(result, row.result);
    // A buffer comes back exactly when the result is 0; no row gets a partial one.
    EXPECT_EQ(bool(buffer), row.result == 0);
    if (!buffer) continue;
    EXPECT_EQ(std::string(static_cast<const char*>(buffer->GetPointer()), size_t(buffer->GetSize())),
              UnzipMember(FixturePath(row.archive), u8(row.member)));
    // The buffer is handed out standing at its start, so a caller who reads it as a stream gets
    // the first byte first.
    EXPECT_EQ(buffer->GetBinPosition(), 0);
  }
  int result = 7;
  VSource bomb(MakeKitObject<MemorySource>(Fixture("bomb.zip")));
  // No limit is given here, so the default one must apply to this function too.
  EXPECT_FALSE(ExtractFromZIP(bomb, UStr(u"z"), &result));
  EXPECT_EQ(result, kZipMemberTooLarge);
  // The same member still streams through a reader.
  VArchiveExtractor x(VelmoraCreate);
  x->SetSource(bomb);
  auto reader = x->CreateReader(UStr(u"z"), 0);
  ASSERT_TRUE(reader);
  // The member passes through this 1 MiB buffer piece by piece, so reading it never needs 80 MiB
  // at once.
  std::vector<char> chunk(1 << 20);
  int64_t total = 0;
  int got = 0;
  while (reader->ReadData(chunk.data(), int(chunk.size()), &got) == 0 && got > 0) total += got;
  // 80 << 20 is 83,886,080 bytes. The loop also stops on an error or an empty read, so only the
  // total proves that the whole member came through.
  EXPECT_EQ(total, int64_t(80) << 20);
}
