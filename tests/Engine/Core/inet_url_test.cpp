// The network URL: parsing and composing over tables of URLs, the setters' checks,
// path and parameter edits, escaping against Python's urllib.parse, and load -> save ->
// load on generated URLs.
#include "Engine/Core/InetURL.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Linux/VelmoraURLLinux.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestText.h"

using namespace velmora;
using namespace velmora::test;

namespace {

VInetURL NewURL() { return VInetURL(static_cast<IInetURL*>(VelmoraNew<CInetURL>())); }
VUString U(std::u16string_view s) { return UFromView(s); }
std::u16string T(const VUString& s) { return s ? std::u16string(UView(s)) : u"<null>"; }

// Everything a URL object holds, as text, for comparisons and messages.
struct Parts {
  std::u16string protocol, user, password, host;
  int port = -1;
  std::u16string segments;  // "a|b|c", "<none>" without a list
  bool folder = false;
  std::u16string params;  // "a=1;b=2", "<none>" without parameters
  bool operator==(const Parts&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Parts& p) {
  return o << u8(p.protocol) << " user=" << u8(p.user) << " pass=" << u8(p.password) << " host=" << u8(p.host)
           << " port=" << p.port << " segs=" << u8(p.segments) << " folder=" << p.folder
           << " params=" << u8(p.params);
}

Parts Snapshot(IInetURL* url) {
  Parts p;
  p.protocol = T(url->GetProtocol());
  p.user = T(url->GetUsername());
  p.password = T(url->GetPassword());
  p.host = T(url->GetHost());
  p.port = url->GetPort();
  VSmartTArray<VUString> list(VSmartArray::Query(url->GetPathList().get()));
  if (!list) {
    p.segments = u"<none>";
  } else {
    for (int i = 0; i < list->Count(); ++i) p.segments += (i ? u"|" : u"") + T(list->TGetIndexed(i));
  }
  p.folder = url->IsFolder();
  VVelmoraTypedEnumerator<VUString> names = VVelmoraEnumerator(url->GetParameterNames());
  if (!names) {
    p.params = u"<none>";
  } else {
    bool first = true;
    while (names->Next()) {
      IUString* n = names->GetCurrent();
      p.params += (first ? u"" : u";") + std::u16string(UView(n)) + u"=" + T(url->GetParameter(n));
      first = false;
    }
  }
  return p;
}

std::u16string FromHexUtf8(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return PathFromUtf8(bytes);
}

class InetURLTest : public ServicesTest {};

}  // namespace

TEST_F(InetURLTest, LoadTable) {
  struct Row {
    std::u16string text;
    int result;
    Parts parts;         // checked when result >= 0
    std::u16string save;
  };
  const Row rows[] = {
      {u"http://user:pass@host:8080/a/b?x=1&y=2", 0,
       {u"http", u"user", u"pass", u"host", 8080, u"a|b", false, u"x=1;y=2"},
       u"http://user:pass@host:8080/a/b?x=1&y=2"},
      {u"http://host", 0, {u"http", u"<null>", u"<null>", u"host", -1, u"<none>", true, u"<none>"}, u"http://host/"},
      {u"http://host/a%20b/c+d", 0, {u"http", u"<null>", u"<null>", u"host", -1, u"a b|c d", false, u"<none>"},
       u"http://host/a+b/c+d"},
      {u"http://host?a=1", 0, {u"http", u"<null>", u"<null>", u"host", -1, u"<none>", true, u"a=1"},
       u"http://host/?a=1"},
      // A repeated name moves to the end; an empty name is skipped.
      {u"http://host/?a=1&b&=3&a=2", 0, {u"http", u"<null>", u"<null>", u"host", -1, u"<none>", true, u"b=;a=2"},
       u"http://host/?b=&a=2"},
      {u"http://host/?a=1&=3", 1, {u"http", u"<null>", u"<null>", u"host", -1, u"<none>", true, u"a=1"},
       u"http://host/?a=1"},
      {u" \trtsp://u:@cam:554/live/ \t", 0, {u"rtsp", u"u", u"", u"cam", 554, u"live", true, u"<none>"},
       u"rtsp://u:@cam:554/live/"},
      {u"xttp://srv:81/ch%3F1/x%2Fy?id=%D0%96+1", 0,
       {u"xttp", u"<null>", u"<null>", u"srv", 81, u"ch?1|x|y", false, u"id=\u0416 1"},
       u"xttp://srv:81/ch%3F1/x/y?id=%D0%96+1"},
      {u"httpu://h\\a\\b\\", 0, {u"httpu", u"<null>", u"<null>", u"h", -1, u"a|b", true, u"<none>"},
       u"httpu://h/a/b/"},
      {u"http://h//a", 0, {u"http", u"<null>", u"<null>", u"h", -1, u"|a", false, u"<none>"}, u"http://h//a"},
      {u"http://h:010/", 0, {u"http", u"<null>", u"<null>", u"h", 10, u"<none>", true, u"<none>"}, u"http://h:10/"},
      {u"http://h:65535/", 0, {u"http", u"<null>", u"<null>", u"h", 65535, u"<none>", true, u"<none>"},
       u"http://h:65535/"},
      {u"http://h:0/x", 0, {u"http", u"<null>", u"<null>", u"h", 0, u"x", false, u"<none>"}, u"http://h/x"},
      {u"http://a:b:c@h/", 0, {u"http", u"a", u"b:c", u"h", -1, u"<none>", true, u"<none>"}, u"http://a:b:c@h/"},
      // Not network URLs of this module: passed on by the URL manager.
      {u"HTTP://host/", -8, {}, u""},
      {u"file://x", -8, {}, u""},
      {u"/plain/path", -8, {}, u""},
      {u"://host", -8, {}, u""},
      {u"http://", -8, {}, u""},
      {u"http:///x", -8, {}, u""},
      {u"http://?x", -8, {}, u""},
      {u"http://@host/", -8, {}, u""},
      {u"http://:pw@host/", -8, {}, u""},
      {u"  ", -8, {}, u""},
      // A host is required (the path would save in its place).
      {u"http://u@/x", -8, {}, u""},
      {u"http://:80/x", -8, {}, u""},
      // Ports are decimal 0..65535: the socket keeps 16 bits.
      {u"http://host:99999/", -8, {}, u""},
      {u"http://host:65536/", -8, {}, u""},
      {u"http://host:-1/", -8, {}, u""},
      {u"http://host:0x50/", -8, {}, u""},
      {u"http://host:/", -8, {}, u""},
      {u"http://host:8 0/", -8, {}, u""},
      // Line breaks and NUL would reach request lines and header fields.
      {u"http://ho\r\nst/", -13, {}, u""},
      {u"http://h/a\nb", -13, {}, u""},
      {std::u16string(u"http://h/?a=\0b", 14), -13, {}, u""},
      {u"", -13, {}, u""},
  };
  for (const Row& row : rows) {
    VInetURL url = NewURL();
    VUString text = U(row.text);
    ASSERT_EQ(url->LoadFromString(text), row.result) << u8(row.text);
    if (row.result < 0) continue;
    EXPECT_EQ(Snapshot(url), row.parts) << u8(row.text);
    EXPECT_EQ(T(url->SaveToString()), row.save) << u8(row.text);
  }
  VInetURL url = NewURL();
  EXPECT_EQ(url->LoadFromString(nullptr), -13);
}

TEST_F(InetURLTest, PortAndCodePageSurviveALoad) {
  VInetURL url = NewURL();
  ASSERT_EQ(url->LoadFromString(U(u"http://a:81/x?q=1")), 0);
  EXPECT_EQ(T(url->GetParameters()), u"q=1");
  url->SetParametersCodepage(1251);
  ASSERT_EQ(url->LoadFromString(U(u"http://b/")), 0);
  EXPECT_EQ(url->GetPort(), 81);
  EXPECT_EQ(url->GetParametersCodepage(), 1251u);
  EXPECT_FALSE(url->GetParameters());  // the raw query went with the old parameters
  EXPECT_FALSE(url->GetParameter(U(u"q")));
  // A failed load leaves the object cleared.
  ASSERT_EQ(url->LoadFromString(U(u"ftp://@x/")), -8);
  EXPECT_FALSE(url->GetHost());
}

TEST_F(InetURLTest, SettersCheckTheirText) {
  VInetURL url = NewURL();
  EXPECT_EQ(url->SetPort(99999), -13);
  EXPECT_EQ(url->SetPort(65536), -13);
  EXPECT_EQ(url->GetPort(), -1);
  EXPECT_EQ(url->SetPort(-7), 0);
  EXPECT_EQ(url->GetPort(), -1);
  EXPECT_EQ(url->SetPort(65535), 0);
  EXPECT_EQ(url->GetPort(), 65535);

  EXPECT_EQ(url->SetProtocol(U(u"")), -13);
  EXPECT_EQ(url->SetProtocol(U(u"a:b")), -13);
  EXPECT_EQ(url->SetProtocol(U(u"http")), 0);
  EXPECT_EQ(url->SetHost(U(u"evil\r\nX-Injected: 1")), -13);
  EXPECT_EQ(url->SetHost(U(u"host")), 0);
  EXPECT_EQ(url->SetUsername(U(u"")), -13);
  EXPECT_EQ(url->SetUsername(U(u"a@b")), -13);
  EXPECT_EQ(url->SetUsername(U(u"a:b")), -13);
  EXPECT_EQ(url->SetUsername(U(u"a\nb")), -13);
  EXPECT_EQ(url->SetUsername(U(u"me")), 0);
  EXPECT_EQ(url->SetPassword(U(u"x@y")), -13);
  EXPECT_EQ(url->SetPassword(U(u"")), 0);  // an empty password is stored
  EXPECT_EQ(T(url->GetPassword()), u"");
  EXPECT_EQ(T(url->SaveToString()), u"http://me:@host:65535");
  EXPECT_EQ(url->SetUsername(nullptr), 0);
  EXPECT_FALSE(url->GetUsername());
  EXPECT_EQ(url->SetHost(nullptr), 0);
  EXPECT_EQ(url->SetProtocol(nullptr), 0);
  EXPECT_EQ(T(url->SaveToString()), u"");  // nothing is written without a host
}

TEST_F(InetURLTest, PathEdits) {
  VInetURL url = NewURL();
  EXPECT_FALSE(url->GetPathList());
  EXPECT_EQ(url->AddPath(U(u"")), -13);
  EXPECT_EQ(url->AddPath(nullptr), -13);
  ASSERT_EQ(url->AddPath(U(u"/x//y/")), 0);
  Parts p = Snapshot(url);
  EXPECT_EQ(p.segments, u"|x||y");
  EXPECT_TRUE(p.folder);
  EXPECT_EQ(T(url->GetPath()), u"/x//y/");  // no host: segments joined without a leading "/"
  EXPECT_EQ(url->RemoveName(), -1);         // a folder
  EXPECT_EQ(url->RemoveLastPath(), 0);
  EXPECT_EQ(Snapshot(url).segments, u"|x|");
  EXPECT_TRUE(url->IsFolder());
  ASSERT_EQ(url->AddName(U(u"f.txt")), 0);
  EXPECT_FALSE(url->IsFolder());
  EXPECT_EQ(T(url->GetName()), u"f.txt");
  EXPECT_EQ(url->RemoveLastPath(), -1);  // not a folder
  EXPECT_EQ(url->RemoveName(), 0);
  EXPECT_TRUE(url->IsFolder());
  EXPECT_EQ(T(url->GetName()), u"");  // the last segment, also of a folder

  // The list handed out is the URL's own.
  ASSERT_EQ(url->LoadFromString(U(u"http://h/a/b")), 0);
  VSmartArray list = VSmartArray::Query(url->GetPathList().get());
  ASSERT_TRUE(list);
  list->Add(U(u"c").Object());
  EXPECT_EQ(T(url->SaveToString()), u"http://h/a/b/c");
}

TEST_F(InetURLTest, ParameterEdits) {
  VInetURL url = NewURL();
  EXPECT_FALSE(url->GetParameterNames());
  EXPECT_EQ(url->RemoveParameter(U(u"a")), -1);  // no parameters yet
  EXPECT_EQ(url->SetParameter(nullptr, U(u"v")), -13);
  EXPECT_EQ(url->SetParameter(U(u""), U(u"v")), 1);
  EXPECT_FALSE(url->GetParameterNames());
  ASSERT_EQ(url->LoadFromString(U(u"http://h/p?a=1&b=2")), 0);
  EXPECT_EQ(url->SetParameter(U(u"c"), nullptr), 0);  // a null value is the empty text
  EXPECT_EQ(url->SetParameterAtStart(U(u"b"), U(u"x y&z")), 0);
  EXPECT_EQ(url->SetParameterAtStart(U(u"q"), nullptr), -1);
  EXPECT_EQ(Snapshot(url).params, u"b=x y&z;a=1;c=");
  EXPECT_EQ(T(url->GetInetParams()), u"?b=x+y%26z&a=1&c=");
  EXPECT_EQ(T(url->GetInetPath()), u"/p?b=x+y%26z&a=1&c=");
  EXPECT_EQ(T(url->GetParameters()), u"a=1&b=2");  // the loaded text, not the edits
  EXPECT_EQ(url->RemoveParameter(U(u"a")), 0);
  EXPECT_EQ(url->RemoveParameter(U(u"absent")), 0);
  EXPECT_EQ(url->RemoveParameter(nullptr), -1);
  EXPECT_FALSE(url->GetParameter(U(u"a")));
  EXPECT_FALSE(url->GetParameter(U(u"")));
  EXPECT_EQ(T(url->GetParameter(U(u"b"))), u"x y&z");
  EXPECT_FALSE(url->GetParameter(U(u"B")));  // names are case-sensitive

  // The names enumerator is a copy: later edits do not show in it.
  VVelmoraTypedEnumerator<VUString> names = VVelmoraEnumerator(url->GetParameterNames());
  url->SetParameter(U(u"later"), U(u"1"));
  int n = 0;
  while (names->Next()) ++n;
  EXPECT_EQ(n, 2);
}

TEST_F(InetURLTest, CloneCopiesEveryPartAndNoList) {
  VInetURL url = NewURL();
  url->SetParametersCodepage(1251);
  ASSERT_EQ(url->LoadFromString(U(u"rtsp://u:p@h:554/a/b/?k=v")), 0);
  auto clonable = Var<IVelmoraClonable, CVIDTemplate<GID_IVelmoraClonable>>::Query(url.Object());
  ASSERT_TRUE(clonable);
  VInetURL copy = VInetURL::Query(clonable->Clone(false).get());
  ASSERT_TRUE(copy);
  EXPECT_EQ(Snapshot(copy), Snapshot(url));
  EXPECT_EQ(copy->GetParametersCodepage(), 1251u);
  EXPECT_EQ(T(copy->GetParameters()), u"k=v");
  copy->AddPath(U(u"c/"));
  copy->SetParameter(U(u"k"), U(u"w"));
  EXPECT_EQ(T(url->SaveToString()), u"rtsp://u:p@h:554/a/b/?k=v");
  EXPECT_EQ(T(copy->SaveToString()), u"rtsp://u:p@h:554/a/b/c/?k=w");
}

TEST_F(InetURLTest, RedactedFormHasNoUserInformation) {
  VInetURL url = NewURL();
  ASSERT_EQ(url->LoadFromString(U(u"http://me:secret@tv.example:8080/login?return=playlist.xml")), 0);
  EXPECT_EQ(T(url->SaveToStringRedacted()), u"http://tv.example:8080/login?return=playlist.xml");
  EXPECT_EQ(T(url->SaveToString()), u"http://me:secret@tv.example:8080/login?return=playlist.xml");
}

TEST_F(InetURLTest, ModuleIdentity) {
  VInetURL url = NewURL();
  IVelmoraObject* o = url.Object();
  for (uint32_t id : {1u, 107u, 157u, 25u, 19u, 20u}) EXPECT_NE(o->QueryInterfaceID(id), nullptr) << id;
  EXPECT_EQ(o->QueryInterfaceID(1), o->QueryInterfaceID(157));
  EXPECT_EQ(o->QueryInterfaceID(106), nullptr);
  auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(o);
  EXPECT_STREQ(module->GetModuleName(), "InetURL");
  EXPECT_EQ(module->GetMainInterfaceID(), 107u);
  auto merit = Var<IVelmoraModuleMerit, CVIDTemplate<GID_IVelmoraModuleMerit>>::Query(o);
  EXPECT_EQ(merit->GetModuleMerit(), 8000);
  EXPECT_EQ(url->GetPathDelimiter(), u'/');
}

TEST_F(InetURLTest, EscapingCases) {
  VInetURL url = NewURL();
  struct Row {
    std::u16string text, encoded;
  } encodeRows[] = {
      {u"a b/\u00e9", u"a+b%2F%C3%A9"},
      {u"!'()*,-._|~", u"!'()*,-._|~"},
      {u"\U0001F600", u"%F0%9F%98%80"},
      {u"\xD800x", u"%EF%BF%BDx"},  // a lone surrogate is written as U+FFFD
      {u"%+&=?#", u"%25%2B%26%3D%3F%23"},
  };
  for (const Row& r : encodeRows) EXPECT_EQ(T(url->UrlEncode(U(r.text))), r.encoded) << u8(r.text);
  struct DRow {
    std::u16string text, decoded;
  } decodeRows[] = {
      {u"%41%u0042%", u"AB%"},
      {u"100%", u"100%"},
      {u"%4", u"%4"},
      {u"a+b%2f%C3%a9", u"a b/\u00e9"},
      {u"%uD83D%uDE00", u"\U0001F600"},  // a pair of %u units is one character
      {u"%uD800", u"\uFFFD"},
      {u"%C3", u"\uFFFD"},
      {u"%E2%82", u"\uFFFD"},
      {u"%F0%9F%98%80", u"\U0001F600"},
      {u"\u0416%20", u"\u0416 "},
      {u"%zz", u"\uFFFD"},  // digits are not checked: 0xFA, not UTF-8
  };
  for (const DRow& r : decodeRows) EXPECT_EQ(T(url->UrlDecode(U(r.text))), r.decoded) << u8(r.text);

  // Nothing to change: the same object comes back; empty and null give the empty text.
  VUString plain = U(u"LettersAnd123");
  EXPECT_EQ(url->UrlEncode(plain).get(), plain.get());
  EXPECT_EQ(url->UrlDecode(plain).get(), plain.get());
  EXPECT_EQ(T(url->UrlEncode(nullptr)), u"");
  EXPECT_EQ(T(url->UrlDecode(U(u""))), u"");
}

TEST_F(InetURLTest, UrlEncodeMatchesPythonQuotePlus) {
  VInetURL url = NewURL();
  PeerProcess oracle("url_oracle.py", {"quote", "20260214", "3000"});
  int rows = 0;
  for (std::string line = oracle.ReadLine(); !line.empty(); line = oracle.ReadLine()) {
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    const std::u16string text = FromHexUtf8(line.substr(0, tab));
    ASSERT_EQ(T(url->UrlEncode(U(text))), AsciiToU16(line.substr(tab + 1))) << line;
    ++rows;
  }
  EXPECT_EQ(rows, 3000);
  EXPECT_EQ(oracle.Wait(), 0);
}

TEST_F(InetURLTest, UrlDecodeMatchesPythonUnquotePlus) {
  VInetURL url = NewURL();
  PeerProcess oracle("url_oracle.py", {"unquote", "20260215", "3000"});
  int rows = 0;
  for (std::string line = oracle.ReadLine(); !line.empty(); line = oracle.ReadLine()) {
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    const std::u16string text = FromHexUtf8(line.substr(0, tab));
    const std::u16string plain = FromHexUtf8(line.substr(tab + 1));
    ASSERT_EQ(T(url->UrlDecode(U(text))), text.empty() ? u"" : plain) << line;
    ++rows;
  }
  EXPECT_EQ(rows, 3000);
  EXPECT_EQ(oracle.Wait(), 0);
}

TEST_F(InetURLTest, LoadSaveLoadKeepsGeneratedURLs) {
  std::mt19937 rng(4242);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const std::u16string pool =
      u"abcXYZ019-._~!*'()+ %&=?#@:;,/\\\u00e9\u0416\u4e2d\U0001F600%41%2F%zz%uD83D%uDE00";
  auto junk = [&](int maxLen) {
    std::u16string s;
    for (int n = pick(maxLen + 1); n > 0; --n) {
      char16_t c = pool[size_t(pick(int(pool.size())))];
      if (c >= 0xD800 && c <= 0xDFFF) c = u'x';  // keep the text well-formed
      s.push_back(c);
    }
    return s;
  };
  int loaded = 0;
  for (int i = 0; i < 3000; ++i) {
    std::u16string text = kInetSchemes[pick(44)];
    text += u"://";
    if (pick(3) == 0) {
      text += u"user" + AsciiToU16(std::to_string(pick(100)));
      if (pick(2)) text += u":p%w" + AsciiToU16(std::to_string(pick(100)));
      text += u"@";
    }
    text += pick(2) ? u"host.example" : u"10.0.0." + AsciiToU16(std::to_string(pick(256)));
    if (pick(2)) text += u":" + AsciiToU16(std::to_string(1 + pick(65535)));
    for (int s = pick(4); s > 0; --s) text += u"/" + junk(8);
    if (pick(3) == 0) text += u"/";
    if (pick(2)) {
      text += u"?";
      for (int k = pick(4); k > 0; --k) text += junk(5) + u"=" + junk(5) + u"&";
    }
    VInetURL first = NewURL(), second = NewURL();
    if (first->LoadFromString(U(text)) < 0) continue;
    ++loaded;
    const VUString saved = first->SaveToString();
    ASSERT_GE(second->LoadFromString(saved), 0) << u8(text) << " -> " << u8(T(saved));
    ASSERT_EQ(Snapshot(second), Snapshot(first)) << u8(text) << " -> " << u8(T(saved));
    ASSERT_EQ(T(second->SaveToString()), T(saved));
  }
  EXPECT_GT(loaded, 2900);
}
