// The user's service file and its folder's permissions, the service address rule and the
// command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Apps/VelmoraTV/Linux/ServiceFile.h"
#include "Apps/VelmoraTV/Linux/ShellOptions.h"
#include "Engine/API/IVelmoraContentLocation.h"
#include "Engine/Velmora2Mobile/Locations/ServiceSettings.h"
#include "tests/support/FakeLocationHelper.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

using velmora::tv::EServiceFileResult;
using velmora::tv::SServiceSettings;

EServiceFileResult Parse(const std::string& text, SServiceSettings* out, std::string* problem) {
  return velmora::tv::ParseServiceDocument(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out, problem);
}

class ServiceFileTest : public ServicesTest {};

TEST_F(ServiceFileTest, AFullFileGivesEveryValue) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<service base=\"https://tv.example.net:8443/tv\">\n"
      "  <catalog url=\"https://c1.example.net/a.xml\"/>\n"
      "  <catalog url=\"http://c2.example.net/b.xml\"/>\n"
      "  <operator name=\"Example TV\" icon=\"https://tv.example.net/icon.png\"/>\n"
      "  <partner user=\"u1\" password=\"s3cret\"/>\n"
      "  <future-element/>\n"
      "</service>\n";
  SServiceSettings s;
  std::string problem;
  ASSERT_EQ(Parse(text, &s, &problem), velmora::tv::eServiceFileRead) << problem;
  EXPECT_EQ(s.base, u"https://tv.example.net:8443/tv");
  EXPECT_EQ(s.catalogs[0], u"https://c1.example.net/a.xml");
  EXPECT_EQ(s.catalogs[1], u"http://c2.example.net/b.xml");
  EXPECT_TRUE(s.catalogs[2].empty());
  EXPECT_EQ(s.operatorName, u"Example TV");
  EXPECT_EQ(s.operatorIcon, u"https://tv.example.net/icon.png");
  EXPECT_EQ(s.partnerUser, u"u1");
  EXPECT_EQ(s.partnerPassword, u"s3cret");
  EXPECT_TRUE(s.HasService());
}

TEST_F(ServiceFileTest, BadFilesGiveNoServiceAndNeverRepeatAValue) {
  const std::string full =
      "<service base=\"https://tv.example.net/tv\"><partner user=\"u1\" password=\"s3cret\"/></service>";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"not XML", "password=s3cret"},
      {"truncated", full.substr(0, full.size() - 12)},
      {"other root", "<services base=\"https://tv.example.net/\"/>"},
      {"no base", "<service><partner user=\"u1\" password=\"s3cret\"/></service>"},
      {"ftp base", "<service base=\"ftp://tv.example.net/\"/>"},
      {"base with user-info", "<service base=\"https://u1:s3cret@tv.example.net/\"/>"},
      {"base without host", "<service base=\"https:///tv\"/>"},
      {"base with a space", "<service base=\"https://tv.example.net/a b\"/>"},
      {"bad port", "<service base=\"https://tv.example.net:99999/\"/>"},
      {"bad catalog", "<service base=\"https://tv.example.net/\"><catalog url=\"s3cret\"/></service>"},
      {"five catalogs",
       "<service base=\"https://a.example/\"><catalog url=\"https://a.example/1\"/><catalog url=\"https://a.example/2\"/>"
       "<catalog url=\"https://a.example/3\"/><catalog url=\"https://a.example/4\"/>"
       "<catalog url=\"https://a.example/5\"/></service>"},
      {"half a partner", "<service base=\"https://tv.example.net/\"><partner password=\"s3cret\"/></service>"},
      {"two partners",
       "<service base=\"https://tv.example.net/\"><partner user=\"a\" password=\"s3cret\"/>"
       "<partner user=\"b\" password=\"s3cret\"/></service>"},
      {"bad icon", "<service base=\"https://tv.example.net/\"><operator name=\"x\" icon=\"file:///s3cret\"/></service>"},
  };
  for (const auto& [name, text] : cases) {
    SServiceSettings s;
    s.base = u"left over";
    std::string problem;
    EXPECT_EQ(Parse(text, &s, &problem), velmora::tv::eServiceFileInvalid) << name;
    EXPECT_EQ(s, SServiceSettings()) << name;
    EXPECT_FALSE(problem.empty()) << name;
    EXPECT_EQ(problem.find("s3cret"), std::string::npos) << name << ": " << problem;
  }
}

TEST_F(ServiceFileTest, ReadingFromDisk) {
  char pattern[] = "/tmp/velmora-service-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  SServiceSettings s;
  std::string problem;
  EXPECT_EQ(velmora::tv::ReadServiceFile(dir + "/service.xml", &s, &problem), velmora::tv::eServiceFileAbsent);
  EXPECT_FALSE(s.HasService());
  EXPECT_EQ(velmora::tv::ReadServiceFile(dir, &s, &problem), velmora::tv::eServiceFileInvalid);  // a folder
  std::ofstream(dir + "/service.xml") << "<service base=\"http://127.0.0.1:8080/tv\"/>";
  EXPECT_EQ(velmora::tv::ReadServiceFile(dir + "/service.xml", &s, &problem), velmora::tv::eServiceFileRead);
  EXPECT_EQ(s.base, u"http://127.0.0.1:8080/tv");
  std::ofstream(dir + "/big.xml") << "<service base=\"http://127.0.0.1/\">" << std::string(70000, ' ') << "</service>";
  EXPECT_EQ(velmora::tv::ReadServiceFile(dir + "/big.xml", &s, &problem), velmora::tv::eServiceFileInvalid);
  std::system(("rm -rf '" + dir + "'").c_str());
}

// The settings folder as a user may have made it: only the user's own folder is made
// private; links and folders of others are left as they are.
TEST(SettingsFolder, TightenedToItsUserOnly) {
  ScratchDir dir;
  const bool root = geteuid() == 0;
  const struct {
    const char* what;
    mode_t mode;  // 0: no folder
    bool otherOwner, link;
    int result;
    mode_t after;
  } rows[] = {
      {"made by hand, 0755", 0755, false, false, 0, 0700},
      {"0750", 0750, false, false, 0, 0700},
      {"already private", 0700, false, false, 0, 0700},
      {"read-only for its user too", 0555, false, false, 0, 0500},
      {"absent", 0, false, false, 0, 0},
      {"a link to an open folder", 0755, false, true, -1, 0755},
      {"another user's", 0755, true, false, -1, 0755},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.otherOwner && !root) continue;  // only root can give a folder away
    const std::string folder = dir.file(std::string("f-") + std::to_string(&row - rows)), target = folder + "-target";
    if (row.mode) {
      ASSERT_EQ(mkdir((row.link ? target : folder).c_str(), 0700), 0);
      ASSERT_EQ(chmod((row.link ? target : folder).c_str(), row.mode), 0);
      if (row.link) {
        ASSERT_EQ(symlink(target.c_str(), folder.c_str()), 0);
      }
      if (row.otherOwner) {
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
      }
    }
    EXPECT_EQ(velmora::tv::TightenSettingsFolder(folder), row.result);
    struct stat st {};
    if (row.mode) {
      ASSERT_EQ(stat(folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, row.after);
    }
  }
}

// A service file holding a password that group or others may read is warned about (the
// path and mode named, never a value); one without a secret, or private, is not.
TEST(SettingsFolder, AServiceFileWithAPasswordOpenToOthersIsWarnedAbout) {
  ScratchDir dir;
  SServiceSettings withPassword, withUserOnly, plain;
  withPassword.base = withUserOnly.base = plain.base = u"https://tv.example.net/";
  withPassword.partnerUser = withUserOnly.partnerUser = u"u1";
  withPassword.partnerPassword = u"s3cret";
  const struct {
    mode_t mode;
    const SServiceSettings* read;
    bool warned;
  } rows[] = {{0644, &withPassword, true}, {0640, &withPassword, true},  {0604, &withPassword, true},
              {0600, &withPassword, false}, {0400, &withPassword, false}, {0644, &withUserOnly, false},
              {0666, &plain, false}};
  const std::string path = dir.file("service.xml");
  std::ofstream(path) << "<service base=\"https://tv.example.net/\"><partner user=\"u1\" password=\"s3cret\"/></service>";
  for (const auto& row : rows) {
    ASSERT_EQ(chmod(path.c_str(), row.mode), 0);
    const std::string warning = velmora::tv::ExposedServiceFileWarning(path, *row.read);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(row.mode));
    SCOPED_TRACE(mode);
    EXPECT_EQ(!warning.empty(), row.warned) << warning;
    if (!row.warned) continue;
    EXPECT_NE(warning.find(path), std::string::npos) << warning;
    EXPECT_NE(warning.find(std::string("mode ") + mode), std::string::npos) << warning;
    EXPECT_EQ(warning.find("s3cret"), std::string::npos) << warning;
  }
  EXPECT_EQ(velmora::tv::ExposedServiceFileWarning(dir.file("absent.xml"), withPassword), "");
}

TEST(ServiceURL, Table) {
  const std::vector<std::pair<const char16_t*, bool>> cases = {
      {u"https://tv.example.net", true},       {u"http://tv.example.net/tv/?a=1#x", true},
      {u"HTTPS://TV.EXAMPLE.NET:443/", true},  {u"http://127.0.0.1:8080/tv", true},
      {u"https://[::1]:8443/tv", true},        {u"https://[::1]", true},
      {u"ftp://tv.example.net/", false},       {u"https://", false},
      {u"https://:80/", false},                {u"https://u:p@tv.example.net/", false},
      {u"https://tv.example.net:0/", false},   {u"https://tv.example.net:65536/", false},
      {u"https://tv.example.net:/", false},    {u"https://tv example.net/", false},
      {u"https://tv.example.net/\n", false},   {u"tv.example.net", false},
      {u"https://[::1/", false},               {u"https://[::1]x/", false},
      {u"https://-bad.example/", false},       {u"https://tv_example.net/", false},
  };
  for (const auto& [url, ok] : cases)
    EXPECT_EQ(velmora::tv::IsServiceURL(url), ok) << velmora::U16ToUtf8ForPrint(url);
}

TEST_F(ServiceFileTest, TheSettingsReachALocationHelper) {
  SServiceSettings s;
  s.base = u"https://tv.example.net/tv";
  s.catalogs[2] = u"https://c3.example.net/";
  s.partnerUser = u"u";
  s.partnerPassword = u"p";
  velmora::tv::SetServiceSettings(s);
  EXPECT_EQ(velmora::tv::GetServiceSettings(), s);
  Var<FakeLocationHelper> helper = VelmoraNew<FakeLocationHelper>();
  EXPECT_EQ(velmora::tv::ApplyServiceSettings(helper.get()), 4);
  EXPECT_EQ(UView(helper->GetSetting(UStr(velmora::tv::kSettingServiceBase))), u"https://tv.example.net/tv");
  EXPECT_EQ(UView(helper->GetSetting(UStr(velmora::tv::kSettingCatalog3))), u"https://c3.example.net/");
  EXPECT_FALSE(helper->GetSetting(UStr(velmora::tv::kSettingCatalog1)));
  EXPECT_EQ(velmora::tv::ApplyServiceSettings(nullptr), -1);
  velmora::tv::SetServiceSettings(SServiceSettings());
}

TEST(ShellOptions, Table) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string service, caFile;
  };
  const std::vector<Case> cases = {
      {{}, true, "", ""},
      {{"--service", "https://tv.example.net/tv"}, true, "https://tv.example.net/tv", ""},
      {{"--service=http://127.0.0.1:9/", "--ca-file", "/tmp/ca.pem"}, true, "http://127.0.0.1:9/", "/tmp/ca.pem"},
      {{"--ca-file=/tmp/ca.pem"}, true, "", "/tmp/ca.pem"},
      {{"--bogus"}, false, "", ""},
      {{"file.mp4"}, false, "", ""},
      {{"--service"}, false, "", ""},
      {{"--service="}, false, "", ""},
      {{"--service", "ftp://x/"}, false, "", ""},
      {{"--service", "https://t\xc3\xa9.example/"}, false, "", ""},
      {{"--service", "https://a.example/", "--service", "https://b.example/"}, false, "", ""},
      {{"--ca-file"}, false, "", ""},
  };
  for (const Case& c : cases) {
    velmora::tv::SShellOptions o;
    std::string error;
    const bool ok = velmora::tv::ParseShellOptions(c.args, &o, &error);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(ok, c.ok) << joined;
    if (ok) {
      EXPECT_EQ(o.service, c.service) << joined;
      EXPECT_EQ(o.caFile, c.caFile) << joined;
    } else {
      EXPECT_FALSE(error.empty()) << joined;
    }
  }
}

TEST(ShellOptions, SettingsFolder) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = xdg ? xdg : "";
  setenv("XDG_CONFIG_HOME", "/tmp/cfg-x", 1);
  EXPECT_EQ(velmora::tv::SettingsFolderPath(), "/tmp/cfg-x/VelmoraTV");
  setenv("XDG_CONFIG_HOME", "relative/not/used", 1);
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') {
    EXPECT_EQ(velmora::tv::SettingsFolderPath(), std::string(home) + "/.config/VelmoraTV");
  }
  if (xdg) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace velmora::test
