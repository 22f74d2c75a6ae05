// The cookie jar's rules for https: Secure cookies set over https stay in their own part
// and travel only over https; cookies set over http are plain ones, and a Secure one
// sent over http is dropped; the "host[:port]" parameter operations round-trip.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Networking/Http/HttpClientCookiesManager.h"
#include "tests/Engine/Networking/Http/HttpTestSupport.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<CHttpClientCookiesManager, CVIDTemplate<GID_IEmptyInterface>> VJar;

class CookieJarTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    Fresh();
  }
  // An empty jar for the next row.
  void Fresh() {
    jar = VJar(VelmoraNew<CHttpClientCookiesManager>());
    ASSERT_TRUE(jar);
  }
  void TearDown() override {
    jar.Release();
    ServicesTest::TearDown();
  }
  // A response from url that set these cookies, read into the jar.
  void Answer(const std::string& url, const std::vector<std::string>& setCookies) {
    VHttpClientQuery q(VelmoraCreate);
    ASSERT_EQ(q->SetUrl(HU(url)), 0);
    for (const std::string& c : setCookies) q->GetResponse()->GetHeader()->Add(UStr(u"Set-Cookie"), HU(c));
    jar->Read(q);
  }
  // The "Cookie" field a request to url carries ("" for none).
  std::string Sent(const std::string& url) {
    VHttpClientQuery q(VelmoraCreate);
    EXPECT_EQ(q->SetUrl(HU(url)), 0);
    jar->Insert(q);
    VUString v = q->GetRequest()->GetHeader()->GetValue(UStr(u"Cookie"));
    return v ? Text(v) : std::string();
  }
  VJar jar;
};

}  // namespace

TEST_F(CookieJarTest, SecureCookiesTravelOnlyOverHttps) {
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, std::vector<std::string>>> answers;
    std::string overHttp, overHttps;
  } rows[] = {
      {"Secure over https", {{"https://h:8443/", {"sid=a; Path=/; Secure; HttpOnly"}}}, "", "sid=a; "},
      {"secure in any case, spaced", {{"https://h:8443/", {"sid=a;secure"}, }}, "", "sid=a; "},
      {"plain over https", {{"https://h:8443/", {"sid=a; HttpOnly"}}}, "sid=a; ", "sid=a; "},
      {"Secure over http is dropped", {{"http://h:8443/", {"sid=b; Secure"}}}, "", ""},
      {"Secure over http, any case, beside a plain one", {{"http://h:8443/", {"sid=b;SECURE ", "theme=dark"}}},
       "theme=dark; ", "theme=dark; "},
      {"Secure over http changes no stored cookie",
       {{"http://h:8443/", {"p=1"}}, {"https://h:8443/", {"s=2; Secure"}}, {"http://h:8443/", {"p=3; Secure", "s=4; Secure"}}},
       "p=1; ",
       "p=1; s=2; "},
      {"http cannot shadow a secure one over https",
       {{"https://h:8443/", {"sid=a; Secure"}}, {"http://h:8443/", {"sid=b"}}},
       "sid=b; ",
       "sid=a; "},
      {"a later plain cookie over https replaces the secure one",
       {{"https://h:8443/", {"sid=a; Secure"}}, {"https://h:8443/", {"sid=c"}}},
       "sid=c; ",
       "sid=c; "},
      {"both parts merged in name order",
       {{"https://h:8443/", {"z=1; Secure", "a=2"}}},
       "a=2; ",
       "a=2; z=1; "},
      {"a name that only looks like the attribute", {{"https://h:8443/", {"Secure=1"}}}, "Secure=1; ", "Secure=1; "},
  };
  for (const Row& row : rows) {
    Fresh();
    for (const auto& a : row.answers) Answer(a.first, a.second);
    EXPECT_EQ(Sent("http://h:8443/x"), row.overHttp) << row.what;
    EXPECT_EQ(Sent("https://h:8443/x"), row.overHttps) << row.what;
    // Cookies are per host[:port]: another port has none.
    EXPECT_EQ(Sent("https://h:8444/x"), "") << row.what;
  }
}

TEST_F(CookieJarTest, DefaultPortsAreLeftOutOfTheDomain) {
  Answer("https://h/", {"s=1; Secure"});
  Answer("http://h/", {"p=2"});
  EXPECT_EQ(Text(jar->GetCookieParameter(HU("h"), HU("s"))), "1");
  EXPECT_EQ(Text(jar->GetCookieParameter(HU("h"), HU("p"))), "2");
  EXPECT_EQ(Sent("https://h:443/"), "p=2; s=1; ");
  EXPECT_EQ(Sent("http://h:80/"), "p=2; ");
  EXPECT_EQ(Sent("http://h:443/"), "");  // "h:443" is another domain over http
}

TEST_F(CookieJarTest, ParametersRoundTripPerHostAndPort) {
  struct Row {
    std::string setDomain, name, value, getDomain, expected;
  } rows[] = {
      {"h:81", "x", "1", "h:81", "1"},
      {"h:81", "x", "1", "h", "<null>"},
      {"h", "x", "2", "h", "2"},
      {"https://h:81", "x", "3", "h:81", "3"},          // the secure part is read first
      {"https://h:81", "x", "3", "https://h:81", "3"},
      {"h:81", "x", "4", "https://h:81", "<null>"},     // the plain part is not secure
  };
  for (const Row& row : rows) {
    Fresh();
    ASSERT_EQ(jar->SetCookieParameter(HU(row.setDomain), HU(row.name), HU(row.value)), 0);
    EXPECT_EQ(Text(jar->GetCookieParameter(HU(row.getDomain), HU(row.name))), row.expected)
        << row.setDomain << " -> " << row.getDomain;
  }
  // A cookie set through the secure form goes only over https.
  Fresh();
  ASSERT_EQ(jar->SetCookieParameter(HU("https://h:81"), HU("sessionid"), HU("t0k")), 0);
  EXPECT_EQ(Sent("http://h:81/"), "");
  EXPECT_EQ(Sent("https://h:81/"), "sessionid=t0k; ");
  // The plain form replaces a secure cookie in place (it stays secure), and deletes both.
  ASSERT_EQ(jar->SetCookieParameter(HU("h:81"), HU("sessionid"), HU("t1k")), 0);
  EXPECT_EQ(Sent("http://h:81/"), "");
  EXPECT_EQ(Sent("https://h:81/"), "sessionid=t1k; ");
  ASSERT_EQ(jar->SetCookieParameter(HU("h:81"), HU("plain"), HU("p")), 0);
  ASSERT_EQ(jar->SetCookieParameter(HU("h:81"), HU("sessionid"), nullptr), 0);
  EXPECT_EQ(Sent("https://h:81/"), "plain=p; ");
  EXPECT_EQ(jar->SetCookieParameter(HU("h:81"), HU("bad;name"), HU("v")), kHttpBadArgument);
}
