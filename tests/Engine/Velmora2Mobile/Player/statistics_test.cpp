// The controller's statistics on the fake chain: the status line's parts and rounding,
// the streaming-quality record without a network source, and the diagnostic text's
// sections in order.
#include "tests/Engine/Velmora2Mobile/Player/PlayerTestKit.h"

namespace velmora {
std::u16string MobilePlayFrameRateText(int raw);
int MobilePlayKbps(int64_t bitsPerSecond);
}  // namespace velmora

namespace velmora::test {
namespace {

TEST(ControllerStatisticsRules, FrameRateAndBitrateRounding) {
  const struct {
    int raw;
    const char16_t* text;
  } rates[] = {{6400, u"25.0"}, {6390, u"25.0"}, {10, u"0.0"}, {6387, u"24.9"}, {0, u"0.0"}, {256 * 30 + 128, u"30.5"}};
  for (const auto& r : rates) EXPECT_EQ(MobilePlayFrameRateText(r.raw), r.text) << r.raw;
  const struct {
    int64_t bits;
    int kbps;
  } rows[] = {{1535, 1}, {1536, 2}, {0, 0}, {511, 0}, {512, 1}, {10 * 1024 * 1024, 10240}};
  for (const auto& r : rows) EXPECT_EQ(MobilePlayKbps(r.bits), r.kbps) << r.bits;
}

using Statistics = ControllerTest;

TEST_F(Statistics, WithoutDataTheStatusLineIsEmptyAndTheRecordZeroed) {
  Make();
  EXPECT_EQ(UView(play->MainStatistics(0).get()), u"");
  // No decoders, no renderers, no network source and no processor meter: nothing at all.
  EXPECT_EQ(UView(play->MainStatistics(15).get()), u"");
  SMediaStreamingQuality q;
  std::memset(&q, 0x5A, sizeof q);
  EXPECT_NE(play->GetStreamingQuality(&q), 0);
  const SMediaStreamingQuality zero{};
  EXPECT_EQ(std::memcmp(&q, &zero, sizeof q), 0);
  EXPECT_EQ(play->GetFPS().raw, 0);
}

TEST_F(Statistics, TheDiagnosticTextHoldsItsSectionsInOrder) {
  Make();
  OpenAndWait({"a"});
  const std::u16string text(UView(play->DebugStatistics().get()));
  const char16_t* sections[] = {u"===============\r\n", u"Playback Manager:Playing\r\n", u"Filter Managers:\r\n",
                                u"Renderers: Paused\r\n", u"OSD: \r\n"};
  size_t at = 0;
  for (const char16_t* s : sections) {
    const size_t found = text.find(s, at);
    ASSERT_NE(found, std::u16string::npos) << U16ToUtf8ForPrint(s) << " after " << at << " in\n"
                                           << U16ToUtf8ForPrint(text);
    at = found;
  }
  // The seek line follows the playback state: where the controller's clock stands, in the
  // string service's form, indented once.
  const std::u16string state = u"Playback Manager:Playing\r\n";
  const size_t seekLine = text.find(state) + state.size();
  const std::u16string line = text.substr(seekLine, text.find(u"\r\n", seekLine) - seekLine);
  EXPECT_EQ(line.substr(line.find_first_not_of(u" \t"), 6), u"time: ") << U16ToUtf8ForPrint(text);
  EXPECT_NE(line.find(u"/ "), std::u16string::npos) << U16ToUtf8ForPrint(line);
  // Stopped: no seek line.
  play->CloseNow();
  EXPECT_EQ(std::u16string(UView(Impl()->DebugStatisticsPlaybacks().get())).find(u"time: "), std::u16string::npos)
      << U16ToUtf8ForPrint(std::u16string(UView(Impl()->DebugStatisticsPlaybacks().get())));
  // Play-state names.
  EXPECT_EQ(UView(Impl()->DebugStatisticsPlayState(ePlayStateHeld).get()), u"Holded");
  EXPECT_EQ(UView(Impl()->DebugStatisticsPlayState(ePlayStateStopped).get()), u"");
}

}  // namespace
}  // namespace velmora::test
