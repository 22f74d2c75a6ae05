// The logger object: entry layout in the file, carry-over of an earlier log, append
// and rewrite, the previous run's log and the size limit, captured output, the summary
// block, and refused links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Apps/Ambrix/AXLogger/AXLogger.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

// Checks byte for byte what a logger leaves in its file or output stream. The loggers come from
// the fixture, whose ms field is their clock, so the expected times are exact. Each logger lives
// in an inner block, so it is released before the final contents are compared. ReadAll gives an
// empty string for a missing file as well as an empty one, so tests that care whether a file
// exists ask access or lstat instead.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class AXLogger : public ServicesTest {
 protected:
  // A logger with a clock the test moves (ms).
  VAXLogger Make() {
    CAXLogger* l = VelmoraNew<CAXLogger>();
    // The clock counts in units of 100 ns, hence the factor 10000: ms = 1250 becomes 12500000. The
    // lambda reads ms through this at each call, so a logger must not outlive the fixture.
    l->SetClockForTest([this] { return ms * 10000; });
    return VAXLogger(l);
  }
  VUString Name(const std::string& path) { return UStrFromUtf8(path.c_str()); }
  int64_t ms = 0;
  ScratchDir dir;
};

TEST_F(AXLogger, EntriesCarryTheTimeToTheNextOne) {
  std::string path = dir.file("log.txt");
  {
    VAXLogger log = Make();
    EXPECT_TRUE(log->IsDisabled());
    EXPECT_EQ(log->SetLogFileName(nullptr, false, false, true, 0), -21);
    EXPECT_EQ(log->SetLogFileName(Name(path).get(), false, false, true, 0), 0);
    EXPECT_FALSE(log->IsDisabled());
    ms = 1000;
    log->AddLogString(UStr(u"first"));
    ms = 1250;
    // Rewrite is requested again here, yet the file must not be truncated: "first" still has to be
    // in the result.
    EXPECT_EQ(log->SetLogFileName(Name(path).get(), false, false, true, 0), 0);  // same name: kept
    log->AddLogString(UStr(u"second \u0416 password=secret"));
    log->AddResumeString(UStr(u"summary one"));
  }
  // An entry's duration is known only once the next one arrives: 1250 - 1000 gives "first" its
  // <250 ms>, while the last entry has none. The byte-order mark is a separate literal because a
  // digit straight after \xBF would be read as part of the escape.
  EXPECT_EQ(ReadAll(path),
            "\xEF\xBB\xBF" "1000 ms first <250 ms>\r\n1250 ms second \xD0\x96 password=***"
            "\r\n\r\n==================== RESUME ====================\r\nsummary one\r\n");
}

TEST_F(AXLogger, AppendsOnlyToExistingFilesAndRewriteTruncates) {
  std::string path = dir.file("log.txt");
  {
    VAXLogger log = Make();
    log->SetLogFileName(Name(path).get(), false, false, false, 0);
    EXPECT_TRUE(log->IsDisabled());  // missing file, no rewrite
  }
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  std::ofstream(path) << "old\r\n";
  {
    VAXLogger log = Make();
    log->SetLogFileName(Name(path).get(), false, false, false, 0);
    log->AddLogString(UStr(u"more"));
  }
  // The byte-order mark is expected where the new run starts, in the middle of the file, and not
  // only at offset 0.
  EXPECT_EQ(ReadAll(path), "old\r\n\xEF\xBB\xBF" "0 ms more");
  {
    VAXLogger log = Make();
    log->SetLogFileName(Name(path).get(), false, false, true, 0);
    log->AddLogString(UStr(u"fresh"));
  }
  EXPECT_EQ(ReadAll(path), "\xEF\xBB\xBF" "0 ms fresh");
}

TEST_F(AXLogger, NewLogCarriesOverTheEndOfTheGlobalLogAndIsCopiedBack) {
  std::string global = dir.file("global.txt"), path = dir.file("log.txt");
  std::string big(600000, 'g');
  // A digit every 1000 bytes makes the position of the kept tail visible. The tail starts at
  // 600000 - 524288 = 75712, so its first marker is the '6' at offset 76000.
  for (size_t i = 0; i < big.size(); i += 1000) big[i] = char('0' + (i / 1000) % 10);
  std::ofstream(global, std::ios::binary) << big;
  {
    VAXLogger log = Make();
    log->SetGlobalLogFileName(Name(global).get());
    log->SetLogFileName(Name(path).get(), false, false, true, 0);
    log->AddLogString(UStr(u"entry"));
  }
  std::string expected = "...\r\n" + big.substr(600000 - 524288) + "\xEF\xBB\xBF" "0 ms entry";
  EXPECT_EQ(ReadAll(path), expected);
  // The global log ends up identical to the new log, so its own first 75712 bytes are gone too.
  EXPECT_EQ(ReadAll(global), expected);
}

// Each start keeps one earlier run, private, and a link planted at its name is replaced,
// never followed.
TEST_F(AXLogger, ARewrittenLogKeepsTheRunBeforeIt) {
  const std::string path = dir.file("log.txt"), previous = dir.file("log.1.txt"), victim = dir.file("victim");
  std::ofstream(victim) << "keep";
  ASSERT_EQ(symlink(victim.c_str(), previous.c_str()), 0);
  // The first pass finds no log to keep. The second moves "one" over the planted link, and the
  // third replaces "one" with "two".
  for (const char16_t* run : {u"one", u"two", u"three"}) {
    if (access(path.c_str(), F_OK) == 0) {
      // Opening the mode up first makes the later 0600 check meaningful: the kept file must have
      // been tightened, not just have inherited a private mode.
      ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    }
    VAXLogger log = Make();
    log->SetLogFileName(Name(path).get(), false, false, true, 0);
    log->AddLogString(UStr(run));
  }
  EXPECT_EQ(ReadAll(path), "\xEF\xBB\xBF" "0 ms three");
  EXPECT_EQ(ReadAll(previous), "\xEF\xBB\xBF" "0 ms two");
  EXPECT_EQ(ReadAll(victim), "keep");
  struct stat st;
  // lstat does not follow links, so a link still standing at that name would fail the regular-file
  // check.
  ASSERT_EQ(lstat(previous.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(access(dir.file("log.2.txt").c_str(), F_OK), 0);
  // Appending to the same log keeps no generation.
  {
    VAXLogger log = Make();
    log->SetLogFileName(Name(path).get(), false, false, false, 0);
    log->AddLogString(UStr(u"four"));
  }
  EXPECT_EQ(ReadAll(previous), "\xEF\xBB\xBF" "0 ms two");
}

// Under a limit the file never passes it: each time it would, the older half goes and
// the newest entries stay whole, in order, after a "..." line.
TEST_F(AXLogger, ALimitedLogDropsItsOlderHalfAndKeepsTheNewestEntries) {
  const std::string path = dir.file("log.txt");
  constexpr int64_t kLimit = 4096;
  size_t largest = 0;
  {
    VAXLogger log = Make();
    log->SetLogFileName(Name(path).get(), false, false, true, kLimit);
    // The filler of 0 to 36 characters varies the entry lengths, so cuts do not always fall at the
    // same place in a line. Time and number are both i, which lets the check below spot a line
    // joined from two entries. Flushing after each entry lets the size be measured at every step,
    // not just at the end.
    for (int i = 0; i < 400; ++i) {
      ms = i;
      const std::string text = "entry " + std::to_string(i) + " " + std::string(size_t(i % 37), 'x');
      log->AddLogString(UStr(std::u16string(text.begin(), text.end()).c_str()));
      log->Flush();
      largest = std::max(largest, ReadAll(path).size());
    }
  }
  EXPECT_LE(largest, size_t(kLimit));
  const std::string text = ReadAll(path);
  ASSERT_EQ(text.rfind("\xEF\xBB\xBF...\r\n", 0), 0u) << text.substr(0, 80);
  // Guards against a cut that throws away nearly everything: at least 1365 bytes must remain.
  EXPECT_GE(text.size(), size_t(kLimit / 3));
  // Every kept line is a whole entry, numbered one after the other up to the last.
  std::istringstream lines(text.substr(8));
  // -1 means no line has been read yet, since the first surviving number is not known beforehand.
  // After that each number must follow the last, and ending at 400 proves that entry 399 was kept.
  int expected = -1;
  for (std::string line; std::getline(lines, line);) {
    int at = -1, number = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d ms entry %d", &at, &number), 2) << line;
    EXPECT_EQ(at, number);
    if (expected >= 0) {
      EXPECT_EQ(number, expected) << line;
    }
    expected = number + 1;
  }
  EXPECT_EQ(expected, 400);
}

TEST_F(AXLogger, CapturedOutputBecomesOneEntryPerLine) {
  std::string path = dir.file("log.txt");
  {
    VAXLogger log = Make();
    log->SetLogFileName(Name(path).get(), false, false, true, 0);
    log->SetConverter(65001);
    // The chunk ends after the first byte of a two-byte UTF-8 character, and the next call brings
    // the second. The halves must be joined before conversion. The expected text also keeps
    // "three" and "part" in one entry, with the bare newline between them.
    const char three[] = "one\r\ntwo\nthree\npart\xD0";
    log->WriteData(three, int(sizeof three - 1));
    log->WriteData("\x96", 1);
    log->Flush();
  }
  EXPECT_EQ(ReadAll(path),
            "\xEF\xBB\xBF" "0 ms OUTPUT: one <0 ms>\r\n0 ms OUTPUT: two <0 ms>\r\n0 ms OUTPUT: three\npart\xD0\x96");
}

TEST_F(AXLogger, PlantedLinkIsRefusedAndTheStreamFormWritesUtf16) {
  std::string victim = dir.file("victim"), link = dir.file("log.txt");
  std::ofstream(victim) << "keep";
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  {
    VAXLogger log = Make();
    log->SetLogFileName(Name(link).get(), false, false, true, 0);
    EXPECT_TRUE(log->IsDisabled());
    // With the link refused the logger stays disabled, so this entry must not reach the victim
    // file.
    log->AddLogString(UStr(u"x"));
  }
  EXPECT_EQ(ReadAll(victim), "keep");

  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> buffer(VelmoraCreate);
  buffer->Init(0);
  {
    VAXLogger log = Make();
    EXPECT_EQ(log->SetOutputStream(VelmoraFromObject<IVelmoraDestStream>(
                  buffer.Object()->QueryInterfaceID(GID_IVelmoraDestStream))),
              0);
    log->AddLogString(UStr(u"A"));
    log->Flush();
  }
  std::string bytes(static_cast<const char*>(buffer->GetPointer()), size_t(buffer->GetSize()));
  // Two bytes of byte-order mark and six UTF-16LE characters make 14. The length is passed
  // explicitly because the text contains zero bytes, which would otherwise end the string early.
  EXPECT_EQ(bytes, std::string("\xFF\xFE" "0\0 \0m\0s\0 \0A\0", 14));
}

}  // namespace
}  // namespace velmora::test
