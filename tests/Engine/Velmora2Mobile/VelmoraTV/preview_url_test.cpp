// The preview address: which URLs may be opened at all, and the viewing parameters
// added to one that parses, checked with Python's urllib.parse.parse_qs.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>

#include <unistd.h>

#include "Engine/API/IVelmoraMobileTVDeviceClass.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_PreviewURL.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestText.h"

namespace {

using velmora::test::RunCommand;

// Checks the three outcomes of decorating a preview address: refused with a null open, opened with
// added parameters, or opened unchanged with parsed false. The added parameters are read back
// through a temporary file and a Python process into a map, so their order and escaping in the URL
// do not matter. S makes the engine's strings comparable and printable, giving "(null)" for a null
// pointer.
std::string S(IUString* s) { return s ? velmora::U16ToUtf8ForPrint(UView(s)) : std::string("(null)"); }

class PreviewURLTest : public velmora::test::RegistryTest {};

TEST_F(PreviewURLTest, OnlyNetworkSchemesTheSourcesPlayArePreviewURLs) {
  struct Row {
    const char16_t* url;
    bool preview;
  };
  // The scheme is matched whole and without regard to case: HTTPS passes, xttpx does not. It does
  // not decide alone, since an http address with "::" in it is refused.
  const Row rows[] = {
      {u"http://127.0.0.1/p", true},         {u"HTTPS://host/p?a=1", true},  {u"rtsp://host:554/live", true},
      {u"xttp://h/p", true},                 {u"xttpt://127.0.0.1:9/p", true}, {u"xttpo://h/p", true},
      {u"xttpu://h/p", true},                {u"file:///etc/passwd", false},   {u"/tmp/clip.mp4", false},
      {u"http://h/a.zip::clip.mp4", false},  {u"ftp://h/clip", false},         {u"xttpx://h/p", false},
      {u"://h/p", false},                    {u"", false},                     {u"javascript:alert(1)", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(velmora::tv::IsPreviewURL(row.url), row.preview) << S(UStr(row.url));
    velmora::tv::SPreviewAddress a = velmora::tv::DecoratePreviewURL(UStr(row.url), velmora::tv::kPreviewViewBrowser);
    EXPECT_EQ(bool(a.open), row.preview) << S(UStr(row.url));
    if (!row.preview) {
      EXPECT_FALSE(a.parsed);
    }
  }
  EXPECT_FALSE(velmora::tv::DecoratePreviewURL(nullptr, velmora::tv::kPreviewViewBrowser).open);
}

// The query of url as Python's parse_qs reads it: "name\tvalue" lines, names sorted.
std::map<std::string, std::string> PythonQuery(const std::string& url) {
  // mkstemp writes the final name over the X's, so this must be a writable array. Only the path
  // goes on the command line, which keeps the URL's & away from the shell.
  char path[] = "/tmp/velmora-preview-XXXXXX";
  const int fd = mkstemp(path);
  // An empty map cannot equal the expected parameters, so a failure here fails the test instead of
  // passing unnoticed.
  if (fd < 0) return {};
  close(fd);
  {
    // The inner scope closes the stream, so the URL is on disk before Python opens the file.
    std::ofstream out(path);
    out << url;
  }
  const std::string text = RunCommand(
      "/usr/bin/python3 -c \"import sys, urllib.parse; u = open(sys.argv[1]).read(); "
      "q = urllib.parse.parse_qs(urllib.parse.urlsplit(u).query, keep_blank_values=True); "
      "[print(k + chr(9) + chr(10).join(v)) for k, v in sorted(q.items())]\" '" +
      std::string(path) + "'");
  std::remove(path);
  std::map<std::string, std::string> q;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The last line may come without a newline; it then ends at the text's end, and the next start
    // lies past it, which stops the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) q[line.substr(0, tab)] = line.substr(tab + 1);
    at = end + 1;
  }
  return q;
}

TEST_F(PreviewURLTest, AParsedURLCarriesBrandPlatformAndTheViewWithTheSystem) {
  VVelmoraMobileTVDeviceClass device(VelmoraCreate);
  ASSERT_TRUE(device);
  Var<IVelmoraSystemInfoUtils, CVIDTemplate<GID_IVelmoraSystemInfoUtils>> system(VelmoraCreate);
  ASSERT_TRUE(system);
  const std::string info = S(system->PrintSystemInfo(false));
  for (const char16_t* view : {velmora::tv::kPreviewViewBrowser, velmora::tv::kPreviewViewMatrix}) {
    velmora::tv::SPreviewAddress a =
        velmora::tv::DecoratePreviewURL(UStr(u"xttpo://127.0.0.1:4100/preview?ch=1&q=a%20b"), view);
    ASSERT_TRUE(a.open);
    EXPECT_TRUE(a.parsed);
    const std::string url = S(a.open);
    EXPECT_EQ(url.rfind("xttpo://127.0.0.1:4100/preview?", 0), 0u) << url;
    // The whole map is compared, so a missing or an extra parameter fails too. The caller's own ch
    // and q must survive, with a%20b read back as "a b", and comment is the view name directly
    // followed by the system information.
    const std::map<std::string, std::string> expected = {{"brand", "Velmora"},
                                                         {"ch", "1"},
                                                         {"comment", S(UStr(view)) + info},
                                                         {"platformid", std::to_string(device->GetPlatformClass())},
                                                         {"q", "a b"}};
    EXPECT_EQ(PythonQuery(url), expected) << url;
  }
  // The comparison above takes platformid from this same getter and would accept any number; this
  // line pins the value.
  EXPECT_EQ(device->GetPlatformClass(), 5);
}

TEST_F(PreviewURLTest, AURLTheModuleCannotParseIsOpenedAsItIsAndNotRemembered) {
  // All three pass the scheme check but do not parse: port 99999 is above 65535, the second has no
  // host, and the third has its scheme in capitals.
  for (const char16_t* url : {u"http://127.0.0.1:99999/preview", u"xttpt:///preview", u"HTTP://h/p?a=1"}) {
    velmora::tv::SPreviewAddress a = velmora::tv::DecoratePreviewURL(UStr(url), velmora::tv::kPreviewViewBrowser);
    EXPECT_FALSE(a.parsed) << S(UStr(url));
    EXPECT_EQ(S(a.open), S(UStr(url)));
  }
}

}  // namespace
