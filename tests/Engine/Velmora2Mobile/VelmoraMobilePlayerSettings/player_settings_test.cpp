// The application settings bank: its defaults, the fixed facts it answers, listening to
// the application's bank, the settings file as Python and xmllint read it, loading odd
// files, damaged files kept aside and what of them is recovered, the keys kept out of
// the file, saves that fail, and the golden file every build must read.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/Common/SettingsNotice.h"
#include "Engine/Core/VelmoraStringComparator.h"
#include "Engine/Velmora2Mobile/Skin/VelmoraMobilePropertyManager.h"
#include "tests/Engine/Velmora2Mobile/VelmoraMobilePlayerSettings/SettingsTestKit.h"
#include "tests/support/FakeLogger.h"

namespace velmora::test {
namespace {

namespace keys = velmora::settings;

// Builds a bank value from key and value pairs. A value may itself be a bank, so nested calls give
// trees such as the history records below.
VVelmoraObject Bank(std::initializer_list<std::pair<const char16_t*, VVelmoraObject>> records) {
  VSmartBank bank(VelmoraCreate);
  Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> comparator(VelmoraCreate);
  // The comparator is set before the first record goes in, so that keys are matched by their text
  // and not by object identity.
  bank->SetKeyComparator(comparator);
  for (const auto& [key, body] : records) bank->AddRecord(UStr(key).Object(), body);
  return VVelmoraObject(bank.Object());
}

// The defaults in the order they are made; "version" only with a version service.
struct SDefaultRow {
  const char* name;
  const char* value;  // in ValueText form
};
// Tests compare this table with the bank by name and also use its length as the expected number of
// keys. A new default needs a row here with its type prefix: "i:" for an integer, "s:" for a
// string, "bank{}" for an empty bank.
const SDefaultRow kDefaults[] = {
    {"workingPath", "s:"},
    {"workingPlace", "s:root"},
    {"ativePaths", "s:"},
    {"brc_contrast.position", "i:50"},
    {"brc_saturation.position", "i:50"},
    {"brc_hue.position", "i:50"},
    {"zoom.position", "i:0"},
    {"playlist.repeat", "i:0"},
    {"workingURL", "s:\\"},
    {"currentPageSaved", "s:"},
    {"window.top", "i:50"},
    {"window.left", "i:50"},
    {"window.bottom", "i:620"},
    {"window.right", "i:420"},
    {"button_ontop.seal", "i:0"},
    {"button-100.seal", "i:0"},
    {"button-pan.seal", "i:1"},
    {"manual-speed", "i:-1"},
    {"lsmt", "i:0"},
    {"brc_brightness.position", "i:50"},
    {"brc_sharpness.position", "i:50"},
    {"timeFormat", "i:0"},
    {"systemInfo", "i:1"},
    {"batteryDischargeSpeed", "i:0"},
    {"user", "s:"},
    {"pswd", "s:"},
    {"eq_fq0.position", "i:50"},
    {"eq_fq1.position", "i:50"},
    {"eq_fq2.position", "i:50"},
    {"eq_fq3.position", "i:50"},
    {"eq_fq4.position", "i:50"},
    {"eq_fq5.position", "i:50"},
    {"eq_fq6.position", "i:50"},
    {"eq_fq7.position", "i:50"},
    {"eq_fq8.position", "i:50"},
    {"eq_fq9.position", "i:50"},
    {"volume.position", "i:100"},
    {"version", "i:0"},
    {"set-bank", "bank{}"},
    {"sessionid", "s:"},
    {"sessionidDomain", "s:"},
    {"locationID", "s:\\"},
};

TEST_F(SettingsTest, DefaultsHoldEveryKeyWithItsTypeAndValue) {
  // The table and the bank's own count must agree at compile time. Together with the count of
  // names below, this catches a default that was added on one side only.
  static_assert(std::size(kDefaults) == CVelmoraMobilePlayerSettings::kDefaultCount);
  for (const SDefaultRow& row : kDefaults) EXPECT_EQ(Value(u16(row.name).c_str()), row.value) << row.name;
  EXPECT_EQ(Names().size(), std::size(kDefaults));

  // The ten bands come from one integer object, yet each keeps its own value.
  EXPECT_EQ(Set(u"eq_fq3.position", IntValue(7)), 0);
  // Band 3 is changed and band 4 is read, since a shared value object would show the 7 in both.
  // The pointer comparison checks the same thing directly for bands 0 and 1.
  EXPECT_EQ(Value(u"eq_fq3.position"), "i:7");
  EXPECT_EQ(Value(u"eq_fq4.position"), "i:50");
  EXPECT_NE(settings->GetProperty(UStr(u"eq_fq0.position")).get(), settings->GetProperty(UStr(u"eq_fq1.position")).get());
}

TEST_F(SettingsTest, WithoutAVersionServiceThereIsNoVersionKey) {
  // The row is emptied before the second bank is made, because the defaults are laid down at
  // creation. The fixture's own bank already has its version key.
  registry->SetRow(GID_IVelmoraVersion, {});
  VVelmoraMobilePlayerSettings bare(VelmoraCreate);
  ASSERT_TRUE(bare);
  int count = 0;
  VVelmoraEnumerator e = bare->EnumerateProperties();
  while (e->Next()) ++count;
  EXPECT_EQ(count, CVelmoraMobilePlayerSettings::kDefaultCount - 1);
  EXPECT_FALSE(bare->GetProperty(UStr(u"version")));
  // "locationID" comes after "version" in the order of the defaults, so finding it shows that the
  // missing service skips one key and does not end the list early.
  EXPECT_TRUE(bare->GetProperty(UStr(u"locationID")));
}

TEST_F(SettingsTest, FixedFactsAndWorkingPath) {
  EXPECT_EQ(settings->GetPlayerVersion(), 2200);
  EXPECT_EQ(UView(settings->GetPlayerPlatform()), u"V2M");
  const SRGBColor c = settings->GetBaseColor();
  // The four channels are packed as alpha, red, green, blue from the top byte down, so 0xFF86E0F0
  // reads as alpha FF, red 86, green E0 and blue F0. This value holds only while no system
  // information service is registered.
  EXPECT_EQ((uint32_t(c.a) << 24) | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b, 0xFF86E0F0u);

  VSmartArray paths = settings->GetSkinPaths();
  ASSERT_TRUE(paths);
  ASSERT_EQ(paths->Count(), 2);
  VFileSystem fs(VelmoraCreate);
  // The first skin path is absolute and depends on where the program runs, so the expected text is
  // built from the file system service's folder. The second path is a fixed relative one.
  std::u16string first(UView(fs->GetVelmora2KernelPath()));
  first += u"skin.zip::skin.xml";
  EXPECT_EQ(UView(VelmoraFromObject<IUString>(paths->GetIndexed(0)->QueryInterfaceID(GID_IUString))), first);
  EXPECT_EQ(UView(VelmoraFromObject<IUString>(paths->GetIndexed(1)->QueryInterfaceID(GID_IUString))),
            u"Skin/VelmoraTV/Work/Desktop2/skin.xml");

  // The working path is the "workingURL" property under another name: the default is a single
  // backslash, and SetWorkingPath changes what GetProperty answers.
  EXPECT_EQ(UView(settings->GetWorkingPath()), u"\\");
  EXPECT_EQ(settings->SetWorkingPath(UStr(u"/media/films")), 0);
  EXPECT_EQ(Value(u"workingURL"), "s:/media/films");
  EXPECT_EQ(UView(settings->GetWorkingPath()), u"/media/films");
  Set(u"workingURL", IntValue(3));  // not a string: no working path
  EXPECT_FALSE(settings->GetWorkingPath());

  IVelmoraModule* module = VelmoraFromObject<IVelmoraModule>(settings->QueryInterfaceID(GID_IVelmoraModule));
  ASSERT_TRUE(module);
  EXPECT_STREQ(module->GetModuleName(), "VelmoraMobilePlayerSettings");
  EXPECT_EQ(module->GetMainInterfaceID(), unsigned(GID_IVelmoraMobilePlayerSettings));
  EXPECT_TRUE(settings->QueryInterfaceID(GID_IVelmoraMobilePropertyListener));
}

// Another bank that enumerates one name this bank lacks.
class WiderSettings : public CVelmoraMobilePlayerSettings {
 public:
  // The base names are copied into a new array with "extra" added at the end. GetProperty below
  // answers for that name as well, so a copy from this bank meets a name with a real value that
  // the receiving bank does not define.
  VVelmoraEnumerator EnumerateProperties() override {
    VSmartTArray<VUString> names;
    VVelmoraEnumerator mine = CVelmoraMobilePlayerSettings::EnumerateProperties();
    while (mine->Next()) names->Add(mine->GetCurrent());
    names->Add(UStr(u"extra").Object());
    return names->Enumerate(false);
  }
  VVelmoraObject GetProperty(IUString* name) override {
    if (UView(name) == u"extra") return StrValue(u"x");
    return CVelmoraMobilePlayerSettings::GetProperty(name);
  }
};

TEST_F(SettingsTest, UpdatesAndCopiesTakeOnlyDefinedNames) {
  // An update of an undefined name answers 1 and adds nothing. The set of keys is fixed when the
  // bank is made.
  EXPECT_EQ(Set(u"no.such.key", IntValue(1)), 1);
  EXPECT_FALSE(settings->GetProperty(UStr(u"no.such.key")));
  EXPECT_EQ(Set(u"volume.position", IntValue(30)), 0);
  EXPECT_EQ(Value(u"volume.position"), "i:30");

  Var<WiderSettings> other(VelmoraNew<WiderSettings>());
  other->UpdateProperty(UStr(u"user"), StrValue(u"ann"));
  other->UpdateProperty(UStr(u"window.top"), IntValue(77));
  // The copy takes every name that both banks define, including those the other bank never
  // changed, so the volume of 30 set above goes back to 100. "extra" is dropped without making the
  // copy fail.
  EXPECT_EQ(settings->CopySettingsFrom(other), 0);
  EXPECT_EQ(Value(u"user"), "s:ann");
  EXPECT_EQ(Value(u"window.top"), "i:77");
  EXPECT_EQ(Value(u"volume.position"), "i:100");  // the other's default came along too
  EXPECT_FALSE(settings->GetProperty(UStr(u"extra")));
  EXPECT_EQ(Names().size(), std::size(kDefaults));

  VVelmoraMobilePropertyManager app(VelmoraCreate);
  EXPECT_EQ(settings->CopySettingsTo(app), 0);
  for (const SDefaultRow& row : kDefaults)
    EXPECT_EQ(ValueText(app->GetProperty(nullptr, UStr(u16(row.name).c_str()))), Value(u16(row.name).c_str()))
        << row.name;
}

TEST_F(SettingsTest, ListensToTheConnectedBankOnly) {
  VVelmoraMobilePropertyManager app(VelmoraCreate), second(VelmoraCreate);
  auto* appImpl = static_cast<CVelmoraMobilePropertyManager*>(app.get());
  EXPECT_EQ(settings->SetCallback(app), 0);
  // Connecting registers a listener under each checked name, one early and one late in the
  // defaults. Changes to other names, such as "something.else" below, do not reach this bank.
  EXPECT_EQ(appImpl->ListenerCount(UStr(u"volume.position")), 1);
  EXPECT_EQ(appImpl->ListenerCount(UStr(u"locationID")), 1);

  app->SetProperty(nullptr, UStr(u"volume.position"), IntValue(30));
  app->SetProperty(nullptr, UStr(u"something.else"), IntValue(1));
  EXPECT_EQ(Value(u"volume.position"), "i:30");
  EXPECT_FALSE(settings->GetProperty(UStr(u"something.else")));
  // Saving right after the change shows that a value heard from the application's bank is stored
  // here and reaches the file, without a separate copy step.
  ASSERT_GE(settings->SaveSettings(path), 0);
  EXPECT_NE(FileText().find("name=\"volume.position\" type=\"integer\" value=\"30\""), std::string::npos)
      << FileText();

  // Connecting to a second bank first removes the listeners from the first one. If they stayed,
  // the 31 set on the old bank would overwrite the 30 held here.
  EXPECT_EQ(settings->SetCallback(second), 0);
  EXPECT_EQ(appImpl->ListenerCount(UStr(u"volume.position")), 0);
  app->SetProperty(nullptr, UStr(u"volume.position"), IntValue(31));
  EXPECT_EQ(Value(u"volume.position"), "i:30");
  second->SetProperty(nullptr, UStr(u"volume.position"), IntValue(32));
  EXPECT_EQ(Value(u"volume.position"), "i:32");

  // A null callback disconnects: the value stays at the last one heard, 32, and the listener count
  // of the second bank falls to zero.
  EXPECT_EQ(settings->SetCallback(nullptr), 0);
  second->SetProperty(nullptr, UStr(u"volume.position"), IntValue(33));
  EXPECT_EQ(Value(u"volume.position"), "i:32");
  EXPECT_EQ(static_cast<CVelmoraMobilePropertyManager*>(second.get())->ListenerCount(UStr(u"volume.position")), 0);
}

// Python's reading of a settings file: the root, then one line per child element,
// "name=<value in ValueText form>" for a property and "<tag>" for anything else.
const char* const kPythonReader = R"PY(
import sys, xml.etree.ElementTree as ET
def value(e):
    t = e.get('type')
    if t == 'string': return 's:' + e.get('value')
    if t == 'integer': return 'i:' + str(int(e.get('value')))
    if t == 'bank': return 'bank{' + ','.join(r.get('name') + '=' + value(r) for r in e.findall('record')) + '}'
    return '?' + str(t)
root = ET.parse(sys.argv[1]).getroot()
out = [root.tag]
for c in root:
    out.append(c.get('name') + '=' + value(c) if c.tag == 'property' else '<' + c.tag + '>')
sys.stdout.write('\n'.join(out) + '\n')
)PY";

// Python's error output is joined to its normal output, so a parse error shows up as the differing
// text in the comparison and not as an empty result.
std::string PythonReading(const std::string& file, const ScratchDir& scratch) {
  const std::string script = scratch.file("read.py");
  WriteFileBytes(script, kPythonReader);
  return RunCommand("/usr/bin/python3 " + script + " " + file + " 2>&1");
}

TEST_F(SettingsTest, SavedFileIsUtf16XmlThatPythonAndXmllintRead) {
  auto modules = VVelmoraModuleSettingsManager(VelmoraCreate);
  ASSERT_TRUE(modules);
  bool created = false;
  // The module record is created with a parameter before the save, so the file has module settings
  // to carry. The cookie text is looked for in the file afterwards.
  VVelmoraXMLTag record = modules->GetXMLSettings(UStr(u"HttpFS"), true, &created);
  ASSERT_TRUE(record);
  record->SetParameter(u"cookie", UStr(u"host:80"));
  settings->SetModuleSettingsManager(modules);
  // The load fails because there is no such file, but it still moves the version from its default
  // 0 to the running build. Without it the file would carry version 0, and the new bank at the end
  // would treat it as another build's and reset the location and the set bank.
  EXPECT_EQ(settings->LoadSettings(UStr(Widen(scratch.file("none.xml")).c_str())), -1);  // the running build

  // These values try the writer where XML is easy to get wrong: a letter outside ASCII, the
  // characters that need escaping inside an attribute, a negative number, and banks within banks
  // with a colon and a slash in a key.
  Set(u"user", StrValue(u"Zo\u00eb <&> \"q\""));
  Set(u"manual-speed", IntValue(-7));
  Set(u"set-bank", Bank({{u"history:a/b", Bank({{u"0", StrValue(u"first")}, {u"1", IntValue(2)}})},
                         {u"plain", StrValue(u"x")}}));
  const int r = settings->SaveSettings(path);
  EXPECT_GE(r, 0);

  const std::string bytes = File();
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2)) << "UTF-16LE with its byte order mark";
  // The exit code is echoed after the output, so the comparison fails both on a warning with code
  // 0 and on a silent failure.
  EXPECT_EQ(RunCommand("xmllint --noout " + scratch.file("settings.xml") + " 2>&1; echo rc=$?"), "rc=0\n");

  // The expected reading is built from the live bank in its own enumeration order, so the test
  // also fixes the order of the properties in the file. The password and the two session keys are
  // skipped because they are not written.
  std::string expected = "properties\n";
  VVelmoraEnumerator names = settings->EnumerateProperties();
  while (names->Next()) {
    IUString* name = VelmoraFromObject<IUString>(names->GetCurrent());
    if (UView(name) == u"pswd" || UView(name) == u"sessionid" || UView(name) == u"sessionidDomain") continue;
    expected += u8(UView(name)) + "=" + ValueText(settings->GetProperty(name)) + "\n";
  }
  expected += "<modulesettings>\n";
  EXPECT_EQ(PythonReading(scratch.file("settings.xml"), scratch), expected);
  EXPECT_NE(FileText().find("cookie=\"host:80\""), std::string::npos);

  // Read back by a new bank, the values are the same.
  VVelmoraMobilePlayerSettings again(VelmoraCreate);
  EXPECT_EQ(again->LoadSettings(path), 0);
  // All names are compared here, also those left out of the file. Those match because this test
  // never sets them, so both banks hold the same empty defaults.
  VVelmoraEnumerator all = settings->EnumerateProperties();
  while (all->Next()) {
    IUString* name = VelmoraFromObject<IUString>(all->GetCurrent());
    EXPECT_EQ(ValueText(again->GetProperty(name)), ValueText(settings->GetProperty(name))) << u8(UView(name));
  }
}

// A missing folder, a null path and an empty path give the same -1. The save does not create
// folders on the way.
TEST_F(SettingsTest, SaveFailsWithoutAFileToWrite) {
  EXPECT_EQ(settings->SaveSettings(UStr(Widen(scratch.file("no/such/folder/settings.xml")).c_str())), -1);
  EXPECT_EQ(settings->SaveSettings(nullptr), -1);
  EXPECT_EQ(settings->SaveSettings(UStr(u"")), -1);
}

TEST_F(SettingsTest, PasswordAndSessionStayOutOfTheFile) {
  Set(u"user", StrValue(u"ann@example.org"));
  Set(u"pswd", StrValue(u"Secret-Pass-9"));
  Set(u"sessionid", StrValue(u"SESSION-7f3a"));
  Set(u"sessionidDomain", StrValue(u"tv.example.org"));
  ASSERT_GE(settings->SaveSettings(path), 0);
  const std::string text = FileText();
  EXPECT_NE(text.find("ann@example.org"), std::string::npos);
  // The key names are searched for with their quotes, as they would stand in an attribute. This
  // finds a key written with an empty value too, which a search for the secret values alone would
  // miss.
  for (const char* secret : {"Secret-Pass-9", "SESSION-7f3a", "tv.example.org", "\"pswd\"", "\"sessionid\""})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
  // The saved file is readable and writable by its owner only, and the temporary file used during
  // the save is gone once it succeeds.
  EXPECT_EQ(Mode(scratch.file("settings.xml")), 0600);
  EXPECT_FALSE(std::filesystem::exists(scratch.file("settings.xml.tmp")));

  // A file written before still carries them: they are not read. The bank keeps what
  // the application set in memory.
  WriteFileBytes(scratch.file("settings.xml"),
                 "<?xml version=\"1.0\"?><properties>"
                 "<property name=\"version\" type=\"integer\" value=\"5123\"/>"
                 "<property name=\"user\" type=\"string\" value=\"bob\"/>"
                 "<property name=\"pswd\" type=\"string\" value=\"old-pass\"/>"
                 "<property name=\"sessionid\" type=\"string\" value=\"old-session\"/>"
                 "<property name=\"sessionidDomain\" type=\"string\" value=\"old.example\"/>"
                 "</properties>");
  // The version in the file equals the running build, so nothing is reset by a change of build.
  // What keeps the three private values here is only that the load passes over their properties.
  EXPECT_EQ(settings->LoadSettings(path), 0);
  EXPECT_EQ(Value(u"user"), "s:bob");
  EXPECT_EQ(Value(u"pswd"), "s:Secret-Pass-9");
  EXPECT_EQ(Value(u"sessionid"), "s:SESSION-7f3a");
  EXPECT_EQ(Value(u"sessionidDomain"), "s:tv.example.org");
  // A new bank has nothing set in memory, so its empty values show that the old password and
  // session were skipped, not read and then replaced by values the bank already had.
  VVelmoraMobilePlayerSettings fresh(VelmoraCreate);
  EXPECT_EQ(fresh->LoadSettings(path), 0);
  EXPECT_EQ(ValueText(fresh->GetProperty(UStr(u"pswd"))), "s:");
  EXPECT_EQ(ValueText(fresh->GetProperty(UStr(u"sessionid"))), "s:");
}

TEST_F(SettingsTest, FailedSaveLeavesThePreviousFileWhole) {
  Set(u"window.top", IntValue(111));
  ASSERT_GE(settings->SaveSettings(path), 0);
  // The bytes of a good save are kept for comparison, and the value is then changed to 222, so a
  // later save that got through even in part would be noticed.
  const std::string before = File();
  ASSERT_FALSE(before.empty());
  Set(u"window.top", IntValue(222));

  // The write fails: the file size limit stops the temporary file after 64 bytes.
  {
    struct sigaction ignore {}, old {};
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that the save can report.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
    struct rlimit limit {}, saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    limit = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards without special rights.
    limit.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int r = settings->SaveSettings(path);
    // The limit and the signal handler are restored before the result is checked, since the limit
    // holds for the whole process and would also cut short later files, such as a test report.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_LT(r, 0);
  }
  EXPECT_EQ(File(), before);
  EXPECT_FALSE(std::filesystem::exists(scratch.file("settings.xml.tmp")));

  // A link planted at the temporary name is refused; where it points stays untouched.
  const std::string target = scratch.file("elsewhere");
  WriteFileBytes(target, "keep");
  // The link stands where the save wants its temporary file. Following it would overwrite the
  // target, so the save has to fail and leave both the target and the settings file as they were.
  ASSERT_EQ(symlink(target.c_str(), scratch.file("settings.xml.tmp").c_str()), 0);
  EXPECT_EQ(settings->SaveSettings(path), -1);
  EXPECT_EQ(ReadFileBytes(target), "keep");
  EXPECT_EQ(File(), before);

  // The next good save replaces the file.
  unlink(scratch.file("settings.xml.tmp").c_str());
  // Both failures left the bank itself unchanged: once the link is removed, the same value 222 is
  // written without being set again.
  ASSERT_GE(settings->SaveSettings(path), 0);
  EXPECT_NE(FileText().find("value=\"222\""), std::string::npos);
}

// One file per row, loaded into a bank whose user, location and set-bank were changed
// first, with a recording module settings manager.
struct SLoadRow {
  // A row holds the text to load, the expected result and the values to look for afterwards, in
  // ValueText form, where "null" means the bank has no such key.
  const char* what;
  const char* file;  // null: no file at all
  int result;        // 1: any negative code
  std::vector<std::pair<const char*, const char*>> values;
  int storage;  // 0 none given, 1 the file's element, 2 a new empty one
};

#define P(name, type, value) "<property name=\"" name "\" type=\"" type "\" value=\"" value "\"/>"
#define SAME_BUILD P("version", "integer", "5123")

// The version decides much here. With 5123 the location and the set bank come from the file; with
// 17, or none, they fall back to their defaults while the user is still read. In the row with
// "abc" and "12px", which become 0 and 12, all four window edges are given so that they form a
// proper rectangle (left -9, top 12, right 700, bottom 500), because an incomplete one would not
// be taken.
const SLoadRow kLoadRows[] = {
    {"an undefined key is left out", "<properties>" SAME_BUILD P("brand.new", "string", "x") "</properties>", 0,
     {{"brand.new", "null"}, {"user", "s:set"}},
     2},
    {"an unknown type is ignored",
     "<properties>" SAME_BUILD P("volume.position", "float", "3.5") P("user", "boolean", "true") "</properties>", 0,
     {{"volume.position", "i:100"}, {"user", "s:set"}},
     2},
    {"a non-numeric integer takes the engine's conversion",
     "<properties>" SAME_BUILD P("volume.position", "integer", "abc") P("window.top", "integer", "12px")
         P("window.left", "integer", "-9") P("window.right", "integer", "700") P("window.bottom", "integer", "500")
             "</properties>",
     0,
     {{"volume.position", "i:0"}, {"window.top", "i:12"}, {"window.left", "i:-9"}},
     2},
    {"another build resets the version group and keeps the rest",
     "<properties>" P("version", "integer", "17") P("user", "string", "bob") P("locationID", "string", "loc-1")
         "<property name=\"set-bank\" type=\"bank\"><record name=\"k\" type=\"string\" value=\"v\"/></property>"
         "<modulesettings><record id=\"m\"/></modulesettings></properties>",
     0,
     {{"version", "i:5123"}, {"user", "s:bob"}, {"locationID", "s:\\"}, {"set-bank", "bank{}"}},
     1},
    {"the same build keeps the set bank and the location",
     "<properties>" SAME_BUILD P("locationID", "string", "loc-1")
         "<property name=\"set-bank\" type=\"bank\"><record name=\"k\" type=\"bank\">"
         "<record name=\"deep\" type=\"integer\" value=\"4\"/></record></property></properties>",
     0,
     {{"version", "i:5123"}, {"locationID", "s:loc-1"}, {"set-bank", "bank{k=bank{deep=i:4}}"}},
     2},
    {"a file without a version is another build", "<properties>" P("locationID", "string", "loc-1") "</properties>",
     0,
     {{"version", "i:5123"}, {"locationID", "s:\\"}},
     2},
    {"another root is read as no properties", "<settings>" P("user", "string", "bob") "</settings>", 0,
     {{"user", "s:set"}, {"version", "i:5123"}},
     2},
    {"a missing file keeps the defaults", nullptr, -1,
     {{"user", "s:set"}, {"version", "i:5123"}, {"locationID", "s:\\"}, {"set-bank", "bank{}"}},
     0},
    {"malformed XML", "<properties><property name=\"user\" type=\"string\" value=\"bob\"></properties>", 1,
     {{"user", "s:set"}, {"version", "i:5123"}, {"locationID", "s:\\"}},
     0},
    {"an empty file", "", 1, {{"user", "s:set"}}, 0},
};

#undef P
#undef SAME_BUILD

TEST_F(SettingsTest, LoadingFiles) {
  for (const SLoadRow& row : kLoadRows) {
    SCOPED_TRACE(row.what);
    // Each row gets its own bank and recorder, so neither values nor call counts carry over from
    // the row before.
    VVelmoraMobilePlayerSettings bank(VelmoraCreate);
    Var<RecordingModuleSettings> modules(VelmoraNew<RecordingModuleSettings>());
    bank->SetModuleSettingsManager(modules);
    bank->UpdateProperty(UStr(u"user"), StrValue(u"set"));
    // The location and set bank are given values that no row expects back. When a file is missing,
    // malformed or from another build, these return to their defaults although they were set in
    // memory, while "user" keeps "set".
    bank->UpdateProperty(UStr(u"locationID"), StrValue(u"mem"));
    bank->UpdateProperty(UStr(u"set-bank"), Bank({{u"mem", IntValue(1)}}));
    const std::string file = scratch.file("load.xml");
    unlink(file.c_str());
    // The declaration goes in front of every row's text, so "an empty file" is a declaration with
    // no root element and not a file of zero bytes. A null text leaves no file at all.
    if (row.file) WriteFileBytes(file, std::string("<?xml version=\"1.0\"?>") + row.file);
    const int r = bank->LoadSettings(UStr(Widen(file).c_str()));
    if (row.result == 1) {
      EXPECT_LT(r, 0);
    } else {
      EXPECT_EQ(r, row.result);
    }
    for (const auto& [name, value] : row.values)
      EXPECT_EQ(ValueText(bank->GetProperty(UStr(u16(name).c_str()))), value) << name;
    // The module settings manager is given its storage once when the file could be parsed, even if
    // the root was not the expected one, and not at all when the load failed.
    EXPECT_EQ(modules->storageCalls, row.storage == 0 ? 0 : 1);
    if (row.storage == 1) {
      ASSERT_TRUE(modules->storage);
      EXPECT_EQ(UView(modules->storage->GetName()), u"modulesettings");
      // The "record" child exists only in the row's own text, so it tells the element taken from
      // the file from a newly made empty one.
      EXPECT_TRUE(modules->storage->GetSubtag(UStr(u"record")));
    }
    if (row.storage == 2) {
      ASSERT_TRUE(modules->storage);
      EXPECT_FALSE(modules->storage->GetSubtag(UStr(u"record")));
    }
    if (!row.file) {
      EXPECT_FALSE(std::filesystem::exists(file)) << "a load never creates the file";
    }
  }
}

// The log captured, for the line a damaged file leaves.
class DamagedSettingsTest : public SettingsTest {
 protected:
  // The base class sets up its rows first, then the logger is put in as one fixed object. It has
  // to be there before the services start, so that they and the test share the same logger.
  void BeforeStart(TestRegistry& rows) override {
    SettingsTest::BeforeStart(rows);
    logger = VelmoraNew<FakeLogger>();
    rows.SetRow(GID_IAXLogger, {Fixed(logger->QueryInterfaceID(GID_IVelmoraObject))});
  }
  // The logger is released after the base class has let go of the bank and cleared the registry,
  // so it outlives the objects that may still log while they are taken down.
  void ReleaseAll() override {
    SettingsTest::ReleaseAll();
    logger.Release();
  }
  // The files beside settings.xml whose names start with settings.xml.damaged-.
  std::vector<std::string> Kept() {
    std::vector<std::string> out;
    // The full paths are returned because the tests look for them in the log line and in the
    // notice. The directory order is unspecified, so callers should rely on the number of files
    // and not on which comes first.
    for (const auto& e : std::filesystem::directory_iterator(scratch.path()))
      if (e.path().filename().string().rfind("settings.xml.damaged-", 0) == 0) out.push_back(e.path().string());
    return out;
  }
  Var<FakeLogger> logger;
};

// A damaged settings file (the golden one cut, overwritten, emptied, or too large to look
// at) is kept beside its name, private, named in one log line and noted once for the
// screen; what can be read whole is loaded; the next save writes a new file and the kept
// one stays as it was.
TEST_F(DamagedSettingsTest, ADamagedFileIsKeptLoggedAndWhatIsWholeRecovered) {
  const std::string golden = ReadFileBytes(SourceDataPath("settings/settings_5123.xml"));
  // The text is searched for in UTF-16LE, with a zero byte after each letter. The length 10 is
  // given explicitly, since a string made from the bare literal would end at the first zero, after
  // "d".
  const size_t inBank = golden.find(std::string("d\0r\0a\0m\0a\0", 10));
  ASSERT_NE(inBank, std::string::npos);
  std::string overwritten = golden;
  // "<" over 32 characters from the middle on (UTF-16LE).
  for (size_t i = golden.size() / 2 & ~size_t(1); i < golden.size() / 2 + 64; i += 2) {
    // Both bytes of a character are replaced together. The start is rounded down to an even offset
    // for this, for example from 1001 to 1000; from an odd one, the bytes would mix halves of
    // neighbouring characters.
    overwritten[i] = '<';
    overwritten[i + 1] = 0;
  }
  // The two expected values tell how far the recovery got. The page stands early enough to survive
  // every cut, while the user comes after the middle and is recovered only when just the last 30
  // bytes (15 characters) are missing. With nothing readable, the page is the empty default and
  // the user stays as set before.
  const struct {
    const char* what;
    std::string bytes;
    const char* user;       // the recovered user, or the one set before
    const char* pageSaved;  // ditto for a property before the cut
  } rows[] = {
      {"cut in half", golden.substr(0, golden.size() / 2), "s:set", "s:main"},
      {"cut inside the set bank", golden.substr(0, inBank), "s:set", "s:main"},
      {"cut before its end tag", golden.substr(0, golden.size() - 30), "s:viewer@example.org", "s:main"},
      {"overwritten in the middle", overwritten, "s:set", "s:main"},
      {"random bytes", std::string(4096, '\x9c'), "s:set", "s:"},
      {"empty", "", "s:set", "s:"},
      {"100 MB of text", std::string(size_t(100) << 20, 'x'), "s:set", "s:"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Copies kept by the previous row and its log lines are removed first, so that the checks for
    // exactly one file and one line concern this row alone.
    for (const std::string& k : Kept()) std::filesystem::remove(k);
    logger->ClearLines();
    WriteFileBytes(scratch.file("settings.xml"), row.bytes);
    // The file starts out readable by everyone, so the 0600 found on the kept copy must have been
    // set by the load and was not there before.
    ASSERT_EQ(chmod(scratch.file("settings.xml").c_str(), 0644), 0);
    VVelmoraMobilePlayerSettings bank(VelmoraCreate);
    bank->UpdateProperty(UStr(u"user"), StrValue(u"set"));
    EXPECT_LT(bank->LoadSettings(path), 0);
    EXPECT_EQ(ValueText(bank->GetProperty(UStr(u"user"))), row.user);
    EXPECT_EQ(ValueText(bank->GetProperty(UStr(u"currentPageSaved"))), row.pageSaved);
    // Even when the load fails the bank takes the running build as its version, so the next save
    // writes a file of this build.
    EXPECT_EQ(ValueText(bank->GetProperty(UStr(u"version"))), "i:5123");

    const std::vector<std::string> kept = Kept();
    ASSERT_EQ(kept.size(), 1u);
    // The comparison is reduced to a bool so that a failure prints true or false. Comparing the
    // strings directly would print up to 100 MB of contents.
    EXPECT_EQ(ReadFileBytes(kept[0]) == row.bytes, true);
    EXPECT_EQ(Mode(kept[0]), 0600);
    // The damaged file is moved and not copied: its old name is free until the save below writes a
    // new file there.
    EXPECT_FALSE(std::filesystem::exists(scratch.file("settings.xml")));
    const std::vector<std::string> lines = logger->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(kept[0]), std::string::npos) << lines[0];
    // Noted for the screen as well, once.
    EXPECT_EQ(velmora::TakeSettingsKeptAsideNotice(), kept[0]);
    // Taking the notice also clears it, so a second call answers an empty string and the same file
    // is not announced twice.
    EXPECT_EQ(velmora::TakeSettingsKeptAsideNotice(), "");

    // The next save writes a new file; the kept one is untouched.
    ASSERT_GE(bank->SaveSettings(path), 0);
    EXPECT_TRUE(std::filesystem::exists(scratch.file("settings.xml")));
    EXPECT_EQ(ReadFileBytes(kept[0]) == row.bytes, true);
  }
}

// A file that cannot be moved aside (its folder is read-only) is never written over.
TEST_F(DamagedSettingsTest, ADamagedFileThatCannotBeKeptIsNeverWrittenOver) {
  // The test needs a folder that refuses changes, and permission bits do not hold root back, so it
  // is skipped for root.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  const std::string folder = scratch.file("locked");
  std::filesystem::create_directory(folder);
  const std::string file = folder + "/settings.xml";
  WriteFileBytes(file, "<properties><prop");
  ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
  VUString lockedPath = UStr(Widen(file).c_str());
  EXPECT_LT(settings->LoadSettings(lockedPath), 0);
  // The save fails as well and does not replace the damaged file, which is still the only copy of
  // what the user had.
  EXPECT_LT(settings->SaveSettings(lockedPath), 0);
  // The folder is made writable again before the last checks, so the scratch folder can be removed
  // afterwards. The checks since the lock are EXPECTs, which do not leave the test before this
  // line.
  chmod(folder.c_str(), 0700);
  EXPECT_EQ(ReadFileBytes(file), "<properties><prop");
  EXPECT_TRUE(logger->Logged("could not be moved aside"));
}

// The window's saved rectangle is taken whole or not at all. A file that names each edge
// but one in turn, edges of another type, a rectangle turned over, empty or past X's
// range leaves the bank's own four (the defaults here), with one log line; so does the
// golden file cut where its "window.top" was (kept aside, the three edges before the cut
// recovered whole); a whole rectangle is taken.
TEST_F(DamagedSettingsTest, TheWindowsPlaceIsTakenWholeOrNotAtAll) {
  // The names, the defaults and each row's edges share one order: left, top, right, bottom. The
  // loops below use the same index for all three.
  const char* const names[] = {"window.left", "window.top", "window.right", "window.bottom"};
  const char* const defaults[] = {"i:50", "i:50", "i:420", "i:620"};
  // The refused rows break one condition each: left 1600 lies beyond right 320, top and bottom are
  // both 40 and leave no height, and 40000 is above 32767, the largest coordinate X holds in its
  // signed 16 bits. The row with text has the numbers of the good one and fails by type alone.
  const struct {
    const char* what;
    const char* edges[4];  // left, top, right, bottom as the file has them; null: not there
    const char* type;
    bool taken;
  } rows[] = {
      {"all four", {"320", "40", "1600", "890"}, "integer", true},
      {"without its left", {nullptr, "40", "1600", "890"}, "integer", false},
      {"without its top", {"320", nullptr, "1600", "890"}, "integer", false},
      {"without its right", {"320", "40", nullptr, "890"}, "integer", false},
      {"without its bottom", {"320", "40", "1600", nullptr}, "integer", false},
      {"right of its right", {"1600", "40", "320", "890"}, "integer", false},
      {"no height", {"320", "40", "1600", "40"}, "integer", false},
      {"past X's range", {"320", "40", "40000", "890"}, "integer", false},
      {"edges as text", {"320", "40", "1600", "890"}, "string", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    logger->ClearLines();
    // The running build is written as the version, so the rows differ in nothing but the window's
    // edges.
    std::string file = "<?xml version=\"1.0\"?><properties><property name=\"version\" type=\"integer\" value=\"5123\"/>";
    for (size_t i = 0; i < 4; ++i)
      if (row.edges[i])
        file += std::string("<property name=\"") + names[i] + "\" type=\"" + row.type + "\" value=\"" + row.edges[i] +
                "\"/>";
    WriteFileBytes(scratch.file("settings.xml"), file + "</properties>");
    VVelmoraMobilePlayerSettings bank(VelmoraCreate);
    // A refused rectangle is no damage to the file: the load still answers 0, and only the four
    // edges are left at the bank's values.
    EXPECT_EQ(bank->LoadSettings(path), 0);
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(ValueText(bank->GetProperty(UStr(u16(names[i]).c_str()))),
                row.taken ? std::string("i:") + row.edges[i] : defaults[i])
          << names[i];
    // The log line appears exactly when the rectangle is refused, so a normal start leaves no such
    // line.
    EXPECT_EQ(logger->Logged("Settings: the window's saved place"), !row.taken);
  }

  SCOPED_TRACE("the golden file cut where its top was");
  logger->ClearLines();
  const std::string golden = ReadFileBytes(SourceDataPath("settings/settings_5123.xml"));
  std::string top;
  // The ASCII text is widened to UTF-16LE by a zero byte after each character, to match the bytes
  // of the golden file.
  for (char c : std::string("<property name=\"window.top\"")) top += std::string{c, '\0'};
  const size_t cut = golden.find(top);
  ASSERT_NE(cut, std::string::npos);
  WriteFileBytes(scratch.file("settings.xml"), golden.substr(0, cut));
  VVelmoraMobilePlayerSettings bank(VelmoraCreate);
  EXPECT_LT(bank->LoadSettings(path), 0);
  // The user is recovered while the edges are not, so the rule for the rectangle also holds for
  // what is saved from a damaged file: three whole edges before the cut are still not used.
  EXPECT_EQ(ValueText(bank->GetProperty(UStr(u"user"))), "s:viewer@example.org") << "recovered before the cut";
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(ValueText(bank->GetProperty(UStr(u16(names[i]).c_str()))), defaults[i]) << names[i];
  EXPECT_TRUE(logger->Logged("Settings: the window's saved place"));
  // Besides checking that the file was kept aside, this call takes the notice, so it is not left
  // waiting for whoever asks next.
  EXPECT_NE(velmora::TakeSettingsKeptAsideNotice(), "");
}

// The settings file of build 5123, as users keep it. tests/data/settings/settings_5123.xml
// was written by this bank and is never regenerated: every later build must read it the
// same way, and writing what it read gives the same bytes.
TEST_F(SettingsTest, GoldenFileLoadsAndWritesBackUnchanged) {
  const std::string golden = SourceDataPath("settings/settings_5123.xml");
  const std::string bytes = ReadFileBytes(golden);
  ASSERT_FALSE(bytes.empty()) << golden;
  auto modules = VVelmoraModuleSettingsManager(VelmoraCreate);
  // The module settings manager is connected before the load, so it receives the file's module
  // records and has them to give back when the bank is saved.
  settings->SetModuleSettingsManager(modules);
  ASSERT_EQ(settings->LoadSettings(UStr(Widen(golden).c_str())), 0);
  const std::vector<std::pair<const char16_t*, const char*>> expected = {
      {u"user", "s:viewer@example.org"},
      {u"workingURL", "s:/home/viewer/Videos"},
      {u"currentPageSaved", "s:main"},
      {u"volume.position", "i:64"},
      {u"manual-speed", "i:-1"},
      {u"eq_fq2.position", "i:61"},
      {u"window.right", "i:1280"},
      {u"locationID", "s:loc-42"},
      {u"set-bank", "bank{history:loc-42/films=bank{0=s:drama,1=s:drama/2024},view=i:3}"},
      {u"version", "i:5123"},
      {u"pswd", "s:"},
  };
  // The password is in this list too: the bank still answers it as an empty string after the load.
  for (const auto& [name, value] : expected) EXPECT_EQ(Value(name), value) << u8(name);
  bool created = true;
  // The record is asked for without creating it, so it can be found only if the load brought it in
  // from the file.
  VVelmoraXMLTag record = modules->GetXMLSettings(UStr(u"HttpFS"), false, &created);
  ASSERT_TRUE(record);
  EXPECT_EQ(UView(record->GetParameter(u"cookie")), u"tv.example.org:443");

  // The copy goes to the scratch folder and the golden file is only read. The byte comparison
  // covers the byte order mark, the order of the properties, the escaping and the layout, so a
  // change to any of these in the writer fails here.
  ASSERT_GE(settings->SaveSettings(path), 0);
  EXPECT_EQ(File(), bytes);

  // Another build reads it too, and resets only the version group.
  build = 5200;
  VVelmoraMobilePlayerSettings later(VelmoraCreate);
  ASSERT_EQ(later->LoadSettings(UStr(Widen(golden).c_str())), 0);
  EXPECT_EQ(ValueText(later->GetProperty(UStr(u"user"))), "s:viewer@example.org");
  EXPECT_EQ(ValueText(later->GetProperty(UStr(u"version"))), "i:5200");
  EXPECT_EQ(ValueText(later->GetProperty(UStr(u"set-bank"))), "bank{}");
}

}  // namespace
}  // namespace velmora::test
