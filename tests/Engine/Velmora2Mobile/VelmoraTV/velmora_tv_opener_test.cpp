// Web links and update notices of the TV application through the real system dialog
// factory, down to a recording "xdg-open" on PATH: what reaches the opener is one
// argument, and refused texts never spawn it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Engine/LinuxDesktop/SysDialogFactory.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/TVTestKit.h"

namespace velmora::test {
namespace {

class TVOpenerTest : public TVAppTest {
 protected:
  void SetUp() override {
    TVAppTest::SetUp();
    log = scratch.file("argv.log");
    const std::string stub = scratch.file("xdg-open");
    ASSERT_TRUE(WriteFileBytes(stub, "#!/bin/sh\nprintf '%s\\n' \"$#\" >> '" + log +
                                         "'\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + log +
                                         "'; done\nexit 0\n"));
    ASSERT_EQ(chmod(stub.c_str(), 0700), 0);
    const char* path = getenv("PATH");
    oldPath = path ? path : "";
    setenv("PATH", (scratch.path() + ":" + oldPath).c_str(), 1);
    tv = NewTV();
  }
  void TearDown() override {
    CSysDialogFactory::SetMessageBoxPresenter(nullptr);
    setenv("PATH", oldPath.c_str(), 1);
    TVAppTest::TearDown();
  }
  std::string Opened() { return ReadFileBytes(log); }

  std::string log, oldPath;
};

TEST_F(TVOpenerTest, SkinLinksReachTheOpenerAsOneArgument) {
  tv->SetProperty(nullptr, UStr(u"goweb:https://a.example/x?q=1&r=2.click"), IntValue(1));
  EXPECT_EQ(Opened(), "1\n[https://a.example/x?q=1&r=2]\n");
  for (const char16_t* name :
       {u"goweb:file:///etc/passwd.click", u"goweb:/usr/bin/xterm.click", u"goweb:http://a b.click",
        u"goweb:https://a;rm -rf ~.click", u"goweb:https://a.example/$(id).click", u"goweb:-a.click"}) {
    SCOPED_TRACE(u8(name));
    tv->SetProperty(nullptr, UStr(name), IntValue(1));
  }
  EXPECT_EQ(Opened(), "1\n[https://a.example/x?q=1&r=2]\n");
}

TEST_F(TVOpenerTest, AnAcceptedUpdateOpensThePlayerPage) {
  // The notice's box is answered Yes without a screen.
  CSysDialogFactory::SetMessageBoxPresenter([](const SDL_MessageBoxData& d, int* id) {
    *id = d.numbuttons > 0 ? d.buttons[0].buttonid : -1;
    return 0;
  });
  tv->OnID2(776, UStr(u"https://updates.example/player/2.1"), nullptr);
  tv->OnID2(776, UStr(u"file:///usr/bin/xterm"), nullptr);
  EXPECT_EQ(Opened(), "1\n[https://updates.example/player/2.1]\n");
}

}  // namespace
}  // namespace velmora::test
