// HTTP header list, request and response heads: parsing tables, limits, look-up and
// replacement rules, the refusal of line breaks, serialising against Python's
// http.client, byte ranges, status lines, content lengths, pragmas and cookies against
// Python's formatdate.
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/API/IHttp.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Networking/Http/HttpResponse.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/StreamKit.h"
#include "tests/support/TestData.h"
#include "tests/support/TestText.h"

using namespace velmora;
using namespace velmora::test;

namespace {

VUString U(std::u16string_view s) { return UFromView(s); }
// A null string turns into "<null>", so a missing value and an empty one compare as different in
// the tables below.
std::u16string T(const VUString& s) { return s ? std::u16string(UView(s)) : u"<null>"; }

// The stream starts at the first byte of its own text. A test that reads on through the same bytes
// must keep the returned object, as a second call starts over.
Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> Source(const std::string& bytes) {
  return Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>(MakeKitObject<MemorySource>(bytes));
}

// "name=value|name=value" of a header, in order.
std::u16string Fields(IHttpHeader* h) {
  // Names and values are two parallel arrays: index i of one belongs to index i of the other. The
  // loop counts by the names, so the values must be at least as many.
  VSmartTArray<VUString> tags(h->GetTags()), values(h->GetValues());
  std::u16string out;
  for (int i = 0; i < tags->Count(); ++i) out += (i ? u"|" : u"") + T(tags->TGetIndexed(i)) + u"=" + T(values->TGetIndexed(i));
  return out;
}

std::string Written(IHttpHeader* h) {
  Var<MemorySink> sink(MakeKitObject<MemorySink>());
  // The check does not stop the test, so after a failed write the caller still gets the bytes that
  // reached the sink.
  EXPECT_GE(h->Write(sink), 0);
  return sink->Bytes();
}

class HttpMessagesTest : public ServicesTest {};

}  // namespace

// Reads header blocks from a table. The rows pin these rules: a repeated name in another case
// replaces the value and keeps the first spelling; "Set-Cookie" in just that spelling is added
// again instead; a line without a colon is skipped; a space before the colon stays in the name;
// blanks around the value go; a lone CR is dropped; and the bytes E9 and 00 become one "_" apiece,
// so "caf", E9, 00, "!" reads as "caf__!".
TEST_F(HttpMessagesTest, HeaderBlocksRead) {
  struct Row {
    std::string bytes;
    int result;
    std::u16string fields;
  } rows[] = {
      {"Content-Type: a\r\ncontent-type: b\r\n\r\n", 0, u"Content-Type=b"},
      {"Set-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\n", 0, u"Set-Cookie=a=1|Set-Cookie=b=2"},
      {"set-cookie: a=1\r\nset-cookie: b=2\r\n\r\n", 0, u"set-cookie=b=2"},
      {"Host : a\r\nno colon here\r\nA:\r\nB:  \t spaced \t \r\n\r\n", 0, u"Host =a|A=|B=spaced"},
      {std::string("X: a\rb\r\nY: caf\xe9") + '\0' + "!\r\n\r\nZ: after the block\r\n", 0, u"X=ab|Y=caf__!"},
      {"Bare: lf\n\nrest", 0, u"Bare=lf"},
      // A block cut by the end of the stream is not a block: nothing is kept.
      {"Partial: 1\r\n", -4, u""},
      {"", -4, u""},
      // Over the limits: 101 lines, or more than 64 KiB.
      {[] {
         // The names F0 to F100 differ, so no line replaces another. The whole block is only 801
         // bytes, which leaves the number of lines as the one limit it can break.
         std::string s;
         for (int i = 0; i < 101; ++i) s += "F" + std::to_string(i) + ": v\r\n";
         return s + "\r\n";
       }(),
       -1, u""},
      {"Big: " + std::string(65520, 'x') + "\r\nMore: 1\r\n\r\n", -1, u""},
  };
  for (const Row& row : rows) {
    // A fresh header for the row, so the empty field list expected after a failure cannot be
    // confused with fields from the row before.
    VHttpHeader h(VelmoraCreate);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Read(Source(row.bytes)), row.result) << row.bytes.substr(0, 40);
    EXPECT_EQ(Fields(h), row.fields) << row.bytes.substr(0, 40);
  }
  // 100 lines just fit, and a block just under 64 KiB.
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "F" + std::to_string(i) + ": v\r\n";
  VHttpHeader h(VelmoraCreate);
  EXPECT_EQ(h->Read(Source(hundred + "\r\n")), 0);
  EXPECT_EQ(h->GetTags()->Count(), 100);
  // The name and its separator take 5 bytes, the value 65527 and the two line ends 4, which makes
  // exactly 65536, and that is accepted. The refused "Big" row in the table has 65527 + 9 + 2 =
  // 65538 bytes, so the closing empty line counts towards the limit too.
  std::string big = "Big: " + std::string(65536 - 5 - 2 - 2, 'x') + "\r\n\r\n";
  ASSERT_EQ(big.size(), 65536u);
  VHttpHeader h2(VelmoraCreate);
  EXPECT_EQ(h2->Read(Source(big)), 0);
  // A failed block leaves the fields read before it.
  VHttpHeader h3(VelmoraCreate);
  ASSERT_EQ(h3->Read(Source("Keep: 1\r\n\r\n")), 0);
  EXPECT_EQ(h3->Read(Source("Lost: 2\r\n")), -4);
  EXPECT_EQ(Fields(h3), u"Keep=1");
  EXPECT_EQ(h3->Read(nullptr), -1);
}

// ReadLine returns 0 with the line, -1 for a line that is too long or -4 when the stream ends
// first. The out parameter changes only on success in these cases.
TEST_F(HttpMessagesTest, ReadLineLimitsAndEnds) {
  VHttpHeader h(VelmoraCreate);
  VUString line;
  // The first two calls share this source. The line of 65536 characters is the longest that fits,
  // and the next one is a single character over.
  auto source = Source(std::string(65536, 'a') + "\n" + std::string(65537, 'b') + "\nlast");
  EXPECT_EQ(h->ReadLine(source, &line), 0);
  EXPECT_EQ(line.Length(), 65536);
  // A known text goes in first, so that the check after the failed call can tell an untouched
  // string from one that was emptied or cut.
  line = U(u"untouched");
  EXPECT_EQ(h->ReadLine(source, &line), -1);
  EXPECT_EQ(T(line), u"untouched");
  // A line cut by the end of the stream is not a line.
  EXPECT_EQ(h->ReadLine(Source("last"), &line), -4);
  EXPECT_EQ(T(line), u"untouched");
  EXPECT_EQ(h->ReadLine(Source("\n"), &line), 0);
  // An empty line gives an empty string and not a null one, which would show as "<null>" here.
  EXPECT_EQ(T(line), u"");
  auto failing = Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>(
      MakeKitObject<FailingSource>("ab", -6));
  // The -6 given to the source comes back as it is, so a stream's own error stays distinct from
  // the -4 of an early end.
  EXPECT_EQ(h->ReadLine(failing, &line), -6);
}

// The steps build on one header, so their order matters: the field lists compared further down
// hold what the earlier calls left.
TEST_F(HttpMessagesTest, HeaderLookUpReplaceAndRefuse) {
  VHttpHeader h(VelmoraCreate);
  ASSERT_EQ(h->Set(U(u"X"), U(u"0")), 0);
  ASSERT_EQ(h->Set(U(u"x"), U(u"1")), 0);  // the same field, any case
  EXPECT_EQ(Fields(h), u"X=1");
  // Two spellings side by side (only the live arrays make that): the exact one wins.
  h->GetTags()->Add(U(u"x").Object());
  // The value has to follow the name into the other array, or the pairs would no longer line up by
  // index.
  h->GetValues()->Add(U(u"2").Object());
  EXPECT_EQ(T(h->GetValue(U(u"x"))), u"2");
  EXPECT_EQ(T(h->GetValue(U(u"X"))), u"1");
  ASSERT_EQ(h->Set(U(u"Content-Length"), U(u"5")), 0);
  // With no exact spelling present, the look-up falls back to a match in any case.
  EXPECT_EQ(T(h->GetValue(U(u"content-length"))), u"5");
  ASSERT_EQ(h->Add(U(u"CONTENT-LENGTH"), U(u"6")), 0);  // replaces in place, spelling kept
  EXPECT_EQ(Fields(h), u"X=1|x=2|Content-Length=6");
  // Unlike Add, AddOnly refuses a name that is already there in any case, with -17, and leaves the
  // old value 6 alone.
  EXPECT_EQ(h->AddOnly(U(u"content-length"), U(u"7")), -17);
  EXPECT_EQ(h->AddOnly(U(u"New"), U(u"n")), 0);
  ASSERT_EQ(h->Del(U(u"CONTENT-length")), 0);
  // Deleting a name that is not there counts as success, so callers need not look it up first.
  EXPECT_EQ(h->Del(U(u"absent")), 0);
  EXPECT_EQ(Fields(h), u"X=1|x=2|New=n");

  // Nothing set by code can add a line to the head.
  for (std::u16string bad : {std::u16string(u"a\r\nInjected: 1"), std::u16string(u"a\nb"), std::u16string(u"a\rb"),
                             std::u16string(u"a\0b", 3)}) {
    // CR, LF and NUL are refused in the value as well as in the name. The NUL text is built with
    // an explicit length of 3, since otherwise it would end at the zero and look like a harmless
    // "a".
    EXPECT_EQ(h->Set(U(u"Name"), U(bad)), -13);
    EXPECT_EQ(h->Set(U(bad), U(u"v")), -13);
    EXPECT_EQ(h->AddOnly(U(bad), U(u"v")), -13);
  }
  EXPECT_EQ(h->Set(nullptr, U(u"v")), -13);
  EXPECT_EQ(h->Set(U(u"n"), nullptr), -13);
  EXPECT_EQ(Fields(h), u"X=1|x=2|New=n");
  // The live arrays edited behind the header's back cannot make it write a break.
  h->GetValues()->Add(U(u"evil\r\nX: 1").Object());
  h->GetTags()->Add(U(u"Sneaky").Object());
  Var<MemorySink> sink(MakeKitObject<MemorySink>());
  // The fields before the bad one are fine, yet nothing reaches the sink. Write must therefore
  // check the whole list before it sends the first byte, or a peer would get half a head.
  EXPECT_EQ(h->Write(sink), -13);
  EXPECT_EQ(sink->Bytes(), "");
  EXPECT_EQ(h->Write(nullptr), -1);

  // Emptying the header also removes the pair with the line break, without which the writes below
  // would still fail with -13.
  ASSERT_EQ(h->Clean(), 0);
  EXPECT_EQ(Written(h), "");
  h->Set(U(u"A"), U(u"1"));
  h->Set(U(u"B"), U(u"\u00e9"));
  // U+00E9 leaves as its two UTF-8 bytes, C3 A9. The header writes no closing empty line of its
  // own; that comes with the request or response around it.
  EXPECT_EQ(Written(h), "A: 1\r\nB: \xc3\xa9\r\n");
  VHttpHeader copy = VHttpHeader::Query(h->Clone(false).get());
  ASSERT_TRUE(copy);
  copy->Set(U(u"A"), U(u"changed"));
  // The clone has its own list of fields, so a change to the copy leaves the first header as it
  // was.
  EXPECT_EQ(T(h->GetValue(U(u"A"))), u"1");
}

// Attributes are found by searching the text of the value. A quoted one runs to its closing quote
// and keeps its spaces, while an unquoted one stops at the first space, so "my file.txt" without
// quotes gives "my".
TEST_F(HttpMessagesTest, ValueAttributesAndTokens) {
  VHttpHeader h(VelmoraCreate);
  h->Set(U(u"Content-Disposition"), U(u"attachment; filename=\"my file.txt\""));
  h->Set(U(u"Plain"), U(u"attachment; filename=my file.txt"));
  h->Set(U(u"Utf8"), U(u"a; filename=\"\u00c3\u00a9\""));  // UTF-8 bytes stored one per unit
  EXPECT_EQ(T(h->GetValueAttribute(U(u"content-disposition"), U(u"filename"))), u"my file.txt");
  EXPECT_EQ(T(h->GetValueAttribute(U(u"Plain"), U(u"filename"))), u"my");
  // The stored units C3 and A9 are taken as bytes and decoded as UTF-8, which gives the single
  // character U+00E9.
  EXPECT_EQ(T(h->GetValueAttribute(U(u"Utf8"), U(u"filename"))), u"\u00e9");
  EXPECT_EQ(T(h->GetValueAttribute(U(u"Plain"), U(u"name"))), u"my");  // "filename=" holds "name="
  EXPECT_FALSE(h->GetValueAttribute(U(u"Plain"), U(u"size")));
  EXPECT_FALSE(h->GetValueAttribute(U(u"Absent"), U(u"filename")));

  h->Set(U(u"Connection"), U(u"keep-alive, Close"));
  h->Set(U(u"Content-Encoding"), U(u"GZIP"));
  EXPECT_TRUE(h->HasValueToken(U(u"connection"), U(u"close")));
  EXPECT_TRUE(h->HasValueToken(U(u"Content-Encoding"), U(u"gzip")));
  // Tokens are split at commas and compared whole, without regard to case. "clo" is only the
  // beginning of "Close" and so does not match.
  EXPECT_FALSE(h->HasValueToken(U(u"Connection"), U(u"clo")));
  EXPECT_FALSE(h->HasValueToken(U(u"Absent"), U(u"close")));
}

// A request without a path is written with "*" as its target, and a path without a leading slash
// gets one. An absolute URL and "*" itself go out unchanged.
TEST_F(HttpMessagesTest, RequestWriteTargetsAndRefusals) {
  struct Row {
    std::u16string path;
    std::string line;
  } rows[] = {
      {u"", "GET * HTTP/1.1"},
      {u"index.html", "GET /index.html HTTP/1.1"},
      {u"/a?b=1", "GET /a?b=1 HTTP/1.1"},
      {u"http://h/x", "GET http://h/x HTTP/1.1"},
      {u"*", "GET * HTTP/1.1"},
  };
  for (const Row& row : rows) {
    VHttpRequest r(VelmoraCreate);
    // The empty row skips SetPath, so it tests a new request whose path was not set, not one set
    // to an empty text.
    if (!row.path.empty()) {
      ASSERT_EQ(r->SetPath(U(row.path)), 0);
    }
    Var<MemorySink> sink(MakeKitObject<MemorySink>());
    ASSERT_EQ(r->Write(sink), 0);
    EXPECT_EQ(sink->Bytes(), row.line + "\r\n\r\n");
    EXPECT_EQ(sink->Writes(), 1);  // the head leaves in one write
  }
  VHttpRequest r(VelmoraCreate);
  EXPECT_EQ(r->SetPath(U(u"/a HTTP/1.1\r\nHost: evil")), -13);
  EXPECT_EQ(r->SetCommand(U(u"GET\n")), -13);
  // "HTTP/1.1" has 8 characters; the length of 9 brings the NUL behind them into the string.
  EXPECT_EQ(r->SetVersion(U(std::u16string(u"HTTP/1.1\0", 9))), -13);
  // A null sink gives -13 for a request but -1 for a bare header, so callers cannot rely on one
  // code for both.
  EXPECT_EQ(r->Write(nullptr), -13);
  r->GetHeader()->Set(U(u"Host"), U(u"h:81"));
  EXPECT_EQ(T(r->GetClientedServer()), u"http://h:81");
}

TEST_F(HttpMessagesTest, WrittenRequestParsesTheSameInPython) {
  // The fixed seed makes the same requests on every run, so a failure can be repeated.
  std::mt19937 rng(77);
  // These are the characters HTTP allows in a field name.
  const std::string tchar = "!#$%&'*+-.^_`|~0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  ScratchDir dir;
  for (int round = 0; round < 12; ++round) {
    VHttpRequest r(VelmoraCreate);
    r->SetCommand(U(round % 2 ? u"POST" : u"GET"));
    r->SetPath(U(u"/p" + AsciiToU16(std::to_string(round)) + u"?q=a+b&x=%C3%A9"));
    std::vector<std::pair<std::string, std::string>> sent;
    const int n = 1 + int(rng() % 12);
    for (int i = 0; i < n; ++i) {
      std::string name = "N" + std::to_string(i);
      for (int k = int(rng() % 10); k > 0; --k) name += tchar[rng() % tchar.size()];
      std::string value;
      // Values use the printable ASCII range, 0x20 to 0x7E. Spaces at both ends are then cut off,
      // because a parser strips blanks around a value and the comparison would fail on them.
      for (int k = int(rng() % 40); k > 0; --k) value += char(0x20 + rng() % 95);
      while (!value.empty() && value.back() == ' ') value.pop_back();
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      ASSERT_EQ(r->GetHeader()->Set(U(AsciiToU16(name)), U(AsciiToU16(value))), 0);
      sent.emplace_back(name, value);
    }
    Var<MemorySink> sink(MakeKitObject<MemorySink>());
    ASSERT_EQ(r->Write(sink), 0);
    const std::string file = dir.file("request" + std::to_string(round));
    std::ofstream(file, std::ios::binary) << sink->Bytes();
    // The peer parses the file and prints the command, the path and the version, then one line for
    // a field in the order sent, and "end".
    PeerProcess oracle("http_oracle.py", {"request", file});
    EXPECT_EQ(oracle.ReadLine(), round % 2 ? "POST" : "GET");
    EXPECT_EQ(oracle.ReadLine(), "/p" + std::to_string(round) + "?q=a+b&x=%C3%A9");
    EXPECT_EQ(oracle.ReadLine(), "HTTP/1.1");
    for (const auto& [name, value] : sent) {
      const std::string line = oracle.ReadLine();
      std::string hexName, hexValue;
      // Names and values are compared as hex, two digits to a byte, so that no character in them
      // can be mistaken for the tab or the line end: "N" is 0x4E and becomes "4e". The unsigned
      // type keeps the shifted index from going negative.
      for (unsigned char c : name) hexName += "0123456789abcdef"[c >> 4], hexName += "0123456789abcdef"[c & 15];
      for (unsigned char c : value) hexValue += "0123456789abcdef"[c >> 4], hexValue += "0123456789abcdef"[c & 15];
      EXPECT_EQ(line, hexName + "\t" + hexValue) << name << ": " << value;
    }
    // Finding "end" right here proves that the parser saw no field beyond those sent.
    EXPECT_EQ(oracle.ReadLine(), "end");
    EXPECT_EQ(oracle.Wait(), 0);
  }
}

// SetRange takes a start and a length, while the field names the last byte: 0 and 100 give "0-99".
// A length of -1 leaves the end open, and from 0 that is the whole content and needs no field. A
// negative start counts as 0 with the length kept, so -5 and 10 give "0-9". INT64_MAX - 1 with
// length 3 would end past the largest value and is refused.
TEST_F(HttpMessagesTest, ByteRanges) {
  struct Row {
    int64_t first, length;
    int result;
    std::u16string range;
  } rows[] = {
      {0, -1, 0, u"<null>"},
      {0, 100, 0, u"bytes=0-99"},
      {-5, 10, 0, u"bytes=0-9"},
      {500, -1, 0, u"bytes=500-"},
      {int64_t(5) << 32, 1, 0, u"bytes=21474836480-21474836480"},
      {500, 0, -13, u"<null>"},  // "bytes=500-499" is not a range
      {INT64_MAX - 1, 3, -13, u"<null>"},
  };
  for (const Row& row : rows) {
    VHttpRequest r(VelmoraCreate);
    EXPECT_EQ(r->SetRange(row.first, row.length), row.result) << row.first << " " << row.length;
    EXPECT_EQ(T(r->GetHeader()->GetValue(U(u"Range"))), row.range) << row.first << " " << row.length;
  }
  VHttpRequest r(VelmoraCreate);
  r->SetRange(7, 3);
  // Asking for the whole content must also remove the "bytes=7-9" set just before, or the request
  // would still fetch only a part.
  r->SetRange(0, -1);
  EXPECT_FALSE(r->GetHeader()->GetValue(U(u"Range")));
}

TEST_F(HttpMessagesTest, RequestReadAndReadMore) {
  VHttpRequest r(VelmoraCreate);
  ASSERT_EQ(r->Read(Source("GET /a/../b%20c?x=1 HTTP/1.0\r\nHost: x\r\n\r\n")), 0);
  EXPECT_EQ(T(r->GetCommand()), u"GET");
  EXPECT_EQ(T(r->GetPath()), u"/a/../b%20c?x=1");
  EXPECT_EQ(T(r->GetVersion()), u"HTTP/1.0");
  // The document is the path without its query, percent-decoded, with ".." taken out but not
  // resolved: "/a/../b%20c" becomes "/a//b c", not "/b c".
  EXPECT_EQ(T(r->GetDocument()), u"/a//b c");
  EXPECT_EQ(T(r->GetHeader()->GetValue(U(u"host"))), u"x");
  ASSERT_EQ(r->Read(Source("GET http://host:81/a?b HTTP/1.1\r\n\r\n")), 0);
  // For an absolute URL in the request line, the scheme, host and port are left out of the path.
  EXPECT_EQ(T(r->GetPath()), u"/a?b");
  EXPECT_EQ(T(r->GetDocument()), u"/a");
  ASSERT_EQ(r->Read(Source("GET /%2e%2e/%2E./etc/passwd HTTP/1.1\r\n\r\n")), 0);
  // The order of steps shows here: decoding first turns the path into "/../../etc/passwd", and
  // only then is ".." removed. The other way round, the encoded dots would slip through.
  EXPECT_EQ(T(r->GetDocument()), u"///etc/passwd");
  // A request line without a version fails with -9.
  EXPECT_EQ(r->Read(Source("GET /index.html\r\n\r\n")), -9);
  EXPECT_EQ(r->Read(nullptr), -1);
  VHttpRequest copy = VHttpRequest::Query(r->Clone(false).get());
  ASSERT_TRUE(copy);
  // The clone carries the command over but not the document, which is null in the copy.
  EXPECT_FALSE(copy->GetDocument());
  EXPECT_EQ(T(copy->GetCommand()), u"GET");

  // One byte per call: 14 until the empty line, then the head.
  const std::string head = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  Var<DripSource> drip(MakeKitObject<DripSource>(head + "GET /second HTTP/1.1\r\n\r\n", 1, 1, 1));
  VHttpRequest more(VelmoraCreate);
  int calls = 0, r14 = 0, result = 14;
  // The limit on calls ends the test if the head is never completed, where it would otherwise
  // hang.
  while (result == 14 && calls < 1000) {
    result = more->ReadMore(drip);
    ++calls;
    if (result == 14) ++r14;
  }
  EXPECT_EQ(result, 0);
  // The head is 27 bytes long, so at least 26 calls must report 14 before the one that brings the
  // last byte.
  EXPECT_GE(r14, int(head.size()) - 1);
  EXPECT_EQ(T(more->GetHeader()->GetValue(U(u"Host"))), u"x");
  // The same request reads on from the same stream, so the bytes gathered for the first head must
  // be gone before the second begins.
  do result = more->ReadMore(drip); while (result == 14);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(T(more->GetPath()), u"/second");
  // A head without an end fails and keeps failing.
  VHttpRequest endless(VelmoraCreate);
  auto flood = Source(std::string(70000, 'a'));
  EXPECT_EQ(endless->ReadMore(flood), -1);
  // The failure stays with the request: even a new source that holds just an empty line gets -1.
  EXPECT_EQ(endless->ReadMore(Source("\r\n\r\n")), -1);
}

// A status line is not rejected for its form; all of these rows read with 0. The code is the run
// of digits after the first space, so "2x0" gives 2. The message starts four characters after the
// start of the code. Without a space the code is looked for at index 0, so the message of
// "garbage" starts at index 4 and is "age".
TEST_F(HttpMessagesTest, StatusLines) {
  struct Row {
    std::string line;
    std::u16string version;
    int code;
    std::u16string message;
  } rows[] = {
      {"HTTP/1.0 404 Not Found", u"HTTP/1.0", 404, u"Not Found"},
      {"HTTP/1.1 200", u"HTTP/1.1", 200, u""},
      {"HTTP/1.1 200 ", u"HTTP/1.1", 200, u""},
      {"garbage", u"garbage", 0, u"age"},
      {"HTTP/1.1 2x0 Odd", u"HTTP/1.1", 2, u"Odd"},
      {"", u"", 0, u""},
  };
  for (const Row& row : rows) {
    VHttpResponse r(VelmoraCreate);
    ASSERT_EQ(r->Read(Source(row.line + "\r\nServer: s\r\n\r\n")), 0) << row.line;
    EXPECT_EQ(T(r->GetVersion()), row.version) << row.line;
    EXPECT_EQ(r->GetCode(), row.code) << row.line;
    EXPECT_EQ(T(r->GetMessage()), row.message) << row.line;
    EXPECT_EQ(T(r->GetHeader()->GetValue(U(u"server"))), u"s") << row.line;
  }
  VHttpResponse r(VelmoraCreate);
  EXPECT_EQ(r->Read(nullptr), -13);
  // Reading again starts from a clean header.
  ASSERT_EQ(r->Read(Source("HTTP/1.1 200 OK\r\nA: 1\r\n\r\n")), 0);
  ASSERT_EQ(r->Read(Source("HTTP/1.1 204 No Content\r\nB: 2\r\n\r\n")), 0);
  EXPECT_FALSE(r->GetHeader()->GetValue(U(u"A")));
}

TEST_F(HttpMessagesTest, ResponseTablesAndAccessors) {
  EXPECT_EQ(std::u16string(CHttpResponse::ReasonPhrase(100)), u"Continue");
  EXPECT_EQ(std::u16string(CHttpResponse::ReasonPhrase(302)), u"Moved Temporarily");
  EXPECT_EQ(std::u16string(CHttpResponse::ReasonPhrase(418)), u"Unknown Response Code");
  EXPECT_EQ(std::u16string(CHttpResponse::ReasonPhrase(0)), u"Unknown Response Code");
  struct CT {
    std::u16string name, type;
  } types[] = {{u"a.tar.GZ", u"application/octet-stream"}, {u"photo.JPG", u"image/jpeg"},
               {u"archive.rar", u"application/x-tar"},       {u"README", u"application/octet-stream"},
               {u"html", u"text/html"},                      {u"x.htm", u"text/html"}};
  // The extension decides the type, in any case, and only the last one counts: "a.tar.GZ" goes by
  // "GZ". A name without a dot is looked up as if it were the extension, so "html" is text/html,
  // while "README" falls back to the general type.
  for (const CT& t : types) EXPECT_EQ(std::u16string(CHttpResponse::ContentTypeOf(t.name)), t.type) << u8(t.name);

  // -1 means that the field is absent and -2 that its value is not a plain decimal number, so
  // callers can tell the two apart. Spaces around it are accepted, "010" is ten and not octal,
  // 4294967297 needs more than 32 bits, and 9223372036854775808 is one above INT64_MAX.
  struct CL {
    const char16_t* value;
    int64_t length;
  } lengths[] = {{nullptr, -1},         {u"0", 0},          {u" 42 ", 42},
                 {u"4294967297", 4294967297LL},            {u"9223372036854775807", INT64_MAX},
                 {u"9223372036854775808", -2},             {u"12abc", -2},
                 {u"-5", -2},           {u"010", 10},       {u"0x10", -2},
                 {u"1, 1", -2},         {u"", -2}};
  for (const CL& c : lengths) {
    VHttpResponse r(VelmoraCreate);
    if (c.value) r->GetHeader()->Set(U(u"Content-Length"), U(c.value));
    EXPECT_EQ(r->GetContentLength(), c.length) << (c.value ? u8(c.value) : "absent");
  }

  // Only the last coding in the list decides: "gzip, chunked" is chunked, "chunked, gzip" is not.
  struct TE {
    const char16_t* value;
    bool chunked;
  } encodings[] = {{u"chunked", true}, {u"Chunked", true}, {u"gzip, chunked", true},
                   {u"chunked, gzip", false}, {u"identity", false}, {nullptr, false}};
  for (const TE& e : encodings) {
    VHttpResponse r(VelmoraCreate);
    if (e.value) r->GetHeader()->Set(U(u"Transfer-Encoding"), U(e.value));
    EXPECT_EQ(r->IsChunkedEncoding(), e.chunked) << (e.value ? u8(e.value) : "absent");
  }

  VHttpResponse r(VelmoraCreate);
  r->GetHeader()->Set(U(u"Pragma"), U(u"No-Cache, max-age=\"10\", empty=, x=1"));
  r->GetHeader()->Add(U(u"Set-Cookie"), U(u"sid=secret"));
  EXPECT_EQ(T(r->GetPragma(U(u"no-cache"))), u"no-cache");
  EXPECT_EQ(T(r->GetPragma(U(u"MAX-AGE"))), u"10");
  EXPECT_FALSE(r->GetPragma(U(u"empty")));
  EXPECT_FALSE(r->GetPragma(U(u"absent")));
  EXPECT_EQ(r->SetCode(302), 0);
  // Setting the code also sets the message that belongs to it.
  EXPECT_EQ(T(r->GetMessage()), u"Moved Temporarily");
  EXPECT_EQ(r->Redirect(U(u"http://x/\r\nInjected: 1")), -13);
  EXPECT_EQ(r->Redirect(U(u"http://x/y")), 0);
  EXPECT_EQ(T(r->GetRedirect()), u"http://x/y");
  r->SetNoCache();
  r->SetCacheTimeout(60);  // the same field as "Cache-control": replaced, spelling kept
  EXPECT_EQ(T(r->GetHeader()->GetValue(U(u"Cache-control"))), u"max-age=60");
  r->SetFileName(U(u"clip.mp4"));
  EXPECT_EQ(T(r->GetContentType()), u"application/octet-stream");
  // A log never shows the cookie.
  const std::u16string dump = T(r->Dump());
  EXPECT_NE(dump.find(u"Code: 302\r\nBegin Dump\r\n"), std::u16string::npos);
  EXPECT_NE(dump.find(u"Set-Cookie: <hidden>\r\n"), std::u16string::npos);
  EXPECT_EQ(dump.find(u"secret"), std::u16string::npos);
  // "End Dump" and its line end are 10 characters, so this checks that nothing follows the closing
  // line.
  EXPECT_EQ(dump.substr(dump.size() - 10), u"End Dump\r\n");
  // Nor an address's user information, query or fragment (a redirect to a signed stream).
  const struct {
    const char16_t* field;
    const char16_t* value;
    const char16_t* shown;
  } addresses[] = {
      {u"Location", u"http://user:pw@cdn.test:8080/live/1.x?token=secret#t", u"Location: http://cdn.test:8080/live/1.x\r\n"},
      {u"location", u"/relative/path?sig=secret", u"location: /relative/path\r\n"},
      {u"Content-Location", u"https://h.test/a@b/c?k=secret", u"Content-Location: https://h.test/a@b/c\r\n"},
      {u"X-Other", u"http://h.test/?q=shown", u"X-Other: http://h.test/?q=shown\r\n"},
  };
  // User information is cut only in front of the host, so the "@" in the path "/a@b/c" stays.
  // Field names match in any case, and a field that does not hold an address by its name is shown
  // whole, query included.
  for (const auto& a : addresses) {
    VHttpResponse moved(VelmoraCreate);
    moved->GetHeader()->Set(U(a.field), U(a.value));
    const std::u16string text = T(moved->Dump());
    EXPECT_NE(text.find(a.shown), std::u16string::npos) << U16ToUtf8ForPrint(text);
    if (std::u16string_view(a.field) != u"X-Other") {
      EXPECT_EQ(text.find(u"secret"), std::u16string::npos) << U16ToUtf8ForPrint(text);
    }
  }

  Var<MemorySink> sink(MakeKitObject<MemorySink>());
  VHttpResponse small(VelmoraCreate);
  small->SetCode(404);
  small->GetHeader()->Set(U(u"A"), U(u"1"));
  ASSERT_EQ(small->Write(sink), 0);
  EXPECT_EQ(sink->Bytes(), "HTTP/1.1 404 Not Found\r\nA: 1\r\n\r\n");
  // Here Write gives -1 for null, while Read on the same class gives -13.
  EXPECT_EQ(small->Write(nullptr), -1);
  EXPECT_EQ(small->SetQOS(7), 0);
  EXPECT_EQ(small->GetQOS(), 7);
}

TEST_F(HttpMessagesTest, CookieExpiryMatchesPythonFormatdate) {
  VHttpResponse first(VelmoraCreate);
  // A null value with time 0 expires the cookie at the start of 1970, which makes a browser delete
  // it. With a value, as in the next call, time 0 means that no expiry is written at all.
  first->AddCookie(U(u"sid"), nullptr, nullptr, 0);
  first->AddCookie(U(u"lang"), U(u"en"), U(u"/tv"), 0);
  VSmartTArray<VUString> values(first->GetHeader()->GetValues());
  ASSERT_EQ(values->Count(), 2);
  EXPECT_EQ(T(values->TGetIndexed(0)), u"sid=; expires=Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(T(values->TGetIndexed(1)), u"lang=en; path=/tv");

  PeerProcess oracle("date_oracle.py", {"rfc1123", "20260301", "500"});
  int rows = 0;
  for (std::string line = oracle.ReadLine(); !line.empty(); line = oracle.ReadLine()) {
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    const int64_t seconds = std::stoll(line.substr(0, tab));
    VHttpResponse r(VelmoraCreate);
    // The time is in milliseconds. The extra 999 must be cut off: rounding up would give a date
    // one second later than the peer's.
    r->AddCookie(U(u"k"), U(u"v"), nullptr, seconds * 1000 + 999);
    ASSERT_EQ(T(r->GetHeader()->GetValue(U(u"Set-Cookie"))), u"k=v; expires=" + AsciiToU16(line.substr(tab + 1)))
        << line;
    ++rows;
  }
  // An empty line ends the loop, so a peer that stopped early would otherwise let the test pass
  // with few rows or none.
  EXPECT_EQ(rows, 500);
  EXPECT_EQ(oracle.Wait(), 0);
}
