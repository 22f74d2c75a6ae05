// The TV application object: construction, start-up and shut-down in order with their
// log lines, the settings shared with the property bank, the search for the skin and
// the translation table (with the system language checked before it names a file), the
// skin job queue, and many create/start/stop cycles.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraDDB.h"
#include "Engine/API/IVelmoraFileSettings.h"
#include "Engine/API/IVelmoraInternationalizer.h"
#include "Engine/API/IVelmoraTVDialogFactory.h"
#include "Engine/Velmora2Mobile/VelmoraMobilePlayerSettings/VelmoraMobilePlayerSettings.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/FakeLogger.h"
#include "tests/support/FakeMainBrowserHost.h"
#include "tests/support/PropertyKit.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestText.h"

namespace velmora::test {
namespace {

namespace texts = velmora::tv;

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The translator: keeps whether a table stream came.
class RecordingTranslator
    : public CImplements1<IVelmoraInternationalizer, CVIDTemplate<GID_IVelmoraInternationalizer>, CVelmoraObject> {
 public:
  int LoadTableFromStream(IUString*, IVelmoraSourceStream* table, IVelmoraSourceStream*) override {
    ++loads;
    gotTable = table != nullptr;
    return table ? 0 : -1;
  }
  int UnloadTable(IUString*) override { return 0; }
  VUString GetString(IUString*, const char* key) override {
    std::u16string s;
    for (const char* p = key; p && *p; ++p) s += char16_t(*p);
    return UStr(s.c_str());
  }
  int loads = 0;
  bool gotTable = true;
};

// A settings bank whose skin paths the test chooses.
class PathSettings : public CVelmoraMobilePlayerSettings {
 public:
  VSmartArray GetSkinPaths() override {
    VSmartArray a(VelmoraCreate);
    for (const std::u16string& p : paths) a->Add(UStr(p.c_str()).Object());
    return a;
  }
  std::vector<std::u16string> paths;
};

class VelmoraTVTest : public RegistryTest {
 protected:
  void BeforeStart(TestRegistry& rows) override {
    logger = VelmoraNew<FakeLogger>();
    rows.SetRow(GID_IAXLogger, {Fixed(logger->QueryInterfaceID(GID_IVelmoraObject))});
  }
  void SetUp() override {
    // Resources and the user's folders in the scratch folder: nothing of the machine's.
    for (const char* name : {"VELMORA_RESOURCES", "XDG_STATE_HOME", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* v = std::getenv(name);
      saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("VELMORA_RESOURCES", scratch.path().c_str(), 1);
    setenv("XDG_STATE_HOME", scratch.file("state").c_str(), 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "de_DE.UTF-8", 1);
    RegistryTest::SetUp();
    translators = registry->AddFake<RecordingTranslator>(GID_IVelmoraInternationalizer);
    host = VelmoraNew<FakeMainBrowserHost>();
  }
  void TearDown() override {
    RegistryTest::TearDown();
    for (const auto& [name, value] : saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  void ReleaseAll() override {
    if (tv) tv->SetCallback(nullptr);
    tv = nullptr;
    host = nullptr;
    registry->Clear();
    logger.Release();
  }
  Var<CVelmoraTV> NewTV() {
    VMainBrowser made(VelmoraCreate);
    EXPECT_TRUE(made);
    return Var<CVelmoraTV>(static_cast<CVelmoraTV*>(made.get()));
  }
  // Waits (a minute at most: a bound for a hang) until the host's dispatcher got the
  // command id.
  bool WaitForCommand(unsigned command) {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         std::chrono::steady_clock::now() < end;) {
      for (const VVelmoraEvent& e : host->dispatcher->Events()) {
        auto onId = Var<IVelmoraMediaEvent_OnID, CVIDTemplate<GID_IVelmoraMediaEvent_OnID>>::Query(e.Object());
        if (onId && onId->GetID() == command) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The lines logged, without those of the worker (which come in between).
  std::vector<std::string> MainLines() {
    std::vector<std::string> out;
    for (const std::string& l : logger->Lines())
      if (l.rfind("EVelmoraTVHelperJob_", 0) != 0 && l.rfind("skin loaded ok", 0) != 0 &&
          l.rfind("Loading Skin XML", 0) != 0)
        out.push_back(l);
    return out;
  }

  ScratchDir scratch;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  Var<FakeLogger> logger;
  std::shared_ptr<TestRegistry::Made<RecordingTranslator>> translators;
  Var<FakeMainBrowserHost> host;
  Var<CVelmoraTV> tv;
};

TEST_F(VelmoraTVTest, Construction) {
  tv = NewTV();
  ASSERT_TRUE(tv);
  VVelmoraObject one = IntValue(1), two = IntValue(2);
  EXPECT_TRUE(tv->CheckSign(one, 0));
  EXPECT_FALSE(tv->CheckSign(two, 0));
  EXPECT_FALSE(tv->CheckSign(UStr(u"1").Object(), 0));
  EXPECT_EQ(tv->GetFreezeTimeout(), 3000000000LL);
  // The services report 32 MiB whatever the machine has: below the 40 MiB mark.
  EXPECT_EQ(tv->HasPlentyOfMemory(), int64_t(g_pGlobal->GetFreePhysical()) >= 41943040);
  EXPECT_EQ(tv->GetState(), eVelmoraTVStateNoSkin);
  EXPECT_TRUE(tv->IsActive());
  EXPECT_TRUE(tv->GetBank());
  EXPECT_STREQ(tv->GetModuleName(), "VelmoraTV");
  EXPECT_EQ(tv->GetMainInterfaceID(), unsigned(GID_IMainBrowser));
  EXPECT_TRUE(tv->QueryInterfaceID(GID_IVelmoraMobileGlyphServicesCallbackGlobal));
  EXPECT_TRUE(tv->QueryInterfaceID(GID_IVelmoraModule));
  EXPECT_TRUE(tv->QueryInterfaceID(GID_IVelmoraPingable));
  EXPECT_EQ(tv->QueryInterfaceID(GID_IVelmoraSimpleThread), nullptr);

  // A new sign makes the one before stale.
  VVelmoraObject second = tv->CreateSign(false, 0);
  EXPECT_TRUE(tv->CheckSign(second, 0));
  EXPECT_FALSE(tv->CheckSign(one, 0));
}

TEST_F(VelmoraTVTest, StartAndStopInOrder) {
  tv = NewTV();
  tv->SetCallback(host);
  const std::string settingsPath = scratch.file("settings.xml");
  VMainBrowser browser(tv.get());
  ASSERT_EQ(browser->Start(UStr(W(settingsPath).c_str()), nullptr, nullptr, eVelmoraMobilePlayerTypeTV), 0);
  EXPECT_EQ(tv->GetPlayerType(), 7);
  // The menu is handed over once and, as every call does, withdrawn.
  EXPECT_EQ(host->Calls(), (std::vector<std::string>{"UpdateCursor", "SetMenu", "SetMenu"}));
  // The skin job ran on the worker and told the main thread (no skin here).
  EXPECT_TRUE(WaitForCommand(texts::kSkinLoadedCommand));
  EXPECT_TRUE(logger->Logged("EVelmoraTVHelperJob_1"));
  EXPECT_FALSE(tv->GetSkinPath());
  // No translation table anywhere: the translator gets no stream (the menu's texts were
  // looked up through translators of their own).
  int loads = 0;
  for (const Var<RecordingTranslator>& t : translators->All()) {
    loads += t->loads;
    if (t->loads) {
      EXPECT_FALSE(t->gotTable);
    }
  }
  EXPECT_EQ(loads, 1);

  // The settings and the property bank share their values both ways.
  IVelmoraMobilePropertyManager* bank = tv->GetBank();
  EXPECT_EQ(ValueText(bank->GetProperty(nullptr, UStr(u"volume.position"))), "i:100");
  bank->SetProperty(nullptr, UStr(u"volume.position"), IntValue(42));
  EXPECT_EQ(ValueText(tv->GetSettings()->GetProperty(UStr(u"volume.position"))), "i:42");

  // The kernel ping reaches the host's dispatcher.
  host->dispatcher->Clear();
  tv->Ping();
  EXPECT_EQ(host->dispatcher->Ids(), std::vector<unsigned>{GID_IVelmoraMediaEvent_Ping});

  ASSERT_EQ(browser->Stop(), 0);
  std::vector<std::string> expected = {"Velmora TV AXLog",
                                       "Loading Settings... " + settingsPath,
                                       "Starting Player...",
                                       "Loading Blank...",
                                       "Loading language...",
                                       "de_DE",
                                       scratch.path() + "/translation.zip::de.translation.ttb"};
  if (VVelmoraDDBServer(VelmoraCreate)) expected.push_back("DDB Server: ");
  for (const char* l : {"Uninitialization...", "Saving Settings...", "Cleaning properties...", "Releasing Skin..."})
    expected.push_back(l);
  if (VVelmoraFileSettingsManager(VelmoraCreate)) expected.push_back("Flush Settings");
  expected.push_back("Player Stopped");
  std::vector<std::string> lines = MainLines();
  for (std::string& l : lines)
    if (l.rfind("DDB Server: ", 0) == 0) l = "DDB Server: ";
  EXPECT_EQ(lines, expected);

  // Stopped: the settings are saved (with the change made through the bank) and the
  // bank is empty.
  EXPECT_NE(IconvBytes(ReadFileBytes(settingsPath), "UTF-16", "UTF-8").find("value=\"42\""), std::string::npos);
  EXPECT_FALSE(bank->GetProperty(nullptr, UStr(u"volume.position")));
  EXPECT_EQ(tv->GetState(), eVelmoraTVStateShutDown);
  host->dispatcher->Clear();
  tv->Ping();  // no longer pinged by the kernel; a ping by hand still goes out
  EXPECT_EQ(host->dispatcher->Ids().size(), 1u);
}

// The login sheets' factory is handed the host as the menu manager when the menus are
// built (at the start and on command 166), and let go of at the stop.
TEST_F(VelmoraTVTest, TheSheetFactoryHasTheMenuManagerWhileTheApplicationRuns) {
  class Sheets
      : public CImplements1<IVelmoraTVDialogFactory, CVIDTemplate<GID_IVelmoraTVDialogFactory>, CVelmoraObject> {
   public:
    int SetCallback(IVelmoraObject* menu) override {
      given.push_back(menu);
      return 0;
    }
    int ShowLoginDialog(IUString*, IUString*, IUString*, IUString*, IUString*, IUString*, VUString*, VUString*,
                        bool*) override {
      return -1;
    }
    std::vector<IVelmoraObject*> given;
  };
  Var<Sheets> sheets(VelmoraNew<Sheets>());
  registry->SetRow(GID_IVelmoraTVDialogFactory, {Fixed(sheets->QueryInterfaceID(GID_IVelmoraObject))});
  registry->SetRow(GID_IVelmoraSimpleThread, {});
  tv = NewTV();
  tv->SetCallback(host);
  ASSERT_EQ(tv->Start(nullptr, nullptr, nullptr, eVelmoraMobilePlayerTypeTV), 0);
  IVelmoraObject* const manager = VelmoraToObject(static_cast<IMainBrowserCallback*>(host.get()));
  EXPECT_EQ(sheets->given, std::vector<IVelmoraObject*>{manager});
  tv->OnID2(166, nullptr, nullptr);
  EXPECT_EQ(sheets->given, (std::vector<IVelmoraObject*>{manager, manager}));
  ASSERT_EQ(tv->Stop(), 0);
  EXPECT_EQ(sheets->given, (std::vector<IVelmoraObject*>{manager, manager, nullptr}));
}

TEST_F(VelmoraTVTest, StartWithoutASettingsPathAndStopBeforeTheSkin) {
  tv = NewTV();
  tv->SetCallback(host);
  // No worker: the job queue gets no thread while the thread module is missing, so the
  // skin job runs inside Start.
  registry->SetRow(GID_IVelmoraSimpleThread, {});
  ASSERT_EQ(tv->Start(nullptr, nullptr, nullptr, eVelmoraMobilePlayerTypeTV), 0);
  EXPECT_TRUE(logger->Logged("Loading Settings... "));
  EXPECT_EQ(MainLines().at(1), "Loading Settings... ");
  ASSERT_EQ(tv->Stop(), 0);
  EXPECT_EQ(MainLines().back(), "Player Stopped");
  EXPECT_TRUE(logger->Logged("Saving Settings..."));
}

TEST_F(VelmoraTVTest, TranslationCandidates) {
  struct {
    const char16_t* language;
    bool own;      // the language's own table comes first
    bool refused;  // the language could not name a file
  } rows[] = {
      {u"de_DE", true, false}, {u"pt_BR", true, false},     {u"fil_PH", true, false}, {u"de", false, false},
      {u"", false, false},     {u"../x_YY", false, true},    {u"de_DE::", false, true}, {u"DE_de", false, true},
      {u"de_DE/..", false, true}, {u"_DE", false, false},
  };
  const std::u16string kernel = u"/res/";
  for (const auto& row : rows) {
    SCOPED_TRACE(u8(row.language));
    bool refused = !row.refused;
    auto paths = CVelmoraTV::TranslationCandidates(kernel, row.language, &refused);
    EXPECT_EQ(refused, row.refused);
    ASSERT_EQ(paths.size(), row.own ? 4u : 3u);
    size_t i = 0;
    if (row.own) {
      std::u16string lang(row.language);
      EXPECT_EQ(paths[i++], u"/res/translation.zip::" + lang.substr(0, lang.find(u'_')) + u".translation.ttb");
    }
    EXPECT_EQ(paths[i++], u"/res/translation.zip::translation.ttb");
    EXPECT_EQ(paths[i++], u"/res/translation.ttb");
    EXPECT_EQ(paths[i++], u"/res/Apps/VelmoraTV/Translations/ru/translation.ttb");
  }
  std::u16string longText(300, u'a');
  longText[150] = u'_';
  bool refused = false;
  EXPECT_EQ(CVelmoraTV::TranslationCandidates(kernel, longText, &refused).size(), 3u);
  EXPECT_TRUE(refused);
}

TEST_F(VelmoraTVTest, RefusedLanguageIsLoggedAndSkipped) {
  setenv("LANG", "de_DE::x", 1);
  tv = NewTV();
  tv->SetCallback(host);
  ASSERT_EQ(tv->Start(nullptr, nullptr, nullptr, eVelmoraMobilePlayerTypeTV), 0);
  EXPECT_TRUE(logger->Logged("Language not used for a file name: de_DE::x"));
  EXPECT_FALSE(logger->Logged("de.translation.ttb"));
  tv->Stop();
}

// A zip of a skin folder: its members and their bytes.
void MakeZip(const std::string& zip, const std::vector<std::pair<std::string, std::string>>& members,
             const ScratchDir& scratch) {
  std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
  int n = 0;
  for (const auto& [name, bytes] : members) {
    const std::string file = scratch.file("member" + std::to_string(n++));
    WriteFileBytes(file, bytes);
    script += "z.write('" + file + "','" + name + "')\n";
  }
  script += "z.close()\n";
  WriteFileBytes(scratch.file("zip.py"), script);
  RunCommand("/usr/bin/python3 " + scratch.file("zip.py") + " " + zip);
}

std::string TinyPng(const ScratchDir& scratch) {
  WriteFileBytes(scratch.file("png.py"),
                 "import zlib,struct,sys\n"
                 "def c(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)\n"
                 "raw=b''.join(b'\\x00'+b'\\x10\\x20\\x30\\xff'*4 for _ in range(4))\n"
                 "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',struct.pack('>IIBBBBB',4,4,8,6,0,0,0))"
                 "+c(b'IDAT',zlib.compress(raw))+c(b'IEND',b''))\n");
  RunCommand("/usr/bin/python3 " + scratch.file("png.py") + " " + scratch.file("blank.png"));
  return ReadFileBytes(scratch.file("blank.png"));
}

TEST_F(VelmoraTVTest, SkinPathIsTheFirstThatOpensAndItsBlankPictureIsLoaded) {
  const std::string zip = scratch.file("skin.zip");
  MakeZip(zip, {{"skin.xml", "<skin name=\"t\"/>"}, {"blank.png", TinyPng(scratch)}}, scratch);
  const std::u16string first = W(scratch.file("missing.zip")) + u"::skin.xml";
  const std::u16string second = W(zip) + u"::skin.xml";
  registry->SetRow(GID_IVelmoraMobilePlayerSettings, {[first, second]() -> VarBaseShort {
                     PathSettings* s = VelmoraNew<PathSettings>();
                     s->paths = {first, second};
                     return VarBaseShort(s->QueryInterfaceID(GID_IVelmoraObject));
                   }});
  tv = NewTV();
  tv->SetCallback(host);
  ASSERT_EQ(tv->Start(nullptr, nullptr, nullptr, eVelmoraMobilePlayerTypeTV), 0);
  EXPECT_TRUE(WaitForCommand(texts::kSkinLoadedCommand));
  EXPECT_EQ(UView(tv->GetSkinPath()), second);
  EXPECT_TRUE(tv->HasBlankPicture()) << "blank.jpg is missing, blank.png is taken";
  tv->Stop();

  // Neither picture: no blank picture, the skin path all the same.
  const std::string bare = scratch.file("bare.zip");
  MakeZip(bare, {{"skin.xml", "<skin/>"}}, scratch);
  const std::u16string bareSkin = W(bare) + u"::skin.xml";
  registry->SetRow(GID_IVelmoraMobilePlayerSettings, {[bareSkin]() -> VarBaseShort {
                     PathSettings* s = VelmoraNew<PathSettings>();
                     s->paths = {bareSkin};
                     return VarBaseShort(s->QueryInterfaceID(GID_IVelmoraObject));
                   }});
  Var<CVelmoraTV> other = NewTV();
  other->SetCallback(host);
  other->Start(nullptr, nullptr, nullptr, eVelmoraMobilePlayerTypeTV);
  EXPECT_EQ(UView(other->GetSkinPath()), bareSkin);
  EXPECT_FALSE(other->HasBlankPicture());
  other->Stop();
  other->SetCallback(nullptr);
}

TEST_F(VelmoraTVTest, JobQueue) {
  tv = NewTV();
  tv->SetCallback(host);
  EXPECT_EQ(tv->CallSimpleThread(nullptr, eSimpleThreadTick), eSimpleThreadWaitWake);
  EXPECT_EQ(tv->CallSimpleThread(nullptr, eSimpleThreadStart), eSimpleThreadSleep10);

  // No worker: AddJob runs the job before it returns. Job 0 is dropped silently, job 2
  // is only logged, job 1 posts 769 whatever the skin did.
  tv->AddJob(eVelmoraTVHelperJobNone);
  EXPECT_EQ(tv->PendingJobs(), 0u);
  EXPECT_TRUE(logger->Lines().empty());
  tv->AddJob(EVelmoraTVHelperJob(2));
  EXPECT_EQ(logger->Lines(), std::vector<std::string>{"EVelmoraTVHelperJob_2"});
  EXPECT_TRUE(host->dispatcher->Ids().empty());
  tv->AddJob(eVelmoraTVHelperJobLoadSkin);
  ASSERT_EQ(host->dispatcher->Ids().size(), 1u);
  EXPECT_TRUE(WaitForCommand(texts::kSkinLoadedCommand));
  EXPECT_FALSE(tv->GetSkin());
  EXPECT_TRUE(tv->GetSkinError()) << "the loader's message is kept for the error box";

  // Fragments load only through the skin settings of job 1.
  Var<CVelmoraTV> fresh = NewTV();
  EXPECT_FALSE(fresh->LoadSkin(nullptr, nullptr, nullptr));
}

TEST_F(VelmoraTVTest, ManyCyclesOfCreateStartStop) {
  for (int i = 0; i < 200; ++i) {
    Var<CVelmoraTV> cycle = NewTV();
    cycle->SetCallback(host);
    cycle->Start(UStr(W(scratch.file("cycle.xml")).c_str()), nullptr, nullptr, eVelmoraMobilePlayerTypeTV);
    cycle->Stop();
    cycle->SetCallback(nullptr);
  }
  EXPECT_TRUE(logger->Logged("Player Stopped"));
}

// The engine's own logger, read back from its file.
class VelmoraTVLogFileTest : public RegistryTest {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("XDG_STATE_HOME")) savedState = v;
    setenv("XDG_STATE_HOME", scratch.file("state").c_str(), 1);
    RegistryTest::SetUp();
    host = VelmoraNew<FakeMainBrowserHost>();
  }
  void TearDown() override {
    RegistryTest::TearDown();
    if (savedState.empty())
      unsetenv("XDG_STATE_HOME");
    else
      setenv("XDG_STATE_HOME", savedState.c_str(), 1);
  }
  void ReleaseAll() override { host = nullptr; }
  static int Mode(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
  }
  void RunOnce(const std::string& settings) {
    VMainBrowser made(VelmoraCreate);
    Var<CVelmoraTV> tv(static_cast<CVelmoraTV*>(made.get()));
    tv->SetCallback(host);
    tv->Start(UStr(W(settings).c_str()), nullptr, nullptr, eVelmoraMobilePlayerTypeTV);
    tv->Stop();
    tv->SetCallback(nullptr);
  }

  ScratchDir scratch;
  std::string savedState;
  Var<FakeMainBrowserHost> host;
};

TEST_F(VelmoraTVLogFileTest, PrivateFileWithoutSecrets) {
  // A settings file that still carries a password and a session.
  const std::string settings = scratch.file("settings.xml");
  WriteFileBytes(settings,
                 "<?xml version=\"1.0\"?><properties>"
                 "<property name=\"user\" type=\"string\" value=\"ann@example.org\"/>"
                 "<property name=\"pswd\" type=\"string\" value=\"Hunter-77\"/>"
                 "<property name=\"sessionid\" type=\"string\" value=\"SESSION-abc9\"/></properties>");
  RunOnce(settings);
  const std::string folder = scratch.file("state/VelmoraTV");
  const std::string log = folder + "/VelmoraAXLogFile.txt";
  EXPECT_EQ(Mode(folder), 0700);
  EXPECT_EQ(Mode(log), 0600);
  const std::string text = ReadFileBytes(log);
  EXPECT_NE(text.find("Velmora TV AXLog"), std::string::npos) << text;
  EXPECT_NE(text.find("Player Stopped"), std::string::npos) << text;
  EXPECT_EQ(text.find("Hunter-77"), std::string::npos);
  EXPECT_EQ(text.find("SESSION-abc9"), std::string::npos);
  std::string machineId = ReadFileBytes("/etc/machine-id");
  while (!machineId.empty() && (machineId.back() == '\n' || machineId.back() == ' ')) machineId.pop_back();
  if (!machineId.empty()) {
    EXPECT_EQ(text.find(machineId), std::string::npos);
  }
  // Nor did the settings file keep them.
  const std::string saved = IconvBytes(ReadFileBytes(settings), "UTF-16", "UTF-8");
  EXPECT_EQ(saved.find("Hunter-77"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("SESSION-abc9"), std::string::npos) << saved;
}

TEST_F(VelmoraTVLogFileTest, PlantedLinkIsRefused) {
  const std::string folder = scratch.file("state/VelmoraTV");
  std::filesystem::create_directories(folder);
  const std::string target = scratch.file("target.txt");
  WriteFileBytes(target, "untouched");
  ASSERT_EQ(symlink(target.c_str(), (folder + "/VelmoraAXLogFile.txt").c_str()), 0);
  RunOnce(scratch.file("settings.xml"));
  EXPECT_EQ(ReadFileBytes(target), "untouched");
}

}  // namespace
}  // namespace velmora::test
