// The TV device class: effective speed and class rules against the worked examples,
// the description it gathers (fake system information on a stepped clock, the real
// decoder manager and AAC module), its 2-s cache, the shared sign, and the AAC probe
// checked against FAAD2 and the machine's own facts against an independent reader.
#include <gtest/gtest.h>
#include <neaacdec.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaDecoding.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Velmora2Mobile/TV/VelmoraTVClass.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ModuleFixture.h"
#include "tests/support/OperationRows.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"

namespace {

using namespace velmora;
using velmora::test::Fixed;

std::string Utf8(const VUString& s) { return U16ToUtf8ForPrint(std::u16string_view(s.Text(), size_t(s.Length()))); }

VUString U(const char16_t* text) {
  VUString s;
  s.ConstructConst(text);
  return s;
}

// A system-information service whose facts the test sets.
class FakeSystemInfo : public CImplements1<IVelmoraSystemInfo, CVIDTemplate<GID_IVelmoraSystemInfo>, CVelmoraObject> {
 public:
  std::atomic<int> freq{2000};
  std::atomic<int> cpus{2};
  std::atomic<int> systemID{5};

  void SetModel(const char16_t* text) {
    std::lock_guard<std::mutex> g(m_lock);
    m_model = text ? U(text) : VUString();
  }

  int GetCPUFreq() override { return freq; }
  int GetNumLogCPUs() override { return cpus; }
  int GetNativePlatformType() override { return 2; }
  int GetBatteryStatus(int*, bool* onPower, int*) override {
    if (onPower) *onPower = true;
    return 100;
  }
  int DisableScreensaver(bool, bool) override { return 0; }
  uint32_t GetBaseColor() override { return 0; }
  int BaseColorChanged() override { return 0; }
  int GetKeyboardType() override { return 7; }
  int GetSystemID() override { return systemID; }
  int GetSystemMajorVersion() override { return 6; }
  int GetSystemMinorVersion() override { return 1; }
  VUString GetSystemNameString() override { return U(u"Linux"); }
  VUString GetSystemVersionString() override { return U(u"test"); }
  VUString GetSystemUniqueString() override { return VUString(); }
  uint64_t GetMacAddress(int) override { return 0; }
  VUString GetDeviceModelString() override {
    std::lock_guard<std::mutex> g(m_lock);
    return m_model;
  }
  VUString GetSystemLanguage() override { return U(u"en_US"); }
  int GetNetworkStatus() override { return 1; }
  VUString GetSystemSerialNumber() override { return VUString(); }
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> GetComputerGUID() override { return nullptr; }

 private:
  std::mutex m_lock;
  VUString m_model;
};

// Services on the stepped clock with the log captured and the system information faked
// (both are cached by the services at start, so they are set before it).
class TVClassTest : public test::FakeClockTest {
 protected:
  void SetUp() override {
    FakeClockTest::SetUp();
    CVelmoraTimer::SetDefaultClock(&ReadClock);
    m_run.Start([this](test::TestRegistry& r) {
      logger = VelmoraNew<test::FakeLogger>();
      system = VelmoraNew<FakeSystemInfo>();
      r.SetRow(GID_IAXLogger, {Fixed(logger->QueryInterfaceID(GID_IVelmoraObject))});
      r.SetRow(GID_IVelmoraSystemInfo, {Fixed(system->QueryInterfaceID(GID_IVelmoraObject))});
    });
    registry = m_run.registry;
    system->SetModel(u"Test Machine");  // strings need the started services
    tv.Create();
    ASSERT_TRUE(tv);
  }
  void TearDown() override {
    tv.Release();
    registry.Release();
    logger.Release();
    system.Release();
    m_run.Stop();
    CVelmoraTimer::SetDefaultClock(nullptr);
    FakeClockTest::TearDown();
  }

  // The lines the class logged since the last call.
  std::vector<std::string> TakeLines() {
    std::vector<std::string> lines = logger->Lines();
    logger->ClearLines();
    return lines;
  }
  static bool HasSSE2() { return (g_pGlobal->GetCPUInfo() & tvclass::kFeatureSSE2) != 0; }

  Var<test::TestRegistry> registry;
  Var<test::FakeLogger> logger;
  Var<FakeSystemInfo> system;
  VVelmoraMobileTVDeviceClass tv;

 private:
  static int64_t ReadClock() { return Now(); }
  test::RegistryServices m_run;
};

// A desktop description as GetInfo makes it.
SVelmoraMobileTVDeviceInfo Desktop(int mhz, int cpus, uint32_t features, bool aac, int defaultSpeed = -1) {
  SVelmoraMobileTVDeviceInfo r;
  r.cpuFrequency = mhz;
  r.cpuCount = cpus;
  r.cpuFeatures = features;
  r.aac = aac;
  r.multiCPU = cpus >= 2;
  r.speed = tvclass::EffectiveSpeed(mhz, cpus, features);
  r.defaultSpeed = defaultSpeed;
  r.systemID = 5;
  r.platformClass = 5;
  return r;
}

TEST(TVClassSpeed, EffectiveSpeedTable) {
  struct Row {
    int mhz, cpus;
    uint32_t features;
    int speed;
  };
  const Row rows[] = {
      {2000, 2, 0x0F, 3300},   // two processors, SSE2: x 3/2 then x 11/10
      {1000, 1, 0x08, 1100},   {1100, 1, 0x08, 1210}, {1000, 1, 0x20, 1100},  // 3DNow! extensions
      {1000, 1, 0x07, 1000},   // MMX and SSE alone change nothing
      {1000, 1, 0x188, 1800},  // bit 0x100 wins over 0x80 and SSE2
      {1000, 1, 0x88, 1500},   {1001, 3, 0x08, 1651},  // 1501.5 then 1651.1, truncated at each step
      {-1, 1, 0x08, -1},       {-1, 2, 0, -1},         // unknown clock stays negative
      {0x7FFFFFFF, 2, 0x100, 0x7FFFFFFF},              // saturates instead of overflowing
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.mhz << " MHz x " << r.cpus << " features 0x" << std::hex << r.features);
    EXPECT_EQ(tvclass::EffectiveSpeed(r.mhz, r.cpus, r.features), r.speed);
  }
}

// Every rule of the classifier on records given to GetDeviceClass, with the log line
// the processor rules write (and none when the class is decided before them).
TEST_F(TVClassTest, ClassRulesOnRecords) {
  struct Row {
    const char* what;
    SVelmoraMobileTVDeviceInfo r;
    int deviceClass;
    const char* log;  // "": nothing logged; nullptr: not checked
  };
  auto with = [](SVelmoraMobileTVDeviceInfo r, auto change) {
    change(r);
    return r;
  };
  auto speedOnly = [&](int speed, int cpus) {
    return with(Desktop(2000, cpus, 0x08, true), [&](auto& r) { r.speed = speed; });
  };
  auto handheld = [&](int platform, int mhz, int w, int h, int speed, bool aac) {
    return with(Desktop(mhz, 1, 0, aac), [&](auto& r) {
      r.handheld = true;
      r.platformClass = platform;
      r.displayWidth = w;
      r.displayHeight = h;
      r.speed = speed;
    });
  };
  const Row rows[] = {
      {"2 x 2000 SSE2 AAC", Desktop(2000, 2, 0x0F, true), 19,
       "TVClass::GetDeviceClass: aac h264 veryFast fast wide deviceClass: 19"},
      {"same, default speed 2", Desktop(2000, 2, 0x0F, true, 2), 21,
       "TVClass::GetDeviceClass: aac h264 veryFast fast wide deviceClass: 21"},
      {"same, default speed 0", Desktop(2000, 2, 0x0F, true, 0), 22, nullptr},
      {"same, default speed 1", Desktop(2000, 2, 0x0F, true, 1), 19, nullptr},
      {"1 x 1000 SSE2 AAC", Desktop(1000, 1, 0x08, true), 1, "TVClass::GetDeviceClass: aac h264 deviceClass: 1"},
      {"1 x 1000 SSE2 no AAC", Desktop(1000, 1, 0x08, false), 2, "TVClass::GetDeviceClass: h264 deviceClass: 2"},
      {"1 x 1100 SSE2 AAC", Desktop(1100, 1, 0x08, true), 22, "TVClass::GetDeviceClass: aac h264 wide deviceClass: 22"},
      {"1 x 1100, default speed 1", Desktop(1100, 1, 0x08, true, 1), 19, nullptr},
      {"1 x 1100, default speed 2", Desktop(1100, 1, 0x08, true, 2), 21, nullptr},
      {"600 MHz AAC", Desktop(600, 1, 0x08, true), 5, "TVClass::GetDeviceClass: aac deviceClass: 5"},
      {"600 MHz no AAC", Desktop(600, 1, 0x08, false), 6, "TVClass::GetDeviceClass: deviceClass: 6"},
      {"699 MHz", Desktop(699, 1, 0, true), 5, nullptr},
      {"700 MHz", Desktop(700, 1, 0, true), 1, nullptr},
      {"600 MHz with the H.264 flag", with(Desktop(600, 1, 0, true), [](auto& r) { r.h264 = true; }), 1, nullptr},
      {"600 MHz with feature 0x8000", Desktop(600, 1, 0x8000, true), 1, nullptr},
      {"unknown clock", Desktop(-1, 4, 0x0F, true), 5, "TVClass::GetDeviceClass: aac deviceClass: 5"},
      {"speed 1700, two processors: fast", speedOnly(1700, 2), 19,
       "TVClass::GetDeviceClass: aac h264 fast wide deviceClass: 19"},
      {"speed 1699: wide only", speedOnly(1699, 2), 22, "TVClass::GetDeviceClass: aac h264 wide deviceClass: 22"},
      {"speed 3175: veryFast", speedOnly(3175, 2), 19,
       "TVClass::GetDeviceClass: aac h264 veryFast fast wide deviceClass: 19"},
      {"speed 3174: fast only", speedOnly(3174, 2), 19, "TVClass::GetDeviceClass: aac h264 fast wide deviceClass: 19"},
      {"speed 3300, one processor: never fast", speedOnly(3300, 1), 22, nullptr},
      {"speed 1199: not wide", speedOnly(1199, 1), 1, "TVClass::GetDeviceClass: aac h264 deviceClass: 1"},
      {"speed 1200: wide", speedOnly(1200, 1), 22, nullptr},
      {"fixed class 7", with(Desktop(2000, 2, 0x0F, true), [](auto& r) { r.deviceClass = 7; }), 7, ""},
      {"pocket model HD2", with(Desktop(2000, 2, 0x0F, true), [](auto& r) {
         r.platformClass = 7;
         r.model = U(u"HTC HD2 T8585");
       }), 15, ""},
      {"pocket model Touch2", with(Desktop(2000, 2, 0x0F, true), [](auto& r) {
         r.platformClass = 7;
         r.model = U(u"HTC Touch2 T3333");
       }), 5, ""},
      {"pocket model on the desktop table", with(Desktop(1000, 1, 0x08, true), [](auto& r) {
         r.model = U(u"HTC HD2 T8585");
       }), 1, nullptr},
      {"model must match whole", with(Desktop(1000, 1, 0x08, true), [](auto& r) {
         r.platformClass = 7;
         r.model = U(u"HTC HD2 T858");
       }), 1, nullptr},
      {"phone system, iPhone3Gs", with(Desktop(1000, 1, 0, true), [](auto& r) {
         r.systemID = 6;
         r.model = U(u"iPhone3Gs");
       }), 23, ""},
      {"phone system, other model", with(Desktop(1000, 1, 0, true), [](auto& r) {
         r.systemID = 6;
         r.model = U(u"iPhone4");
       }), 13, ""},
      {"phone system, no model", with(Desktop(1000, 1, 0, true), [](auto& r) { r.systemID = 6; }), 13, ""},
      {"handheld, speed 3000", handheld(5, 2000, 0, 0, 3000, true), 22,
       "TVClass::GetDeviceClass: aac h264 wide deviceClass: 22"},
      {"handheld 4x3, slow", handheld(5, 400, 0, 0, 400, true), 3, "TVClass::GetDeviceClass: aac h264 deviceClass: 3"},
      {"handheld, speed 720: wide", handheld(5, 400, 0, 0, 720, true), 14, nullptr},
      {"handheld 800x480: wide", handheld(5, 400, 800, 480, 400, true), 14, nullptr},
      {"handheld, no AAC", handheld(5, 400, 0, 0, 400, false), 4, nullptr},
      {"Symbian 320x240 at 301 MHz", handheld(11, 301, 320, 240, 301, true), 3, nullptr},
      {"Symbian 320x240 at 300 MHz", handheld(11, 300, 320, 240, 300, true), 5, nullptr},
      {"Symbian 640x360 at 401 MHz", handheld(11, 401, 640, 360, 401, true), 14, nullptr},
      {"Symbian 640x360 at 400 MHz", handheld(11, 400, 640, 360, 400, true), 5, nullptr},
      {"Symbian without a display size", handheld(11, 900, 0, 0, 900, true), 5, nullptr},
      {"pocket 480x800 at 501 MHz", handheld(7, 501, 480, 800, 501, true), 14, nullptr},
      {"pocket 480x800 at 500 MHz", handheld(7, 500, 480, 800, 500, false), 6, nullptr},
      {"pocket 240x320 at 451 MHz", handheld(7, 451, 240, 320, 451, true), 3, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TakeLines();
    EXPECT_EQ(tv->GetDeviceClass(&row.r), row.deviceClass);
    const std::vector<std::string> lines = TakeLines();
    if (row.log && !*row.log) {
      EXPECT_TRUE(lines.empty());  // decided before the processor rules
    } else if (row.log) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], row.log);
    }
  }
}

TEST_F(TVClassTest, ClassMappings) {
  struct Row {
    int deviceClass, caps;
    const char* slogan;
    int speed;
  };
  const Row rows[] = {
      {1, 1025, "H.264", -1},  {2, 4097, "H.264", -1},  {3, 1026, "H.264", -1}, {4, 4098, "H.264", -1},
      {5, 1028, "MPEG-4", -1}, {6, 4100, "MPEG-4", -1}, {7, 264, "MPEG-4", -1}, {8, 520, "MPEG-4", -1},
      {9, 2056, "", -1},       {10, 2052, "", -1},      {13, 1025, "", -1},     {14, 1026, "", -1},
      {15, 0, "", -1},         {19, 0, "", 1},          {21, 0, "", 2},         {22, 0, "", 0},
      {23, 1026, "", -1},      {0, 0, "", -1},          {11, 0, "", -1},        {-2, 0, "", -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.deviceClass);
    EXPECT_EQ(tv->GetDeviceClassCaps(r.deviceClass), r.caps);
    EXPECT_EQ(Utf8(tv->GetVideoSlogan(r.deviceClass)), r.slogan);
    EXPECT_TRUE(tv->GetVideoSlogan(r.deviceClass));  // never null
    EXPECT_EQ(tv->GetDefaultSpeed(r.deviceClass), r.speed);
  }
  EXPECT_EQ(tv->GetPlatformClass(), 5);
}

// The Part's first machine through GetInfo: the description, both log lines, the class
// after a new default speed, and the class without an AAC decoder.
TEST_F(TVClassTest, DescriptionOfTwoProcessorsAt2000) {
  if (!HasSSE2()) GTEST_SKIP() << "the example assumes a processor with SSE2";
  SVelmoraMobileTVDeviceInfo d;
  d.displayWidth = 99;  // overwritten
  EXPECT_EQ(tv->GetInfo(&d), 0);
  EXPECT_EQ(d.cpuFrequency, 2000);
  EXPECT_EQ(d.cpuCount, 2);
  EXPECT_EQ(d.cpuFeatures, g_pGlobal->GetCPUInfo());
  EXPECT_TRUE(d.aac) << "the AAC module should accept the probe type";
  EXPECT_FALSE(d.h264);
  EXPECT_FALSE(d.handheld);
  EXPECT_TRUE(d.multiCPU);
  EXPECT_EQ(d.displayWidth, 0);
  EXPECT_EQ(d.displayHeight, 0);
  EXPECT_EQ(d.speed, 3300);
  EXPECT_EQ(d.defaultSpeed, -1);
  EXPECT_EQ(d.systemID, 5);
  EXPECT_EQ(Utf8(d.model), "Test Machine");
  EXPECT_EQ(d.platformClass, 5);
  EXPECT_EQ(d.deviceClass, -1);
  EXPECT_EQ(TakeLines(), std::vector<std::string>{"TVClass::GetInfo: speed: 3300, h264: absent, aac: present, "
                                                  "platformClass: 5, model: Test Machine, display: 0x0"});

  EXPECT_EQ(tv->GetDeviceClass(nullptr), 19);
  EXPECT_EQ(TakeLines(), std::vector<std::string>{"TVClass::GetDeviceClass: aac h264 veryFast fast wide deviceClass: 19"});
  EXPECT_EQ(tv->GetDeviceClassCaps(-1), 0);

  // A new default speed applies at once, without waiting for the cache to run out.
  EXPECT_EQ(tv->SetDefaultSpeed(2), 0);
  const int cls = tv->GetDeviceClass(nullptr);
  EXPECT_EQ(cls, 21);
  EXPECT_EQ(tv->GetDefaultSpeed(cls), 2);
  EXPECT_EQ(tv->GetDeviceClassCaps(cls), 0);
  EXPECT_EQ(Utf8(tv->GetVideoSlogan(cls)), "");

  // Without any codec module the probe fails: the "no AAC" class.
  registry->SetRow(GID_IVelmoraMediaCodec, {});
  tv->SetDefaultSpeed(-1);
  tv->GetInfo(&d);
  EXPECT_FALSE(d.aac);
  TakeLines();
  EXPECT_EQ(tv->GetDeviceClass(nullptr), 2);
  EXPECT_EQ(TakeLines(), std::vector<std::string>{"TVClass::GetDeviceClass: h264 veryFast fast wide deviceClass: 2"});
  EXPECT_EQ(tv->GetDeviceClassCaps(-1), 4097);

  // No decoder manager at all: the same.
  registry->ResetRow(GID_IVelmoraMediaCodec);
  registry->SetRow(GID_IVelmoraMediaDecoderManager, {});
  tv->SetDefaultSpeed(-1);
  tv->GetInfo(&d);
  EXPECT_FALSE(d.aac);
}

TEST_F(TVClassTest, DescriptionOfSlowerMachines) {
  if (!HasSSE2()) GTEST_SKIP() << "the examples assume a processor with SSE2";
  struct Row {
    int mhz, cpus, defaultSpeed, speed, deviceClass;
    const char* slogan;
  };
  const Row rows[] = {
      {1000, 1, -1, 1100, 1, "H.264"}, {1100, 1, -1, 1210, 22, ""}, {1100, 1, 1, 1210, 19, ""},
      {600, 1, -1, 660, 5, "MPEG-4"},  {-1, 1, -1, -1, 5, "MPEG-4"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.mhz << " MHz, default speed " << r.defaultSpeed);
    system->freq = r.mhz;
    system->cpus = r.cpus;
    tv->SetDefaultSpeed(r.defaultSpeed);
    SVelmoraMobileTVDeviceInfo d;
    tv->GetInfo(&d);
    EXPECT_EQ(d.speed, r.speed);
    EXPECT_FALSE(d.multiCPU);
    const int cls = tv->GetDeviceClass(nullptr);
    EXPECT_EQ(cls, r.deviceClass);
    EXPECT_EQ(Utf8(tv->GetVideoSlogan(cls)), r.slogan);
  }
  // The unknown clock is visible in the log rather than silently misclassified.
  EXPECT_TRUE(logger->Logged("TVClass::GetInfo: speed: -1, h264: absent, aac: present"));
}

// The port's system information answers Linux's own number (6), which the rules would
// take for the phone system; the description records the desktop system. A missing model
// shows as "unknown".
TEST_F(TVClassTest, LinuxSystemIsTheDesktop) {
  system->systemID = 6;
  system->SetModel(nullptr);
  SVelmoraMobileTVDeviceInfo d;
  tv->GetInfo(&d);
  EXPECT_EQ(d.systemID, 5);
  EXPECT_FALSE(d.model);
  EXPECT_TRUE(logger->Logged(", model: unknown, display: 0x0"));
  const int cls = tv->GetDeviceClass(nullptr);
  EXPECT_NE(cls, 13);
  EXPECT_NE(cls, 23);
  system->systemID = 4;
  tv->SetDefaultSpeed(-1);
  tv->GetInfo(&d);
  EXPECT_EQ(d.systemID, 4);  // other numbers pass through
}

// The cache lives 2 s on the engine clock; the timer restarts only when it has run
// out, never when the description is rebuilt for another reason.
TEST_F(TVClassTest, CacheTimerRestartsOnlyWhenRunOut) {
  auto mhz = [&] {
    SVelmoraMobileTVDeviceInfo d;
    tv->GetInfo(&d);
    return d.cpuFrequency;
  };
  Now() += 100000000;  // 10 s after construction: the first call builds
  EXPECT_EQ(mhz(), 2000);
  system->freq = 1000;
  Now() += 5000000;  // 0.5 s later the timer (from construction) has run out: rebuilt
  EXPECT_EQ(mhz(), 1000);
  const int decoderRequests = registry->Requests(GID_IVelmoraMediaDecoderManager);
  system->freq = 3000;
  Now() += 19999999;  // within 2 s of the restart: the same description, no services asked
  EXPECT_EQ(mhz(), 1000);
  EXPECT_EQ(tv->GetDeviceClass(nullptr), 22);
  EXPECT_EQ(registry->Requests(GID_IVelmoraMediaDecoderManager), decoderRequests);
  Now() += 1;  // 2 s: rebuilt, timer restarted
  EXPECT_EQ(mhz(), 3000);

  Now() += 10000000;  // 1 s on, a new default speed rebuilds at once but keeps the timer
  system->freq = 1500;
  tv->SetDefaultSpeed(1);
  EXPECT_EQ(mhz(), 1500);
  system->freq = 1600;
  Now() += 9999999;
  EXPECT_EQ(mhz(), 1500);
  Now() += 1;  // 2 s after the last restart, not after the rebuild
  EXPECT_EQ(mhz(), 1600);
}

// The class is asked at every opening, list load and chain: the description and the
// class are logged when they change, not at every question.
TEST_F(TVClassTest, TheDescriptionAndTheClassAreLoggedWhenTheyChange) {
  tv->GetDeviceClass(nullptr);
  EXPECT_EQ(TakeLines().size(), 2u) << "the first description and class";
  Now() += 30000000;  // 3 s: the description is made again, the same
  tv->GetDeviceClass(nullptr);
  tv->GetDeviceClass(nullptr);
  EXPECT_EQ(TakeLines(), std::vector<std::string>{});
  system->freq = 1000;
  Now() += 30000000;
  tv->GetDeviceClass(nullptr);
  EXPECT_EQ(TakeLines().size(), 2u) << "a slower processor: another description and class";
}

TEST_F(TVClassTest, NoLogLineFromADisabledLogger) {
  logger->disabled = true;
  EXPECT_EQ(tv->GetDeviceClass(nullptr), tvclass::Classify([&] {
              SVelmoraMobileTVDeviceInfo d;
              tv->GetInfo(&d);
              return d;
            }(), nullptr));
  EXPECT_TRUE(TakeLines().empty());
}

// One shared instance: identity, facets, and the sign every creator sees.
TEST_F(TVClassTest, SharedInstanceIdentityAndSign) {
  VVelmoraMobileTVDeviceClass other(VelmoraCreate);
  ASSERT_TRUE(other);
  EXPECT_EQ(other.get(), tv.get());

  IVelmoraObject* root = tv.Object();
  EXPECT_EQ(root->QueryInterfaceID(GID_IVelmoraObject), root);
  EXPECT_EQ(root->QueryInterfaceID(GID_IVelmoraMobileTVDeviceClass), root);
  IVelmoraObject* module = root->QueryInterfaceID(GID_IVelmoraModule);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(module, root);
  EXPECT_EQ(root->QueryInterfaceID(GID_IVelmoraModuleHeaping), module);
  EXPECT_EQ(root->QueryInterfaceID(GID_IVelmoraSystemInfo), nullptr);
  auto heaping = Var<IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>>::Query(root);
  ASSERT_TRUE(heaping);
  EXPECT_STREQ(heaping->GetModuleName(), "VelmoraTVClass");
  EXPECT_EQ(heaping->GetMainInterfaceID(), 560u);
  EXPECT_EQ(heaping->GetModuleHeaping(), 1);

  EXPECT_FALSE(tv->GetSign());
  VUString sign = U(u"sign 7");
  EXPECT_EQ(tv->SetSign(sign.Object()), 0);
  EXPECT_EQ(other->GetSign().get(), sign.Object());
  EXPECT_EQ(sign.Object()->VelmoraCounter()->m_iRC.load(), 2);  // ours and the stored one
  EXPECT_EQ(other->SetSign(nullptr), 0);
  EXPECT_FALSE(tv->GetSign());
  EXPECT_EQ(sign.Object()->VelmoraCounter()->m_iRC.load(), 1);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__aarch64__))
// The table position of a virtual operation (Itanium C++ ABI member pointers).
template <class M>
long Slot(M member) {
  struct {
    uintptr_t ptr;
    ptrdiff_t adj;
  } raw;
  static_assert(sizeof(member) == sizeof(raw));
  std::memcpy(&raw, &member, sizeof raw);
  return (raw.ptr & 1) ? long((raw.ptr - 1) / sizeof(void*)) : -1;
}

TEST(TVClassLayout, SlotOrderOfTheFacets) {
  using I = IVelmoraMobileTVDeviceClass;
  const std::vector<std::pair<const char*, long>> main = {
      {"Suicide", Slot(&I::Suicide)},
      {"QueryInterfaceID", Slot(&I::QueryInterfaceID)},
      {"GetInfo", Slot(&I::GetInfo)},
      {"GetDeviceClass", Slot(&I::GetDeviceClass)},
      {"GetDeviceClassCaps", Slot(&I::GetDeviceClassCaps)},
      {"GetVideoSlogan", Slot(&I::GetVideoSlogan)},
      {"GetPlatformClass", Slot(&I::GetPlatformClass)},
      {"GetDefaultSpeed", Slot(&I::GetDefaultSpeed)},
      {"SetDefaultSpeed", Slot(&I::SetDefaultSpeed)},
      {"SetSign", Slot(&I::SetSign)},
      {"GetSign", Slot(&I::GetSign)},
  };
  for (size_t i = 0; i < main.size(); ++i) EXPECT_EQ(main[i].second, long(i)) << main[i].first;
  // The class's own table continues after two destructors with the module identity.
  EXPECT_EQ(Slot(&CVelmoraTVClass::GetModuleName), 13);
  EXPECT_EQ(Slot(&CVelmoraTVClass::GetMainInterfaceID), 14);
  EXPECT_EQ(Slot(&CVelmoraTVClass::GetModuleHeaping), 15);
  using M = IVelmoraModuleHeaping;
  EXPECT_EQ(Slot(&M::Suicide), 0);
  EXPECT_EQ(Slot(&M::QueryInterfaceID), 1);
  EXPECT_EQ(Slot(&M::GetModuleName), 2);
  EXPECT_EQ(Slot(&M::GetMainInterfaceID), 3);
  EXPECT_EQ(Slot(&M::GetModuleHeaping), 4);
}
#endif

TEST(TVClassProbe, FormatBlockBytes) {
  uint8_t block[tvclass::kProbeFormatSize];
  std::memset(block, 0xEE, sizeof block);
  const SAMMediaType t = tvclass::ProbeMediaType(block);
  const uint8_t expected[22] = {0xC0, 0xAA, 0x01, 0x00, 0x00, 0x7D, 0x00, 0x00, 0xC3, 0x09, 0x00,
                                0x00, 0x04, 0x00, 0x10, 0x00, 0x04, 0x00, 0x2C, 0x0A, 0x88, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(block, block + 22), std::vector<uint8_t>(expected, expected + 22));
  EXPECT_TRUE(t.majortype == SGUID_MEDIATYPE_Audio);
  EXPECT_TRUE(t.subtype == VelmoraFourCCGUID("MP4A"));
  EXPECT_TRUE(t.formattype == SGUID_FORMAT_WaveFormatEx);
  EXPECT_EQ(t.bFixedSizeSamples, 0);
  EXPECT_EQ(t.bTemporalCompression, 0);
  EXPECT_EQ(t.lSampleSize, 0u);
  EXPECT_EQ(t.pUnk, nullptr);
  EXPECT_EQ(t.cbFormat, 22u);
  EXPECT_EQ(t.pbFormat, block);
}

// FAAD2 reads the probe's AudioSpecificConfig as SBR over a 16 kHz AAC LC core, 32 kHz
// out, one channel; the engine's decoder manager accepts the same type, and refuses it
// once no codec module is left.
class TVClassProbeTest : public test::RegistryTest {};

TEST_F(TVClassProbeTest, FaadAndTheEngineAcceptTheProbe) {
  uint8_t block[tvclass::kProbeFormatSize];
  const SAMMediaType probe = tvclass::ProbeMediaType(block);

  // The configuration's own fields: SBR (5), core rate index 8 (16 kHz), one channel,
  // extension rate index 5 (32 kHz).
  const uint32_t bits = uint32_t(block[18]) << 24 | uint32_t(block[19]) << 16 | uint32_t(block[20]) << 8 | block[21];
  EXPECT_EQ(bits >> 27, 5u);
  EXPECT_EQ((bits >> 23) & 0xF, 8u);
  EXPECT_EQ((bits >> 19) & 0xF, 1u);
  EXPECT_EQ((bits >> 15) & 0xF, 5u);

  mp4AudioSpecificConfig asc{};
  ASSERT_EQ(NeAACDecAudioSpecificConfig(block + 18, 4, &asc), 0);
  EXPECT_EQ(asc.objectTypeIndex, 2);  // the LC core under the SBR extension
  EXPECT_EQ(asc.sbr_present_flag, 1);
  EXPECT_EQ(asc.samplingFrequency, 32000u);
  NeAACDecHandle dec = NeAACDecOpen();
  ASSERT_NE(dec, nullptr);
  unsigned long rate = 0;
  unsigned char channels = 0;
  EXPECT_EQ(NeAACDecInit2(dec, block + 18, 4, &rate, &channels), 0);
  EXPECT_EQ(rate, 32000u);
  // FAAD2 built with parametric stereo opens every mono SBR stream as two channels (a
  // stereo extension may follow in the data); without it, as one.
  EXPECT_TRUE(channels == 1 || channels == 2) << int(channels);
  NeAACDecClose(dec);

  VVelmoraMediaDecoderManager decoders(VelmoraCreate);
  Var<IVelmoraDSTypeConstructor, CVIDTemplate<GID_IVelmoraDSTypeConstructor>> types(VelmoraCreate);
  ASSERT_TRUE(decoders);
  ASSERT_TRUE(types);
  VVelmoraDShowType type = types->CreateDShowType(&probe);
  ASSERT_TRUE(type);
  EXPECT_GE(decoders->CheckDecoder(type.get()), 0);
  registry->SetRow(GID_IVelmoraMediaCodec, {});
  VVelmoraMediaDecoderManager bare(VelmoraCreate);
  EXPECT_LT(bare->CheckDecoder(type.get()), 0);
}

// What the device class and the playback page use of the decoding side, on the real
// registered classes: the probe check and the capture entry points of the decoding stage.
TEST_F(TVClassProbeTest, DecoderServicesTheApplicationUses) {
  VVelmoraMediaDecoderManager decoders(VelmoraCreate);
  Var<IVelmoraDSTypeConstructor, CVIDTemplate<GID_IVelmoraDSTypeConstructor>> types(VelmoraCreate);
  VVelmoraMediaTransDecoder stage(VelmoraCreate);
  ASSERT_TRUE(decoders && types && stage);
  auto check = [&](const char (&subtype)[5], uint16_t tag) {
    uint8_t block[tvclass::kProbeFormatSize];
    SAMMediaType t = tvclass::ProbeMediaType(block);
    t.subtype = VelmoraFourCCGUID(subtype);
    block[0] = uint8_t(tag);
    block[1] = uint8_t(tag >> 8);
    VVelmoraDShowType type = types->CreateDShowType(&t);
    return type ? decoders->CheckDecoder(type.get()) : -100;
  };
  auto capture = Var<IVelmoraMediaCapture, CVIDTemplate<GID_IVelmoraMediaCapture>>::Query(stage.Object());
  test::RunOperationRows({
      {"CheckDecoder: the AAC probe", [&] { EXPECT_GE(check("MP4A", 0xAAC0), 0); }},
      {"CheckDecoder: the probe under the AAC wave tag", [&] { EXPECT_GE(check("MP4A", 0x00FF), 0); }},
      {"CheckDecoder: a coding no module decodes", [&] { EXPECT_LT(check("ZZZZ", 0x1234), 0); }},
      {"GetDecoders: none before a stream", [&] {
         auto list = stage->GetDecoders();
         EXPECT_TRUE(!list || list->Count() == 0);
       }},
      {"StartCapturing: no output is refused", [&] {
         ASSERT_TRUE(capture);
         EXPECT_EQ(capture->StartCapturing(nullptr, nullptr, false), -1);
       }},
      {"StopCapturing: 0 without a capture", [&] { EXPECT_EQ(capture->StopCapturing(), 0); }},
  });
}

// The machine's own clock, processor count and feature word agree with an independent
// reading of sysfs, /proc/cpuinfo and its flags.
class TVClassMachineTest : public test::ModuleTest<VVelmoraMobileTVDeviceClass> {};

TEST_F(TVClassMachineTest, DescriptionMatchesTheMachine) {
  std::map<std::string, long> facts;
  std::istringstream out(test::RunCommand("/usr/bin/python3 " + test::SourceTreePath("tools/tv_device_facts.py")));
  std::string key;
  long value;
  while (out >> key >> value) facts[key] = value;
  ASSERT_EQ(facts.size(), 3u) << "the reference printed no facts";

  SVelmoraMobileTVDeviceInfo d;
  module->GetInfo(&d);
  EXPECT_EQ(d.cpuFrequency, facts["mhz"]);
  EXPECT_EQ(d.cpuCount, facts["cpus"]);
  EXPECT_EQ(long(d.cpuFeatures), facts["features"]);
  EXPECT_EQ(d.multiCPU, facts["cpus"] >= 2);
  EXPECT_EQ(d.systemID, 5);
  EXPECT_EQ(d.speed, tvclass::EffectiveSpeed(d.cpuFrequency, d.cpuCount, d.cpuFeatures));
  EXPECT_TRUE(d.aac);
  EXPECT_EQ(module->GetDeviceClass(nullptr), tvclass::Classify(d, nullptr));
}

}  // namespace
