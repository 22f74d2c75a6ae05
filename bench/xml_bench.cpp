// Reading and freeing a 20 MB programme guide with IVelmoraXMLTag::Load against pugixml,
// libxml2 (xmlReadMemory + xmlFreeDoc) and expat building a minimal tree (names, attribute
// pairs, texts and child lists in std containers), and writing the tree with Save against
// pugixml's save, in one run; the reader core on a plain tree is shown beside them. MB/s
// are the bytes of the UTF-8 document per second. Two more pairs measure what an
// application sees: "xml_load_free_pattern_*" loads the guide from a fresh buffer and
// frees the tree, with other allocations and their release between loads (untimed), so
// the heap's way of returning memory to the system and getting it back is part of the
// figure; "xml_single_load_fresh_process" times one load and free in a new process (the
// benchmark program started again, XML_BENCH_CHILD naming the reader; processor time). Before the timed
// runs, each reader loads the guide once in a forked child process and the growth of its
// peak resident size is printed against the document's size ("tree memory");
// XML_BENCH_RSS=1 adds the resident sizes and the services memory requests behind the
// figure.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pugixml.hpp>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraXML.h"
#include "Engine/Common/Utf8Codec.h"
#include "Engine/Core/VelmoraXMLStreamSaver.h"
#include "Engine/Core/VelmoraXMLStringRead.h"
#include "bench/support/BenchMain.h"
#include "bench/support/BenchServices.h"
#include "tests/Engine/Core/XMLTestDoubles.h"

namespace {

using namespace velmora;
using velmora::test::PlainNode;
using velmora::test::PlainSink;
using velmora::test::PlainView;

// An XMLTV-like guide: channels, then programmes with titles, descriptions and
// categories in several scripts.
const std::string& Guide() {
  static const std::string guide = [] {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv generator-info-name=\"bench\">\n";
    const char* titles[] = {"Nachrichten", "\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8",
                            "Le journal &amp; la m\xC3\xA9t\xC3\xA9o", "\xE6\x96\xB0\xE9\x97\xBB", "Sport live"};
    for (int c = 0; c < 200; ++c) {
      char buf[256];
      std::snprintf(buf, sizeof buf,
                    "  <channel id=\"ch%d.example\">\n    <display-name lang=\"en\">Channel %d</display-name>\n"
                    "    <icon src=\"http://example.invalid/logo/%d.png\"/>\n  </channel>\n",
                    c, c, c);
      s += buf;
    }
    for (int i = 0; s.size() < BenchSize(20u << 20, 1u << 20); ++i) {
      char buf[1024];
      std::snprintf(buf, sizeof buf,
                    "  <programme start=\"20261212%02d%02d00 +0000\" stop=\"20261212%02d%02d00 +0000\" "
                    "channel=\"ch%d.example\">\n"
                    "    <title lang=\"xx\">%s %d</title>\n"
                    "    <desc lang=\"xx\">Episode %d of the series; the story goes on where it left off, "
                    "with guests, reports and the weather at the end.</desc>\n"
                    "    <category lang=\"en\">News</category>\n"
                    "    <episode-num system=\"xmltv_ns\">%d.%d.</episode-num>\n"
                    "  </programme>\n",
                    i % 24, i % 60, (i + 1) % 24, i % 60, i % 200, titles[i % 5], i, i, i % 10, i % 30);
      s += buf;
    }
    s += "</tv>\n";
    return s;
  }();
  return guide;
}

// UTF-8 bytes decoded in blocks, as the stream-to-text converter hands them out.
class Utf8Source : public IXMLUnitSource {
 public:
  explicit Utf8Source(const std::string& bytes) : bytes_(bytes) {}
  char16_t GetUChar() override { return pos_ < bytes_.size() ? char16_t(uint8_t(bytes_[pos_++])) : 0; }
  int GetUStringRange(char16_t* dst, int, int maxUnits) override {
    size_t n = std::min(bytes_.size() - pos_, size_t(maxUnits));
    if (n == 0) return -1;
    while (pos_ + n < bytes_.size() && (uint8_t(bytes_[pos_ + n]) & 0xC0) == 0x80) --n;  // whole characters
    bool complete = false;
    int units = Utf8ToUtf16(bytes_.data() + pos_, int(n), dst, &complete);
    pos_ += n;
    return units > 0 ? units : -1;
  }
  int GetCodePage() override { return codePage_; }
  int SetDefaultCodePage(int cp) override {
    if (codePage_ < 0) codePage_ = cp;
    return codePage_ == cp ? 0 : -1;
  }
  int CodePageFromName(const char16_t*, int) override { return 65001; }

 private:
  const std::string& bytes_;
  size_t pos_ = 0;
  int codePage_ = -1;
};

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

// The guide in a data buffer: the source a caller holds.
VDataBuffer GuideBuffer() {
  VDataBuffer buffer(VelmoraCreate);
  buffer->InitFromBuffer(Guide().data(), int(Guide().size()));
  return buffer;
}

VVelmoraXMLTag LoadGuide(const VDataBuffer& buffer) {
  buffer->SetBinPosition(0);
  VVelmoraXMLTag tag(VelmoraCreate);
  if (tag->Load(VelmoraFromObject<IVelmoraSourceStream>(buffer.Object()->QueryInterfaceID(GID_IVelmoraSourceStream)),
                nullptr) != 0)
    return nullptr;
  return tag;
}

void ParseOurs(benchmark::State& state) {
  EnsureBenchServices();
  const VDataBuffer source = GuideBuffer();
  for (auto _ : state) {
    VVelmoraXMLTag tag = LoadGuide(source);
    if (!tag) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(tag.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Guide().size()));
}
BENCHMARK(ParseOurs)->Name("xml_load_vs_expat_tree/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(ParseOurs)->Name("xml_load_vs_libxml2/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(ParseOurs)->Name("xml_load_vs_pugixml/ours")->Unit(benchmark::kMillisecond);

void ParseCore(benchmark::State& state) {
  const std::string& doc = Guide();
  for (auto _ : state) {
    Utf8Source source(doc);
    PlainSink sink;
    PlainSink::Box root = std::make_shared<PlainNode>();
    CVelmoraXMLStringRead reader(source, sink);
    if (reader.Parse(&root) != 0) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(root->children.size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(ParseCore)->Name("xml_parse_core_plain_tree")->Unit(benchmark::kMillisecond);

// The minimal tree a user of expat would build.
struct ExpatNode {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::unique_ptr<ExpatNode>> children;
  std::string text;
};

std::unique_ptr<ExpatNode> ExpatTree(const std::string& doc) {
  struct Builder {
    std::unique_ptr<ExpatNode> root;
    std::vector<ExpatNode*> open;
  } b;
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetUserData(p, &b);
  XML_SetElementHandler(
      p,
      [](void* u, const XML_Char* name, const XML_Char** atts) {
        Builder& b = *static_cast<Builder*>(u);
        auto n = std::make_unique<ExpatNode>();
        n->name = name;
        for (int i = 0; atts[i]; i += 2) n->attributes.emplace_back(atts[i], atts[i + 1]);
        ExpatNode* raw = n.get();
        if (b.open.empty())
          b.root = std::move(n);
        else
          b.open.back()->children.push_back(std::move(n));
        b.open.push_back(raw);
      },
      [](void* u, const XML_Char*) { static_cast<Builder*>(u)->open.pop_back(); });
  XML_SetCharacterDataHandler(p, [](void* u, const XML_Char* s, int len) {
    Builder& b = *static_cast<Builder*>(u);
    if (!b.open.empty()) b.open.back()->text.append(s, size_t(len));
  });
  const bool ok = XML_Parse(p, doc.data(), int(doc.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  return ok ? std::move(b.root) : nullptr;
}

void ParseExpat(benchmark::State& state) {
  const std::string& doc = Guide();
  for (auto _ : state) {
    std::unique_ptr<ExpatNode> tree = ExpatTree(doc);
    if (!tree) state.SkipWithError("expat failed");
    benchmark::DoNotOptimize(tree.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(ParseExpat)->Name("xml_load_vs_expat_tree/reference")->Unit(benchmark::kMillisecond);

xmlDocPtr Libxml2Load(const std::string& doc) { return xmlReadMemory(doc.data(), int(doc.size()), nullptr, nullptr, 0); }

void ParseLibxml2(benchmark::State& state) {
  const std::string& doc = Guide();
  for (auto _ : state) {
    xmlDocPtr d = Libxml2Load(doc);
    if (!d) state.SkipWithError("libxml2 failed");
    xmlFreeDoc(d);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(ParseLibxml2)->Name("xml_load_vs_libxml2/reference")->Unit(benchmark::kMillisecond);

void ParsePugi(benchmark::State& state) {
  const std::string& doc = Guide();
  for (auto _ : state) {
    pugi::xml_document d;
    if (!d.load_buffer(doc.data(), doc.size())) state.SkipWithError("pugixml failed");
    benchmark::DoNotOptimize(d.first_child());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(ParsePugi)->Name("xml_load_vs_pugixml/reference")->Unit(benchmark::kMillisecond);

// The work an application does between two loads: about 48 MB in blocks of 16 bytes to
// 256 KiB, some from the C heap and some from the services heap, written and released.
void OtherWork() {
  std::mt19937 rng(7);
  std::vector<std::unique_ptr<char[]>> c;
  std::vector<void*> services;
  size_t total = 0;
  for (int i = 0; total < BenchSize(48u << 20, 2u << 20); ++i) {
    const size_t size = i % 64 == 0 ? size_t(64 << 10) + rng() % (192 << 10) : 16 + rng() % 1024;
    if (i % 2) {
      c.emplace_back(new char[size]);
      std::memset(c.back().get(), i, size);
    } else {
      services.push_back(g_pGlobal->AllocMemN(int(size)));
      if (services.back()) std::memset(services.back(), i, size);
    }
    total += size;
  }
  for (void* p : services) g_pGlobal->FreeMemN(p);
}

enum class Reader { kOurs, kLibxml2, kExpatTree };

// One load and free of the guide from buf (a fresh copy of its bytes) by the reader.
bool LoadAndFree(Reader reader, const void* buf) {
  switch (reader) {
    case Reader::kOurs: {
      VVelmoraXMLTag tag = LoadGuide(*static_cast<const VDataBuffer*>(buf));
      return bool(tag);
    }
    case Reader::kLibxml2: {
      xmlDocPtr d = Libxml2Load(*static_cast<const std::string*>(buf));
      xmlFreeDoc(d);
      return d != nullptr;
    }
    case Reader::kExpatTree:
      return ExpatTree(*static_cast<const std::string*>(buf)) != nullptr;
  }
  return false;
}

void LoadFreePattern(benchmark::State& state, Reader reader) {
  EnsureBenchServices();
  for (auto _ : state) {
    state.PauseTiming();
    OtherWork();
    std::unique_ptr<VDataBuffer> ours;
    std::unique_ptr<std::string> bytes;
    if (reader == Reader::kOurs)
      ours = std::make_unique<VDataBuffer>(GuideBuffer());
    else
      bytes = std::make_unique<std::string>(Guide());
    state.ResumeTiming();
    if (!LoadAndFree(reader, ours ? static_cast<const void*>(ours.get()) : bytes.get()))
      state.SkipWithError("load failed");
    state.PauseTiming();
    ours.reset();
    bytes.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Guide().size()));
}
void PatternOurs(benchmark::State& s) { LoadFreePattern(s, Reader::kOurs); }
void PatternLibxml2(benchmark::State& s) { LoadFreePattern(s, Reader::kLibxml2); }
void PatternExpat(benchmark::State& s) { LoadFreePattern(s, Reader::kExpatTree); }
BENCHMARK(PatternOurs)->Name("xml_load_free_pattern_vs_libxml2/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(PatternLibxml2)
    ->Name("xml_load_free_pattern_vs_libxml2/reference")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PatternOurs)->Name("xml_load_free_pattern_vs_expat_tree/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(PatternExpat)
    ->Name("xml_load_free_pattern_vs_expat_tree/reference")
    ->Unit(benchmark::kMillisecond);

// In a child started with XML_BENCH_CHILD=ours|libxml2: one timed load and free of a
// fresh buffer; the nanoseconds go to standard output and the program ends.
const bool kChildRun = [] {
  const char* which = getenv("XML_BENCH_CHILD");
  if (!which) return false;
  const Reader reader = std::strcmp(which, "ours") == 0 ? Reader::kOurs : Reader::kLibxml2;
  std::unique_ptr<VDataBuffer> ours;
  std::string bytes;
  if (reader == Reader::kOurs) {
    EnsureBenchServices();
    ours = std::make_unique<VDataBuffer>(GuideBuffer());
  } else {
    bytes = Guide();
  }
  // Processor time of the process (page faults included), as the other benchmarks count.
  auto now = [] {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  const int64_t start = now();
  const bool ok = LoadAndFree(reader, ours ? static_cast<const void*>(ours.get()) : &bytes);
  const int64_t ns = now() - start;
  std::printf("%lld\n", ok ? static_cast<long long>(ns) : -1LL);
  std::fflush(stdout);
  _exit(0);
}();

void FreshProcess(benchmark::State& state, const char* which) {
  for (auto _ : state) {
    const std::string cmd = std::string("XML_BENCH_CHILD=") + which + " /proc/" + std::to_string(getpid()) + "/exe";
    FILE* child = popen(cmd.c_str(), "r");
    long long ns = -1;
    if (!child || std::fscanf(child, "%lld", &ns) != 1) ns = -1;
    if (child) pclose(child);
    if (ns <= 0) return state.SkipWithError("the child failed");
    state.SetIterationTime(double(ns) * 1e-9);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Guide().size()));
}
void FreshOurs(benchmark::State& s) { FreshProcess(s, "ours"); }
void FreshLibxml2(benchmark::State& s) { FreshProcess(s, "libxml2"); }
BENCHMARK(FreshOurs)
    ->Name("xml_single_load_fresh_process_vs_libxml2/ours")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FreshLibxml2)
    ->Name("xml_single_load_fresh_process_vs_libxml2/reference")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Resident-size figures of this process, in bytes.
int64_t StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, n, field) == 0) return std::atoll(line.c_str() + n + 1) * 1024;
  return -1;
}

// Loads in a forked child (a fresh heap) and gives the growth of the peak resident size
// over the document's size; -1 when it cannot be measured. prepare runs before the
// measured part (the source a caller already holds).
double TreeMemory(const std::function<void()>& load, const std::function<void()>& prepare = [] {}) {
  int fds[2];
  std::fflush(stdout);
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    prepare();
    if (getenv("XML_BENCH_RSS")) std::printf("    (resident before: %.1f MB)\n", double(StatusBytes("VmRSS:")) / 1e6);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const int64_t before = StatusBytes("VmHWM:");
    load();
    const double ratio = double(StatusBytes("VmHWM:") - before) / double(Guide().size());
    if (getenv("XML_BENCH_RSS")) std::printf("    (resident growth after the load: %.2f)\n", double(StatusBytes("VmRSS:") - before) / double(Guide().size()));
    std::fflush(stdout);
    ssize_t w = write(fds[1], &ratio, sizeof ratio);
    _exit(w == sizeof ratio ? 0 : 1);
  }
  close(fds[1]);
  double ratio = -1;
  if (read(fds[0], &ratio, sizeof ratio) != sizeof ratio) ratio = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return ratio;
}

// Printed once, before the timed runs: the services start in the children.
const bool kTreeMemoryPrinted = [] {
  Guide();
  std::printf("tree memory (peak resident growth / document bytes, %zu bytes):\n", Guide().size());
  static VDataBuffer* source;
  std::printf("  ours %.2f\n", TreeMemory(
                                   [] {
                                     SMemoryManagerInfo pool0, heap0, pool1, heap1;
                                     g_pGlobal->GetMemoryManagerInfo(&pool0, true);
                                     g_pGlobal->GetMemoryManagerInfo(&heap0, false);
                                     VVelmoraXMLTag t = LoadGuide(*source);
                                     benchmark::DoNotOptimize(t.get());
                                     g_pGlobal->GetMemoryManagerInfo(&pool1, true);
                                     g_pGlobal->GetMemoryManagerInfo(&heap1, false);
                                     if (getenv("XML_BENCH_RSS"))
                                       std::printf("    (services memory: %lld pool + %lld heap requests, %lld heap bytes, %d heap blocks kept)\n",
                                                   (long long)(pool1.flowCount - pool0.flowCount), (long long)(heap1.flowCount - heap0.flowCount),
                                                   (long long)(heap1.flowBytes - heap0.flowBytes), heap1.objects - heap0.objects);
                                     if (getenv("XML_BENCH_RSS")) std::printf("    (resident with the tree: %.1f MB)\n", double(StatusBytes("VmRSS:")) / 1e6);
                                   },
                                   [] {
                                     EnsureBenchServices();
                                     source = new VDataBuffer(GuideBuffer());
                                   }));
  std::printf("  pugixml %.2f\n", TreeMemory([] {
                pugi::xml_document d;
                d.load_buffer(Guide().data(), Guide().size());
              }));
  std::printf("  libxml2 %.2f\n", TreeMemory([] { xmlFreeDoc(Libxml2Load(Guide())); }));
  std::printf("  expat tree %.2f\n", TreeMemory([] { benchmark::DoNotOptimize(ExpatTree(Guide()).get()); }));
  std::fflush(stdout);
  return true;
}();

void WriteOurs(benchmark::State& state) {
  EnsureBenchServices();
  VVelmoraXMLTag tag = LoadGuide(GuideBuffer());
  for (auto _ : state) {
    VDataBuffer out(VelmoraCreate);
    out->Init(0);
    tag->Save(VelmoraFromObject<IVelmoraDestStream>(out.Object()->QueryInterfaceID(GID_IVelmoraDestStream)), 1200,
              kXMLFormatEscaped);
    benchmark::DoNotOptimize(out->GetSize());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Guide().size()));
}
BENCHMARK(WriteOurs)->Name("xml_write_vs_pugixml/ours")->Unit(benchmark::kMillisecond);

void WritePugi(benchmark::State& state) {
  const std::string& doc = Guide();
  pugi::xml_document d;
  d.load_buffer(doc.data(), doc.size());
  for (auto _ : state) {
    struct Memory : pugi::xml_writer {
      void write(const void* data, size_t size) override { bytes.append(static_cast<const char*>(data), size); }
      std::string bytes;
    } out;
    d.save(out, "\t", pugi::format_default, pugi::encoding_utf16_le);
    benchmark::DoNotOptimize(out.bytes.size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(WritePugi)->Name("xml_write_vs_pugixml/reference")->Unit(benchmark::kMillisecond);

}  // namespace
