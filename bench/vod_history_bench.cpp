// The video-on-demand histories through the settings file: 50 catalogs of 30 steps each
// in the settings bank, saved to settings.xml (UTF-16) and loaded again into a new bank,
// against libxml2 reading the same file into its tree and writing it back, the floor a
// user would otherwise pick. Loading is meant to stay under 50 ms: the counter "load_ms"
// carries our mean time per load for that check.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <chrono>
#include <string>

#include "Engine/API/IVelmoraMobilePlayerSettings.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_VODHistory.h"
#include "bench/support/BenchFiles.h"
#include "bench/support/BenchServices.h"

namespace {

constexpr int kCatalogs = 50;
constexpr int kSteps = 30;

VUString Text(const std::string& s) {
  std::u16string u(s.begin(), s.end());
  return CStringOperator::UFromBuffer(u.data(), int(u.size()));
}

// A settings bank holding the 50 histories, saved to path; false when it failed.
bool MakeSettingsFile(const std::string& path) {
  VVelmoraMobilePlayerSettings settings(VelmoraCreate);
  if (!settings) return false;
  settings->LoadSettings(Text(path + ".none"));  // no file: a fresh bank of this build
  VSmartBank set = VSmartBank::Query(settings->GetProperty(UStr(u"set-bank")).Object());
  if (!set) return false;
  for (int c = 0; c < kCatalogs; ++c) {
    const std::string home = "cat" + std::to_string(c);
    CVelmoraTV_VODHistory h;
    h.Bind(CVelmoraTV_VODHistory::Open(set, CVelmoraTV_VODHistory::Key(UStr(u"vod-root"), Text(home))));
    for (int k = 0; k < kSteps; ++k) h.Set(Text(home + "/level" + std::to_string(k)), k > 0);
    h.SetLocationID(Text("film-" + std::to_string(c)));
  }
  return settings->SaveSettings(Text(path)) >= 0;
}

// The settings file of the 50 histories, made afresh under a name of its own.
struct SettingsFile {
  explicit SettingsFile(const std::string& name)
      : path(velmora::bench::BenchScratchFile(name)), text(Text(path)), made(!path.empty() && MakeSettingsFile(path)) {}
  std::string path;
  VUString text;
  bool made;
};

void BM_Load_Ours(benchmark::State& state) {
  EnsureBenchServices();
  SettingsFile f("load-ours.xml");
  if (!f.made) return state.SkipWithError("no settings file");
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    VVelmoraMobilePlayerSettings loaded(VelmoraCreate);
    if (loaded->LoadSettings(f.text) != 0) return state.SkipWithError("load failed");
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["load_ms"] = total / double(state.iterations());
}
BENCHMARK(BM_Load_Ours)->Name("settings_50_vod_histories_load/ours")->Unit(benchmark::kMillisecond);

void BM_Load_Libxml2(benchmark::State& state) {
  EnsureBenchServices();
  SettingsFile f("load-libxml2.xml");
  if (!f.made) return state.SkipWithError("no settings file");
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadFile(f.path.c_str(), nullptr, XML_PARSE_NONET);
    if (!doc) return state.SkipWithError("libxml2 failed");
    xmlFreeDoc(doc);
  }
}
BENCHMARK(BM_Load_Libxml2)->Name("settings_50_vod_histories_load/reference")->Unit(benchmark::kMillisecond);

void BM_Save_Ours(benchmark::State& state) {
  EnsureBenchServices();
  SettingsFile f("save-ours.xml");
  VVelmoraMobilePlayerSettings loaded(VelmoraCreate);
  if (!f.made || loaded->LoadSettings(f.text) != 0) return state.SkipWithError("no settings");
  for (auto _ : state)
    if (loaded->SaveSettings(f.text) < 0) return state.SkipWithError("save failed");
}
BENCHMARK(BM_Save_Ours)->Name("settings_50_vod_histories_save/ours")->Unit(benchmark::kMillisecond);

void BM_Save_Libxml2(benchmark::State& state) {
  EnsureBenchServices();
  SettingsFile f("save-libxml2.xml");
  xmlDocPtr doc = f.made ? xmlReadFile(f.path.c_str(), nullptr, XML_PARSE_NONET) : nullptr;
  if (!doc) return state.SkipWithError("no settings");
  for (auto _ : state)
    if (xmlSaveFileEnc(f.path.c_str(), doc, "UTF-16LE") < 0) return state.SkipWithError("libxml2 save failed");
  xmlFreeDoc(doc);
}
BENCHMARK(BM_Save_Libxml2)->Name("settings_50_vod_histories_save/reference")->Unit(benchmark::kMillisecond);

}  // namespace
