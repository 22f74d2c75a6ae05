// Reading a 20 MB programme guide with IVelmoraXMLTag::Load against expat and pugixml,
// and writing the tree with Save against pugixml's save, in one run; the reader core on a
// plain tree is shown beside them. MB/s are the bytes of the
// UTF-8 document per second.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <pugixml.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraXML.h"
#include "Engine/Common/Utf8Codec.h"
#include "Engine/Core/VelmoraXMLStreamSaver.h"
#include "Engine/Core/VelmoraXMLStringRead.h"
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
    for (int i = 0; s.size() < (20u << 20); ++i) {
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

VVelmoraXMLTag LoadGuide() {
  VDataBuffer buffer(VelmoraCreate);
  buffer->InitFromBuffer(Guide().data(), int(Guide().size()));
  VVelmoraXMLTag tag(VelmoraCreate);
  if (tag->Load(VelmoraFromObject<IVelmoraSourceStream>(buffer.Object()->QueryInterfaceID(GID_IVelmoraSourceStream)),
                nullptr) != 0)
    return nullptr;
  return tag;
}

void ParseOurs(benchmark::State& state) {
  EnsureBenchServices();
  for (auto _ : state) {
    VVelmoraXMLTag tag = LoadGuide();
    if (!tag) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(tag.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Guide().size()));
}
BENCHMARK(ParseOurs)->Name("xml_parse_vs_expat/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(ParseOurs)->Name("xml_parse_vs_pugixml/ours")->Unit(benchmark::kMillisecond);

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

void ParseExpat(benchmark::State& state) {
  const std::string& doc = Guide();
  struct Counts {
    long elements = 0, textBytes = 0;
  };
  for (auto _ : state) {
    Counts counts;
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, &counts);
    XML_SetElementHandler(
        p, [](void* u, const XML_Char*, const XML_Char**) { ++static_cast<Counts*>(u)->elements; },
        [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(p, [](void* u, const XML_Char*, int len) { static_cast<Counts*>(u)->textBytes += len; });
    if (XML_Parse(p, doc.data(), int(doc.size()), 1) != XML_STATUS_OK) state.SkipWithError("expat failed");
    XML_ParserFree(p);
    benchmark::DoNotOptimize(counts.elements);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(ParseExpat)->Name("xml_parse_vs_expat/reference")->Unit(benchmark::kMillisecond);

void ParsePugi(benchmark::State& state) {
  const std::string& doc = Guide();
  for (auto _ : state) {
    pugi::xml_document d;
    if (!d.load_buffer(doc.data(), doc.size())) state.SkipWithError("pugixml failed");
    benchmark::DoNotOptimize(d.first_child());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(ParsePugi)->Name("xml_parse_vs_pugixml/reference")->Unit(benchmark::kMillisecond);

void WriteOurs(benchmark::State& state) {
  EnsureBenchServices();
  VVelmoraXMLTag tag = LoadGuide();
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
