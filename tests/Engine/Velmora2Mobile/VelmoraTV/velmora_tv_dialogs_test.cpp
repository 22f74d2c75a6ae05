// The dialogs page and the service login against the local test TV service over https
// (tools/testpeers/tv_service.py with the throwaway authority of make_test_ca.sh): the
// page's answers and worker, the login table (codes, texts, the sheet again), the
// refusals that send nothing, the session in the secret store and back into the HTTP
// client, and leaving while a reply is still being read.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "Engine/API/IHttpClient.h"
#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraModuleSettingsManager.h"
#include "Engine/API/IVelmoraTVDialogFactory.h"
#include "Engine/Networking/Tls/TlsContext.h"
#include "Engine/Velmora2Mobile/Locations/ServiceSettings.h"
#include "Engine/Velmora2Mobile/VelmoraTV/SessionStore.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Dialogs.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/TVTestKit.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/StubLocation.h"

namespace velmora::test {
namespace {

constexpr char kAccount[] = "viewer@tv.example";
constexpr char kPassword[] = "Correct-Horse-7";

// Message boxes: recorded as "title|text".
class BoxRecorder : public CImplements1<ISysDialogFactory, CVIDTemplate<GID_ISysDialogFactory>, CVelmoraObject> {
 public:
  VSaveFileDialog SaveFileDialog() override { return nullptr; }
  VOpenFileDialog OpenFileDialog() override { return nullptr; }
  VVelmoraObject BrowseForFolderDialog() override { return nullptr; }
  VSysMessageBox SysMessageBox() override { return nullptr; }
  int DoShellExecute(IUString*) override { return 0; }
  int ShowMessageBox(IUString* title, IUString* message, ESysMessageBoxButtons, ESysMessageBoxIcon) override {
    boxes.push_back(u8(UView(title)) + "|" + u8(UView(message)));
    return 1;
  }
  VUString ShowInputBox(IUString*, IUString*) override {
    ++inputBoxes;
    return nullptr;
  }
  int SetCallback(IVelmoraObject*) override { return 0; }
  std::vector<std::string> boxes;
  int inputBoxes = 0;
};

// The login sheet: answers from a script (cancel when it runs out); records what it was
// shown with.
class ScriptedSheet
    : public CImplements1<IVelmoraTVDialogFactory, CVIDTemplate<GID_IVelmoraTVDialogFactory>, CVelmoraObject> {
 public:
  struct Entry {
    int answer;
    std::string user;
    std::string password;
    bool signUp = false;
  };
  int SetCallback(IVelmoraObject*) override { return 0; }
  int ShowLoginDialog(IUString* title, IUString* body, IUString*, IUString* registerCaption, IUString*, IUString*,
                      VUString* login, VUString* password, bool* signUp) override {
    shown.push_back(u8(UView(*login)) + "/" + u8(UView(*password)));
    titles.push_back(u8(UView(title)) + "|" + u8(UView(body)) + "|" + u8(UView(registerCaption)));
    if (script.empty()) return -1;
    Entry e = script.front();
    script.pop_front();
    if (e.answer < 0) return -1;
    *login = UStr(u16(e.user).c_str());
    *password = UStr(u16(e.password).c_str());
    *signUp = e.signUp;
    return 0;
  }
  std::deque<Entry> script;
  std::vector<std::string> shown;  // "user/password" the sheet opened with
  std::vector<std::string> titles;
};

// The secret store: a map, or a store whose service cannot be reached.
class MemorySecrets : public ISecretStore {
 public:
  bool Store(std::string_view key, std::string_view secret) override {
    if (!reachable) return false;
    values[std::string(key)] = std::string(secret);
    return true;
  }
  std::optional<std::string> Lookup(std::string_view key) override {
    auto it = values.find(std::string(key));
    if (!reachable || it == values.end()) return std::nullopt;
    return it->second;
  }
  bool Remove(std::string_view key) override { return values.erase(std::string(key)) > 0; }
  bool reachable = true;
  std::map<std::string, std::string> values;
};

// The service's playlist as the channel model holds it: only its stored record's name
// matters here.
class PlaylistLocation : public StubLocation {
 public:
  const char16_t* GetLocationTypeID() override { return u"tv2"; }
  const char* GetModuleName() override { return "PlaylistLocation"; }
};

// An integer member of the service's stats document ("key": n), 0 when absent.
int Stat(const std::string& json, const std::string& key) {
  const std::string needle = "\"" + key + "\": ";
  const size_t at = json.find(needle);
  return at == std::string::npos ? 0 : std::atoi(json.c_str() + at + needle.size());
}

class DialogsPageTest : public TVAppTest {
 protected:
  void SetUp() override {
    TVAppTest::SetUp();
    boxes = VelmoraNew<BoxRecorder>();
    sheet = VelmoraNew<ScriptedSheet>();
    registry->SetRow(GID_ISysDialogFactory, {Fixed(boxes->QueryInterfaceID(GID_IVelmoraObject))});
    registry->SetRow(GID_IVelmoraTVDialogFactory, {Fixed(sheet->QueryInterfaceID(GID_IVelmoraObject))});
    secrets = std::make_shared<MemorySecrets>();
    velmora::tv::SetSessionStore(secrets);
    tv = NewTV();
    main = VelmoraNew<ScriptedPage>();
    main->SetCommon(tv.get());
    tv->InstallPage(eVelmoraTVStateMain, main.get());
    tv->SetState(eVelmoraTVStateMain, false, true);
    page = VelmoraNew<CVelmoraTV_Dialogs>();
    page->SetCommon(tv.get());
    page->SetEventDispatcher(host->dispatcher);
    tv->InstallPage(eVelmoraTVStateDialogs, page.get());
  }
  void ReleaseAll() override {
    if (page) page->Destroy(), page->SetCommon(nullptr);
    if (main) main->SetCommon(nullptr);
    velmora::tv::SetServiceSettings(velmora::tv::SServiceSettings());
    velmora::tv::SetSessionStore(nullptr);
    // A session noted here must not hold back the stored list of a later test.
    velmora::tv::NoteSessionUnchecked(false);
    tls::SetTrustFile("");
    TVAppTest::ReleaseAll();
    page = nullptr;
    main = nullptr;
    boxes = nullptr;
    sheet = nullptr;
    service.reset();
  }
  // The arguments of a service with the one account, the scratch folder's authority (over
  // https with its certificate, or over plain http for "plain") and password, and more.
  std::vector<std::string> ServiceArgs(const std::vector<std::string>& more,
                                       const std::string& certificate = "server.pem") {
    const std::string dir = scratch.path();
    std::vector<std::string> args = {"--port",  "0",      "--no-live",       "--max-seconds",     "300",
                                     "--account", kAccount, "--password-file", dir + "/password"};
    if (certificate != "plain")
      args.insert(args.end(), {"--tls-cert", dir + "/ca/" + certificate, "--tls-key", dir + "/ca/server.key"});
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // The service with one account; false when it did not start.
  bool StartService(const std::vector<std::string>& more = {}, const std::string& certificate = "server.pem") {
    const std::string dir = scratch.path();
    if (ReadFileBytes(dir + "/ca/ca.pem").empty())
      RunCommand("bash '" + SourceTreePath("tools/testpeers/make_test_ca.sh") + "' '" + dir + "/ca' >/dev/null 2>&1");
    tls::SetTrustFile(dir + "/ca/ca.pem");
    {
      std::ofstream f(dir + "/password");
      f << kPassword << "\n";
    }
    chmod((dir + "/password").c_str(), 0600);
    std::vector<std::string> args = more;
    args.insert(args.end(), {"--log", dir + "/service.log"});
    service.reset();
    service = std::make_unique<PeerProcess>("tv_service.py", ServiceArgs(args, certificate));
    const std::string line = service->ReadLineAfterProgress();
    port = line.rfind("PORT ", 0) == 0 ? std::atoi(line.c_str() + 5) : 0;
    if (port <= 0) return false;
    base = "https://127.0.0.1:" + std::to_string(port);
    velmora::tv::SServiceSettings s;
    s.base = u16(base + "/tv/");
    velmora::tv::SetServiceSettings(s);
    return true;
  }
  std::string Curl(const std::string& path) {
    return RunCommand("curl -s --max-time 10 --cacert '" + scratch.path() + "/ca/ca.pem' '" + base + path + "'");
  }
  void Control(const std::string& query) { Curl("/_control?" + query); }
  int Logins() {
    const std::string stats = Curl("/_stats");
    return Stat(stats, "/login");
  }
  // The login request a channel list makes, for this service.
  void RequestLogin(const std::string& address) {
    host->dispatcher->Clear();
    VVelmoraObject sign = tv->CreateSign(false, 0);
    tv->OnID2(778, UStr(u16(address).c_str()), sign);
  }
  // Waits (real time) for the worker's report and delivers it as the host would; false
  // when none came.
  bool Deliver(int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      for (unsigned id : Commands())
        if (id == velmora::tv::kDialogsCommand) {
          host->dispatcher->Clear();
          tv->OnID2(velmora::tv::kDialogsCommand, nullptr, nullptr);
          return true;
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string Property(const char16_t* name) { return ValueText(tv->GetBank()->GetProperty(nullptr, UStr(name))); }
  void SetUser(const std::string& user) { tv->SetPropertyEx(nullptr, u"user", UStr(u16(user).c_str()), true); }
  std::string Domain() const { return "127.0.0.1:" + std::to_string(port); }
  // The file system's HTTP client: the one every download uses.
  VHttpClient SharedClient() {
    Var<IVirtualFS, CVIDTemplate<GID_IVirtualFS>> fs = g_pGlobal->GetModuleByName<Var<IVirtualFS, CVIDTemplate<GID_IVirtualFS>>>("HttpFS");
    auto owner = Var<IHttpClientOwner, CVIDTemplate<GID_IHttpClientOwner>>::Query(fs.Object());
    return owner ? owner->GetHttpClient() : VHttpClient();
  }
  // The session the file system's HTTP client holds for the service.
  std::string ClientSession() {
    VHttpClient client = SharedClient();
    VUString v = client ? client->GetCookieParameter(UStr(u16(Domain()).c_str()), UStr(u"sessionid")) : VUString();
    return v ? u8(UView(v)) : "";
  }
  // A GET through the shared client; its status (0 when the transfer failed).
  int SharedGet(const std::string& url, int policy = kHttpRedirectFollow) {
    VHttpClientQuery q(VelmoraCreate);
    if (!q || q->SetUrl(UStr(u16(url).c_str())) < 0) return 0;
    q->SetRedirectPolicy(policy);
    SharedClient()->Send(q);
    return q->GetXResult() >= 0 && q->GetResponse() ? q->GetResponse()->GetCode() : 0;
  }

  Var<BoxRecorder> boxes;
  Var<ScriptedSheet> sheet;
  std::shared_ptr<MemorySecrets> secrets;
  Var<ScriptedPage> main;
  Var<CVelmoraTV_Dialogs> page;
  std::unique_ptr<PeerProcess> service;
  int port = 0;
  std::string base;
};

TEST_F(DialogsPageTest, AnswersOneForEveryIdAndNameAndIdlesInStateFour) {
  VUString property;
  bool click = false, release = false;
  const char16_t* button = nullptr;
  for (unsigned id : {0u, 147u, 526u, 781u, 778u, 0xFFFFFFFFu})
    EXPECT_EQ(page->OnID(id, nullptr, property, true, click, release, button), 1) << id;
  for (const char16_t* name : {u"close.click", u"user", u"", u"button_help.click"})
    EXPECT_EQ(page->SetProperty(nullptr, UStr(name), nullptr), 1);
  EXPECT_EQ(std::string(u8(page->GetPageName())), "dialogs");

  page->SetState(eVelmoraTVDialogNone);
  tv->SetState(eVelmoraTVStateDialogs, true, false);
  EXPECT_TRUE(page->HasWorker());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(Deliver(0));
  EXPECT_TRUE(boxes->boxes.empty());
  EXPECT_TRUE(sheet->shown.empty());
  EXPECT_EQ(Property(u"button_help.disabled"), "s:true");
  tv->ReturnState();
  EXPECT_FALSE(page->HasWorker());
  EXPECT_EQ(tv->GetState(), eVelmoraTVStateMain);
}

TEST_F(DialogsPageTest, CodeTexts) {
  const struct {
    int code;
    const char* text;
  } rows[] = {{500, "CannotConnectToLoginServer"}, {501, "CannotParse"}, {-62, "ServerError"}, {-7, "BadPassword"},
              {-6, "BadUser"},  {-3, "BadEmail"}, {-2, "BadParams"}, {-1, "BadParams"}, {17, "UnknownError (17)"},
              {-5, "UnknownError (-5)"}, {INT32_MIN, "UnknownError (-2147483648)"}};
  for (const auto& row : rows) EXPECT_EQ(u8(UView(velmora::tv::LoginCodeText(row.code))), row.text) << row.code;
  EXPECT_FALSE(velmora::tv::LoginCodeText(0));
}

TEST_F(DialogsPageTest, WithoutAStoredUserTheSheetOpensEmptyAndCancelReturns) {
  VELMORA_REQUIRE_LOCALHOST();
  ASSERT_TRUE(StartService());
  RequestLogin(base + "/login");
  ASSERT_EQ(tv->GetState(), eVelmoraTVStateDialogs);
  // Nothing was reported before the worker tried.
  ASSERT_TRUE(Deliver());
  EXPECT_TRUE(boxes->boxes.empty()) << "no user: silent";
  EXPECT_EQ(sheet->shown, std::vector<std::string>{"/"});
  EXPECT_EQ(sheet->titles[0], "Login|LoginDialogBody|ButtonRegister");
  EXPECT_EQ(tv->GetState(), eVelmoraTVStateMain) << "cancel leaves the page";
  EXPECT_FALSE(page->HasWorker());
  EXPECT_EQ(Logins(), 0);
  EXPECT_EQ(boxes->inputBoxes, 0);
}

// What the user typed is checked before anything is sent: an address without "@" or "."
// is refused in a box; a sheet confirmed with nothing in a field (a key meant for the page
// under it, say) is no wrong password: no box, the sheet again asking for both.
TEST_F(DialogsPageTest, AnAddressWithoutADotIsRefusedBeforeAnyRequestAndAnEmptyFieldAsksAgain) {
  VELMORA_REQUIRE_LOCALHOST();
  ASSERT_TRUE(StartService());
  sheet->script = {{0, "a@b", "pw"}, {0, "ab.example", "pw"}, {0, "a@b.example", ""}, {0, "", ""}, {0, "", "pw"}};
  RequestLogin(base + "/login");
  ASSERT_TRUE(Deliver());
  EXPECT_EQ(boxes->boxes, (std::vector<std::string>{"Error|BadEmail", "Error|BadEmail"}));
  ASSERT_EQ(sheet->shown.size(), 6u);
  const std::string asked = "Login|LoginDialogBody|ButtonRegister", again = "Login|BadParams|ButtonRegister";
  EXPECT_EQ(sheet->titles, (std::vector<std::string>{asked, asked, asked, again, again, again}));
  EXPECT_EQ(tv->GetState(), eVelmoraTVStateMain);
  EXPECT_EQ(Logins(), 0);
  EXPECT_EQ(Property(u"user"), "null") << "a refused entry is not saved";
}

TEST_F(DialogsPageTest, ReplyTable) {
  VELMORA_REQUIRE_LOCALHOST();
  ASSERT_TRUE(StartService());
  const struct {
    const char* reply;
    const char* text;
  } rows[] = {
      {"normal", "BadPassword"},        // the account with a wrong password: -7
      {"code:17", "UnknownError (17)"}, {"code:-62", "ServerError"}, {"code:-6", "BadUser"},
      {"nonxml", "CannotParse"},        {"nocode", "CannotConnectToLoginServer"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reply);
    Control(std::string("reset=1&login_reply=") + row.reply);
    boxes->boxes.clear();
    sheet->shown.clear();
    SetUser(kAccount);
    sheet->script = {{0, kAccount, "wrong"}};
    RequestLogin(base + "/login");
    ASSERT_TRUE(Deliver()) << "first attempt";  // no password yet: the sheet at once
    EXPECT_TRUE(boxes->boxes.empty());
    ASSERT_TRUE(Deliver()) << "attempt with the entry";
    EXPECT_EQ(boxes->boxes, std::vector<std::string>{std::string("Error|") + row.text});
    // The sheet again: the user filled in, the password empty; then cancelled.
    EXPECT_EQ(sheet->shown, (std::vector<std::string>{std::string(kAccount) + "/", std::string(kAccount) + "/"}));
    EXPECT_EQ(tv->GetState(), eVelmoraTVStateMain);
    EXPECT_EQ(Logins(), 1);
  }
}

// A login the client could not send says why, as the channel list does: the certificate
// it refused, a server that speaks no TLS. The log has the transfer's own words.
TEST_F(DialogsPageTest, ALoginWhoseConnectionWasRefusedSaysWhy) {
  VELMORA_REQUIRE_LOCALHOST();
  const struct {
    const char* certificate;
    const char* reason;  // the sentence's key after the code's
    const char* logged;
  } rows[] = {
      {"expired.pem", "ServiceWhy_Expired", "The server's certificate has expired"},
      {"notyet.pem", "ServiceWhy_NotYetValid", "The server's certificate is not valid yet"},
      {"otherhost.pem", "ServiceWhy_OtherHost", "The server's certificate is for another host"},
      {"selfsigned.pem", "ServiceWhy_Untrusted", "The server's certificate is not from a trusted authority"},
      {"plain", "ServiceWhy_NoTls", "The server does not speak TLS"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.certificate);
    ASSERT_TRUE(StartService({}, row.certificate));
    boxes->boxes.clear();
    logger->ClearLines();
    SetUser(kAccount);
    sheet->script = {{0, kAccount, kPassword}};
    RequestLogin(base + "/login");
    ASSERT_TRUE(Deliver()) << "first attempt";
    ASSERT_TRUE(Deliver()) << "attempt with the entry";
    EXPECT_EQ(boxes->boxes, std::vector<std::string>{std::string("Error|CannotConnectToLoginServer ") + row.reason});
    EXPECT_TRUE(logger->Logged(std::string("Login: no answer: ") + row.logged));
  }
}

TEST_F(DialogsPageTest, SuccessKeepsTheSessionOutsideTheSettingsAndReturns) {
  VELMORA_REQUIRE_LOCALHOST();
  ASSERT_TRUE(StartService());
  main->Take();
  velmora::tv::TakeSessionCheck();
  sheet->script = {{0, kAccount, kPassword}};
  RequestLogin(base + "/login");
  ASSERT_TRUE(Deliver());
  ASSERT_TRUE(Deliver());
  EXPECT_TRUE(boxes->boxes.empty());
  EXPECT_EQ(tv->GetState(), eVelmoraTVStateMain);
  // The lists stored before are an earlier session's: the next one is asked of the service.
  EXPECT_TRUE(velmora::tv::TakeSessionCheck());
  EXPECT_EQ(Property(u"user"), std::string("s:") + kAccount);
  for (const char16_t* name : {u"pswd", u"sessionid", u"sessionidDomain"}) EXPECT_EQ(Property(name), "null");
  ASSERT_EQ(secrets->values.count(Domain()), 1u);
  const std::string session = secrets->values[Domain()];
  EXPECT_GE(session.size(), 20u);
  EXPECT_EQ(ClientSession(), session);
  // The playlist now answers without asking for a login.
  const std::string stats = Curl("/_stats");
  EXPECT_EQ(Stat(stats, "login_ok"), 1);
  // Neither the password nor the session reached the log.
  for (const std::string& l : logger->Lines()) {
    EXPECT_EQ(l.find(kPassword), std::string::npos) << l;
    EXPECT_EQ(l.find(session), std::string::npos) << l;
  }
  // The service saw the login over TLS only.
  std::ifstream log(scratch.path() + "/service.log");
  std::string line;
  int logins = 0;
  while (std::getline(log, line)) {
    if (line.find("/login") == std::string::npos) continue;
    ++logins;
    EXPECT_NE(line.find(" https GET /login?"), std::string::npos) << line;
    EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
  }
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(Stat(stats, "login_plain"), 0);
}

TEST_F(DialogsPageTest, SignUpSendsRegAndShowsRegisterOK) {
  VELMORA_REQUIRE_LOCALHOST();
  ASSERT_TRUE(StartService());
  sheet->script = {{0, "new@tv.example", "pw1", true}};
  RequestLogin(base + "/login");
  ASSERT_TRUE(Deliver());
  ASSERT_TRUE(Deliver());
  EXPECT_EQ(boxes->boxes, std::vector<std::string>{"|RegisterOK"});
  EXPECT_EQ(tv->GetState(), eVelmoraTVStateMain);
  EXPECT_EQ(secrets->values.count(Domain()), 1u);
}

TEST_F(DialogsPageTest, ASessionSetWithAnErrorIsKeptAndAnUnreachableStoreKeepsItForTheRunOnly) {
  VELMORA_REQUIRE_LOCALHOST();
  ASSERT_TRUE(StartService());
  Control("login_reply=code:-62&login_cookie=always");
  secrets->reachable = false;
  SetUser(kAccount);
  sheet->script = {{0, kAccount, kPassword}};
  RequestLogin(base + "/login");
  ASSERT_TRUE(Deliver());
  ASSERT_TRUE(Deliver());
  EXPECT_EQ(boxes->boxes, std::vector<std::string>{"Error|ServerError"});
  EXPECT_TRUE(secrets->values.empty());
  EXPECT_FALSE(ClientSession().empty()) << "kept in the client for this run";

  // With the store reachable the same reply's session is stored.
  secrets->reachable = true;
  sheet->script = {{0, kAccount, kPassword}};
  RequestLogin(base + "/login");
  ASSERT_TRUE(Deliver());
  ASSERT_TRUE(Deliver());
  EXPECT_EQ(secrets->values.count(Domain()), 1u);
}

// The playlist asks for a login although the client sent the session kept from an
// earlier run: the service has ended it. It is dropped from the client and the store, the
// lists it gave go with what the settings keep of them, and the sheet says why it asks;
// no error box, since the user typed nothing. A login then keeps the new session, and the
// service refusing that one later is told the same way.
TEST_F(DialogsPageTest, AKeptSessionTheServiceRefusedIsDroppedWithItsListsAndTheSheetSaysSo) {
  VELMORA_REQUIRE_LOCALHOST();
  ASSERT_TRUE(StartService());
  Var<PlaylistLocation> playlist = VelmoraNew<PlaylistLocation>();
  Var<CVelmoraTV_Channels> channels = VelmoraNew<CVelmoraTV_Channels>(CVelmoraTV_Channels::kModeTV);
  channels->SetLocation(playlist.get());
  tv->InstallChannels(channels.get(), nullptr);
  VVelmoraModuleSettingsManager store(VelmoraCreate);
  ASSERT_TRUE(store);
  const VUString stored = playlist->GetLocationTypeIDBase();
  ASSERT_TRUE(store->GetXMLSettings(stored, true, nullptr));

  SetUser(kAccount);
  secrets->values[Domain()] = "ended-session";
  page->Load(nullptr, nullptr);
  ASSERT_EQ(ClientSession(), "ended-session");
  sheet->script = {{0, kAccount, kPassword}};
  RequestLogin(base + "/login");
  EXPECT_TRUE(ClientSession().empty()) << "the refused session is still sent";
  EXPECT_EQ(secrets->values.count(Domain()), 0u);
  EXPECT_FALSE(store->GetXMLSettings(stored, false, nullptr)) << "the stored playlist stays";
  ASSERT_TRUE(Deliver());
  EXPECT_EQ(sheet->titles, std::vector<std::string>{"Login|SessionEnded\nLoginDialogBody|ButtonRegister"});
  EXPECT_EQ(sheet->shown, std::vector<std::string>{std::string(kAccount) + "/"});
  ASSERT_TRUE(Deliver());
  EXPECT_TRUE(boxes->boxes.empty());
  EXPECT_EQ(tv->GetState(), eVelmoraTVStateMain);
  ASSERT_EQ(secrets->values.count(Domain()), 1u);
  EXPECT_TRUE(logger->Logged("Login: the service no longer takes the kept session"));

  // The session of this login, ended by the service in turn.
  Control("forget_sessions=1");
  sheet->titles.clear();
  RequestLogin(base + "/login");
  ASSERT_TRUE(Deliver());
  EXPECT_EQ(sheet->titles, std::vector<std::string>{"Login|SessionEnded\nLoginDialogBody|ButtonRegister"});
  EXPECT_EQ(secrets->values.count(Domain()), 0u);
  EXPECT_TRUE(boxes->boxes.empty());

  // A login asked for with no session sent says nothing of one.
  sheet->titles.clear();
  RequestLogin(base + "/login");
  ASSERT_TRUE(Deliver());
  EXPECT_EQ(sheet->titles, std::vector<std::string>{"Login|LoginDialogBody|ButtonRegister"});
  tv->InstallChannels(nullptr, nullptr);
}

// Load gives the session kept for the service to the HTTP client. Kept or not, the
// service has taken no session of this run yet: with a service configured the first
// channel list is asked of it (a start without a kept session meets its login request at
// once, not the stored list's previews); without a service there is nothing to ask.
TEST_F(DialogsPageTest, LoadGivesTheStoredSessionToTheClientAndLeavesTheFirstListToTheService) {
  VELMORA_REQUIRE_LOCALHOST();
  ASSERT_TRUE(StartService());
  const velmora::tv::SServiceSettings service = velmora::tv::GetServiceSettings();
  struct Case {
    const char* what;
    bool store, kept, configured, checked;
  } cases[] = {
      {"no secret store", false, false, true, true},
      {"no session kept", true, false, true, true},
      {"no service configured", true, true, false, false},
      {"a session kept", true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    velmora::tv::TakeSessionCheck();
    secrets->values.clear();
    if (c.kept) secrets->values[Domain()] = "restored-session-value";
    velmora::tv::SetSessionStore(c.store ? secrets : nullptr);
    velmora::tv::SetServiceSettings(c.configured ? service : velmora::tv::SServiceSettings());
    page->Load(nullptr, nullptr);
    EXPECT_EQ(velmora::tv::TakeSessionCheck(), c.checked);
    EXPECT_FALSE(velmora::tv::TakeSessionCheck()) << "taken once";
  }
  EXPECT_EQ(ClientSession(), "restored-session-value");
}

TEST_F(DialogsPageTest, RefusedAddressesSendNothing) {
  VELMORA_REQUIRE_LOCALHOST();
  ASSERT_TRUE(StartService());
  SetUser(kAccount);
  const std::string refused[] = {
      "http://127.0.0.1:" + std::to_string(port) + "/login",
      "https://localhost:" + std::to_string(port) + "/login",
      "https://127.0.0.1:" + std::to_string(port + 1) + "/login",
      "https://u@127.0.0.1:" + std::to_string(port) + "/login",
      "file:///etc/passwd",
  };
  for (const std::string& address : refused) {
    SCOPED_TRACE(address);
    boxes->boxes.clear();
    // Stored past the application's own check, as if the settings held it.
    tv->SetPropertyEx(nullptr, velmora::tv::kLoginURL, UStr(u16(address).c_str()), true);
    page->SetState(eVelmoraTVDialogLogin);
    sheet->script = {{0, kAccount, kPassword}};
    // Cleared before the page starts: its worker reports the first attempt at once.
    host->dispatcher->Clear();
    tv->SetState(eVelmoraTVStateDialogs, true, false);
    ASSERT_TRUE(Deliver());
    ASSERT_TRUE(Deliver());
    EXPECT_EQ(boxes->boxes, std::vector<std::string>{"Error|CannotConnectToLoginServer"});
    EXPECT_EQ(tv->GetState(), eVelmoraTVStateMain);
  }
  const std::string stats = Curl("/_stats");
  EXPECT_EQ(Stat(stats, "/login"), 0);
  EXPECT_EQ(Stat(stats, "login_plain"), 0);
}

// The login follows no redirect that leaves https, its host or its port: to plain http
// on the same host and port, or to a second service (same authority, same account) on
// another port, which never sees the login.
TEST_F(DialogsPageTest, TheLoginFollowsNoRedirectOffHttpsItsHostOrItsPort) {
  VELMORA_REQUIRE_LOCALHOST();
  ASSERT_TRUE(StartService());
  PeerProcess other("tv_service.py", ServiceArgs({}));
  const std::string line = other.ReadLineAfterProgress();
  const int otherPort = line.rfind("PORT ", 0) == 0 ? std::atoi(line.c_str() + 5) : 0;
  ASSERT_GT(otherPort, 0);
  const std::string otherBase = "https://127.0.0.1:" + std::to_string(otherPort);
  SetUser(kAccount);
  for (const std::string& reply : {std::string("redirect_plain"), "redirect:" + otherBase + "/login"}) {
    SCOPED_TRACE(reply);
    Control("reset=1&login_reply=" + reply);
    boxes->boxes.clear();
    sheet->script = {{0, kAccount, kPassword}};
    RequestLogin(base + "/login");
    ASSERT_TRUE(Deliver());
    ASSERT_TRUE(Deliver());
    EXPECT_EQ(boxes->boxes, std::vector<std::string>{"Error|CannotConnectToLoginServer"});
    const std::string stats = Curl("/_stats");
    EXPECT_EQ(Stat(stats, "/login"), 1);
    EXPECT_EQ(Stat(stats, "login_plain"), 0);
  }
  const std::string stats =
      RunCommand("curl -s --max-time 10 --cacert '" + scratch.path() + "/ca/ca.pem' '" + otherBase + "/_stats'");
  EXPECT_NE(stats.find("paths"), std::string::npos) << stats;
  EXPECT_EQ(Stat(stats, "/login"), 0) << stats;
  EXPECT_TRUE(ClientSession().empty());
}

// After the login, and after a start that restored the session, the session goes only
// over https: a plain http request to the service's own host and port carries none, and a
// request that a redirect took from https to http carries no cookie at all, while a
// service document never follows such a redirect.
TEST_F(DialogsPageTest, TheSessionIsOnlyEverSentOverHttps) {
  VELMORA_REQUIRE_LOCALHOST();
  ASSERT_TRUE(StartService({"--plain-too"}));
  sheet->script = {{0, kAccount, kPassword}};
  RequestLogin(base + "/login");
  ASSERT_TRUE(Deliver());
  ASSERT_TRUE(Deliver());
  ASSERT_FALSE(ClientSession().empty());
  const std::string plain = "http://" + Domain();
  for (int restored = 0; restored < 2; ++restored) {
    SCOPED_TRACE(restored ? "restored from the store" : "after the login");
    if (restored) {
      // A plain cookie of the same domain, as a service could have set over http, and the
      // session back from the store as at the next start.
      SharedClient()->SetCookieParameter(UStr(u16(Domain()).c_str()), UStr(u"theme"), UStr(u"dark"));
      SharedClient()->SetCookieParameter(UStr(u16(Domain()).c_str()), UStr(u"sessionid"), nullptr);
      page->Load(nullptr, nullptr);
      ASSERT_FALSE(ClientSession().empty());
    }
    Control("reset=1");
    EXPECT_EQ(SharedGet(base + "/tv/playlist.xml"), 200);
    EXPECT_EQ(SharedGet(plain + "/tv/guide.xml?ch=1"), 200);
    EXPECT_EQ(SharedGet(base + "/_to_plain?path=/tv/guide.xml%3Fch%3D2"), 200);  // followed, cookies left behind
    EXPECT_EQ(SharedGet(base + "/_to_plain?path=/tv/guide.xml%3Fch%3D3", kHttpRedirectNoDowngrade), 0);
    const std::string stats = Curl("/_stats");
    EXPECT_EQ(Stat(stats, "plain_session"), 0) << stats;
    EXPECT_EQ(Stat(stats, "plain_cookie"), restored) << stats;  // only the direct plain request's own cookie
    EXPECT_EQ(Stat(stats, "/tv/guide.xml"), 2) << stats;
  }
  // The https playlist request carried the session: the service did not ask for a login.
  std::ifstream log(scratch.path() + "/service.log");
  std::string line;
  bool sessionOverTls = false;
  while (std::getline(log, line))
    if (line.find(" https GET /tv/playlist.xml 200 cookie=***") != std::string::npos) sessionOverTls = true;
  EXPECT_TRUE(sessionOverTls);
}

TEST_F(DialogsPageTest, LeavingWhileTheReplyIsReadCancelsItAndTheLateReportIsIgnored) {
  VELMORA_REQUIRE_LOCALHOST();
  ASSERT_TRUE(StartService());
  Control("login_reply=stalled");
  SetUser(kAccount);
  sheet->script = {{0, kAccount, kPassword}};
  RequestLogin(base + "/login");
  ASSERT_TRUE(Deliver());
  // The request is being read: the service holds the connection.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Logins() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(Logins(), 1);
  main->Take();
  tv->ReturnState();  // the user leaves
  EXPECT_EQ(tv->GetState(), eVelmoraTVStateMain);
  EXPECT_FALSE(page->HasWorker());
  // The service sees the client go.
  int gone = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((gone = Stat(Curl("/_stats"), "login_client_gone")) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(gone, 1);
  // A report that comes late reaches the main page, which is current, and nothing shows.
  tv->OnID2(velmora::tv::kDialogsCommand, nullptr, nullptr);
  EXPECT_TRUE(boxes->boxes.empty());
  EXPECT_EQ(sheet->shown.size(), 1u);
  EXPECT_EQ(tv->GetState(), eVelmoraTVStateMain);
}

}  // namespace
}  // namespace velmora::test
