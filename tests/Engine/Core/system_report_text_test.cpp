// Report texts for fixed facts, and reading them back.
#include <gtest/gtest.h>

#include <map>

#include "Engine/API/VelmoraText.h"
#include "Engine/Core/SystemReportText.h"

namespace velmora {
namespace {

using namespace report;

SSystemFacts FixedFacts() {
  SSystemFacts f;
  f.systemName = u"Linux";
  f.systemVersion = u"Debian GNU/Linux 12 (bookworm), kernel 6.1.0";
  f.language = u"en_US";
  f.model = u"ThinkPad X1";
  f.ethernet = {0x02fc00000001ull, 0x66bc932b1cd0ull};
  f.freeVirtualBytes = 3LL * 1048576 + 5;
  f.logicalCPUs = 8;
  f.cpuMHz = 2600;
  f.cpuFeatures = 0x1 | 0x4 | 0x8;
  f.baseColor = 0xFF96F0F0;
  return f;
}

TEST(SystemReportText, AppInfo) {
  SAppFacts a{"VelmoraTVMac", "3.1.379", u"Sun, 07 Mar 2010 08:05:09 GMT"};
  EXPECT_EQ(PrintAppInfo(a, false),
            u"Application: VelmoraTVMac. Version: 3.1.379. Started: Sun, 07 Mar 2010 08:05:09 GMT. ");
  EXPECT_EQ(PrintAppInfo(a, true),
            u"Application: \tVelmoraTVMac\r\nVersion: \t3.1.379\r\nStarted: \tSun, 07 Mar 2010 08:05:09 GMT\r\n");
}

TEST(SystemReportText, SystemInfoExactTexts) {
  SSystemFacts f = FixedFacts();
  EXPECT_EQ(PrintSystemInfo(f, true),
            u"System:\t\tLinux Debian GNU/Linux 12 (bookworm), kernel 6.1.0\r\n"
            u"Lang:\t\ten_US\r\n"
            u"Model:\t\tThinkPad X1\r\n"
            u"Ethernet0:\t02fc00000001\r\n"
            u"Ethernet1:\t66bc932b1cd0\r\n"
            u"Start-RAM:\t 3 MB\r\n"
            u"CPUInfo:\t8x 2600 MHz ( MMX SSE SSE2 )\r\n"
            u"BaseColor: \t0x96, 0xf0, 0xf0\r\n");
  EXPECT_EQ(PrintSystemInfo(f, false),
            u"System: Linux Debian GNU/Linux 12 (bookworm), kernel 6.1.0. Lang: en_US. Model: ThinkPad X1. "
            u"Ethernet0: 02fc00000001. Ethernet1: 66bc932b1cd0. Start-RAM: 3 MB. "
            u"CPUInfo: 8x 2600 MHz ( MMX SSE SSE2 ). BaseColor: 0x96, 0xf0, 0xf0. ");

  // Lines left out: no language, model or Ethernet, no base colour; a screen when known;
  // every feature in the report's order.
  f.language.reset();
  f.model.reset();
  f.ethernet.clear();
  f.baseColor = 0x0096F0F0;
  f.screenWidth = 1920;
  f.screenHeight = 1080;
  f.screenDPI = 96;
  f.cpuFeatures = 0x3FFFF;
  EXPECT_EQ(PrintSystemInfo(f, false),
            u"System: Linux Debian GNU/Linux 12 (bookworm), kernel 6.1.0. Start-RAM: 3 MB. "
            u"CPUInfo: 8x 2600 MHz ( MMX MMX2 SSE SSE2 SSE3 SSE4.1 SSE4.2 SSE4A SSE5 3DNOW 3DNOW2 WMMX "
            u"XSCALE DSP V6 V7 VFPv3 NEON ). Screen: 1920x1080 DPI:96. ");
}

TEST(SystemReportText, DecodePrintedReportGivesItsKeys) {
  const SSystemFacts f = FixedFacts();
  for (bool multi : {false, true}) {
    std::map<std::u16string, std::u16string> keys;
    for (auto& [k, v] : DecodePrintedInfo(PrintSystemInfo(f, multi))) keys[k] = v;
    EXPECT_EQ(keys[u"System"], u"Linux Debian GNU/Linux 12 (bookworm), kernel 6.1.0");
    EXPECT_EQ(keys[u"Lang"], multi ? u"en_US" : u"en_US");
    EXPECT_EQ(keys[u"Ethernet0"], u"02fc00000001");
    EXPECT_EQ(keys[u"RAM"], u"3 MB");
    EXPECT_EQ(keys[u"CPUInfo"], u"8x 2600 MHz ( MMX SSE SSE2 )");
    EXPECT_EQ(keys[u"BaseColor"], u"0x96, 0xf0, 0xf0");
    // A key is letters and digits only: the item before "Start-RAM" ends with "Start-".
    EXPECT_EQ(keys[u"Ethernet1"], multi ? u"66bc932b1cd0\r\nStart-" : u"66bc932b1cd0. Start-");
    EXPECT_EQ(keys.size(), 8u);
  }
  auto app = DecodePrintedInfo(PrintAppInfo({"VelmoraTVMac", "3.1.379", u"Sun, 07 Mar 2010 08:05:09 GMT"}, false));
  ASSERT_EQ(app.size(), 3u);
  EXPECT_EQ(app[0], (std::pair<std::u16string, std::u16string>(u"Application", u"VelmoraTVMac")));
  EXPECT_EQ(app[1].second, u"3.1.379");
  EXPECT_EQ(app[2], (std::pair<std::u16string, std::u16string>(u"Started", u"Sun, 07 Mar 2010 08:05:09 GMT")));

  // "CPU App" is one key, "Run time" is not (its key is "time"); a key needs ": ".
  auto cpu = DecodePrintedInfo(u"CPU App: \t12% (2.0MHz)\r\nRun time: \t1:00\r\nx:y");
  ASSERT_EQ(cpu.size(), 2u);
  EXPECT_EQ(cpu[0].first, u"CPU App");
  EXPECT_EQ(cpu[0].second, u"12% (2.0MHz)\r\nRun");
  EXPECT_EQ(cpu[1].first, u"time");
  EXPECT_EQ(cpu[1].second, u"1:00\r\nx:y");

  // An Android build string; short or empty texts give nothing.
  auto android = DecodePrintedInfo(u"KOT49H ab_cd");
  ASSERT_EQ(android.size(), 2u);
  EXPECT_EQ(android[0].second, u"Android");
  EXPECT_EQ(android[1].second, u"KOT49H ab_cd");
  EXPECT_TRUE(DecodePrintedInfo(u"A: bc").empty());
  EXPECT_TRUE(DecodePrintedInfo(u"").empty());
}

TEST(SystemReportText, PlatformClasses) {
  EXPECT_EQ(DetectPlatformClassBySystem(u"Linux"), kPlatformLinux);
  EXPECT_EQ(PlatformName(kPlatformLinux), std::u16string(u"Linux"));
  EXPECT_EQ(DetectPlatformClassBySystem(u"Mac OS X"), kPlatformMacOSFree);
  EXPECT_EQ(PlatformName(5), std::u16string(u"MacOSFree"));
  EXPECT_EQ(DetectPlatformClassBySystem(u"WINDOWS 7"), kPlatformWindows);
  EXPECT_EQ(DetectPlatformClassBySystem(u"BeOS"), kPlatformUnknown);
  EXPECT_EQ(PlatformName(8), nullptr);
  EXPECT_EQ(PlatformName(-1), nullptr);

  const struct {
    std::u16string id;
    int platformClass;
  } table[] = {
      {u"WinPC-1234", 4},
      {u"ppc-77", 7},
      {std::u16string(40, u'a'), 12},
      {u"12345678-1234-1234-1234-123456789012", 5},
      {std::u16string(36, u'b'), -1},  // 36 characters without the dashes
      {std::u16string(15, u'c'), 11},
      {std::u16string(16, u'd'), 13},
      {u"AND-5", 13},
      {u"other", -1},
  };
  for (const auto& row : table) EXPECT_EQ(DetectPlatformClassByDeviceID(row.id), row.platformClass);
}

TEST(SystemReportText, SpeedAndClockTexts) {
  EXPECT_EQ(SpeedToStr(1024), u"1024byte/sec");
  EXPECT_EQ(SpeedToStr(-5), u"-5byte/sec");
  EXPECT_EQ(SpeedToStr(1536), u"1.5Kb/sec");
  EXPECT_EQ(SpeedToStr(1048576), u"1024.0Kb/sec");
  EXPECT_EQ(SpeedToStr(1572864), u"1.5Mb/sec");
  EXPECT_EQ(KHzToStr(2048), u"2.0MHz");
  EXPECT_EQ(KHzToStr(1024), u"1.0MHz");
  EXPECT_EQ(KHzToStr(10239), u"9.9MHz");
  EXPECT_EQ(KHzToStr(10240), u"10MHz");
}

TEST(SystemReportText, DynamicLines) {
  EXPECT_EQ(BatteryLine(100, true), u"Battery: \t100% charging\r\n");
  EXPECT_EQ(BatteryLine(80, false), u"Battery: \t80%\r\n");
  EXPECT_EQ(BatteryLine(-1, true), u"");

  SMemoryFigures f;
  f.objects = 12;
  f.totalSize = 10 * 1024 * 1024;
  f.fragmentationLeak = 1024 * 1024;
  f.idleBytes = 2048;
  f.fragmentation = 3;
  f.flowCount = 45678;
  f.flowBytes = 5000 * 1024;
  f.banks = 2;
  EXPECT_EQ(MemoryManagerLine(f, false),
            u"MM: n: 12, data: 9214K(10240K), fragments: 3(1024K)(11%), flow:45T(5000K), banks: 2\r\n");
  EXPECT_EQ(MemoryManagerLine(f, true),
            u"MP: n: 12, data: 9214K(10240K), leak: 3(1024K)(11%), flow:45T(5000K), banks: 2\r\n");
  EXPECT_EQ(MemoryManagerLine(SMemoryFigures{}, false),
            u"MM: n: 0, data: 0K(0K), fragments: 0(0K)(0%), flow:0T(0K), banks: 0\r\n");

  CMemoryFlow flow;
  EXPECT_EQ(flow.Line(1000, 10, 0), u"Memory Manager: flow: 0K/S, 0 O/S\r\n");  // first report
  // 2 s later: 4 MB and 500 allocations more.
  EXPECT_EQ(flow.Line(1000 + 4 * 1048576, 510, 20000000), u"Memory Manager: flow: 2048K/S, 250 O/S\r\n");
  // Under a millisecond: the raw growth.
  EXPECT_EQ(flow.Line(1000 + 4 * 1048576 + 7, 513, 5), u"Memory Manager: flow: 7K/S, 3 O/S\r\n");
}

TEST(SystemReportText, BatteryDrainEstimate) {
  const int64_t s = 10000000;  // one second in engine time
  CBatteryTracker tracker;
  int rate = 0;
  // Start far from the constructor's hour-old sample: the first drop is only noted.
  tracker.Update(rate, 50, false, 0, -1, 1000 * s);
  EXPECT_EQ(rate, 0);
  tracker.Update(rate, 50, false, 0, -1, 1010 * s);
  tracker.Update(rate, 49, false, 0, -1, 1020 * s);  // first drop: time noted
  EXPECT_EQ(rate, 0);
  // Samples every 10 s keep the drop alive; the next drop 100 s after the previous one.
  for (int t = 1030; t < 1120; t += 10) tracker.Update(rate, 49, false, 0, -1, t * s);
  tracker.Update(rate, 48, false, 0, -1, 1120 * s);
  EXPECT_EQ(rate, 100);  // 1 % in 100 s
  // On power the drop is forgotten; flags follow the threshold and the charge.
  auto r = tracker.Update(rate, 48, true, 600, 900, 1130 * s);
  EXPECT_TRUE(r.critical);
  EXPECT_FALSE(r.low);
  r = tracker.Update(rate, 10, false, 600, 300, 1140 * s);
  EXPECT_FALSE(r.critical);
  EXPECT_TRUE(r.low);
  EXPECT_EQ(rate, 100);  // the drop after a forgotten one only notes its time
  r = tracker.Update(rate, 100, true, 0, 900, 1150 * s);
  EXPECT_FALSE(r.critical);
  EXPECT_FALSE(r.low);
}

}  // namespace
}  // namespace velmora
