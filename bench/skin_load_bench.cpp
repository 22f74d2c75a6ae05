// Loading the project's test skin through the skin settings, kept as a baseline (no
// other library loads this format): cold, from its archive on disk (read, parse, decode
// and scale the pictures, create the fonts), and warm, from a document parsed once with
// the pictures already in the caller's image bank.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/Core/VelmoraStringComparator.h"
#include "bench/support/BenchFiles.h"
#include "bench/support/BenchServices.h"

namespace {

// The source tree: the first folder above the program that holds the test skin.
std::string SourceRoot() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  for (int i = 0; i < 8 && !dir.empty(); ++i, dir = dir.parent_path())
    if (std::filesystem::exists(dir / "tests/data/skin/test-skin/skin.xml")) return dir.string();
  return {};
}

// The archive made by tools/skin/make_test_skin.py, once per run.
std::string TestSkinArchive() {
  static const std::string archive = [] {
    const std::string root = SourceRoot();
    const std::string out = velmora::bench::BenchScratchFile("test-skin");
    if (root.empty() || out.empty()) return std::string();
    const std::string cmd = "/usr/bin/python3 " + root + "/tools/skin/make_test_skin.py " + root +
                            "/tests/data/skin/test-skin/skin.xml " + out;
    if (std::system(cmd.c_str()) != 0) return std::string();
    return out + "/skin.zip::skin.xml";
  }();
  return archive;
}

void BM_ColdLoad(benchmark::State& state) {
  EnsureBenchServices();
  const std::string path = TestSkinArchive();
  if (path.empty()) return state.SkipWithError("no test skin");
  VVelmoraMobilePlayerSettings player(VelmoraCreate);
  VUString name = UStrFromUtf8(path.c_str());
  for (auto _ : state) {
    VVelmoraMobileSkinSettings settings(VelmoraCreate);
    VVelmoraMobileSkin skin =
        settings->LoadSkin(name, player, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!skin) return state.SkipWithError("the test skin did not load");
    benchmark::DoNotOptimize(skin.get());
  }
}
BENCHMARK(BM_ColdLoad)->Name("TestSkinCold/ours")->Unit(benchmark::kMicrosecond);

void BM_WarmLoad(benchmark::State& state) {
  EnsureBenchServices();
  const std::string path = TestSkinArchive();
  if (path.empty()) return state.SkipWithError("no test skin");
  VVelmoraMobilePlayerSettings player(VelmoraCreate);
  VVelmoraMobileSkinSettings settings(VelmoraCreate);
  VVelmoraMobileSkin first =
      settings->LoadSkin(UStrFromUtf8(path.c_str()), player, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr);
  if (!first) return state.SkipWithError("the test skin did not load");
  // The parsed document and the pictures the first load kept.
  VFileSystem files(VelmoraCreate);
  VVelmoraXMLTag root(VelmoraCreate);
  root->Load(files->CreateReader(UStrFromUtf8(path.c_str()), 0), nullptr);
  VSmartBank images(VelmoraCreate);
  Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> comparator(VelmoraCreate);
  images->SetKeyComparator(comparator);
  for (const char16_t* n : {u"logo.png", u"photo.jpg", u"icons/icon.bmp"})
    if (VVelmoraDIB p = first->GetImage(n[0] == u'l' ? u"logo" : n[0] == u'p' ? u"photo" : u"icon"))
      images->AddRecord(UStr(n).Object(), p.Object());
  for (auto _ : state) {
    VVelmoraMobileSkin skin = settings->LoadSkin(nullptr, player, nullptr, nullptr, nullptr, root, images, nullptr,
                                                 nullptr);
    if (!skin) return state.SkipWithError("the parsed skin did not load");
    benchmark::DoNotOptimize(skin.get());
  }
}
BENCHMARK(BM_WarmLoad)->Name("TestSkinWarm/ours")->Unit(benchmark::kMicrosecond);

}  // namespace
