// The system dialog factory: message-box buttons and results (with a scripted box), the
// panels that are not offered, and the desktop opener against a recording "xdg-open" on
// PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/API/ISysDialogFactory.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/LinuxDesktop/ShellOpenFilter.h"
#include "Engine/LinuxDesktop/SysDialogFactory.h"
#include "tests/support/FakeLogger.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"

namespace velmora {
namespace {

struct SShownBox {
  std::string title, message;
  std::vector<std::string> captions;
  std::vector<int> ids;
  std::vector<Uint32> flags;
};

class SysDialogFactoryTest : public test::RegistryTest {
 protected:
  void BeforeStart(test::TestRegistry& rows) override {
    logger = VelmoraNew<test::FakeLogger>();
    rows.SetRow(GID_IAXLogger, {test::Fixed(logger->QueryInterfaceID(GID_IVelmoraObject))});
  }
  void SetUp() override {
    RegistryTest::SetUp();
    factory = VSysDialogFactory(VelmoraCreate);
    ASSERT_TRUE(factory);
  }
  // The presenter is static and its lambda holds `this`. Left installed, it would write into a
  // destroyed fixture when a later box is shown.
  void ReleaseAll() override {
    CSysDialogFactory::SetMessageBoxPresenter(nullptr);
    factory.Release();
    logger.Release();
  }

  // The next box presses the button captioned `press` ("" closes the box without one).
  void Script(const std::string& press, int answer = 0) {
    // `press` and `answer` are captured by value because the lambda runs after Script has
    // returned.
    CSysDialogFactory::SetMessageBoxPresenter([this, press, answer](const SDL_MessageBoxData& d, int* id) {
      // Copies the texts, so the record does not depend on SDL's structure after the call.
      // Building a string needs a non-null pointer, so the case with a null title also relies on
      // the factory passing real, empty texts.
      SShownBox box{d.title, d.message, {}, {}, {}};
      *id = -1;
      for (int i = 0; i < d.numbuttons; ++i) {
        box.captions.push_back(d.buttons[i].text);
        box.ids.push_back(d.buttons[i].buttonid);
        box.flags.push_back(d.buttons[i].flags);
        // With no matching caption the id stays -1, which stands for a box closed without a
        // button.
        if (press == d.buttons[i].text) *id = d.buttons[i].buttonid;
      }
      shown.push_back(box);
      // Follows SDL's convention: 0 means the box was shown, a negative value means it failed.
      return answer;
    });
  }

  Var<test::FakeLogger> logger;
  VSysDialogFactory factory;
  std::vector<SShownBox> shown;
};

TEST_F(SysDialogFactoryTest, ButtonSetsAnswerTheirResults) {
  struct Row {
    int set;
    const char* press;
    int result;
    std::vector<std::string> captions;
  };
  // A closed box counts as its last button: set 1 gives 2 like Cancel, set 2 gives 4 like No, and
  // set 0, with OK alone, gives 1. The numbers 7 and -1 are no known set: they still show one OK
  // button, but pressing it answers 0.
  const Row rows[] = {
      {0, "OK", 1, {"OK"}},          {0, "", 1, {"OK"}},
      {1, "OK", 1, {"OK", "Cancel"}}, {1, "Cancel", 2, {"OK", "Cancel"}},
      {1, "", 2, {"OK", "Cancel"}},   {2, "Yes", 3, {"Yes", "No"}},
      {2, "No", 4, {"Yes", "No"}},    {2, "", 4, {"Yes", "No"}},
      {3, "Retry", 5, {"Retry", "Cancel"}}, {3, "Cancel", 2, {"Retry", "Cancel"}},
      {7, "OK", 0, {"OK"}},          {-1, "OK", 0, {"OK"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "set " << r.set << " press '" << r.press << "'");
    // Emptied for each row, so the size check below counts this row's box alone.
    shown.clear();
    Script(r.press);
    EXPECT_EQ(factory->ShowMessageBox(UStr(u"T").get(), UStr(u"M").get(), ESysMessageBoxButtons(r.set),
                                      eSysMessageBoxIconNone),
              r.result);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].captions, r.captions);
    // Return picks the first button, Escape the last one.
    EXPECT_TRUE(shown[0].flags.front() & SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT);
    // With a single button, front and back are the same entry, which then has to carry both flags.
    EXPECT_TRUE(shown[0].flags.back() & SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT);
  }
}

TEST_F(SysDialogFactoryTest, TextsAreShownLiterally) {
  Script("OK");
  // Used as a format string, this text would make the conversions read arguments that do not
  // exist. The accented letters check the conversion too: each U+00E9 has to arrive as the two
  // UTF-8 bytes c3 a9.
  const std::u16string message = u"%d %s %n and \u00e9t\u00e9";
  EXPECT_EQ(factory->ShowMessageBox(UStr(u"%s title").get(), UStr(message.c_str()).get(), eSysMessageBoxOK,
                                    eSysMessageBoxIconWarning),
            1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "%s title");
  EXPECT_EQ(shown[0].message, "%d %s %n and \xc3\xa9t\xc3\xa9");

  // A missing title or message is an empty text, not a crash.
  EXPECT_EQ(factory->ShowMessageBox(nullptr, nullptr, eSysMessageBoxOK, eSysMessageBoxIconNone), 1);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].title, "");
}

TEST_F(SysDialogFactoryTest, BoxThatCannotBeShownAnswersNothing) {
  // The lambda still sets the id of Yes, which would mean 3. Getting 0 shows that the failed call
  // outweighs the id.
  Script("Yes", -1);
  EXPECT_EQ(factory->ShowMessageBox(UStr(u"T").get(), UStr(u"M").get(), eSysMessageBoxYesNo,
                                    eSysMessageBoxIconNone),
            0);
}

TEST_F(SysDialogFactoryTest, MessageBoxObjectKeepsItsSettings) {
  Script("Retry");
  VSysMessageBox box = factory->SysMessageBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->SetTitle(UStr(u"a").get()), 0);
  EXPECT_EQ(box->SetMessage(UStr(u"b").get()), 0);
  EXPECT_EQ(box->SetButtons(eSysMessageBoxRetryCancel), 3);
  EXPECT_EQ(box->SetIcon(eSysMessageBoxIconWarning), 2);
  EXPECT_EQ(box->Show(), 5);
  // The second Show has to repeat the first, so showing a box must not use up its settings. The
  // texts are then checked on the second record.
  EXPECT_EQ(box->Show(), 5);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].title, "a");
  EXPECT_EQ(shown[1].message, "b");
}

TEST_F(SysDialogFactoryTest, PanelsNotOfferedAnswerEmpty) {
  EXPECT_FALSE(factory->SaveFileDialog());
  EXPECT_FALSE(factory->BrowseForFolderDialog());
  EXPECT_FALSE(factory->ShowInputBox(UStr(u"Password").get(), UStr(u"x").get()));
  EXPECT_EQ(factory->SetCallback(nullptr), 0);

  // Unlike the save and folder panels, this one is a real object. It takes a title and the
  // multiselect setting with 0, but answers -2 to filters and a default name.
  VOpenFileDialog open = factory->OpenFileDialog();
  ASSERT_TRUE(open);
  EXPECT_EQ(open->SetTitle(UStr(u"Open").get()), 0);
  EXPECT_EQ(open->AllowMultiselect(true), 0);
  EXPECT_EQ(open->AddFilter(UStr(u"Video").get(), UStr(u"*.mp4").get()), -2);
  EXPECT_EQ(open->SetDefaultFilter(0), -2);
  EXPECT_EQ(open->SetDefaultName(UStr(u"a").get()), -2);
  EXPECT_EQ(open->Show(), 18);
  EXPECT_FALSE(open->GetFileName());
  // The list of names is an empty array, not null, so a caller can ask for its count without a
  // check.
  VSmartArray names = open->GetFileNames();
  ASSERT_TRUE(names);
  EXPECT_EQ(names->Count(), 0);

  Var<IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>> heaping =
      Var<IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>>::Query(factory.Object());
  ASSERT_TRUE(heaping);
  EXPECT_STREQ(heaping->GetModuleName(), "SysDialogFactory");
  EXPECT_EQ(heaping->GetMainInterfaceID(), 784u);
  EXPECT_EQ(heaping->GetModuleHeaping(), 1);
  // Nothing was shown.
  EXPECT_TRUE(shown.empty());
}

// A recording "xdg-open" first on PATH: each run appends its argument count and then
// every argument in brackets, one a line.
class ShellOpenTest : public SysDialogFactoryTest {
 protected:
  void SetUp() override {
    SysDialogFactoryTest::SetUp();
    log = dir.file("argv.log");
    const std::string stub = dir.file("xdg-open");
    // The leading count tells one argument from several: an address split at a space would log 2.
    // Output is appended, so a test sees all its runs in order. The exit status is 0 unless
    // STUB_EXIT is set.
    ASSERT_TRUE(test::WriteFileBytes(stub, "#!/bin/sh\nprintf '%s\\n' \"$#\" >> '" + log +
                                               "'\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + log +
                                               "'; done\nexit ${STUB_EXIT:-0}\n"));
    // Without the execute bit the PATH search would pass over the stub and could start the
    // desktop's real opener.
    ASSERT_EQ(chmod(stub.c_str(), 0700), 0);
    const char* path = getenv("PATH");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    oldPath = path ? path : "";
    setenv("PATH", (dir.path() + ":" + oldPath).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath.c_str(), 1);
    unsetenv("STUB_EXIT");
    SysDialogFactoryTest::TearDown();
  }
  int Open(const std::u16string& text) { return factory->DoShellExecute(UStr(text.c_str()).get()); }

  test::ScratchDir dir;
  std::string log, oldPath;
};

TEST_F(ShellOpenTest, WebAddressesReachTheOpenerAsOneArgument) {
  EXPECT_EQ(Open(u"https://a.example/p?q=1"), 1);
  EXPECT_EQ(Open(u"http://a.example/"), 1);
  EXPECT_EQ(test::ReadFileBytes(log), "1\n[https://a.example/p?q=1]\n1\n[http://a.example/]\n");
}

TEST_F(ShellOpenTest, EverythingElseIsRefusedWithoutASpawn) {
  // Many rows are one step away from an accepted address, such as a space, a quote, a user name or
  // an empty host. The last is 18 characters of address plus 9982 letters, exactly 10000.
  const std::u16string refused[] = {
      u"file:///etc/passwd",
      u"/usr/bin/xterm",
      u"javascript:x",
      u"https://a.example/$(id)",
      u"http://a b",
      u"https://u:p@a.example/",
      u"https://a.example/`id`",
      u"https://a.example/;rm -rf ~",
      u"https://a.example/'x'",
      u"https://a.example/\n",
      u"http://",
      u"https:///path",
      u"ftp://a.example/",
      u"HTTP//a.example",
      u"-a",
      u"https://a.example/\u00e9",
      u"",
      u"https://a.example/" + std::u16string(10000 - 18, u'a'),
  };
  for (const std::u16string& text : refused) {
    SCOPED_TRACE(U16ToUtf8ForPrint(text.substr(0, 60)));
    EXPECT_EQ(Open(text), 0);
  }
  EXPECT_EQ(factory->DoShellExecute(nullptr), 0);
  // The stub creates the log on its first run, so an empty result means it was never started.
  EXPECT_EQ(test::ReadFileBytes(log), "");
  // Refusals are logged, never with the refused text.
  const std::vector<std::string> lines = logger->Lines();
  EXPECT_GE(lines.size(), std::size(refused));
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("passwd"), std::string::npos) << line;
    EXPECT_EQ(line.find("xterm"), std::string::npos) << line;
    EXPECT_EQ(line.find("a.example"), std::string::npos) << line;
  }
}

TEST_F(ShellOpenTest, FailingOrMissingOpenerAnswersZero) {
  // The stub writes its log before it exits with 3, so the log proves that it ran and that the 0
  // comes from its exit status.
  setenv("STUB_EXIT", "3", 1);
  EXPECT_EQ(Open(u"https://a.example/"), 0);
  EXPECT_EQ(test::ReadFileBytes(log), "1\n[https://a.example/]\n");
  // PATH now names only a folder that does not exist, so neither the stub nor an installed opener
  // can be found. TearDown puts the old value back.
  setenv("PATH", dir.file("nothing-here").c_str(), 1);
  EXPECT_EQ(Open(u"https://a.example/"), 0);
}

TEST_F(SysDialogFactoryTest, FilterWritesAcceptedAddressesAsTheyReadBack) {
  struct Row {
    std::u16string in;
    std::string out;
  };
  // A bare host gains a closing slash. The last row is 18 characters over the limit and gives an
  // empty string.
  const Row rows[] = {
      {u"https://a.example/p?q=1", "https://a.example/p?q=1"},
      // The URL manager keeps no fragment: "#" stays in the path, escaped.
      {u"http://a.example:8080/x#f", "http://a.example:8080/x%23f"},
      {u"https://a.example", "https://a.example/"},
      {u"https://a.example/" + std::u16string(desktop::kMaxShellOpenURL, u'b'), ""},
  };
  for (const Row& r : rows) {
    const std::string got = desktop::ShellOpenableURL(r.in);
    EXPECT_EQ(got.substr(0, 64), r.out.substr(0, 64)) << U16ToUtf8ForPrint(r.in.substr(0, 64));
    if (!got.empty()) {
      // Filtering an accepted address again must not change it: the %23 above has to stay as it is
      // and not become %2523.
      EXPECT_EQ(desktop::ShellOpenableURL(AsciiToU16(got)), got);
    }
  }
}

}  // namespace
}  // namespace velmora
