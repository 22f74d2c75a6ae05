// Test kit of the X splitter: files written by tools/xgen.py from plans the tests compose
// (so every packet's stream and time are known to both sides), the samples a splitter must
// deliver worked out from xgen's manifest, and a fixture that runs a splitter over an
// in-memory source with a recording destination per stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Plugins/VelmoraXSplitter/VelmoraXSplitter.h"
#include "tests/Engine/Media/XContainer/XTestKit.h"
#include "tests/support/MediaKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

// A plan for xgen.py: header flags, streams and data units as JSON texts.
struct XPlan {
  uint32_t headerFlags = 0;
  int indexEveryMs = 0;
  int64_t duration = 0;  // the SUPERINDEX duration (with indexEveryMs; 0: xgen's own)
  std::vector<std::string> streams;
  std::vector<std::string> headerUnits;
  std::vector<std::string> units;

  // A stream (kind 2 writes STREAMTYPE2); header: its packet header in hex.
  XPlan& Stream(int number, bool video, int bitrate, const std::string& header = "", int kind = 1) {
    std::ostringstream s;
    s << "{\"number\":" << number << ",\"kind\":" << kind << ",\"bitrate\":" << bitrate << ",\"major\":\""
      << (video ? "73646976" : "73647561") << "-0000-0010-8000-00aa00389b71\",\"packet_header\":\"" << header
      << "\",\"format\":\"" << (video ? "0102030405060708" : "aabbcc") << "\"}";
    streams.push_back(s.str());
    return *this;
  }
  // A packet; form packetex (time in 100 ns), packet or compact (time in ms; coding abs or
  // delta for compact).
  XPlan& Packet(int stream, int64_t time, uint32_t flags, int size, const std::string& form = "packetex",
                const std::string& coding = "abs") {
    std::ostringstream s;
    s << "{\"kind\":\"packet\",\"stream\":" << stream << ",\"form\":\"" << form << "\",\"flags\":" << flags
      << ",\"size\":" << size;
    if (form == "packetex")
      s << ",\"time\":" << time;
    else
      s << ",\"time_ms\":" << time / 10000;
    if (form == "compact") s << ",\"coding\":\"" << coding << "\"";
    s << "}";
    units.push_back(s.str());
    return *this;
  }
  XPlan& Unit(const std::string& kind, int64_t value) {
    units.push_back("{\"kind\":\"" + kind + "\",\"value\":" + std::to_string(value) + "}");
    return *this;
  }
  XPlan& Info(int64_t a, int64_t b, int64_t c) {
    units.push_back("{\"kind\":\"info\",\"a\":" + std::to_string(a) + ",\"b\":" + std::to_string(b) +
                    ",\"c\":" + std::to_string(c) + "}");
    return *this;
  }
  XPlan& End() {
    units.push_back("{\"kind\":\"segmentend\"}");
    return *this;
  }
  std::string Json() const {
    auto list = [](const std::vector<std::string>& v) {
      std::string s = "[";
      for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + v[i];
      return s + "]";
    };
    std::string j = "{\"header_flags\":" + std::to_string(headerFlags) + ",\"seed\":7";
    if (indexEveryMs) j += ",\"index_every_ms\":" + std::to_string(indexEveryMs);
    if (duration) j += ",\"duration\":" + std::to_string(duration);
    return j + ",\"streams\":" + list(streams) + ",\"header_units\":" + list(headerUnits) +
           ",\"units\":" + list(units) + "}";
  }
};

// A pseudo-random plan: streams 1 (video, 4-byte packet header), 2 (audio) and 3 (audio,
// no header); packets of the given forms on them and, now and then, on stream 9 (never
// declared, always without time); times rising from 1 s with gaps, a key packet every
// few, now and then a packet without time; with extras, an
// OVERFLOW of 0.5 s and back to 0, INFO chunks, an unknown chunk and a data-phase
// STREAMTYPE2 for stream 2; SEGMENTEND at the end.
inline XPlan RandomXPlan(uint32_t seed, uint32_t headerFlags, const std::vector<std::string>& forms, int packets,
                         int indexEveryMs, bool extras) {
  uint32_t x = seed * 2654435761u + 1;
  auto next = [&](uint32_t n) {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) % n;
  };
  XPlan p;
  p.headerFlags = headerFlags;
  p.indexEveryMs = indexEveryMs;
  p.Stream(1, true, 800000, "00000001").Stream(2, false, 64000, "fff1").Stream(3, false, 32000);
  int64_t ms = 1000;
  bool referenced = false;
  for (int i = 0; i < packets; ++i) {
    if (extras && i % 37 == 5) p.Unit("overflow", (i / 37) % 2 ? 0 : 5000000);
    if (extras && i % 41 == 9) p.Info(1000 + i * 100, 10 + i, 5);
    if (extras && i == 23) p.units.push_back("{\"kind\":\"unknown\",\"guid\":\"01020305-0506-0708-090a-0b0c0d0e0f10\",\"size\":40}");
    if (extras && i == 30) p.units.push_back(
        "{\"kind\":\"streamtype2\",\"number\":2,\"bitrate\":96000,\"major\":\"73647561-0000-0010-8000-00aa00389b71\","
        "\"packet_header\":\"fff1\",\"format\":\"ddeeff\"}");
    ms += next(60);
    const int stream = next(20) == 0 && i > 0 ? 9 : int(1 + next(3));
    const std::string form = forms[next(uint32_t(forms.size()))];
    uint32_t flags = next(4) == 0 ? kSampleKeyFrame : 0;
    if (i == 0) flags = kSampleKeyFrame;
    // The first flag coding of compact headers carries only the key and no-time flags.
    if (next(25) == 0 && (form != "compact" || (headerFlags & kXFlagType2))) flags |= kSampleDecodeOnly;
    if (stream == 9 || (i > 0 && next(30) == 0)) flags |= kSampleNoTime;
    const int size = int(next(5) == 0 ? next(4000) : next(300));
    // Delta times only once an absolute time went out on a declared stream: the splitter
    // takes its reference only from packets it delivers with a time.
    std::string coding = "abs";
    if (form == "compact" && referenced && !(flags & kSampleNoTime) && next(2)) coding = "delta";
    p.Packet(stream, ms * 10000, flags, size, form, coding);
    if (form == "compact" && coding == "abs" && !(flags & kSampleNoTime)) referenced = true;
  }
  p.End();
  return p;
}

struct XGenerated {
  std::string path;
  std::string bytes;
  std::vector<XUnitText> manifest;
};

// xgen writes the plan's file and its manifest (made once per process and plan).
inline const XGenerated& XGenFromPlan(const XPlan& plan) {
  static ScratchDir dir;
  static std::map<std::string, std::unique_ptr<XGenerated>> made;
  const std::string json = plan.Json();
  std::unique_ptr<XGenerated>& g = made[json];
  if (!g) {
    g = std::make_unique<XGenerated>();
    const std::string name = dir.file("p" + std::to_string(made.size()));
    {
      std::ofstream out(name + ".json");
      out << json;
    }
    const std::string said = RunCommand("/usr/bin/python3 " + SourceTreePath("tools/xgen.py") + " plan " +
                                        name + ".json -o " + name + ".x -l " + name + ".txt 2>&1");
    EXPECT_EQ(said, "") << "xgen.py on the plan " << name << ".json";
    g->path = name + ".x";
    g->bytes = ReadFileBytes(g->path);
    g->manifest = ParseXManifest(name + ".txt");
  }
  return *g;
}

inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// One sample as a destination sees it.
struct XSample {
  int64_t time = 0;
  uint32_t flags = 0;
  uint32_t hash = 0;
  int size = 0;
  bool operator==(const XSample&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const XSample& s) {
  return os << "{time " << s.time << " flags 0x" << std::hex << s.flags << std::dec << " size " << s.size
            << " hash " << s.hash << "}";
}

// What each declared stream must receive, read off the manifest: packets of declared
// streams in file order until SEGMENTEND, at the manifest time plus the OVERFLOW offset
// in force (0 for packets without time), the stream's packet header before the payload,
// and the discontinuity flag on each stream's first sample.
inline std::map<uint32_t, std::vector<XSample>> ExpectedXSamples(const XGenerated& g) {
  std::map<uint32_t, std::vector<XSample>> out;
  std::map<uint32_t, std::vector<uint8_t>> headers;
  std::set<uint32_t> started;
  int64_t overflow = 0;
  bool data = false;
  for (const XUnitText& u : g.manifest) {
    auto field = [&](const char* k) { return u.fields.at(k); };
    if (u.kind == "segmentstart") data = true;
    if ((u.kind == "streamtype" || u.kind == "streamtype2") && !data) {
      const uint32_t n = uint32_t(std::stoul(field("stream")));
      headers[n] = FromHex(field("packet_header"));
      out[n];
    }
    if (u.kind == "overflow") overflow = std::stoll(field("value"));
    if (u.kind == "segmentend") break;
    if (u.kind != "packet") continue;
    const uint32_t n = uint32_t(std::stoul(field("stream")));
    if (!headers.count(n)) continue;
    std::vector<uint8_t> bytes = headers[n];
    const size_t at = std::stoul(field("payload_offset")), size = std::stoul(field("size"));
    bytes.insert(bytes.end(), g.bytes.begin() + long(at), g.bytes.begin() + long(at + size));
    XSample s;
    s.flags = uint32_t(std::stoul(field("flags")));
    s.time = (s.flags & kSampleNoTime) ? 0 : std::stoll(field("time")) + overflow;
    if (started.insert(n).second) s.flags |= kSampleDiscontinuity;
    s.size = int(bytes.size());
    s.hash = SampleHash(bytes.data(), int(bytes.size()));
    out[n].push_back(s);
  }
  return out;
}

inline std::vector<XSample> Received(FakeDest* dest) {
  std::vector<XSample> out;
  for (const RecordedSample& r : dest->Samples()) out.push_back({r.time, r.flags, r.hash, r.size});
  return out;
}

inline void ExpectSameSamples(const std::vector<XSample>& got, const std::vector<XSample>& want,
                              const std::string& what) {
  for (size_t i = 0; i < got.size() && i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << what << ": sample " << i;
  EXPECT_EQ(got.size(), want.size()) << what;
}

// A splitter over an in-memory source, a recording destination on every stream.
class XSplitterTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    splitter = VelmoraNew<CVelmoraXSplitter>();
  }
  void ReleaseAll() override {
    if (splitter) splitter->SetSourceStream(nullptr);
    splitter.Release();
    source.Release();
    dests.clear();
  }

  // Attaches the bytes (arrived: how many have arrived, -1 all and finished); connects a
  // destination (lending buffers when asked) to each stream on success.
  int Attach(const std::string& bytes, int64_t arrived = -1, bool lends = false) {
    source = VelmoraNew<ArrivingSource>(bytes, arrived);
    const int r = splitter->SetSourceStream(source.get());
    dests.clear();
    if (r >= 0) {
      VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
      for (int i = 0; i < streams->Count(); ++i) {
        Var<FakeDest> d(VelmoraNew<FakeDest>());
        d->lends = lends;
        streams->TGetIndexed(i)->SetDestMedia(d.get());
        dests.push_back(d);
      }
    }
    return r;
  }
  // ProcessSample until a result in stop (default: -4, 31 and failures); the results
  // other than 0 in order.
  std::vector<int> Pump(std::set<int> stop = {kSourceEndOfData, kSourceSegmentEnd, kSourceFailed}, int most = 100000) {
    std::vector<int> results;
    for (int i = 0; i < most; ++i) {
      const int r = splitter->ProcessSample(nullptr);
      if (r != 0) results.push_back(r);
      if (stop.count(r) || (r < 0 && r != kSourceNotYet && r != kMediaFull)) break;
    }
    return results;
  }

  Var<CVelmoraXSplitter> splitter;
  Var<ArrivingSource> source;
  std::vector<Var<FakeDest>> dests;
};

}  // namespace velmora::test
