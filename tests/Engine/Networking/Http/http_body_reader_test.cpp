// The body framings over in-memory streams (whole, dripping and failing sources): chunk
// lines read strictly, trailers, limits, short and stalled bodies; and the redirect
// rules: RFC 3986's own reference-resolution examples and the origin test.
#include "Engine/Networking/Http/HttpBodyReader.h"

#include <string>

#include <gtest/gtest.h>

#include "Engine/API/IHttpClient.h"
#include "Engine/Networking/Http/HttpRedirect.h"
#include "tests/Engine/Networking/Http/HttpTestSupport.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/StreamKit.h"

using namespace velmora;
using namespace velmora::http;
using namespace velmora::test;

namespace {

class HttpBodyReaderTest : public ServicesTest {};

constexpr int64_t kSecond = 10000000;
const SBodyLimits kLimits{1 << 20, kSecond};

struct Read {
  int result;
  EBodyFault fault;
  std::string body;
};

Read Chunked(IVelmoraSourceStream* s, const SBodyLimits& limits = kLimits) {
  VBodyBuffer body;
  EBodyFault fault;
  const int r = ReadChunkedBody(s, limits, &body, &fault);
  EXPECT_EQ(bool(body), r >= 0);
  return {r, fault, BufferBytes(body)};
}

}  // namespace

TEST_F(HttpBodyReaderTest, ChunkedBodies) {
  struct Row {
    std::string wire;
    int result;
    EBodyFault fault;
    std::string body;
  } rows[] = {
      {"5\r\nhello\r\n0\r\n\r\n", 0, kBodyNoFault, "hello"},
      {"a;x=1\r\n0123456789\r\n0\r\n\r\n", 0, kBodyNoFault, "0123456789"},  // the extension is not a digit
      {"A \r\n0123456789\r\n0\r\n\r\n", 0, kBodyNoFault, "0123456789"},
      {"3\nabc\n0\n\n", 0, kBodyNoFault, "abc"},  // bare line feeds
      {"3\r\nabc\r\n2\r\nde\r\n0\r\nX-T: 1\r\nY: 2\r\n\r\nNEXT", 0, kBodyNoFault, "abcde"},  // trailers dropped
      {"3\r\nabc\r\n0\r\n", 0, kBodyNoFault, "abc"},  // the peer closed instead of the empty line
      {"0000000000000003\r\nabc\r\n0\r\n\r\n", 0, kBodyNoFault, "abc"},  // 16 digits
      {"00000000000000003\r\nabc\r\n0\r\n\r\n", -1, kBodyBadFraming, ""},  // 17 digits
      {"ffffffffffffffff\r\n", -1, kBodyBadFraming, ""},                   // beyond 63 bits
      {"7fffffffffffffff\r\n", -1, kBodyTooLarge, ""},
      {"100001\r\n", -1, kBodyTooLarge, ""},  // above the 1 MiB limit of the test
      {"\r\nabc", -1, kBodyBadFraming, ""},   // no digits
      {"3x\r\nabc\r\n0\r\n\r\n", -1, kBodyBadFraming, ""},
      {"3\r\nabcX\r\n0\r\n\r\n", -1, kBodyBadFraming, ""},  // data longer than its size
      {"3\r\nab", kHttpShortBody, kBodyStream, ""},         // cut inside the data
      {"3\r\nabc\r\n", kHttpShortBody, kBodyStream, ""},    // no last chunk
      {"3\r\nabc", kHttpShortBody, kBodyStream, ""},        // cut before the data's line end
      {std::string(5000, '1'), -1, kBodyBadFraming, ""},    // a size line without end
  };
  for (const Row& row : rows) {
    Var<MemorySource> s(MakeKitObject<MemorySource>(row.wire));
    Read got = Chunked(s);
    EXPECT_EQ(got.result, row.result) << row.wire;
    EXPECT_EQ(got.fault, row.fault) << row.wire;
    EXPECT_EQ(got.body, row.body) << row.wire;
  }
  // The stream stops right after the body: the next response is untouched.
  Var<MemorySource> s(MakeKitObject<MemorySource>("3\r\nabc\r\n0\r\n\r\nHTTP/1.1 200"));
  EXPECT_EQ(Chunked(s).body, "abc");
  std::string rest;
  ReadAll(s, &rest);
  EXPECT_EQ(rest, "HTTP/1.1 200");
}

TEST_F(HttpBodyReaderTest, ChunkedThroughADrippingStream) {
  std::string wire, expected;
  for (int i = 1; i < 40; ++i) {
    const std::string part = RandomBytes(size_t(i * 97), uint32_t(i));
    char size[32];
    std::snprintf(size, sizeof size, "%x;ext=%d\r\n", unsigned(part.size()), i);
    wire += size + part + "\r\n";
    expected += part;
  }
  wire += "0\r\n\r\n";
  Var<DripSource> s(MakeKitObject<DripSource>(wire, 7, 3));
  Read got = Chunked(s);
  EXPECT_EQ(got.result, 0);
  EXPECT_EQ(got.body, expected);
  EXPECT_GT(s->NotReadyCount(), 0);
}

TEST_F(HttpBodyReaderTest, FixedAndToCloseBodies) {
  const std::string bytes = RandomBytes(300000, 9);
  VBodyBuffer body;
  EBodyFault fault;
  {
    Var<DripSource> s(MakeKitObject<DripSource>(bytes + "NEXT", 4096, 2));
    EXPECT_EQ(ReadFixedBody(s, int64_t(bytes.size()), kLimits, &body, &fault), 0);
    EXPECT_EQ(BufferBytes(body), bytes);
    std::string rest;
    ReadAll(s, &rest);
    EXPECT_EQ(rest, "NEXT");  // not one byte more was taken
  }
  {  // ends right after the last byte: fine; one byte short: a body cut short
    Var<MemorySource> exact(MakeKitObject<MemorySource>("abc"));
    EXPECT_EQ(ReadFixedBody(exact, 3, kLimits, &body, &fault), 0);
    Var<MemorySource> shortOne(MakeKitObject<MemorySource>("ab"));
    EXPECT_EQ(ReadFixedBody(shortOne, 3, kLimits, &body, &fault), kHttpShortBody);
    EXPECT_FALSE(body);
    EXPECT_EQ(fault, kBodyStream);
  }
  {  // a length above the limit is refused before anything is allocated or read
    Var<MemorySource> s(MakeKitObject<MemorySource>("abc"));
    EXPECT_EQ(ReadFixedBody(s, (int64_t(1) << 32) + 1, kLimits, &body, &fault), -1);
    EXPECT_EQ(fault, kBodyTooLarge);
    EXPECT_EQ(s->GetBinPosition(), 0);
  }
  {  // a failing stream keeps its code
    Var<FailingSource> s(MakeKitObject<FailingSource>("abc", -6));
    EXPECT_EQ(ReadFixedBody(s, 10, kLimits, &body, &fault), -6);
  }
  {  // to the close: everything; past the limit: refused
    Var<DripSource> s(MakeKitObject<DripSource>(bytes, 1000, 2));
    EXPECT_EQ(ReadBodyToClose(s, kLimits, &body, &fault), 0);
    EXPECT_EQ(BufferBytes(body), bytes);
    Var<MemorySource> big(MakeKitObject<MemorySource>(RandomBytes((1 << 20) + 1, 3)));
    EXPECT_EQ(ReadBodyToClose(big, kLimits, &body, &fault), -1);
    EXPECT_EQ(fault, kBodyTooLarge);
    EXPECT_FALSE(body);
    Var<MemorySource> exactly(MakeKitObject<MemorySource>(RandomBytes(1 << 20, 3)));
    EXPECT_EQ(ReadBodyToClose(exactly, kLimits, &body, &fault), 0);
    EXPECT_EQ(body->GetSize(), 1 << 20);
  }
}

// A stream that stops delivering fails the body as a stall (a network failure), however
// the body is framed and wherever it stops, a chunk's size line included.
TEST_F(HttpBodyReaderTest, AStreamThatNeverDeliversFailsAfterTheTimeOut) {
  const SBodyLimits quick{1 << 20, kSecond / 20};
  VBodyBuffer body;
  EBodyFault fault;
  const auto start = std::chrono::steady_clock::now();
  Var<DripSource> stalled(MakeKitObject<DripSource>("abc", 1, 1 << 30));  // -16 for ever
  EXPECT_EQ(ReadFixedBody(stalled, 3, quick, &body, &fault), kHttpStalled);
  EXPECT_EQ(fault, kBodyStream);
  Var<DripSource> inSizeLine(MakeKitObject<DripSource>("3\r\nabc\r\n0\r\n\r\n", 1, 1 << 30));
  EXPECT_EQ(ReadChunkedBody(inSizeLine, quick, &body, &fault), kHttpStalled);
  EXPECT_EQ(fault, kBodyStream);
  Var<DripSource> toClose(MakeKitObject<DripSource>("abc", 1, 1 << 30));
  EXPECT_EQ(ReadBodyToClose(toClose, quick, &body, &fault), kHttpStalled);
  EXPECT_EQ(fault, kBodyStream);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST(HttpContentRange, ReadsOnlyWellFormedRanges) {
  struct Row {
    std::u16string text;
    bool ok;
    int64_t first, last, total;
  } rows[] = {
      {u"bytes 0-99/1000", true, 0, 99, 1000},
      {u"bytes 1000-1999/*", true, 1000, 1999, -1},
      {u"bytes 5-5/6", true, 5, 5, 6},
      {u"bytes 9223372036854775806-9223372036854775806/9223372036854775807", true, 9223372036854775806,
       9223372036854775806, 9223372036854775807},
      {u"bytes 0-9223372036854775808/*", false, 0, 0, 0},  // beyond 63 bits
      // The length last - first + 1 would not fit 63 bits.
      {u"bytes 0-9223372036854775807/*", false, 0, 0, 0},
      {u"bytes 1-9223372036854775807/*", false, 0, 0, 0},
      {u"bytes 0-99/99", false, 0, 0, 0},                  // the last byte outside the total
      {u"bytes 10-9/100", false, 0, 0, 0},
      {u"bytes */1000", false, 0, 0, 0},
      {u"bytes -5/10", false, 0, 0, 0},
      {u"bytes 1-2", false, 0, 0, 0},
      {u"items 0-1/2", false, 0, 0, 0},
      {u"bytes +1-2/3", false, 0, 0, 0},
      {u"bytes 1-2/3x", false, 0, 0, 0},
  };
  for (const Row& row : rows) {
    int64_t first = -7, last = -7, total = -7;
    EXPECT_EQ(ParseContentRange(row.text, &first, &last, &total), row.ok) << u8(row.text);
    if (row.ok) {
      EXPECT_EQ(first, row.first) << u8(row.text);
      EXPECT_EQ(last, row.last) << u8(row.text);
      EXPECT_EQ(total, row.total) << u8(row.text);
    }
  }
}

TEST(HttpRedirect, ResolvesAsRfc3986Says) {
  // RFC 3986 section 5.4, with the base http://a/b/c/d;p?q.
  const std::u16string base = u"http://a/b/c/d;p?q";
  struct Row {
    std::u16string reference, expected;
  } rows[] = {
      {u"g:h", u"g:h"},
      {u"g", u"http://a/b/c/g"},
      {u"./g", u"http://a/b/c/g"},
      {u"g/", u"http://a/b/c/g/"},
      {u"/g", u"http://a/g"},
      {u"//g", u"http://g"},
      {u"?y", u"http://a/b/c/d;p?y"},
      {u"g?y", u"http://a/b/c/g?y"},
      {u"#s", u"http://a/b/c/d;p?q"},
      {u"g#s", u"http://a/b/c/g"},
      {u";x", u"http://a/b/c/;x"},
      {u".", u"http://a/b/c/"},
      {u"./", u"http://a/b/c/"},
      {u"..", u"http://a/b/"},
      {u"../", u"http://a/b/"},
      {u"../g", u"http://a/b/g"},
      {u"../..", u"http://a/"},
      {u"../../g", u"http://a/g"},
      {u"../../../g", u"http://a/g"},
      {u"../../../../g", u"http://a/g"},
      {u"/./g", u"http://a/g"},
      {u"/../g", u"http://a/g"},
      {u"g.", u"http://a/b/c/g."},
      {u"..g", u"http://a/b/c/..g"},
      {u"./../g", u"http://a/b/g"},
      {u"./g/.", u"http://a/b/c/g/"},
      {u"g/./h", u"http://a/b/c/g/h"},
      {u"g/../h", u"http://a/b/c/h"},
      {u"g;x=1/./y", u"http://a/b/c/g;x=1/y"},
      {u"g;x=1/../y", u"http://a/b/c/y"},
      {u"g?y/./x", u"http://a/b/c/g?y/./x"},
      {u"http:g", u"http:g"},
  };
  for (const Row& row : rows) EXPECT_EQ(ResolveReference(base, row.reference), row.expected) << u8(row.reference);
  // Bases without a path, with a port, with a "/" in their query.
  EXPECT_EQ(ResolveReference(u"http://h", u"c"), u"http://h/c");
  EXPECT_EQ(ResolveReference(u"http://h", u"/b"), u"http://h/b");
  EXPECT_EQ(ResolveReference(u"http://h:81/a/x", u"/b"), u"http://h:81/b");
  EXPECT_EQ(ResolveReference(u"http://h:81/a/x", u"c"), u"http://h:81/a/c");
  EXPECT_EQ(ResolveReference(u"http://h/a?x=/y", u"c"), u"http://h/c");
  EXPECT_EQ(ResolveReference(u"http://h/a", u"//other/p"), u"http://other/p");
  EXPECT_EQ(ResolveReference(u"not a url", u"c"), u"");
}

TEST_F(HttpBodyReaderTest, OriginsAndSchemes) {
  auto url = [](const char16_t* text) {
    VURLManager m(VelmoraCreate);
    m->LoadFromString(UStr(text));
    return VInetURL::Query(m->GetURL().get());
  };
  EXPECT_TRUE(SameOrigin(url(u"http://H/a"), url(u"http://h:80/b")));
  EXPECT_TRUE(SameOrigin(url(u"http://h:81/a"), url(u"http://H:81/")));
  EXPECT_FALSE(SameOrigin(url(u"http://h/a"), url(u"http://h:81/a")));
  EXPECT_FALSE(SameOrigin(url(u"http://h/a"), url(u"http://g/a")));
  EXPECT_FALSE(SameOrigin(url(u"http://h/a"), url(u"httpu://h/a")));
  for (const char16_t* s : {u"http", u"HTTP", u"https", u"httpt", u"httpu", u"httpo", u"httpudp"})
    EXPECT_TRUE(IsHttpFamilyScheme(s)) << u8(s);
  for (const char16_t* s : {u"ftp", u"file", u"xttp", u"ftps", u""}) EXPECT_FALSE(IsHttpFamilyScheme(s)) << u8(s);
  EXPECT_TRUE(IsSecureScheme(u"HTTPS"));
  EXPECT_FALSE(IsSecureScheme(u"http"));
  // No port means the scheme's own default.
  EXPECT_TRUE(SameOrigin(url(u"https://h/a"), url(u"https://H:443/b")));
  EXPECT_FALSE(SameOrigin(url(u"https://h/a"), url(u"https://h:80/a")));
  EXPECT_FALSE(SameOrigin(url(u"https://h:80/a"), url(u"http://h/a")));
  EXPECT_TRUE(StaysSecureOnHost(url(u"https://h/a"), url(u"https://H:443/b")));
  EXPECT_FALSE(StaysSecureOnHost(url(u"https://h/a"), url(u"https://H:8443/b")));  // another port
  EXPECT_FALSE(StaysSecureOnHost(url(u"https://h/a"), url(u"http://h/a")));
  EXPECT_FALSE(StaysSecureOnHost(url(u"https://h/a"), url(u"https://g/a")));
  EXPECT_FALSE(StaysSecureOnHost(url(u"http://h/a"), url(u"http://h/b")));
  for (int code : {301, 302, 303, 307, 308}) EXPECT_TRUE(IsRedirectStatus(code));
  for (int code : {200, 201, 300, 304, 305, 306, 309}) EXPECT_FALSE(IsRedirectStatus(code));
}
