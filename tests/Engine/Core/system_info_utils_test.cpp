// The report module as an engine object, over this machine's real facts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "Engine/API/IHttpServerCallbackParams.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Core/VelmoraSystemInfoUtils.h"
#include "Engine/LinuxDesktop/SystemInfoLinux.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"
#include "tests/support/WaitFor.h"

namespace velmora {
namespace {

class SystemInfoUtilsTest : public test::ServicesTest {};

typedef Var<IVelmoraSystemInfoUtils, CVIDTemplate<GID_IVelmoraSystemInfoUtils>> VUtils;

std::u16string Text(const VUString& s) { return std::u16string(s.Text(), static_cast<size_t>(s.Length())); }

// Returns a buffer's content as a string, with a readable word for a null buffer so that a failed
// comparison explains itself. The length comes from the buffer, not from a terminator. The
// parameter is a non-const reference, so callers must keep the buffer in a variable first.
std::string Bytes(CVelmoraSystemInfoUtils::VDataBuffer& b) {
  if (!b.get()) return "<null>";
  std::string s(static_cast<const char*>(b->GetPointer()), static_cast<size_t>(b->GetSize()));
  if (s.rfind("\xEF\xBB\xBF", 0) == 0) s.erase(0, 3);  // a text writer starts UTF-8 with its mark
  return s;
}

TEST_F(SystemInfoUtilsTest, StaticReports) {
  VUtils u(VelmoraCreate);
  ASSERT_TRUE(u.get());
  // Asks the object behind u for a second interface, so both handles refer to the same module.
  auto heaping = Var<IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>>::Query(u.Object());
  ASSERT_TRUE(heaping.get());
  EXPECT_STREQ(heaping->GetModuleName(), "VelmoraSystemInfoUtils");
  EXPECT_EQ(heaping->GetModuleHeaping(), 2);

  const std::u16string app = Text(u->PrintAppInfo(false));
  const std::u16string_view head = u"Application: VelmoraTVLinux. Version: 3.1.379. Started: ";
  // Must stop the test on failure, since the next step cuts by the head's length and would
  // otherwise work on the wrong text.
  ASSERT_EQ(app.rfind(head, 0), 0u) << U16ToUtf8ForPrint(app);
  // Takes what lies between the head and the closing line break, which is the 2 subtracted. The
  // result is an HTTP-style date of 29 characters, with GMT from index 26.
  const std::u16string started = app.substr(head.size(), app.size() - head.size() - 2);
  EXPECT_EQ(started.size(), 29u);
  EXPECT_EQ(started.substr(26), u"GMT");
  // The long form must show the same start time as the short one, so the time has to be fixed and
  // not taken at each call.
  EXPECT_EQ(Text(u->PrintAppInfo(true)),
            u"Application: \tVelmoraTVLinux\r\nVersion: \t3.1.379\r\nStarted: \t" + started + u"\r\n");

  // The one-line system report reads back into its keys; the system is Linux.
  VUString system = u->PrintSystemInfo(false);
  auto bank = u->DecodePrintedInfo(system.get());
  ASSERT_TRUE(bank.get());
  auto find = [&](const char16_t* key) {
    // The handle keeps the key alive during the lookup. A missing key ends as a null string.
    VUString k = UStr(key);
    return VUString::Query(bank->FindBody(k.Object()).get());
  };
  EXPECT_EQ(Text(find(u"System")), u"Linux " + AsciiToU16(sysinfo::SystemVersionText()));
  EXPECT_EQ(Text(find(u"SYSTEM")), Text(find(u"System")));  // keys ignore case
  EXPECT_EQ(Text(find(u"Lang")), AsciiToU16(sysinfo::LocaleIdentifier()));
  // Only the beginning is compared, because the report may add more behind the model name. The CPU
  // entry is handled alike: with 8 processors it must start with "8x ".
  EXPECT_EQ(Text(find(u"Model")).rfind(AsciiToU16(sysinfo::DeviceModel()), 0), 0u);
  EXPECT_TRUE(find(u"RAM").get());
  EXPECT_EQ(Text(find(u"CPUInfo")).rfind(AsciiToU16(std::to_string(sysinfo::LogicalCPUs()) + "x "), 0), 0u);
  EXPECT_EQ(Text(find(u"BaseColor")), u"0x96, 0xf0, 0xf0");
  EXPECT_EQ(u->DetectPlatformClassByPrint(system.get()), 6);
  EXPECT_EQ(u->DetectPlatformClassByPrint(nullptr), -1);
  EXPECT_EQ(Text(u->GetPlatformName(6)), u"Linux");
  // A class number without a name gives null, not an empty string.
  EXPECT_EQ(u->GetPlatformName(3).get(), nullptr);
  EXPECT_EQ(u->DetectPlatformClassBySystem(UStr(u"Mac OS X").get()), 5);
  EXPECT_EQ(u->DetectPlatformClassByDeviceID(UStr(u"WINPC-77").get()), 4);
  EXPECT_EQ(u->DetectPlatformClassByDeviceID(nullptr), -1);
  // A null text decodes to an empty collection, so the caller can count or search it without a
  // check.
  EXPECT_EQ(u->DecodePrintedInfo(nullptr)->Count(), 0);
}

TEST_F(SystemInfoUtilsTest, DynamicReportsAndPower) {
  VUtils u(VelmoraCreate);
  bool onPower = false;
  // -7 marks the charge as not written. If the call leaves it so, the returned percentage is used
  // for the expected text.
  int charge = -7;
  const int percent = sysinfo::BatteryStatus(nullptr, &onPower, &charge);
  if (charge == -7) charge = percent;
  EXPECT_EQ(Text(u->PrintSystemInfoDynamic()),
            u"Battery: \t" + AsciiToU16(std::to_string(charge)) + u"%" + (onPower ? u" charging" : u"") + u"\r\n");
  // The run time appears once the clock has moved past the start.
  std::u16string app;
  // The condition stores each report in app, so the checks below see the last one read, even if
  // the wait runs out.
  test::WaitFor([&] { return (app = Text(u->PrintAppInfoDynamic())).rfind(u"Run time: \t", 0) == 0; }, test::kHangBoundMs, 10);
  // The fixed digits up to the last allow a run time of 0 to 9 seconds.
  EXPECT_EQ(app.rfind(u"Run time: \t00:00:0", 0), 0u) << U16ToUtf8ForPrint(app);
  EXPECT_NE(app.find(u"\r\nMemory Manager: flow: "), std::u16string::npos) << U16ToUtf8ForPrint(app);
  EXPECT_NE(app.find(u"\r\nMM: n: "), std::u16string::npos);
  EXPECT_NE(app.find(u"\r\nMP: n: "), std::u16string::npos);

  int rate = 0, p = -1, seconds = -1;
  // Both flags start as true, so the false expected for critical proves that the call writes it.
  bool low = true, critical = true;
  EXPECT_EQ(u->GetPowerStatus(rate, p, low, critical, &seconds, -1), 0);
  // A machine without a battery reading, where the percentage is negative, is reported as fully
  // charged.
  EXPECT_EQ(p, percent < 0 ? 100 : percent);
  // The limit is exact: 10 percent is low, 11 is not.
  EXPECT_EQ(low, p < 11);
  EXPECT_FALSE(critical);
}

TEST_F(SystemInfoUtilsTest, AdminPagesAnswerExactPathsOnly) {
  // The raw pointer reaches methods that are called on the class itself. It is valid only as long
  // as u holds the object.
  CVelmoraSystemInfoUtils* raw = VelmoraNew<CVelmoraSystemInfoUtils>();
  VUtils u(raw);
  const char16_t* type = nullptr;
  auto page = raw->AnswerAdminPage(UStr(u"/PrintAppInfo").get(), &type);
  ASSERT_TRUE(page.get());
  EXPECT_EQ(std::u16string(type), u"text/plain");
  // The page must equal the long form of the report, the one with tabs and a line for each entry.
  EXPECT_EQ(AsciiToU16(Bytes(page)), Text(u->PrintAppInfo(true)));

  // Cleared before the next request, so that a type left from the previous page cannot be taken
  // for a new answer.
  type = nullptr;
  auto system = raw->AnswerAdminPage(UStr(u"/PrintSystemInfo").get(), &type);
  ASSERT_TRUE(system.get());
  const std::string text = Bytes(system);
  EXPECT_EQ(text.rfind("System:\t\tLinux ", 0), 0u);
  EXPECT_EQ(text.find("Ethernet"), std::string::npos);  // no hardware addresses to a remote caller
  EXPECT_TRUE(raw->AnswerAdminPage(UStr(u"/PrintSystemInfoDynamic").get(), &type).get());
  EXPECT_TRUE(raw->AnswerAdminPage(UStr(u"/PrintAppInfoDynamic").get(), &type).get());

  // The XML pages: well-formed UTF-8 documents (checked by xmllint) with the report's tags.
  type = nullptr;
  auto systemXml = raw->AnswerAdminPage(UStr(u"/system").get(), &type);
  ASSERT_TRUE(systemXml.get());
  EXPECT_EQ(std::u16string(type), u"text/xml");
  const std::string systemDoc = Bytes(systemXml);
  EXPECT_NE(systemDoc.find("<system>"), std::string::npos) << systemDoc;
  // (The writer wraps attribute lists at 74 columns.)
  EXPECT_NE(systemDoc.find("<os platform=\"Linux\""), std::string::npos) << systemDoc;
  EXPECT_NE(systemDoc.find(" version=\"" + sysinfo::SystemVersionText() + "\"/>"), std::string::npos) << systemDoc;
  auto appXml = raw->AnswerAdminPage(UStr(u"/appinfo").get(), &type);
  ASSERT_TRUE(appXml.get());
  const std::string appDoc = Bytes(appXml);
  EXPECT_NE(appDoc.find("<appinfo name=\"VelmoraTVLinux\" version=\"3.1.379\""), std::string::npos) << appDoc;
  EXPECT_NE(appDoc.find(" started64=\""), std::string::npos) << appDoc;
  EXPECT_NE(appDoc.find("VelmoraGlobalTime=\""), std::string::npos) << appDoc;
  test::ScratchDir dir;
  for (const std::string* doc : {&systemDoc, &appDoc}) {
    // Both documents use the same file name; opening with "wb" empties the file before the second
    // is written.
    const std::string file = dir.file("page.xml");
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(doc->data(), 1, doc->size(), f);
    fclose(f);
    // Needs xmllint on the search path. A missing tool also gives a non-zero result and fails the
    // test.
    EXPECT_EQ(std::system(("xmllint --noout " + file).c_str()), 0) << *doc;
  }

  // Paths are matched whole and by case: a query, a trailing slash or other capitals give no page.
  // The type pointer must then stay untouched.
  for (const char16_t* path : {u"/printappinfo", u"/PrintAppInfo?x=1", u"/SYSTEM", u"/", u"", u"/PrintAppInfo/",
                               u"/system?x", u"/AppInfo"}) {
    type = nullptr;
    EXPECT_EQ(raw->AnswerAdminPage(UStr(path).get(), &type).get(), nullptr) << U16ToUtf8ForPrint(path);
    EXPECT_EQ(type, nullptr);
  }
  EXPECT_EQ(raw->AnswerAdminPage(nullptr, &type).get(), nullptr);
  EXPECT_EQ(u->OnHttpAdmin(nullptr).get(), nullptr);

  auto pages = u->OnHttpAdminRequestDocuments();
  ASSERT_TRUE(pages.get());
  // Stops here if the count differs, before the indexed reads. The list names three of the six
  // pages requested above, so it is not a full list of what is answered.
  ASSERT_EQ(pages->Count(), 3);
  EXPECT_EQ(Text(VUString::Query(pages->GetIndexed(0).get())), u"/PrintAppInfo");
  EXPECT_EQ(Text(VUString::Query(pages->GetIndexed(1).get())), u"/PrintSystemInfo");
  EXPECT_EQ(Text(VUString::Query(pages->GetIndexed(2).get())), u"/appinfo");

  EXPECT_EQ(raw->Convert(nullptr, 65001).get(), nullptr);
  // U+041F becomes the two UTF-8 bytes D0 9F; a null text above gives a null buffer.
  auto cyrillic = raw->Convert(UStr(u"\u041f").get(), 65001);
  EXPECT_EQ(Bytes(cyrillic), "\xD0\x9F");
  // Both helpers step by 1024: 1536 / 1024 is 1.5, and 10240 / 1024 is 10. A whole result is
  // written without a decimal point.
  EXPECT_EQ(Text(CVelmoraSystemInfoUtils::SpeedToStr(1536)), u"1.5Kb/sec");
  EXPECT_EQ(Text(CVelmoraSystemInfoUtils::KHzToStr(10240)), u"10MHz");
}

// A server's view of one request: the request asked for and the reply being prepared
// (the HTTP message objects).
class FakeParams
    : public CImplements1<IHttpServerCallbackParams, CVIDTemplate<GID_IHttpServerCallbackParams>, CSimpleVelmoraObject> {
 public:
  // Keeps both objects in handles and hands them out unchanged. Either may be null, which the last
  // case of the test below relies on.
  FakeParams(IHttpRequest* request, IHttpResponse* response) : m_request(request), m_response(response) {}
  Var<IHttpRequest, CVIDTemplate<GID_IHttpRequest>> GetRequest() override { return m_request; }
  Var<IHttpResponse, CVIDTemplate<GID_IHttpResponse>> GetResponse() override { return m_response; }

 private:
  Var<IHttpRequest, CVIDTemplate<GID_IHttpRequest>> m_request;
  Var<IHttpResponse, CVIDTemplate<GID_IHttpResponse>> m_response;
};

// Goes the way a server does: the path is read from the request object, the page is returned, and
// its content type is left in the response object.
TEST_F(SystemInfoUtilsTest, OnHttpAdminAnswersThroughTheServersMessageObjects) {
  VUtils u(VelmoraCreate);
  ASSERT_TRUE(u.get());
  const struct {
    const char16_t* path;
    bool served;
    const char16_t* type;
  } rows[] = {
      {u"/PrintAppInfo", true, u"text/plain"}, {u"/PrintSystemInfoDynamic", true, u"text/plain"},
      {u"/appinfo", true, u"text/xml"},        {u"/system", true, u"text/xml"},
      {u"/etc/passwd", false, u""},            {u"/PrintAppInfo?x", false, u""},
  };
  for (const auto& row : rows) {
    // Fresh objects for each row, so a content type set for one page cannot appear in the next.
    VHttpResponse response(VelmoraCreate);
    VHttpRequest request(VelmoraCreate);
    ASSERT_TRUE(response.get() && request.get());
    request->SetDocument(UStr(row.path));
    Var<IHttpServerCallbackParams, CVIDTemplate<GID_IHttpServerCallbackParams>> params(
        VelmoraNew<FakeParams>(request.get(), response.get()));
    auto body = u->OnHttpAdmin(params.get());
    EXPECT_EQ(body.get() != nullptr, row.served) << U16ToUtf8ForPrint(row.path);
    VUString type = response->GetContentType();
    // A refused path may leave the type null, which is treated as an empty text to match the
    // table.
    EXPECT_EQ(type.get() ? Text(type) : std::u16string(), row.type) << U16ToUtf8ForPrint(row.path);
  }
  // A server that gives no request gets no page.
  Var<IHttpServerCallbackParams, CVIDTemplate<GID_IHttpServerCallbackParams>> empty(
      VelmoraNew<FakeParams>(nullptr, nullptr));
  EXPECT_EQ(u->OnHttpAdmin(empty.get()).get(), nullptr);
}

}  // namespace
}  // namespace velmora
