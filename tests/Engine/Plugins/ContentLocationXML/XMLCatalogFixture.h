// The fixture of the catalog download, store and preparation tests: the catalog peer
// (tools/testpeers/catalog_peer.py) serving a temporary folder on two loopback ports and
// recording each request; a manual wall clock (ISystemDateTime) that the module
// settings store and the per-file information cache read; the file settings manager on
// temporary folders; the engine log captured; a fresh catalog root ("tv2", the test
// catalog) and a helper.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Engine/API/IVelmoraModuleSettingsManager.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/FileSettings/FileSettingsManager.h"
#include "Engine/Linux/SystemDateTime.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationXML.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/FakeLocationHelper.h"
#include "tests/support/FakeLogger.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestXMLCatalog.h"

namespace velmora::test {

inline std::string S(IUString* s) { return s ? velmora::U16ToUtf8ForPrint(UView(s)) : std::string("(null)"); }
inline std::u16string U(const std::string& s) {
  VUString u = UStrFromUtf8(s.c_str());
  return std::u16string(UView(u.get()));
}

// The wall clock of the store and the file information: moved by the test.
class ManualDateTime : public CSystemDateTime {
 public:
  static std::atomic<int64_t>& Now() {
    static std::atomic<int64_t> now{1780052400000};  // 2026-05-29 11:00 UTC
    return now;
  }
  int64_t GetSystemTimeMilliseconds(const SSystemDateTime* record) override {
    return record ? CSystemDateTime::GetSystemTimeMilliseconds(record) : Now().load();
  }
};

class CatalogPeer {
 public:
  explicit CatalogPeer(const std::string& root) : process_("catalog_peer.py", {"--root", root, "--max-seconds", "300"}) {
    const std::string line = process_.ReadLine();
    const size_t blank = line.find(' ');
    if (blank != std::string::npos) {
      port_ = std::atoi(line.c_str());
      other_ = std::atoi(line.c_str() + blank + 1);
    }
  }
  bool ok() const { return port_ > 0 && other_ > 0; }
  int port() const { return port_; }
  int other() const { return other_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // The recorded requests, "PORT PATH?QUERY" each.
  std::vector<std::string> Requests() const {
    const std::string text = RunCommand("curl -s --max-time 10 '" + Url("/_log") + "'");
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      if (end > at) lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }
  void Clear() const { RunCommand("curl -s --max-time 10 '" + Url("/_clear") + "'"); }

 private:
  PeerProcess process_;
  int port_ = 0;
  int other_ = 0;
};

class XMLCatalogTest : public RegistryTest {
 public:
  void BeforeStart(TestRegistry& rows) override {
    logger = VelmoraNew<FakeLogger>();
    rows.SetRow(GID_IAXLogger, {Fixed(logger->QueryInterfaceID(GID_IVelmoraObject))});
    clock = VelmoraNew<ManualDateTime>();
    rows.SetRow(GID_ISystemDateTime, {Fixed(clock->QueryInterfaceID(GID_ISystemDateTime))});
  }
  void SetUp() override {
    ManualDateTime::Now() = kStart;
    RegistryTest::SetUp();
    char tmpl[] = "/tmp/velmora-xmlcat-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::filesystem::create_directories(dir + "/www");
    velmora::filesettings::SBankServices services = velmora::filesettings::SBankServices::Default();
    services.now = [] { return ManualDateTime::Now().load(); };
    files = VelmoraNew<CFileSettingsManager>(UStrFromUtf8((dir + "/info").c_str()).get(),
                                              UStrFromUtf8((dir + "/settings").c_str()).get(), services);
    registry->SetRow(GID_IVelmoraFileSettingsManager,
                     {Fixed(files->QueryInterfaceID(GID_IVelmoraFileSettingsManager))});
    store = VVelmoraModuleSettingsManager(VelmoraCreate);
    ASSERT_TRUE(store);
    store->SetSettingsStorage(nullptr);
    root = VelmoraNew<TestXMLCatalog>();
    helper = VelmoraNew<FakeLocationHelper>();
  }
  void ReleaseAll() override {
    if (HasFailure())
      for (const std::string& line : logger->Lines()) std::fprintf(stderr, "log: %s\n", line.c_str());
    // No line of the log names a query: the post data and the attempt parameters stay out.
    for (const std::string& line : logger->Lines()) {
      EXPECT_EQ(line.find("netmode="), std::string::npos) << line;
      EXPECT_EQ(line.find("rm1="), std::string::npos) << line;
      EXPECT_EQ(line.find("secret="), std::string::npos) << line;
      // Nor any URL with its query.
      for (size_t at = line.find("://"); at != std::string::npos; at = line.find("://", at + 3)) {
        const size_t end = line.find_first_of(" \t\"'", at);
        EXPECT_EQ(line.substr(at, end == std::string::npos ? std::string::npos : end - at).find('?'), std::string::npos)
            << line;
      }
    }
    registry->SetRow(GID_IVelmoraFileSettingsManager, {});
    peer.reset();
    root.Release();
    helper.Release();
    store.Release();
    files.Release();
    clock.Release();
    logger.Release();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void StartPeer() {
    peer = std::make_unique<CatalogPeer>(dir + "/www");
    ASSERT_TRUE(peer->ok());
  }
  void Serve(const std::string& name, const std::string& body) {
    std::ofstream out(dir + "/www/" + name, std::ios::binary | std::ios::trunc);
    out << body;
  }
  // The entries the root lists, in order.
  std::vector<VVelmoraContentLocation> List(bool useCache, IVelmoraContentLocation* from = nullptr) {
    std::vector<VVelmoraContentLocation> out;
    IVelmoraContentLocation* l = from ? from : static_cast<IVelmoraContentLocation*>(root.get());
    VVelmoraEnumerator e = l->GetSubLocations(UStr(u"*.*"), useCache, helper);
    while (e && e->Next()) {
      IVelmoraObject* o = e->GetCurrent();
      IVelmoraObject* q = o ? o->QueryInterfaceID(GID_IVelmoraContentLocation) : nullptr;
      if (q) out.emplace_back(VelmoraFromObject<IVelmoraContentLocation>(q));
    }
    return out;
  }
  static std::vector<std::string> Names(const std::vector<VVelmoraContentLocation>& list) {
    std::vector<std::string> names;
    for (const auto& l : list) names.push_back(S(l->GetLocationName()));
    return names;
  }
  std::vector<std::string> LogLines(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : logger->Lines())
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  void SetPortSetting(int port) {
    helper->PutDataSetting("TestCatalog.port", CStringOperator::FromI32(port).Object());
  }
  static void Advance(int64_t ms) { ManualDateTime::Now() += ms; }

  static constexpr int64_t kStart = 1780052400000;
  std::string dir;
  std::unique_ptr<CatalogPeer> peer;
  Var<FakeLogger> logger;
  Var<ManualDateTime> clock;
  Var<CFileSettingsManager> files;
  VVelmoraModuleSettingsManager store;
  Var<TestXMLCatalog> root;
  Var<FakeLocationHelper> helper;
};

// A catalog of three channels, with the document's own lifetimes as given.
inline std::string Channels(const std::string& attributes = "", const std::string& logo2 = "http://127.0.0.1:1/l2.png") {
  return "<channels " + attributes + "><channel id=\"1\"><name>One</name><url>xttpt://127.0.0.1/1</url><logo>http://127.0.0.1:1/l1.png</logo></channel>" +
         "<channel id=\"2\"><name>Two</name><logo>" + logo2 + "</logo></channel>" +
         "<channel id=\"3\"><name>Three</name></channel></channels>";
}

}  // namespace velmora::test
