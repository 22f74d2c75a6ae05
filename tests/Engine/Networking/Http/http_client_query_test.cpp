// The client query (URL, standard fields, uploads and the bodies they make, budgets),
// the cookie jar and the credentials store. Multipart bodies are read back by Python's
// email parser.
#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/API/IHttp.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Networking/Http/HttpClientAuthManager.h"
#include "Engine/Networking/Http/HttpClientCookiesManager.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/StreamKit.h"
#include "tests/support/TestData.h"
#include "tests/support/TestText.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

VUString U(std::u16string_view s) { return UFromView(s); }
std::u16string T(const VUString& s) { return s ? std::u16string(UView(s)) : u"<null>"; }
VString S(const std::string& s) { return CStringOperator::FromBuffer(s.data(), int(s.size())); }

VDataBuffer Buffer(const std::string& bytes) {
  VDataBuffer b(VelmoraCreate);
  b->InitFromBuffer(bytes.data(), int(bytes.size()));
  return b;
}
std::string Bytes(IVelmoraDataBuffer* b) {
  return b && b->GetSize() > 0 ? std::string(static_cast<const char*>(b->GetPointer()), size_t(b->GetSize())) : "";
}

std::u16string Fields(IHttpHeader* h) {
  VSmartTArray<VUString> tags(h->GetTags()), values(h->GetValues());
  std::u16string out;
  for (int i = 0; i < tags->Count(); ++i) out += (i ? u"|" : u"") + T(tags->TGetIndexed(i)) + u"=" + T(values->TGetIndexed(i));
  return out;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
  return out;
}

class HttpClientQueryTest : public ServicesTest {};

}  // namespace

TEST_F(HttpClientQueryTest, UrlGivesDomainAndStandardFields) {
  struct Row {
    std::u16string url;
    int result;
    std::u16string domain, path;
  } rows[] = {
      {u"http://host/", 0, u"host", u"/"},
      {u"http://host:8080/x", 0, u"host:8080", u"/x"},
      {u"http://host:80/", 0, u"host", u"/"},
      {u"http://me:secret@host/a%20b?k=v w", 0, u"host", u"/a+b?k=v+w"},
      {u"httpu://h:0/x", 0, u"h", u"/x"},
      {u"/local/path", -1, u"", u""},
      {u"abc://a/b", -1, u"", u""},
      {u"http://h/\r\nX: 1", -1, u"", u""},
      {u"", -1, u"", u""},
  };
  for (const Row& row : rows) {
    VHttpClientQuery q(VelmoraCreate);
    ASSERT_TRUE(q);
    EXPECT_EQ(T(q->GetUrl()), u"");  // empty, not null, before a URL
    ASSERT_EQ(q->SetUrl(U(row.url)), row.result) << u8(row.url);
    EXPECT_EQ(T(q->GetDomain()), row.domain) << u8(row.url);
    EXPECT_EQ(q->GetXResult(), -11);
    if (row.result < 0) {
      EXPECT_FALSE(q->GetInetUrl());
      EXPECT_EQ(T(q->GetUrl()), u"");
      continue;
    }
    EXPECT_EQ(T(q->GetUrl()), row.url);
    VHttpRequest request = q->GetRequest();
    EXPECT_EQ(T(request->GetPath()), row.path) << u8(row.url);
    // In order, and never an "Authorization" made from the URL.
    EXPECT_EQ(Fields(request->GetHeader()),
              u"Host=" + row.domain + u"|User-Agent=VX2 379|UA-OS=Linux") << u8(row.url);
  }
  // A second SetUrl starts a fresh request and response.
  VHttpClientQuery q(VelmoraCreate);
  q->SetUrl(U(u"http://a/"));
  q->GetRequest()->GetHeader()->Set(U(u"X-Extra"), U(u"1"));
  VHttpResponse first = q->GetResponse();
  q->SetXResult(0);
  q->SetError(U(u"old"));
  ASSERT_EQ(q->SetUrl(U(u"http://b:81/c")), 0);
  EXPECT_FALSE(q->GetRequest()->GetHeader()->GetValue(U(u"X-Extra")));
  EXPECT_NE(q->GetResponse().get(), first.get());
  EXPECT_EQ(q->GetXResult(), -11);
  EXPECT_FALSE(q->GetError());
  EXPECT_EQ(T(q->GetInetUrl()->SaveToStringRedacted()), u"http://b:81/c");
}

TEST_F(HttpClientQueryTest, BudgetsAndResults) {
  VHttpClientQuery q(VelmoraCreate);
  EXPECT_EQ(q->GetAttempts(), 1);
  int trues = 0;
  while (q->OneMoreRedirect()) ++trues;
  EXPECT_EQ(trues, 9);
  q->SetMaxRedirects(2);
  EXPECT_TRUE(q->OneMoreRedirect());
  EXPECT_FALSE(q->OneMoreRedirect());
  EXPECT_EQ(q->GetDownloadTime(), -1);
  q->SetDownloadTime(123);
  EXPECT_EQ(q->GetDownloadTime(), 123);
  VDataBuffer body = Buffer("body");
  char c;
  int got = 0;
  body->ReadData(&c, 1, &got);
  q->SetData(body);
  EXPECT_EQ(q->GetData()->GetBinPosition(), 0);  // rewound
}

TEST_F(HttpClientQueryTest, PostBodies) {
  // One upload named like a content type: sent raw.
  VHttpClientQuery raw(VelmoraCreate);
  raw->SetUrl(U(u"http://h/post"));
  raw->AddPostUpload(S("text/xml"), Buffer("<a/>"));
  VDataBuffer body = raw->CreatePostData();
  ASSERT_TRUE(body);
  EXPECT_EQ(Bytes(body), "<a/>");
  VHttpRequest r = raw->GetRequest();
  EXPECT_EQ(T(r->GetCommand()), u"POST");
  EXPECT_EQ(T(r->GetHeader()->GetValue(U(u"Content-Type"))), u"text/xml");
  EXPECT_EQ(T(r->GetHeader()->GetValue(U(u"Content-Length"))), u"4");
  // A second call replaces the fields instead of adding copies.
  raw->CreatePostData();
  EXPECT_EQ(r->GetHeader()->GetTags()->Count(), 5);
  EXPECT_EQ(Bytes(raw->GetUpload(U(u"text/xml"))), "<a/>");
  EXPECT_FALSE(raw->GetUpload(U(u"absent")));

  // Names that would break the framing are not taken.
  VHttpClientQuery refused(VelmoraCreate);
  refused->SetUrl(U(u"http://h/"));
  refused->AddPostUpload(S("a\"b"), Buffer("x"));
  refused->AddPostUpload(S("a\r\nb"), Buffer("x"));
  refused->AddPostUpload(nullptr, Buffer("x"));
  refused->AddPostUpload(S("ok"), nullptr);
  EXPECT_FALSE(refused->GetUploads());
  EXPECT_FALSE(refused->CreatePostData());
  EXPECT_EQ(T(refused->GetRequest()->GetCommand()), u"GET");

  // A long GET with a query moves its query into an urlencoded body; 530 stays a GET.
  for (int length : {530, 531, 600}) {
    VHttpClientQuery q(VelmoraCreate);
    std::u16string path = u"/s?q=";
    path += std::u16string(size_t(length) - path.size() - 1, u'x') + u"y";
    ASSERT_EQ(q->SetUrl(U(u"http://h" + path)), 0);
    ASSERT_EQ(q->GetRequest()->GetPath().Length(), length);
    VDataBuffer b = q->CreatePostData();
    if (length <= 530) {
      EXPECT_FALSE(b);
      EXPECT_EQ(T(q->GetRequest()->GetCommand()), u"GET");
      continue;
    }
    ASSERT_TRUE(b) << length;
    EXPECT_EQ(Bytes(b), "q=" + std::string(size_t(length) - 6, 'x') + "y");
    EXPECT_EQ(T(q->GetRequest()->GetPath()), u"/s");
    EXPECT_EQ(T(q->GetRequest()->GetCommand()), u"POST");
    EXPECT_EQ(T(q->GetRequest()->GetHeader()->GetValue(U(u"Content-Type"))), u"application/x-www-form-urlencoded");
  }
}

TEST_F(HttpClientQueryTest, MultipartBodyReadsBackInPython) {
  std::mt19937 rng(1234);
  ScratchDir dir;
  for (int round = 0; round < 6; ++round) {
    VHttpClientQuery q(VelmoraCreate);
    q->SetUrl(U(u"http://h/upload"));
    std::vector<std::pair<std::string, std::string>> parts;  // in the order they must come
    const int n = 1 + round % 4;
    for (int i = 0; i < n; ++i) {
      std::string data;
      for (int k = int(rng() % 3000); k > 0; --k) data.push_back(char(rng()));
      if (round == 5 && i == 0) data = "line\r\n--\r\n-------Velmora\r\n";  // near-boundary text
      // Added in descending name order; sent in ascending order.
      parts.emplace_back("field" + std::to_string(n - i), data);
    }
    for (const auto& [name, data] : parts) q->AddPostUpload(S(name), Buffer(data));
    std::sort(parts.begin(), parts.end());
    VDataBuffer body = q->CreatePostData();
    ASSERT_TRUE(body);
    VHttpHeader header = q->GetRequest()->GetHeader();
    const std::u16string type = T(header->GetValue(U(u"Content-Type")));
    ASSERT_EQ(type.rfind(u"multipart/form-data; boundary=-------Velmora", 0), 0u) << u8(type);
    EXPECT_EQ(type.size(), std::u16string(u"multipart/form-data; boundary=-------Velmora").size() + 16);
    EXPECT_EQ(T(header->GetValue(U(u"Content-Length"))), AsciiToU16(std::to_string(body->GetSize())));
    const std::string file = dir.file("body" + std::to_string(round));
    std::ofstream(file, std::ios::binary) << Bytes(body);
    PeerProcess oracle("http_oracle.py", {"multipart", file, u8(type)});
    for (const auto& [name, data] : parts) EXPECT_EQ(oracle.ReadLine(), Hex(name) + "\t" + Hex(data)) << name;
    EXPECT_EQ(oracle.ReadLine(), "end");
    EXPECT_EQ(oracle.Wait(), 0);
  }
}

TEST_F(HttpClientQueryTest, CookieJar) {
  Var<CHttpClientCookiesManager> jar(VelmoraNew<CHttpClientCookiesManager>());
  VHttpClientQuery q(VelmoraCreate);
  q->SetUrl(U(u"http://h:8080/"));
  VHttpHeader set = q->GetResponse()->GetHeader();
  for (const char16_t* v : {u"sid=abc; Path=/; HttpOnly", u"b=2", u"a=1", u"=x", u"novalue", u"sid=xyz",
                            u"e=; Expires=Thu, 01 Jan 1970 00:00:00 GMT"})
    set->Add(U(u"Set-Cookie"), U(v));
  jar->Read(q);
  jar->Insert(q);
  EXPECT_EQ(T(q->GetRequest()->GetHeader()->GetValue(U(u"Cookie"))), u"a=1; b=2; e=; sid=xyz; ");
  EXPECT_EQ(T(jar->GetCookieParameter(U(u"h:8080"), U(u"sid"))), u"xyz");
  EXPECT_EQ(T(jar->GetCookieParameter(U(u"h:8080"), U(u"e"))), u"");
  EXPECT_FALSE(jar->GetCookieParameter(U(u"h"), U(u"sid")));  // another port, another jar

  // Nothing for a domain without cookies.
  VHttpClientQuery other(VelmoraCreate);
  other->SetUrl(U(u"http://h/"));
  jar->Insert(other);
  EXPECT_FALSE(other->GetRequest()->GetHeader()->GetValue(U(u"Cookie")));

  EXPECT_EQ(jar->SetCookieParameter(U(u"h"), U(u"lang"), U(u"en")), 0);
  EXPECT_EQ(T(jar->GetCookieParameter(U(u"h"), U(u"lang"))), u"en");
  EXPECT_EQ(jar->SetCookieParameter(U(u"h"), U(u"lang"), nullptr), 0);
  EXPECT_FALSE(jar->GetCookieParameter(U(u"h"), U(u"lang")));
  EXPECT_EQ(jar->SetCookieParameter(U(u"h"), U(u"x"), U(u"1\r\nX: 2")), -13);
  EXPECT_EQ(jar->SetCookieParameter(U(u"h"), U(u"x"), U(u"1; y=2")), -13);
  EXPECT_EQ(jar->SetCookieParameter(U(u"h"), U(u"a=b"), U(u"1")), -13);
  EXPECT_FALSE(jar->GetCookieParameter(U(u"h"), U(u"x")));

  // A server cannot make the jar grow without bound.
  VHttpClientQuery flood(VelmoraCreate);
  flood->SetUrl(U(u"http://flood/"));
  for (int round = 0; round < 3; ++round) {
    VHttpHeader h = flood->GetResponse()->GetHeader();
    h->Clean();
    for (int i = 0; i < 40; ++i)
      h->Add(U(u"Set-Cookie"), U(u"c" + AsciiToU16(std::to_string(round * 40 + i)) + u"=v"));
    h->Add(U(u"Set-Cookie"), U(u"big=" + std::u16string(5000, u'x')));
    jar->Read(flood);
  }
  jar->Insert(flood);
  const std::u16string cookie = T(flood->GetRequest()->GetHeader()->GetValue(U(u"Cookie")));
  EXPECT_EQ(std::count(cookie.begin(), cookie.end(), u';'), 50);
  EXPECT_EQ(cookie.find(u"big="), std::u16string::npos);
  EXPECT_EQ(jar->SetCookieParameter(U(u"flood"), U(u"c0"), U(u"replaced")), 0);
  EXPECT_EQ(T(jar->GetCookieParameter(U(u"flood"), U(u"c0"))), u"replaced");
}

TEST_F(HttpClientQueryTest, CredentialsAreKeptAndNeverSent) {
  Var<CHttpClientAuthManager> auth(VelmoraNew<CHttpClientAuthManager>());
  EXPECT_EQ(auth->Set(U(u"http://h/"), S("me"), S("pw")), 0);
  EXPECT_EQ(auth->Set(U(u"http://h/"), S("me"), S("pw2")), 0);
  EXPECT_EQ(auth->Count(), 1);
  EXPECT_EQ(auth->Set(U(u""), S("me"), S("pw")), -13);
  EXPECT_EQ(auth->Set(U(u"http://x/"), S(""), S("pw")), -13);
  EXPECT_EQ(auth->Set(U(u"http://x/"), S("me"), nullptr), -13);
  VHttpClientQuery q(VelmoraCreate);
  q->SetUrl(U(u"http://h/"));
  auth->Insert(q);
  EXPECT_FALSE(q->GetRequest()->GetHeader()->GetValue(U(u"Authorization")));
  EXPECT_FALSE(auth->ReadNewInfo(q));
  EXPECT_EQ(auth->Clear(), 0);
  EXPECT_EQ(auth->Count(), 0);
}
