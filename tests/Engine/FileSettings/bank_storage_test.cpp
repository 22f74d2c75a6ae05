// The per-file store: file identities and their bank numbers, the block format, the
// bank cache, record choice on save, damaged banks and interrupted saves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>

#include "Engine/FileSettings/BankBlocks.h"
#include "Engine/FileSettings/FileID.h"
#include "Engine/FileSettings/FileSettingsResults.h"
#include "tests/Engine/FileSettings/BankFixture.h"

namespace velmora::test {
namespace {

using namespace velmora::filesettings;

// The size defaults to 0 because the name-based helpers below also compute bank numbers with size
// 0. An identity built here from such a name therefore falls into the bank the helper chose.
VVelmoraFileID ID(const char* name, int64_t size = 0) { return CFileID::Make(UText(name).get(), size); }

// The expected numbers are fixed literals because a bank number becomes part of a file name on
// disk. A changed hash would look for existing records in other banks and no longer find them. The
// size takes part in the hash: "abc" gives 45 with size 0 but 37 with size 1000. A null identity
// gives bank 0 rather than an error.
TEST_F(BankTest, BankNumbersOfKnownIdentities) {
  EXPECT_EQ(FileBankNumber(ID("abc", 0).get()), 45);
  EXPECT_EQ(FileBankNumber(ID("abc", 1000).get()), 37);
  EXPECT_EQ(FileBankNumber(ID("", 5).get()), 55);
  EXPECT_EQ(FileBankNumber(nullptr), 0);
  EXPECT_EQ(HashID(ID("abc", 0).get())->GetValue(), 45);
  // A null name hashes like an empty one.
  EXPECT_EQ(FileBankNumber(CFileID::Make(nullptr, 5).get()), 55);
}

// The name decides first and the size only breaks ties, so "ab" with size 0 sorts after "a" with
// size 9. Names compare by code unit without case folding, which puts "B" (66) before "a" (97).
TEST_F(BankTest, ComparatorOrdersNamesByCodeUnitThenSize) {
  CFileSettingsCommonComparator c;
  // The last row guards the width of the size comparison. Cut to 32 bits, 1LL << 40 would become 0
  // and sort before 1, whereas the full 64-bit values give +1. The row with -1 and 1 needs a
  // signed comparison.
  struct Row {
    const char* a;
    int64_t sa;
    const char* b;
    int64_t sb;
    int sign;
  } rows[] = {{"a", 0, "b", 0, -1}, {"B", 0, "a", 0, -1}, {"ab", 0, "a", 9, 1},
              {"x", -1, "x", 1, -1}, {"x", 7, "x", 7, 0},  {"x", 1LL << 40, "x", 1, 1}};
  for (const Row& r : rows) {
    VVelmoraFileID a = ID(r.a, r.sa), b = ID(r.b, r.sb);
    const int got = c.Compare(a.Object(), b.Object());
    // Compare promises only a sign, so the result is reduced to -1, 0 or 1 before it is checked.
    EXPECT_EQ((got > 0) - (got < 0), r.sign) << r.a << " " << r.b;
  }
}

// A block is an eight-byte header followed by its data. The header holds two little-endian 32-bit
// values, the length and a check equal to 0x88 minus the length. For 10 bytes the check is 0x7E;
// for 200 bytes the subtraction wraps around to 0xFFFFFFC0, hence the trailing 0xFF bytes.
TEST_F(BankTest, BlockHeadersAreExactBytes) {
  CBankBlockWriter w;
  std::vector<uint8_t> ten(10, 0xAB), big(200, 1);
  ASSERT_EQ(w.Add(ten.data(), ten.size()), 0);
  ASSERT_EQ(w.Add(big.data(), big.size()), 0);
  const std::vector<uint8_t>& b = w.Bytes();
  ASSERT_EQ(b.size(), 8u + 10 + 8 + 200);
  const std::vector<uint8_t> head10 = {0x0A, 0, 0, 0, 0x7E, 0, 0, 0};
  EXPECT_TRUE(std::equal(head10.begin(), head10.end(), b.begin()));
  const std::vector<uint8_t> head200 = {0xC8, 0, 0, 0, 0xC0, 0xFF, 0xFF, 0xFF};
  // The second header starts at offset 18, after the first block's 8 header bytes and 10 data
  // bytes; there is no padding between blocks.
  EXPECT_TRUE(std::equal(head200.begin(), head200.end(), b.begin() + 18));
  CBankBlockReader r(b.data(), b.size());
  const uint8_t* d = nullptr;
  uint32_t n = 0;
  ASSERT_TRUE(r.Next(&d, &n));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(d[0], 0xAB);
  ASSERT_TRUE(r.Next(&d, &n));
  EXPECT_EQ(n, 200u);
  // Running out of bytes exactly at a block boundary also ends in false, so the caller gets the
  // same answer for a normal end as for a missing block.
  EXPECT_FALSE(r.Next(&d, &n));
}

TEST_F(BankTest, DamagedBlocksAreMissingAndLoseThePosition) {
  // Takes the check as a separate argument, so that a row can pair a length with a check that does
  // not belong to it. Length 2 would need 0x86, and the row for a wrong check passes 0x87.
  auto header = [](uint32_t length, uint32_t check) {
    std::vector<uint8_t> h;
    for (uint32_t v : {length, check})
      for (int i = 0; i < 4; ++i) h.push_back(uint8_t(v >> (8 * i)));
    return h;
  };
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"short header", {0x0A, 0, 0, 0, 0x7E, 0}},
      {"wrong check", [&] { auto h = header(2, 0x87); h.insert(h.end(), {1, 2}); return h; }()},
      {"data cut short", [&] { auto h = header(20, 0x88 - 20); h.insert(h.end(), {1, 2, 3}); return h; }()},
      // A planted huge length with a matching check: refused before any allocation.
      {"huge length", [&] { auto h = header(0xFFFFFFF0u, 0x88u - 0xFFFFFFF0u); h.resize(64); return h; }()},
      {"above the cap", [&] { auto h = header(kBankBlockMaxBytes + 1, 0x88u - (kBankBlockMaxBytes + 1)); return h; }()},
  };
  // A valid block is appended to each damaged one, which must neither repair it nor be found after
  // it. The short header borrows two bytes from the good block and reads the check as 0x0002007E
  // instead of 0x7E. The block cut short claims 20 bytes but finds only 3 plus the 10 of the good
  // block.
  for (const Row& row : rows) {
    std::vector<uint8_t> bytes = row.bytes;
    CBankBlockWriter good;
    good.Add("ok", 2);
    bytes.insert(bytes.end(), good.Bytes().begin(), good.Bytes().end());
    CBankBlockReader r(bytes.data(), bytes.size());
    EXPECT_FALSE(r.NextBuffer()) << row.what;
    const uint8_t* d = nullptr;
    uint32_t n = 0;
    // Once a block is refused, nothing marks where the next one begins. The reader has to stay
    // failed, because resuming at a guessed offset could hand one record's data to another.
    EXPECT_FALSE(r.Next(&d, &n)) << row.what << ": later blocks are not read";
  }
}

// The folders can be set only once: MakeSaver has already done so, and a second call returns -1.
// The fresh store shows that a null folder is refused as well, even on a first call. Settings and
// information banks use the same numbered names and are kept apart by folder alone.
TEST_F(BankTest, FoldersAreSetOnceAndBanksAreNamedByNumber) {
  auto saver = MakeSaver();
  EXPECT_EQ(saver->SetFolders(UText("/a").get(), UText("/b").get()), -1);
  CFileSettingsSaver fresh(Services());
  EXPECT_EQ(fresh.SetFolders(nullptr, UText("/b").get()), -1);
  VUString xml, bin;
  saver->GetSettingsBank(7, xml, bin);
  EXPECT_EQ(Utf8(xml.get()), m_settings + "/bank_7.xml");
  EXPECT_EQ(Utf8(bin.get()), m_settings + "/bank_7.bin");
  saver->GetInfoBank(63, xml, bin);
  EXPECT_EQ(Utf8(xml.get()), m_info + "/bank_63.xml");
}

// Names whose identities fall into distinct banks, and names that share one bank.
std::vector<std::string> NamesInDistinctBanks(int count) {
  // The count must not exceed 64, the number of banks, or the loop would never find another free
  // one. Names are widened character by character, which is correct because they are plain ASCII.
  std::vector<std::string> names;
  std::vector<bool> used(64);
  for (int i = 0; int(names.size()) < count; ++i) {
    std::string n = "/films/" + std::to_string(i) + ".mkv";
    std::u16string u(n.begin(), n.end());
    const int b = FileBankNumber(u.data(), int(u.size()), 0);
    if (used[size_t(b)]) continue;
    used[size_t(b)] = true;
    names.push_back(n);
  }
  return names;
}
std::vector<std::string> NamesInOneBank(int count, int* bank) {
  // The first candidate fixes the bank and is accepted itself, so *bank is set before any
  // comparison. The names come back in the order they were found, which the tests use as the order
  // of creation and storage.
  std::vector<std::string> names;
  for (int i = 0; int(names.size()) < count; ++i) {
    std::string n = "/clips/" + std::to_string(i) + ".mp4";
    std::u16string u(n.begin(), n.end());
    const int b = FileBankNumber(u.data(), int(u.size()), 0);
    if (names.empty()) *bank = b;
    if (b == *bank) names.push_back(n);
  }
  return names;
}

// Eleven banks pass through a cache that holds ten, so the eleventh pushes out the bank of
// names[0], the one used longest ago. Eviction has to write that bank, or its changed record would
// be lost.
TEST_F(BankTest, TenBanksPerKindAreHeldAndTheEvictedOneIsSaved) {
  auto saver = MakeSaver();
  std::vector<std::string> names = NamesInDistinctBanks(11);
  for (const std::string& n : names) {
    VVelmoraFileID id = ID(n.c_str());
    Var<CFileSettings> r = saver->GetFileSettings(id.get());
    r->SetZoom(3);
    r.Release();  // flushes into its bank
  }
  EXPECT_EQ(saver->HeldSettingsBanks(), 10);
  // The first bank left the cache and was written; the others wait for a flush.
  const int first = FileBankNumber(ID(names[0].c_str()).get());
  const int second = FileBankNumber(ID(names[1].c_str()).get());
  EXPECT_TRUE(FileExists(SettingsFile(first, ".xml")));
  EXPECT_TRUE(FileExists(SettingsFile(first, ".bin")));
  // Releasing a record hands it to its bank in memory only. The second bank is still cached, so it
  // has no file until Flush.
  EXPECT_FALSE(FileExists(SettingsFile(second, ".xml")));
  EXPECT_EQ(saver->Flush(), 0);
  EXPECT_TRUE(FileExists(SettingsFile(second, ".xml")));
  // Reloaded from disk by a new store.
  saver.reset();
  auto again = MakeSaver();
  EXPECT_EQ(again->GetFileSettings(ID(names[0].c_str()).get())->GetZoom(), 3);
}

// Recency, not position in the file, decides which 32 records a save keeps. The first run stores
// 33 records with zooms 1 to 33, and names[0], used first, is dropped.
TEST_F(BankTest, SaveKeepsTheThirtyTwoMostRecentlyUsed) {
  int bank = -1;
  std::vector<std::string> names = NamesInOneBank(34, &bank);
  {
    auto saver = MakeSaver();
    for (int i = 0; i < 33; ++i) {
      Var<CFileSettings> r = saver->GetFileSettings(ID(names[size_t(i)].c_str()).get());
      r->SetZoom(i + 1);
    }
    EXPECT_EQ(saver->Flush(), 0);
  }
  {
    auto saver = MakeSaver();
    // The oldest is gone; the second oldest is read (touched), which keeps it.
    EXPECT_EQ(saver->GetFileSettings(ID(names[0].c_str()).get())->GetZoom(), 0);
    // This read is what saves names[1] in the next flush. Without it names[1] would be the least
    // recently used record and would go in place of names[2].
    EXPECT_EQ(saver->GetFileSettings(ID(names[1].c_str()).get())->GetZoom(), 2);
    EXPECT_EQ(saver->GetFileSettings(ID(names[32].c_str()).get())->GetZoom(), 33);
    // A 34th record: the least recently used now is names[2].
    Var<CFileSettings> r = saver->GetFileSettings(ID(names[33].c_str()).get());
    r->SetZoom(34);
    r.Release();
    EXPECT_EQ(saver->Flush(), 0);
  }
  auto saver = MakeSaver();
  EXPECT_EQ(saver->GetFileSettings(ID(names[1].c_str()).get())->GetZoom(), 2);
  EXPECT_EQ(saver->GetFileSettings(ID(names[2].c_str()).get())->GetZoom(), 0);
  EXPECT_EQ(saver->GetFileSettings(ID(names[33].c_str()).get())->GetZoom(), 34);
}

// Information can be gathered again, while settings are the user's own. Clearing therefore empties
// the information folder and must leave the settings pair in place.
TEST_F(BankTest, ClearCacheRemovesInformationBanksOnly) {
  auto saver = MakeSaver();
  std::filesystem::create_directories(m_info);
  // Fills the whole range of bank numbers, 0 to 63, so that a clearing loop that stops short
  // leaves a file behind. Only odd numbers get a .bin.
  for (int n = 0; n < 64; ++n) {
    WriteBytes(InfoFile(n, ".xml"), Utf16File("<files/>"));
    if (n % 2) WriteBytes(InfoFile(n, ".bin"), {});  // missing ones are no error
  }
  Var<CFileSettings> r = saver->GetFileSettings(ID("/keep.avi").get());
  r->SetZoom(1);
  r.Release();
  EXPECT_EQ(saver->Flush(), 0);
  const int bank = FileBankNumber(ID("/keep.avi").get());
  EXPECT_EQ(saver->ClearCache(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(m_info));
  EXPECT_TRUE(FileExists(SettingsFile(bank, ".xml")));
}

class DamagedBankTest : public BankTest {
 protected:
  // A settings bank of two zoom records at the start of `name`'s bank.
  int WriteTwoRecords(const char* a, const char* b) {
    auto saver = MakeSaver();
    // Both names have to share a bank, since only the bank of the first is returned. Passing the
    // same name twice leaves a single record. Each record is released at the end of its round, so
    // its bank already holds it when Flush runs.
    for (const char* n : {a, b}) {
      Var<CFileSettings> r = saver->GetFileSettings(ID(n).get());
      r->SetZoom(5);
      r->SetPicture(Picture(kRedPNG).get());
    }
    EXPECT_EQ(saver->Flush(), 0);
    return FileBankNumber(ID(a).get());
  }
  // Records of zoom 7 with a blue picture for each name, stored.
  void WriteBlueRecords(const std::vector<std::string>& names) {
    auto saver = MakeSaver();
    for (const std::string& n : names) {
      Var<CFileSettings> r = saver->GetFileSettings(ID(n.c_str()).get());
      r->SetZoom(7);
      r->SetPicture(Picture(kBluePNG).get());
    }
    EXPECT_EQ(saver->Flush(), 0);
  }
  // How many of the names a new store gives back whole (zoom 7 and a picture).
  int WholeBlueRecords(CFileSettingsSaver& saver, const std::vector<std::string>& names) {
    int whole = 0;
    for (const std::string& n : names) {
      Var<CFileSettings> r = saver.GetFileSettings(ID(n.c_str()).get());
      // A record that lost its picture but kept its zoom does not count as whole. Asking for an
      // absent name yields a fresh record with zoom 0, which does not count either.
      whole += r->GetZoom() == 7 && r->GetPicture();
    }
    return whole;
  }
};

// The .xml holds the elements and the .bin their pictures, read in the same order. Damage to the
// .xml or a missing .bin loses the whole bank, whereas a cut .bin loses only what comes from the
// cut onwards.
TEST_F(DamagedBankTest, TableOfDamage) {
  int bank = -1;
  std::vector<std::string> names = NamesInOneBank(2, &bank);
  const char* a = names[0].c_str();
  const char* b = names[1].c_str();
  struct Row {
    const char* what;
    std::function<void(const std::string& xml, const std::string& bin)> damage;
    int zoomA;  // expected zoom of the first record, -1: record absent
    bool pictureA;
    int zoomB;
  } rows[] = {
      {"intact", [](auto&, auto&) {}, 5, true, 5},
      {"missing .bin", [](auto&, const std::string& bin) { std::filesystem::remove(bin); }, -1, false, -1},
      {"root differing in case",
       [](const std::string& xml, auto&) {
         auto x = ReadBytes(xml);
         // The file is UTF-16LE, so the five letters take ten bytes, each letter followed by a
         // zero. Stepping by two stays on character boundaries, and the first match is the opening
         // root tag.
         for (size_t i = 0; i + 10 < x.size(); i += 2)
           if (std::memcmp(&x[i], "f\0i\0l\0e\0s\0", 10) == 0) {
             x[i] = 'F';
             break;
           }
         WriteBytes(xml, x);
       },
       -1, false, -1},
      {"second picture cut short",
       [](auto&, const std::string& bin) {
         auto x = ReadBytes(bin);
         // Five bytes off the end hit only the last block. The first record keeps its picture and
         // the second still has its element.
         x.resize(x.size() - 5);
         WriteBytes(bin, x);
       },
       5, true, 5},
      {"first picture cut short",
       [](auto&, const std::string& bin) {
         auto x = ReadBytes(bin);
         // Twenty bytes leave the first block's 8-byte header and 12 bytes of its picture. The
         // first record survives without the picture, and the second is not loaded at all.
         x.resize(20);
         WriteBytes(bin, x);
       },
       5, false, -1},
      {"xml that does not parse", [](const std::string& xml, auto&) { WriteBytes(xml, Utf16File("<files><file")); },
       -1, false, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Clears the pair of the previous row along with any copies kept aside, so each row starts
    // from an empty folder.
    std::filesystem::remove_all(m_settings);
    WriteTwoRecords(a, b);
    row.damage(SettingsFile(bank, ".xml"), SettingsFile(bank, ".bin"));
    auto saver = MakeSaver();
    Var<CFileSettingsBankSettings> loaded = saver->GetBankSettings(ID(a).get());
    Var<CFileSettings> ra = saver->GetFileSettings(ID(a).get());
    Var<CFileSettings> rb = saver->GetFileSettings(ID(b).get());
    // An absent record is handed out as a fresh one with zoom 0, so -1 in the table is compared as
    // 0.
    EXPECT_EQ(row.zoomA < 0 ? 0 : row.zoomA, ra->GetZoom());
    EXPECT_EQ(row.pictureA, bool(ra->GetPicture()));
    if (row.what == std::string("second picture cut short")) {
      // The element whose block is missing survives without its picture.
      EXPECT_EQ(rb->GetZoom(), 5);
      EXPECT_FALSE(rb->GetPicture());
    } else {
      EXPECT_EQ(row.zoomB < 0 ? 0 : row.zoomB, rb->GetZoom());
    }
  }
}

TEST_F(DamagedBankTest, ACutBlockStopsTheBankAfterThatElement) {
  int bank = -1;
  std::vector<std::string> names = NamesInOneBank(3, &bank);
  WriteBlueRecords(names);
  // Cut into the second element's block: the first loads whole, the second without its
  // picture, the third not at all.
  auto bin = ReadBytes(SettingsFile(bank, ".bin"));
  // Keeps the first block whole, then the second block's header and 10 bytes of its picture.
  bin.resize(8 + kBluePNG.size() + 8 + 10);
  WriteBytes(SettingsFile(bank, ".bin"), bin);
  auto saver = MakeSaver();
  Var<CFileSettings> r0 = saver->GetFileSettings(ID(names[0].c_str()).get());
  Var<CFileSettings> r1 = saver->GetFileSettings(ID(names[1].c_str()).get());
  Var<CFileSettings> r2 = saver->GetFileSettings(ID(names[2].c_str()).get());
  EXPECT_TRUE(r0->GetPicture());
  EXPECT_EQ(PictureBytes(r0->GetPicture().get()), kBluePNG);
  EXPECT_EQ(r1->GetZoom(), 7);
  EXPECT_FALSE(r1->GetPicture());
  EXPECT_EQ(r2->GetZoom(), 0);
}

// A pair damaged between two runs: the next run keeps both files aside (one time stamp),
// keeps the records before the damage and writes them as a new pair, which the run after
// reads whole. Cut XML and a cut block file alike.
TEST_F(DamagedBankTest, ADamagedPairIsKeptAsideAndTheRecordsBeforeTheDamageAreSavedAnew) {
  int bank = -1;
  std::vector<std::string> names = NamesInOneBank(3, &bank);
  const std::string xml = SettingsFile(bank, ".xml"), bin = SettingsFile(bank, ".bin");
  const struct {
    const char* what;
    std::function<void()> damage;
    int whole;  // records that come back with zoom and picture
  } rows[] = {
      {"xml cut inside the last element",
       [&] {
         auto x = ReadBytes(xml);
         const std::string element("<\0f\0i\0l\0e\0 \0", 12);
         const auto last = std::find_end(x.begin(), x.end(), element.begin(), element.end());
         ASSERT_NE(last, x.end());
         x.erase(last + 40, x.end());
         WriteBytes(xml, x);
       },
       2},
      {"xml overwritten from the start", [&] { WriteBytes(xml, std::vector<uint8_t>(300, 0x3c)); }, 0},
      {"block file cut inside the second picture",
       [&] {
         auto x = ReadBytes(bin);
         // The second record still comes back with its zoom but without a picture, so only the
         // first one counts as whole.
         x.resize(8 + kBluePNG.size() + 8 + 10);
         WriteBytes(bin, x);
       },
       1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove_all(m_settings);
    WriteBlueRecords(names);
    row.damage();
    // The damaged bytes are captured before a store opens the pair, because the kept copies must
    // match them exactly.
    const std::vector<uint8_t> damagedXml = ReadBytes(xml), damagedBin = ReadBytes(bin);
    {
      auto saver = MakeSaver();
      // Asking for the records loads the bank, and loading is what puts the damaged pair aside.
      // The folder is therefore checked before Flush.
      EXPECT_EQ(WholeBlueRecords(*saver, names), row.whole);
      // Kept aside before anything was written: one pair with one time stamp.
      std::vector<std::string> kept;
      for (const auto& e : std::filesystem::directory_iterator(m_settings))
        if (e.path().filename().string().find(".damaged-") != std::string::npos)
          kept.push_back(e.path().filename().string());
      // Sorting puts the .bin copy at index 0 and the .xml copy at index 1, whatever order the
      // folder is listed in.
      std::sort(kept.begin(), kept.end());
      ASSERT_EQ(kept.size(), 2u);
      EXPECT_EQ(kept[0].substr(0, kept[0].find(".damaged-")), "bank_" + std::to_string(bank) + ".bin");
      // Equal suffixes are what tie the two copies together as one pair.
      EXPECT_EQ(kept[0].substr(kept[0].find(".damaged-")), kept[1].substr(kept[1].find(".damaged-")));
      EXPECT_EQ(ReadBytes(m_settings + "/" + kept[1]), damagedXml);
      EXPECT_EQ(ReadBytes(m_settings + "/" + kept[0]), damagedBin);
      struct stat st {};
      ASSERT_EQ(stat((m_settings + "/" + kept[1]).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_EQ(saver->Flush(), 0);
    }
    // The run after reads the new pair whole: the same records, no new damage.
    auto saver = MakeSaver();
    EXPECT_EQ(WholeBlueRecords(*saver, names), row.whole);
    int damaged = 0;
    for (const auto& e : std::filesystem::directory_iterator(m_settings))
      damaged += e.path().filename().string().find(".damaged-") != std::string::npos;
    // The two copies from the first run remain and no more have appeared. A higher count would
    // mean that the newly saved pair was itself taken for damaged.
    EXPECT_EQ(damaged, 2);
  }
}

// Banks that load nothing at all are kept aside too: the next save writes a new pair at
// their names, and the old bytes survive in the kept copies.
TEST_F(DamagedBankTest, ABankThatLoadsNothingIsKeptBeforeTheNextSave) {
  int bank = -1;
  std::vector<std::string> names = NamesInOneBank(2, &bank);
  const std::string xml = SettingsFile(bank, ".xml"), bin = SettingsFile(bank, ".bin");
  const struct {
    const char* what;
    std::function<void()> damage;
    bool binKept;
  } rows[] = {
      {"an .xml whose .bin is gone", [&] { std::filesystem::remove(bin); }, false},
      {"a well-formed document of another root",
       [&] {
         WriteBytes(xml, Utf16File("<?xml version=\"1.0\" encoding=\"utf-16\"?><bank><file name=\"" + names[0] +
                                   "\" zoom=\"7\"/></bank>"));
       },
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove_all(m_settings);
    WriteBlueRecords(names);
    row.damage();
    const std::vector<uint8_t> oldXml = ReadBytes(xml);
    // The .bin is read only in the row that leaves it in place; the other row has just removed it.
    const std::vector<uint8_t> oldBin = row.binKept ? ReadBytes(bin) : std::vector<uint8_t>();
    {
      auto saver = MakeSaver();
      EXPECT_EQ(WholeBlueRecords(*saver, names), 0);
      // A change is needed here so that Flush has something to write at the old names. Zoom 3 also
      // tells the new record from the stored ones, which had 7.
      Var<CFileSettings> r = saver->GetFileSettings(ID(names[1].c_str()).get());
      r->SetZoom(3);
      r.Release();
      EXPECT_EQ(saver->Flush(), 0);
    }
    std::map<std::string, std::string> kept;  // kept name up to ".damaged-" -> file name
    for (const auto& e : std::filesystem::directory_iterator(m_settings)) {
      const std::string name = e.path().filename().string();
      if (name.find(".damaged-") != std::string::npos) kept[name.substr(0, name.find(".damaged-"))] = name;
    }
    const std::string xmlName = "bank_" + std::to_string(bank) + ".xml";
    const std::string binName = "bank_" + std::to_string(bank) + ".bin";
    // A failed expectation followed by a guarded block lets the remaining rows run, where an
    // assertion would end the whole test.
    EXPECT_EQ(kept.count(xmlName), 1u);
    if (kept.count(xmlName)) {
      EXPECT_EQ(ReadBytes(m_settings + "/" + kept[xmlName]), oldXml);
      struct stat st {};
      EXPECT_EQ(stat((m_settings + "/" + kept[xmlName]).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(kept.count(binName), row.binKept ? 1u : 0u);
    if (row.binKept && kept.count(binName)) {
      EXPECT_EQ(ReadBytes(m_settings + "/" + kept[binName]), oldBin);
    }
    // The new pair holds what the run saved.
    auto saver = MakeSaver();
    EXPECT_EQ(saver->GetFileSettings(ID(names[1].c_str()).get())->GetZoom(), 3);
  }
}

// Unreadable is treated differently from damaged. Damaged files can be kept aside and replaced,
// but a file that exists and cannot be read may still hold good records, so the save is refused
// with kBankUnreadable and the pair stays as it was.
TEST_F(DamagedBankTest, AnUnreadablePairIsNeverOverwritten) {
  if (geteuid() == 0) {
    // root reads any file: make the .bin a folder, which opens but cannot be read.
  }
  int bank = -1;
  std::vector<std::string> names = NamesInOneBank(1, &bank);
  WriteTwoRecords(names[0].c_str(), names[0].c_str());
  const std::string bin = SettingsFile(bank, ".bin");
  const auto before = ReadBytes(SettingsFile(bank, ".xml"));
  std::filesystem::remove(bin);
  std::filesystem::create_directory(bin);  // exists, cannot be read as a file
  {
    auto saver = MakeSaver();
    Var<CFileSettingsBankSettings> b = saver->GetBankSettings(ID(names[0].c_str()).get());
    EXPECT_TRUE(b->IsUnreadable());
    Var<CFileSettings> r = saver->GetFileSettings(ID(names[0].c_str()).get());
    r->SetZoom(9);
    r.Release();
    EXPECT_EQ(saver->Flush(), kBankUnreadable);
  }
  // Checked after the store has been destroyed, so the pair must also have survived whatever its
  // destruction does.
  EXPECT_EQ(ReadBytes(SettingsFile(bank, ".xml")), before);
  EXPECT_TRUE(std::filesystem::is_directory(bin));
}

// Failure injection: the save fails at each of its steps in turn.
struct FailAt {
  EBankSaveStep step;
  // Returns -1 at the chosen step and 0 at the others, which lets the save go on. The context is
  // the address of a FailAt, so that object must live until the hook is removed.
  static int Hook(EBankSaveStep s, void* c) { return s == static_cast<FailAt*>(c)->step ? -1 : 0; }
};

// A save writes both .tmp files, syncs them, then renames the .bin before the .xml. Up to and
// including a failed first rename the old pair is untouched, so the .tmp files are removed. After
// that rename the .bin is already new, and only finishing the save gives a matching pair.
TEST_F(BankTest, AFailedSaveKeepsTheOldPairAndRetries) {
  int bank = -1;
  std::vector<std::string> names = NamesInOneBank(1, &bank);
  VVelmoraFileID id = ID(names[0].c_str());
  {
    auto saver = MakeSaver();
    Var<CFileSettings> r = saver->GetFileSettings(id.get());
    r->SetZoom(1);
    r.Release();
    ASSERT_EQ(saver->Flush(), 0);
  }
  const auto oldXml = ReadBytes(SettingsFile(bank, ".xml"));
  const auto oldBin = ReadBytes(SettingsFile(bank, ".bin"));
  for (EBankSaveStep step : {EBankSaveStep::OpenBin, EBankSaveStep::WriteBin, EBankSaveStep::OpenXml,
                             EBankSaveStep::WriteXml, EBankSaveStep::Sync, EBankSaveStep::RenameBin}) {
    SCOPED_TRACE(int(step));
    auto saver = MakeSaver();
    // Holding the bank lets the test ask about its state after the failed flush.
    Var<CFileSettingsBankSettings> b = saver->GetBankSettings(id.get());
    Var<CFileSettings> r = saver->GetFileSettings(id.get());
    r->SetZoom(2);
    r->SetPicture(Picture(kRedPNG).get());
    r.Release();
    FailAt fail{step};
    SetBankSaveHookForTest(&FailAt::Hook, &fail);
    EXPECT_LT(saver->Flush(), 0);
    SetBankSaveHookForTest(nullptr, nullptr);
    // The bank must still count as changed, or a later flush would skip it and the new zoom would
    // be lost.
    EXPECT_TRUE(b->IsChanged());
    EXPECT_EQ(ReadBytes(SettingsFile(bank, ".xml")), oldXml);
    EXPECT_EQ(ReadBytes(SettingsFile(bank, ".bin")), oldBin);
    EXPECT_FALSE(FileExists(SettingsFile(bank, ".xml.tmp")));
    EXPECT_FALSE(FileExists(SettingsFile(bank, ".bin.tmp")));
    // Dropped without saving, so that the next round starts from the old pair.
    SetBankSaveHookForTest(&FailAt::Hook, &fail);
    b.Release();
    saver.reset();
    SetBankSaveHookForTest(nullptr, nullptr);
  }
  // A failure between the two renames: the next load finishes the save.
  {
    auto saver = MakeSaver();
    Var<CFileSettings> r = saver->GetFileSettings(id.get());
    r->SetZoom(3);
    r.Release();
    FailAt fail{EBankSaveStep::RenameXml};
    SetBankSaveHookForTest(&FailAt::Hook, &fail);
    EXPECT_LT(saver->Flush(), 0);
    // Here the .xml.tmp has to stay, unlike in the steps above. The new .bin is in place, and this
    // file is the only .xml that goes with it.
    EXPECT_TRUE(FileExists(SettingsFile(bank, ".xml.tmp")));
    saver->ClearRAM();
    saver.reset();
    SetBankSaveHookForTest(nullptr, nullptr);
  }
  auto saver = MakeSaver();
  EXPECT_EQ(saver->GetFileSettings(id.get())->GetZoom(), 3);
  EXPECT_FALSE(FileExists(SettingsFile(bank, ".xml.tmp")));
}

TEST_F(BankTest, LeftoversOfAKilledSaveGiveOldOrNewPair) {
  int bank = -1;
  std::vector<std::string> names = NamesInOneBank(1, &bank);
  VVelmoraFileID id = ID(names[0].c_str());
  // Each call uses its own store, so the second save starts from the files written by the first.
  auto save = [&](int zoom) {
    auto saver = MakeSaver();
    Var<CFileSettings> r = saver->GetFileSettings(id.get());
    r->SetZoom(zoom);
    r.Release();
    EXPECT_EQ(saver->Flush(), 0);
  };
  save(1);
  const auto oldXml = ReadBytes(SettingsFile(bank, ".xml"));
  const auto oldBin = ReadBytes(SettingsFile(bank, ".bin"));
  save(2);
  const auto newXml = ReadBytes(SettingsFile(bank, ".xml"));
  const auto newBin = ReadBytes(SettingsFile(bank, ".bin"));
  // What the folder holds when the process dies at each point of a save from 1 to 2.
  struct Row {
    const char* when;
    bool binTmp, binTmpWhole, xmlTmp, xmlTmpWhole, binNew;
    int zoom;
  } rows[] = {
      {"writing .bin.tmp", true, false, false, false, false, 1},
      {"writing .xml.tmp", true, true, true, false, false, 1},
      {"both written", true, true, true, true, false, 1},
      {"after the first rename", false, false, true, true, true, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.when);
    WriteBytes(SettingsFile(bank, ".xml"), oldXml);
    WriteBytes(SettingsFile(bank, ".bin"), row.binNew ? newBin : oldBin);
    auto part = [](const std::vector<uint8_t>& v, bool whole) {
      // An unfinished file is imitated by its first half.
      return whole ? v : std::vector<uint8_t>(v.begin(), v.begin() + long(v.size() / 2));
    };
    if (row.binTmp) WriteBytes(SettingsFile(bank, ".bin.tmp"), part(newBin, row.binTmpWhole));
    if (row.xmlTmp) WriteBytes(SettingsFile(bank, ".xml.tmp"), part(newXml, row.xmlTmpWhole));
    auto saver = MakeSaver();
    EXPECT_EQ(saver->GetFileSettings(id.get())->GetZoom(), row.zoom);
    EXPECT_FALSE(FileExists(SettingsFile(bank, ".xml.tmp")));
    EXPECT_FALSE(FileExists(SettingsFile(bank, ".bin.tmp")));
    // The .xml must equal one of the two saved versions byte for byte, never a mixture of them.
    EXPECT_EQ(ReadBytes(SettingsFile(bank, ".xml")), row.zoom == 1 ? oldXml : newXml);
  }
}

}  // namespace
}  // namespace velmora::test
