// Reading the service's documents into the content model, against libxml2 parsing the
// same bytes (xmlReadMemory + xmlFreeDoc: the parse floor a reader built on libxml2
// would start from): a programme guide of 14 days x 100 channels loaded into packed TV
// days, and a 5,000-channel playlist with macros and programme items read into entries.
// Then the catalog's life: a reload of the unchanged stored playlist, merged so that
// every entry object is kept (against libxml2's parse of the same bytes, the floor), and
// the playlist downloaded from nginx on loopback and parsed (against libcurl fetching it
// and libxml2 parsing it).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Engine/API/IVelmoraMobileTVProgram.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationXML.h"
#include "bench/support/BenchServices.h"
#include "Engine/API/IVelmoraModuleSettingsManager.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestXMLCatalog.h"

namespace {

// Two XML documents are generated in memory, and the engine's readers and libxml2 are timed on the
// same bytes. Guide() feeds the guide pair, while Playlist() feeds the playlist, reload and
// download pairs. Engine-side functions call EnsureBenchServices before they create engine
// objects; the libxml2 side needs no such step. The download pair shares one nginx instance, which
// Server() starts on first use and fills with the playlist. Rates are counted in document bytes,
// so the two sides of a pair can be compared directly.
typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

constexpr int64_t kFirstDay = 1780012800000;  // 2026-05-29 00:00 UTC

// 100 channels x 14 days x 24 hourly programmes, as one guide document.
const std::string& Guide() {
  // Built on the first call and kept until exit. The callers fetch the text before their timed
  // loops, so generating it is not measured.
  static const std::string guide = [] {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<guide>\n";
    // snprintf cuts text that does not fit, and a cut line would break the XML. A line here takes
    // under 100 characters, so raise this size if the format grows.
    char buf[192];
    for (int c = 0; c < 100; ++c)
      for (int d = 0; d < 14; ++d)
        for (int h = 0; h < 24; ++h) {
          // Hours since the first day become milliseconds, and the channel number shifts the start
          // by a few more. Channel 5, day 1, hour 2 is 26 hours, or 93,600,000 ms, plus 5, giving
          // 1780106400005. No two programmes share a start, because the shift stays below 100 ms.
          // Times jump back to the first day at each new channel, so the document is not in time
          // order.
          const long long start = kFirstDay + (int64_t(d) * 24 + h) * 3600000 + c;
          std::snprintf(buf, sizeof buf, "  <tvprogram start=\"%lld\" finish=\"%lld\" title=\"Programme %d on %d\"/>\n",
                        start, start + 3600000, h, c);
          s += buf;
        }
    return s + "</guide>\n";
  }();
  return guide;
}

// 5,000 channels with URLs, previews, macros and two programme items each.
const std::string& Playlist() {
  static const std::string playlist = [] {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channels id=\"tv\">\n  <name>Bench</name>\n"
                    "  <define name=\"service\" value=\"http://127.0.0.1:8080\"/>\n"
                    "  <all_logos width=\"60\">%service%/logos/%id%.png</all_logos>\n"
                    "  <all_previews width=\"160\">%service%/thumbs/%id%.png</all_previews>\n";
    // Must hold the longest channel element, which is several hundred characters; a cut one would
    // leave the document malformed.
    char buf[768];
    for (int c = 0; c < 5000; ++c) {
      // Each channel's programmes start one second after those of the channel before, so channel
      // 4999 starts 83 minutes 19 seconds into the day.
      const long long t = kFirstDay + int64_t(c) * 1000;
      // The macro is written %%id%% because this text goes through snprintf, which prints it as
      // %id%; the header above is a plain literal and uses single signs. Channel 20 gets "Genre 3"
      // (20 % 17), a first programme starting at kFirstDay + 20000, and a second that begins
      // exactly where the first ends, 30 minutes later.
      std::snprintf(buf, sizeof buf,
                    "  <channel id=\"%d\">\n    <name>Channel %d</name>\n    <url>xttpt://127.0.0.1:9000/%d</url>\n"
                    "    <url>xttpo://127.0.0.1:9001/%d</url>\n    <url comment=\"preview\">xttpo://127.0.0.1:9000/p%d</url>\n"
                    "    <guide>$service$/tv/guide.xml?ch=%%id%%</guide>\n    <cast>Genre %d</cast>\n"
                    "    <tvprogram start=\"%lld\" finish=\"%lld\" title=\"Now on %d\"/>\n"
                    "    <tvprogram start=\"%lld\" finish=\"%lld\" title=\"Next on %d\"/>\n"
                    "    <descriptor><buttons play=\"true\" info=\"true\" cPlay=\"play\" cInfo=\"enter\" cItem=\"play\"/></descriptor>\n"
                    "  </channel>\n",
                    c, c, c, c, c, c % 17, t, t + 1800000, c, t + 1800000, t + 3600000, c);
      s += buf;
    }
    return s + "</channels>\n";
  }();
  return playlist;
}



// The reference side of the guide, playlist and reload pairs. Freeing the tree is timed too, as
// the engine's side also destroys its objects within each iteration.
void Libxml2(benchmark::State& state, const std::string& doc) {
  for (auto _ : state) {
    xmlDocPtr d = xmlReadMemory(doc.data(), int(doc.size()), nullptr, nullptr, 0);
    // SkipWithError marks the run as failed but does not leave the loop, so the next line still
    // runs; xmlFreeDoc accepts null.
    if (!d) state.SkipWithError("libxml2 failed");
    xmlFreeDoc(d);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}

void GuideOurs(benchmark::State& state) {
  EnsureBenchServices();
  const std::string& doc = Guide();
  for (auto _ : state) {
    VVelmoraXMLTag root = velmora::test::ParseXMLDocument(doc);
    VVelmoraMobileTVProgram guide(VelmoraCreate);
    // The tests run left to right, so a null root or guide is caught before it is used. The day
    // test is "fewer than 14" because channel c's last programme ends c ms past the fourteenth
    // midnight, and a further day must not count as a failure.
    if (!root || !guide || guide->LoadFromXML(root) != 0 || guide->GetDays()->Count() < 14)
      state.SkipWithError("guide failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
void GuideLibxml2(benchmark::State& state) { Libxml2(state, Guide()); }
BENCHMARK(GuideOurs)->Name("guide_load_compress_vs_libxml2_parse/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(GuideLibxml2)->Name("guide_load_compress_vs_libxml2_parse/reference")->Unit(benchmark::kMillisecond);

void PlaylistOurs(benchmark::State& state) {
  EnsureBenchServices();
  const std::string& doc = Playlist();
  for (auto _ : state) {
    VVelmoraXMLTag root = velmora::test::ParseXMLDocument(doc);
    // A new catalog and macro bank for each pass, so no entries are carried over from the pass
    // before.
    Var<velmora::test::TestXMLCatalog> catalog(VelmoraNew<velmora::test::TestXMLCatalog>());
    VSmartBank macros(VelmoraCreate);
    // A failed parse becomes a null array, which the count check below reports without calling
    // LoadTag.
    VSmartArray entries = root ? catalog->LoadTag(root, macros, nullptr) : VSmartArray(nullptr);
    if (!entries || entries->Count() != 5000) state.SkipWithError("playlist failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
void PlaylistLibxml2(benchmark::State& state) { Libxml2(state, Playlist()); }
BENCHMARK(PlaylistOurs)->Name("playlist_entries_vs_libxml2_parse/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(PlaylistLibxml2)->Name("playlist_entries_vs_libxml2_parse/reference")->Unit(benchmark::kMillisecond);

// A stored playlist listed once; each iteration lists it again from the store: the
// document is read into entries and merged with the previous listing (all kept).
void ReloadMergeOurs(benchmark::State& state) {
  EnsureBenchServices();
  const std::string& doc = Playlist();
  VVelmoraModuleSettingsManager store(VelmoraCreate);
  store->SetSettingsStorage(nullptr);
  bool created = false;
  VVelmoraXMLTag record = store->GetXMLSettings(UStr(u"tv2"), true, &created);
  // The text is parsed once here, before timing starts. The loop does not call ParseXMLDocument
  // again, whereas the reference parses the text in every iteration.
  record->Add(velmora::test::ParseXMLDocument(doc).Object());
  store->SetTimeout(UStr(u"tv2"), 3600);
  Var<velmora::test::TestXMLCatalog> catalog(VelmoraNew<velmora::test::TestXMLCatalog>());
  VVelmoraEnumerator first = catalog->GetSubLocations(UStr(u"*.*"), true, nullptr);
  // Kept for its address, which is compared in the loop and not dereferenced. It stays null if the
  // first listing gave nothing.
  IVelmoraObject* firstEntry = first && first->Next() ? first->GetCurrent() : nullptr;
  for (auto _ : state) {
    VVelmoraEnumerator e = catalog->GetSubLocations(UStr(u"*.*"), true, nullptr);
    // An equal pointer shows that the merge kept the old object instead of replacing it. The test
    // samples the first entry of the listing, not all 5,000.
    if (!e || !e->Next() || e->GetCurrent() != firstEntry) state.SkipWithError("reload did not keep the entries");
  }
  store->SetSettingsStorage(nullptr);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
void ReloadMergeLibxml2(benchmark::State& state) { Libxml2(state, Playlist()); }
BENCHMARK(ReloadMergeOurs)->Name("playlist_reload_merge_vs_libxml2_parse/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(ReloadMergeLibxml2)->Name("playlist_reload_merge_vs_libxml2_parse/reference")->Unit(benchmark::kMillisecond);

velmora::test::NginxServer* Server() {
  // One server serves both download benchmarks, started by whichever runs first. A failed start is
  // remembered too: later calls return null again without a new attempt.
  static std::unique_ptr<velmora::test::NginxServer> server = [] {
    auto s = std::make_unique<velmora::test::NginxServer>();
    if (s->ok()) s->Put("playlist.xml", Playlist());
    return s;
  }();
  return server->ok() ? server.get() : nullptr;
}

void DownloadParseOurs(benchmark::State& state) {
  EnsureBenchServices();
  velmora::test::NginxServer* nginx = Server();
  if (!nginx) {
    state.SkipWithError("nginx did not start");
    return;
  }
  Var<velmora::test::TestXMLCatalog> catalog(VelmoraNew<velmora::test::TestXMLCatalog>());
  const VUString url = UStrFromUtf8(nginx->Url("/playlist.xml").c_str());
  for (auto _ : state) {
    VDataBuffer data = catalog->DownloadData(url, kXMLDocumentCap);
    // A failed download skips the parse and leaves root null, so one test below covers both
    // failures.
    VVelmoraXMLTag root = data ? velmora::test::ParseXMLDocument(data->GetPointer(), size_t(data->GetSize())) : nullptr;
    if (!root) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Playlist().size()));
}

// libcurl's write callback. The unnamed parameter is the item size, which libcurl always passes as
// 1, so n is the byte count. Returning anything other than n would make libcurl abort the
// transfer.
size_t Append(char* data, size_t, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, n);
  return n;
}

void DownloadParseReference(benchmark::State& state) {
  velmora::test::NginxServer* nginx = Server();
  if (!nginx) {
    state.SkipWithError("nginx did not start");
    return;
  }
  const std::string url = nginx->Url("/playlist.xml");
  // One handle serves every iteration, which lets libcurl reuse its connection where the server
  // keeps it open.
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  for (auto _ : state) {
    // Append adds to the end, so without this the second pass would parse two documents joined
    // together, which is not well-formed XML.
    body.clear();
    xmlDocPtr d = curl_easy_perform(curl) == CURLE_OK ? xmlReadMemory(body.data(), int(body.size()), nullptr, nullptr, 0)
                                                       : nullptr;
    if (!d) state.SkipWithError("curl or libxml2 failed");
    xmlFreeDoc(d);
  }
  curl_easy_cleanup(curl);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Playlist().size()));
}
// Wall-clock time is used for the pair because much of a download is spent waiting, which the
// thread's CPU time would not show.
BENCHMARK(DownloadParseOurs)->Name("playlist_download_parse_vs_curl_libxml2/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DownloadParseReference)
    ->Name("playlist_download_parse_vs_curl_libxml2/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
