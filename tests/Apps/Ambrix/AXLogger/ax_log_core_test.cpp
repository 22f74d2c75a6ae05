// The logger core: entry layout, secrets removed, and the private log file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Apps/Ambrix/AXLogger/AXLogCore.h"
#include "tests/support/TestData.h"

namespace velmora {
namespace {

struct StringSink : IAXLogSink {
  void Write(const char16_t* t, int l) override { text.append(t, size_t(l)); }
  std::u16string text;
};

TEST(AXLogCore, EntriesCloseThePreviousLineWithTheDelta) {
  int64_t now = 0;
  CAXLogCore log([&] { return now; });
  StringSink sink;
  EXPECT_TRUE(log.IsDisabled());
  log.AddLogString(u"dropped");
  log.SetSink(&sink);
  now = 1000 * 10000;
  log.AddLogString(u"first");
  now += 250 * 10000;
  log.AddLogString(u"second");
  log.AddLogBuffer(u"raw", true);
  EXPECT_EQ(sink.text, u"1000 ms first <250 ms>\r\n1250 ms second\r\nraw");
  CAXLogCore plain(nullptr);
  StringSink s2;
  plain.SetSink(&s2);
  plain.AddLogString(u"x");
  EXPECT_EQ(s2.text, u"x\r\n");
}

// A trace that comes back the same is written once per change. A stretch leaves out what
// the last stretch of its name wrote, each text as often as it came there, and counts
// it; what is new is written in place. Entries outside a stretch, and stretches of
// another name, are written as ever; the next stretch compares with the last one only.
TEST(AXLogCore, ARepeatableStretchLeavesOutWhatTheLastOneOfItsNameWrote) {
  CAXLogCore log(nullptr);
  StringSink sink;
  log.SetSink(&sink);
  auto stretch = [&](std::u16string_view name, std::initializer_list<std::u16string_view> entries) {
    log.BeginRepeatable(name);
    for (std::u16string_view e : entries) log.AddLogString(e);
    return log.EndRepeatable();
  };
  EXPECT_EQ(log.EndRepeatable(), 0) << "none open";
  EXPECT_EQ(stretch(u"chain", {u"decoding", u"type A", u"decoding", u"rendered"}), 0);
  log.AddLogString(u"decoding");
  EXPECT_EQ(stretch(u"other", {u"decoding"}), 0);
  EXPECT_EQ(sink.text, u"decoding\r\ntype A\r\ndecoding\r\nrendered\r\ndecoding\r\ndecoding\r\n");

  sink.text.clear();
  EXPECT_EQ(stretch(u"chain", {u"decoding", u"type B", u"decoding", u"decoding", u"rendered"}), 3);
  EXPECT_EQ(sink.text, u"type B\r\ndecoding\r\n");
  sink.text.clear();
  EXPECT_EQ(stretch(u"chain", {u"type A", u"type B"}), 1);
  EXPECT_EQ(sink.text, u"type A\r\n") << "type A is known from the stretch before last only";
  // A Begin ends the thread's open stretch first.
  sink.text.clear();
  log.BeginRepeatable(u"chain");
  log.AddLogString(u"type A");
  log.BeginRepeatable(u"chain");
  log.AddLogString(u"type A");
  EXPECT_EQ(log.EndRepeatable(), 1);
  EXPECT_EQ(sink.text, u"");
}

TEST(AXLogCore, SecretsNeverReachTheLog) {
  struct {
    std::u16string in, out;
  } cases[] = {
      {u"Authorization: Basic dXNlcjpwdw==\r\nHost: a", u"Authorization: ***\r\nHost: a"},
      {u"proxy-authorization:Digest x", u"proxy-authorization:***"},
      {u"Cookie: sid=42; theme=dark", u"Cookie: ***"},
      {u"Set-Cookie: sid=42", u"Set-Cookie: ***"},
      {u"GET /login?user=bob&password=hunter2&x=1", u"GET /login?user=bob&password=***&x=1"},
      {u"<login pwd=\"s3cret\" user=\"bob\"/>", u"<login pwd=\"***\" user=\"bob\"/>"},
      {u"token: abc def", u"token: *** def"},
      {u"open http://bob:hunter2@example.invalid/x", u"open http://***@example.invalid/x"},
      {u"open http://example.invalid/a@b", u"open http://example.invalid/a@b"},
      {u"passwordless mode, compass=north", u"passwordless mode, compass=north"},
      {u"GET /login?user=bob&pswd=hunter2&deviceuid=5f2a&deviceinfo=Linux%205&brand=Velmora",
       u"GET /login?user=bob&pswd=***&deviceuid=***&deviceinfo=***&brand=Velmora"},
      {u"<property name=\"x\" sessionid=\"abc\"/> sessionidDomain=tv", u"<property name=\"x\" sessionid=\"***\"/> sessionidDomain=tv"},
      // Hardware addresses, hashed or not, in either report form.
      {u"Model:\t\tPC\r\nEthernet0:\t02fc00000001\r\nEthernet12:\t66bc932b1cd0\r\nStart-RAM: 3 MB",
       u"Model:\t\tPC\r\nEthernet0:\t***\r\nEthernet12:\t***\r\nStart-RAM: 3 MB"},
      {u"Model: PC. Ethernet0: 02fc00000001. Start", u"Model: PC. Ethernet0: *** Start"},
      {u"Ethernets: 2, EthernetX: y", u"Ethernets: 2, EthernetX: y"},
      // A request's query and fragment go whole, with whatever they carry; the rest of
      // the line stays.
      {u"Open https://tv.example/live/1.ts?token=ab12&q=x then", u"Open https://tv.example/live/1.ts then"},
      {u"GET https://h:8443/login?login=bob&pswd=x#top 200", u"GET https://h:8443/login 200"},
      {u"\"http://h/a?b=1\",'http://h/c#d'", u"\"http://h/a\",'http://h/c'"},
      {u"xttp://u:p@10.0.0.1/s?k=v\r\nnext?line", u"xttp://***@10.0.0.1/s\r\nnext?line"},
      {u"Is it? Yes: a?b=c", u"Is it? Yes: a?b=c"},
  };
  for (const auto& c : cases) EXPECT_EQ(RedactLogText(c.in), c.out);
  int64_t now = 0;
  CAXLogCore log([&] { return now; });
  StringSink sink;
  log.SetSink(&sink);
  log.AddLogString(u"Cookie: sid=42");
  EXPECT_EQ(sink.text.find(u"42"), std::u16string::npos);
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(AXLogCore, LogFileIsPrivateAndRefusesPlantedLinks) {
  test::ScratchDir dir;
  std::string path = dir.file("VelmoraAXLogFile.txt");
  EXPECT_EQ(OpenLogFile(path, false), -1);  // appending never creates
  int fd = OpenLogFile(path, true);
  ASSERT_GE(fd, 0);
  {
    CAXFileSink sink(fd);
    sink.Write(u"\u0416 one", 5);
  }
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  fd = OpenLogFile(path, false);
  ASSERT_GE(fd, 0);
  {
    CAXFileSink sink(fd);
    sink.Write(u" two", 4);
  }
  EXPECT_EQ(ReadAll(path), "\xD0\x96 one two");

  std::string victim = dir.file("victim");
  std::ofstream(victim) << "keep";
  std::string link = dir.file("planted.txt");
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  EXPECT_EQ(OpenLogFile(link, true), -1);
  EXPECT_EQ(OpenLogFile(link, false), -1);
  EXPECT_EQ(ReadAll(victim), "keep");
  EXPECT_EQ(OpenLogFile(dir.path(), true), -1);  // not a regular file
}

TEST(AXLogCore, PreviousGenerationNames) {
  const struct {
    const char *path, *previous;
  } rows[] = {{"/s/VelmoraAXLogFile.txt", "/s/VelmoraAXLogFile.1.txt"},
              {"/s/log", "/s/log.1"},
              {"/s.d/log", "/s.d/log.1"},
              {"/s/.log", "/s/.log.1"},
              {"a.b.txt", "a.b.1.txt"}};
  for (const auto& row : rows) EXPECT_EQ(PreviousLogFilePath(row.path), row.previous) << row.path;
}

// The newer half from a line start, after the byte-order mark and a "..." line; without
// a line end past the middle nothing of the old text stays.
TEST(AXLogCore, DroppingTheOlderHalfKeepsWholeLines) {
  test::ScratchDir dir;
  const struct {
    std::string before, after;
  } rows[] = {
      {"\xEF\xBB\xBF" "1 a\r\n2 bb\r\n3 ccc\r\n4 d\r\n", "\xEF\xBB\xBF...\r\n3 ccc\r\n4 d\r\n"},
      {"1 a\n2 b\n3 c\n4 d\n5 e\n", "...\r\n4 d\n5 e\n"},
      {"no line end at all", "...\r\n"},
      {"", "...\r\n"},
  };
  for (const auto& row : rows) {
    const std::string path = dir.file("log.txt");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << row.before;
    const int fd = OpenLogFile(path, false);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(DropOlderHalfOfLog(fd), int64_t(row.after.size()));
    {
      CAXFileSink sink(fd);  // writes go on at the new end
      sink.Write(u"+", 1);
    }
    EXPECT_EQ(ReadAll(path), row.after + "+") << row.before;
  }
}

TEST(AXLogCore, DefaultFileIsInThePerUserStateFolder) {
  test::ScratchDir dir;
  std::string old = getenv("XDG_STATE_HOME") ? getenv("XDG_STATE_HOME") : "";
  setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
  std::string path = DefaultLogFilePath();
  if (old.empty()) unsetenv("XDG_STATE_HOME"); else setenv("XDG_STATE_HOME", old.c_str(), 1);
  EXPECT_EQ(path, dir.path() + "/VelmoraTV/VelmoraAXLogFile.txt");
  struct stat st;
  ASSERT_EQ(stat((dir.path() + "/VelmoraTV").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace velmora
