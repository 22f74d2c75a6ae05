// The video-on-demand navigation history: random walks replayed against the Python
// browser-history model (tools/vod_history_model.py), the cases that show each rule,
// records from a damaged settings file, the key per catalog, and the histories' round
// trip through settings.xml as Python reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_VODHistory.h"
#include "tests/Engine/Velmora2Mobile/VelmoraMobilePlayerSettings/SettingsTestKit.h"

namespace velmora::test {
namespace {

typedef std::vector<std::string> Lines;

std::string Text(IUString* s) { return s ? u8(UView(s)) : "-"; }

// The history as the model prints it: the position and the steps "0", "1", ... up to the
// first missing one.
std::string State(CVelmoraTV_VODHistory& h) {
  int64_t pos = 0;
  std::string out = h.Position(&pos) ? std::to_string(pos) : "-";
  out += " ";
  for (int k = 0;; ++k) {
    VVelmoraObject body = h.Bank()->FindBody(CStringOperator::FromI32(k).Object());
    if (!body) break;
    if (k) out += ",";
    out += ValueText(body.Object()).substr(2);
  }
  return out;
}

// Every record of the bank, "key=value" in key order (extra records after a gap too).
std::string Records(ISmartBank* bank) { return ValueText(bank); }

class VODHistoryTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    history.Bind(CVelmoraTV_VODHistory::NewBank());
  }
  void ReleaseAll() override {
    history.Release();
    SettingsTest::ReleaseAll();
  }
  // A fresh history opened on the first base, then the others pushed.
  void Walk(std::initializer_list<const char16_t*> bases) {
    history.Bind(CVelmoraTV_VODHistory::NewBank());
    bool first = true;
    for (const char16_t* b : bases) {
      history.Set(UStr(b), !first);
      first = false;
    }
  }
  std::string Steps() { return State(history); }

  CVelmoraTV_VODHistory history;
};

TEST_F(VODHistoryTest, RandomWalksMatchTheBrowserHistoryModel) {
  std::mt19937 rng(20261214);
  const char* bases[] = {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7"};
  for (int walk = 0; walk < 6; ++walk) {
    history.Bind(CVelmoraTV_VODHistory::NewBank());
    std::string ops = "open c0\n";
    Lines mine;
    history.Set(UStr(u"c0"), false);
    mine.push_back("- @ " + Steps());
    for (int n = 0; n < 1000; ++n) {
      const int r = int(rng() % 100);
      std::string answer = "-";
      if (r < 45) {
        const char* b = bases[rng() % 8];
        ops += std::string("set ") + b + " 1\n";
        history.Set(UStrFromUtf8(b), true);
      } else if (r < 52) {
        const char* b = bases[rng() % 8];
        ops += std::string("set ") + b + " 0\n";
        history.Set(UStrFromUtf8(b), false);
      } else if (r < 80) {
        const int d = int(rng() % 5) - 2;
        ops += "step " + std::to_string(d) + "\n";
        answer = history.Step(d) ? "1" : "0";
      } else if (r < 92) {
        const int o = int(rng() % 5) - 2;
        ops += "get " + std::to_string(o) + "\n";
        answer = Text(history.GetStep(o));
      } else {
        ops += "compress\n";
        history.Compress();
      }
      mine.push_back(answer + " @ " + Steps());
    }
    const std::string in = scratch.file("ops.txt");
    WriteFileBytes(in, ops);
    const std::string model =
        RunCommand("/usr/bin/python3 " + SourceTreePath("tools/vod_history_model.py") + " < " + in + " 2>&1");
    std::string expected;
    for (const std::string& l : mine) expected += l + "\n";
    ASSERT_EQ(model, expected) << "walk " << walk;
  }
}

TEST_F(VODHistoryTest, PushingFromTheMiddleDropsTheForwardSteps) {
  // A new sub-catalog from step 2 of 5: steps 0 to 3, nothing forward.
  Walk({u"home", u"a", u"b", u"c", u"d"});
  ASSERT_TRUE(history.Step(-1));
  ASSERT_TRUE(history.Step(-1));
  EXPECT_EQ(Steps(), "2 home,a,b,c,d");
  history.Set(UStr(u"x"), true);
  EXPECT_EQ(Steps(), "3 home,a,b,x");
  EXPECT_FALSE(history.GetStep(+1));
  EXPECT_FALSE(history.Step(+1));

  // Back to 0 and the same sub-catalog as step 1: position 1, later steps gone.
  ASSERT_TRUE(history.Step(-5));
  ASSERT_TRUE(history.Step(-1));
  ASSERT_TRUE(history.Step(-1));
  EXPECT_FALSE(history.Step(-1));
  history.Set(UStr(u"a"), true);
  EXPECT_EQ(Steps(), "1 home,a");

  // The current base pushed again (home while at home): same position, forward dropped.
  Walk({u"home", u"a", u"b"});
  ASSERT_TRUE(history.Step(-1));
  ASSERT_TRUE(history.Step(-1));
  history.Set(UStr(u"home"), true);
  EXPECT_EQ(Steps(), "0 home");

  // Without push the current step is replaced and the forward steps stay.
  Walk({u"home", u"a", u"b"});
  ASSERT_TRUE(history.Step(-1));
  history.Set(UStr(u"z"), false);
  EXPECT_EQ(Steps(), "1 home,z,b");
  EXPECT_EQ(Text(history.GetStep(-1)), "home");
  EXPECT_EQ(Text(history.GetStep(1)), "b");
  EXPECT_EQ(Text(history.GetStep(2)), "-");
}

TEST_F(VODHistoryTest, CompressKeepsTheLastThirtySteps) {
  struct Row {
    int steps, position;
    int keptFrom, newPosition;
  } rows[] = {{35, 33, 5, 28}, {35, 2, 5, 0}, {30, 29, 0, 29}, {31, 0, 1, 0}, {1, 0, 0, 0}};
  for (const Row& row : rows) {
    history.Bind(CVelmoraTV_VODHistory::NewBank());
    for (int k = 0; k < row.steps; ++k) history.Set(CStringOperator::FromI32(1000 + k), k > 0);
    while (history.Step(-1)) {
    }
    for (int k = 0; k < row.position; ++k) ASSERT_TRUE(history.Step(+1));
    history.Compress();
    std::string expected = std::to_string(row.newPosition) + " ";
    const int kept = std::min(row.steps, CVelmoraTV_VODHistory::kMaxSteps);
    for (int k = 0; k < kept; ++k) expected += (k ? "," : "") + std::to_string(1000 + row.keptFrom + k);
    EXPECT_EQ(Steps(), expected) << row.steps << " at " << row.position;
    EXPECT_FALSE(history.Bank()->FindBody(UStr(u"30").Object())) << "no record past the last step";
  }
}

TEST_F(VODHistoryTest, ClearAndGapsInTheRecords) {
  Walk({u"home", u"a", u"b"});
  history.SetLocationID(UStr(u"film-7"));
  history.Clear();
  EXPECT_EQ(Records(history.Bank()), "bank{index=null,locationID=s:film-7}");
  EXPECT_FALSE(history.Step(-1));
  EXPECT_FALSE(history.Step(+1));
  EXPECT_FALSE(history.GetStep(0));
  // Without an index the next push starts at 0, whose record is missing: it lands on 1.
  history.Set(UStr(u"n"), true);
  EXPECT_EQ(Records(history.Bank()), "bank{1=s:n,index=s:1,locationID=s:film-7}");
  // A gap ends the count of Compress: nothing to compress here.
  history.Compress();
  EXPECT_EQ(Records(history.Bank()), "bank{1=s:n,index=s:1,locationID=s:film-7}");
  EXPECT_TRUE(history.Step(-1)) << "position 1 may go back, even onto the gap";
  EXPECT_FALSE(history.GetStep(0));
}

// Records as a damaged or edited settings file may bring them.
TEST_F(VODHistoryTest, OddRecordsFromTheSettingsFile) {
  struct Row {
    const char* what;
    VVelmoraObject index;
    bool hasPosition;
  } rows[] = {
      {"not a number", StrValue(u"two"), false},
      {"past 32 bits", StrValue(u"2147483648"), false},
      {"an integer object", IntValue(1), false},
      {"the largest position", StrValue(u"2147483647"), true},
      {"negative", StrValue(u"-4"), true},
  };
  for (const Row& row : rows) {
    history.Bind(CVelmoraTV_VODHistory::NewBank());
    history.Bank()->AddRecord(UStr(u"0").Object(), UStr(u"home").Object());
    history.Bank()->AddRecord(UStr(u"index").Object(), row.index.Object());
    int64_t pos = 0;
    EXPECT_EQ(history.Position(&pos), row.hasPosition) << row.what;
    EXPECT_FALSE(history.Step(+1)) << row.what;
    history.Set(UStr(u"next"), true);
    history.Compress();
    EXPECT_TRUE(history.Bank()->FindBody(UStr(u"index").Object())) << row.what;
  }
  // A step that is not text is no step.
  history.Bind(CVelmoraTV_VODHistory::NewBank());
  history.Set(UStr(u"home"), false);
  history.Bank()->AddRecord(UStr(u"1").Object(), IntValue(5).Object());
  EXPECT_FALSE(history.Step(+1));
  EXPECT_FALSE(history.GetStep(1));
  history.Set(UStr(u"home"), true);
  EXPECT_EQ(Records(history.Bank()), "bank{0=s:home,index=s:0}") << "the odd forward record is dropped";
}

TEST_F(VODHistoryTest, EachCatalogHasItsOwnHistory) {
  EXPECT_EQ(Text(CVelmoraTV_VODHistory::Key(UStr(u"vod-1"), UStr(u"films"))), "history:vod-1/films");
  EXPECT_EQ(Text(CVelmoraTV_VODHistory::Key(UStr(u"vod-1"), nullptr)), "history:vod-1");
  EXPECT_EQ(Text(CVelmoraTV_VODHistory::Key(UStr(u"vod-1"), UStr(u""))), "history:vod-1/");

  VSmartBank set = CVelmoraTV_VODHistory::NewBank();
  VSmartBank films = CVelmoraTV_VODHistory::Open(set, CVelmoraTV_VODHistory::Key(UStr(u"vod-1"), UStr(u"films")));
  VSmartBank series = CVelmoraTV_VODHistory::Open(set, CVelmoraTV_VODHistory::Key(UStr(u"vod-1"), UStr(u"series")));
  VSmartBank other = CVelmoraTV_VODHistory::Open(set, CVelmoraTV_VODHistory::Key(UStr(u"vod-2"), UStr(u"films")));
  ASSERT_TRUE(films && series && other);
  EXPECT_NE(films.get(), series.get());
  EXPECT_NE(films.get(), other.get());
  EXPECT_EQ(CVelmoraTV_VODHistory::Open(set, UStr(u"history:vod-1/films")).get(), films.get()) << "found again";

  // A record under the key that is not a bank is replaced by a fresh history.
  set->AddRecord(UStr(u"history:vod-3").Object(), UStr(u"junk").Object());
  VSmartBank fresh = CVelmoraTV_VODHistory::Open(set, UStr(u"history:vod-3"));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->Count(), 0);
  EXPECT_EQ(set->FindBody(UStr(u"history:vod-3").Object()).get(), fresh.Object());
  EXPECT_FALSE(CVelmoraTV_VODHistory::Open(nullptr, UStr(u"history:x")));

  // No bank: nothing happens, nothing is found.
  CVelmoraTV_VODHistory none;
  none.Set(UStr(u"a"), true);
  none.Compress();
  EXPECT_FALSE(none.Step(-1));
  EXPECT_FALSE(none.GetStep(0));
  EXPECT_FALSE(none.LocationID());
}

// Python's reading of the histories in a settings file: one line per history,
// "key index=I steps=a,b,... locationID=L", in file order.
const char* const kHistoryReader = R"PY(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
for p in root.findall('property'):
    if p.get('name') != 'set-bank': continue
    for h in p.findall('record'):
        r = {x.get('name'): x.get('value') for x in h.findall('record')}
        steps = []
        while str(len(steps)) in r: steps.append(r[str(len(steps))])
        print('%s index=%s steps=%s locationID=%s' % (h.get('name'), r.get('index'), ','.join(steps), r.get('locationID')))
)PY";

TEST_F(VODHistoryTest, FiftyHistoriesSurviveTheSettingsFile) {
  // No file yet: the bank takes the running build, so the file it writes is of this build.
  EXPECT_EQ(settings->LoadSettings(UStr(Widen(scratch.file("none.xml")).c_str())), -1);
  VSmartBank set = VSmartBank::Query(settings->GetProperty(UStr(u"set-bank")).Object());
  ASSERT_TRUE(set);
  std::map<std::string, std::string> expected;
  for (int c = 0; c < 50; ++c) {
    const std::string home = "cat" + std::to_string(c);
    VUString key = CVelmoraTV_VODHistory::Key(UStr(u"vod-root"), UStrFromUtf8(home.c_str()));
    CVelmoraTV_VODHistory h;
    h.Bind(CVelmoraTV_VODHistory::Open(set, key));
    std::string steps;
    for (int k = 0; k < 30; ++k) {
      const std::string base = home + "/level" + std::to_string(k) + "?sort=<&>";
      h.Set(UStrFromUtf8(base.c_str()), k > 0);
      steps += (k ? "," : "") + base;
    }
    for (int k = 0; k < c % 7; ++k) h.Step(-1);
    h.SetLocationID(UStrFromUtf8(("film-" + std::to_string(c)).c_str()));
    expected[Text(key)] = "index=" + std::to_string(29 - c % 7) + " steps=" + steps + " locationID=film-" +
                          std::to_string(c);
  }
  const std::string before = ValueText(set.Object());
  ASSERT_GE(settings->SaveSettings(path), 0);

  const std::string script = scratch.file("histories.py");
  WriteFileBytes(script, kHistoryReader);
  const std::string python = RunCommand("/usr/bin/python3 " + script + " " + scratch.file("settings.xml") + " 2>&1");
  std::string want;
  for (const auto& [key, line] : expected) want += key + " " + line + "\n";
  Lines got;
  for (size_t at = 0, nl; (nl = python.find('\n', at)) != std::string::npos; at = nl + 1)
    got.push_back(python.substr(at, nl - at) + "\n");
  std::sort(got.begin(), got.end());
  std::string gotText;
  for (const std::string& l : got) gotText += l;
  EXPECT_EQ(gotText, want);

  VVelmoraMobilePlayerSettings again(VelmoraCreate);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(again->LoadSettings(path), 0);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  VSmartBank loaded = VSmartBank::Query(again->GetProperty(UStr(u"set-bank")).Object());
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(ValueText(loaded.Object()) == before) << "the histories loaded differ from those saved";
  RecordProperty("load_ms", int(ms.count()));

  // Loaded, a history works on as before: it is found by its key with text keys.
  CVelmoraTV_VODHistory h;
  h.Bind(CVelmoraTV_VODHistory::Open(loaded, CVelmoraTV_VODHistory::Key(UStr(u"vod-root"), UStr(u"cat3"))));
  EXPECT_EQ(Text(h.GetStep(0)), "cat3/level26?sort=<&>");
  EXPECT_TRUE(h.Step(+1));
  EXPECT_EQ(Text(h.LocationID()), "film-3");
}

}  // namespace
}  // namespace velmora::test
