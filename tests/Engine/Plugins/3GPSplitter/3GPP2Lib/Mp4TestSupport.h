// Helpers of the MP4 reader tests: a file's bytes as a seekable engine source, the movie
// read from it, and a small box writer for hand-made movies (one track, tables given).
//
// Every helper that makes engine objects needs a started services object (the tests use
// ServicesTest or ScopedServices).
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Common/ByteReader.h"
#include "Engine/Plugins/3GPSplitter/3GPP2Lib/Mp4.h"
#include "Engine/Plugins/3GPSplitter/3GPP2Lib/Mp4Format.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/StreamKit.h"

namespace velmora::test {

typedef Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> VMp4Source;

// Every container fixture of these tests, made (or found) with one run of the script.
inline void PrepareMp4Fixtures() {
  PrepareCodecFixtures({"mp4_avc_aac.mp4", "mp4_mp4v_aac.mp4", "mp4_avc_mp3.mp4", "mov_avc_twos.mov",
                        "mov_mp4v_sowt.mov", "3gp_avc_aac_text.3gp", "h264_high_bf.mp4", "h264_high_bf_nal2.mp4",
                        "mp4_avc_aac_faststart.mp4", "mp4_avc_aac_co64.mp4", "mp4_avc_aac_nostss.mp4",
                        "mp4_avc_aac_cmov.mp4", "mp4_avc_aac_cmov_other.mp4", "mp4_avc_aac_v1.mp4",
                        "mp4_avc_aac_stsd2.mp4", "mp4_avc_aac_unknown.mp4", "mp4_avc_aac_size0.mp4",
                        "mp4_avc_aac_size1.mp4", "mp4_avc_aac_bigcount.mp4", "mp4_avc_aac_bigstts.mp4",
                        "mp4_avc_aac_cutmoov.mp4", "mp4_avc_aac_cutchunk.mp4"});
}

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline VMp4Source MemorySourceOf(const std::string& bytes) {
  return VMp4Source(MakeKitObject<MemorySource>(bytes));
}

// A movie read from bytes; the source stays alive with it.
struct Mp4Movie {
  VMp4Source source;
  std::unique_ptr<Cmp4> movie = std::make_unique<Cmp4>();
  int result = -99;
};

inline Mp4Movie ReadMovie(const std::string& bytes) {
  Mp4Movie m;
  m.source = MemorySourceOf(bytes);
  m.result = m.movie->Parce(m.source);
  return m;
}

// A fixture as libavformat reads it (the oracle) and as the movie reader does.
struct Mp4Fixture {
  AvFileInfo av;
  Mp4Movie mp4;
  std::string bytes;
  bool ok = false;
};

inline Mp4Fixture LoadFixture(const std::string& name) {
  Mp4Fixture f;
  const std::string path = CodecFixturePath(name);
  if (path.empty() || !AvReadFile(path, &f.av)) return f;
  f.bytes = FileBytes(path);
  f.mp4 = ReadMovie(f.bytes);
  f.ok = true;
  return f;
}

// ---- A box writer ----

struct Box {
  std::string type;
  std::vector<uint8_t> payload;
  std::vector<Box> children;
  int64_t forcedSize = -1;  // written as the 32-bit size instead of the real one

  Box(std::string t, std::vector<uint8_t> p = {}) : type(std::move(t)), payload(std::move(p)) {}
  Box(std::string t, std::initializer_list<Box> c) : type(std::move(t)), children(c) {}
  Box& Add(Box b) {
    children.push_back(std::move(b));
    return *this;
  }
};

inline std::vector<uint8_t> Serialize(const Box& b) {
  std::vector<uint8_t> body = b.payload;
  for (const Box& c : b.children) {
    auto s = Serialize(c);
    body.insert(body.end(), s.begin(), s.end());
  }
  CByteWriter w;
  w.BE32(uint32_t(b.forcedSize >= 0 ? b.forcedSize : int64_t(8 + body.size())));
  w.Bytes(b.type.data(), 4);
  w.Bytes(body.data(), body.size());
  return w.Take();
}

// A full box's body: version, flags, then the writer's bytes.
inline std::vector<uint8_t> Full(uint8_t version, const CByteWriter& w) {
  const std::vector<uint8_t>& bytes = w.Bytes();
  std::vector<uint8_t> out(4 + bytes.size(), 0);
  out[0] = version;
  std::copy(bytes.begin(), bytes.end(), out.begin() + 4);
  return out;
}

struct TableSpec {
  std::vector<std::pair<uint32_t, uint32_t>> stts;        // count, duration
  std::vector<std::tuple<uint32_t, uint32_t>> stsc;       // first chunk (1-based), samples per chunk
  uint32_t constantSize = 0;
  std::vector<uint32_t> sizes;
  std::vector<uint64_t> offsets;
  bool co64 = false;
  std::vector<uint32_t> stss;                             // 1-based; empty with hasStss: an empty table
  bool hasStss = false;
  std::vector<std::pair<uint32_t, int32_t>> ctts;
  std::vector<std::pair<uint32_t, int32_t>> elst;         // segment duration, media time
};

// One chunk of samples of 100 units and size bytes each.
inline TableSpec OneChunk(uint32_t samples, uint32_t size = 10) {
  TableSpec t;
  t.stts = {{samples, 100}};
  t.stsc = {{1, samples}};
  t.sizes.assign(samples, size);
  t.offsets = {0};
  return t;
}

inline Box SampleTables(const TableSpec& t, const Box& entry) {
  CByteWriter stsd;
  stsd.BE32(1);
  auto e = Serialize(entry);
  stsd.Bytes(e.data(), e.size());
  CByteWriter stts, stsc, stsz, stco, stss, ctts;
  stts.BE32(uint32_t(t.stts.size()));
  for (auto [n, d] : t.stts) stts.BE32(n), stts.BE32(d);
  stsc.BE32(uint32_t(t.stsc.size()));
  for (auto [c, n] : t.stsc) stsc.BE32(c), stsc.BE32(n), stsc.BE32(1);
  stsz.BE32(t.constantSize);
  stsz.BE32(uint32_t(t.sizes.size()));
  for (uint32_t s : t.sizes) stsz.BE32(s);
  stco.BE32(uint32_t(t.offsets.size()));
  for (uint64_t o : t.offsets) t.co64 ? stco.BE64(o) : stco.BE32(uint32_t(o));
  Box stbl("stbl", {Box("stsd", Full(0, stsd)), Box("stts", Full(0, stts)), Box("stsc", Full(0, stsc)),
                    Box("stsz", Full(0, stsz)), Box(t.co64 ? "co64" : "stco", Full(0, stco))});
  if (t.hasStss || !t.stss.empty()) {
    stss.BE32(uint32_t(t.stss.size()));
    for (uint32_t s : t.stss) stss.BE32(s);
    stbl.Add(Box("stss", Full(0, stss)));
  }
  if (!t.ctts.empty()) {
    ctts.BE32(uint32_t(t.ctts.size()));
    for (auto [n, o] : t.ctts) ctts.BE32(n), ctts.BE32(uint32_t(o));
    stbl.Add(Box("ctts", Full(0, ctts)));
  }
  return stbl;
}

inline Box MediaHeader(uint32_t timeScale, uint32_t duration) {
  CByteWriter w;
  w.BE32(0);
  w.BE32(0);
  w.BE32(timeScale);
  w.BE32(duration);
  w.BE32(0);
  return Box("mdhd", Full(0, w));
}

inline Box MovieHeader(uint32_t timeScale, uint32_t duration) {
  CByteWriter w;
  w.BE32(0);
  w.BE32(0);
  w.BE32(timeScale);
  w.BE32(duration);
  w.Zeros(80);
  return Box("mvhd", Full(0, w));
}

// A sound sample entry (version 0, or 1 with its four fields).
inline Box SoundEntry(const char* fourcc, uint16_t channels, uint16_t bits, uint16_t rate, int version = 0,
                      std::vector<uint32_t> v1 = {}) {
  CByteWriter w;
  w.Zeros(6);
  w.BE16(1);
  w.BE16(uint16_t(version));
  w.Zeros(6);
  w.BE16(channels);
  w.BE16(bits);
  w.Zeros(4);
  w.BE16(rate);
  w.BE16(0);
  for (uint32_t v : v1) w.BE32(v);
  return Box(fourcc, w.Take());
}

inline Box VisualEntry(const char* fourcc, uint16_t width, uint16_t height, std::vector<Box> children = {}) {
  CByteWriter w;
  w.Zeros(6);
  w.BE16(1);
  w.Zeros(16);
  w.BE16(width);
  w.BE16(height);
  w.Zeros(46);
  w.BE16(24);
  w.BE16(0xFFFF);
  Box b(fourcc, w.Take());
  for (Box& c : children) b.Add(std::move(c));
  return b;
}

// ftyp, moov (mvhd at 1000 units per second and one track), then mdat holding media.
// The chunk offsets of t count from the start of the media bytes.
inline std::string Movie(const Box& entry, TableSpec t, uint32_t timeScale, const std::string& media = "") {
  auto build = [&](const TableSpec& tables) {
    Box trak("trak");
    Box mdia("mdia", {MediaHeader(timeScale, 0)});
    mdia.Add(Box("minf", {SampleTables(tables, entry)}));
    trak.Add(std::move(mdia));
    if (!tables.elst.empty()) {
      CByteWriter w;
      w.BE32(uint32_t(tables.elst.size()));
      for (auto [d, m] : tables.elst) w.BE32(d), w.BE32(uint32_t(m)), w.BE32(0x10000);
      trak.Add(Box("edts", {Box("elst", Full(0, w))}));
    }
    Box moov("moov", {MovieHeader(1000, 0)});
    moov.Add(std::move(trak));
    CByteWriter ftyp;
    ftyp.FourCC(Mp4FourCC("isom"));
    ftyp.BE32(0);
    auto a = Serialize(Box("ftyp", ftyp.Take()));
    auto b = Serialize(moov);
    std::string out(a.begin(), a.end());
    out.append(b.begin(), b.end());
    CByteWriter mdat;
    mdat.BE32(uint32_t(8 + media.size()));
    mdat.FourCC(Mp4FourCC("mdat"));
    out.append(reinterpret_cast<const char*>(mdat.Data()), mdat.Size());
    return out;
  };
  const size_t base = build(t).size();
  for (uint64_t& o : t.offsets) o += base;
  return build(t) + media;
}

}  // namespace velmora::test
