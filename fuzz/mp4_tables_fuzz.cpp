// The sample-table builder over mutated tables: the input is the body of a 'stbl' atom
// (its 'stts', 'stsc', 'stsz', 'stco'/'co64', 'stss', 'ctts' atoms), put after a fixed
// sample description into one track of a fixed movie; the first byte picks the kind of
// track (video, PCM audio regrouped by chunk, AAC) and whether an edit list comes with
// it. Every sample is then walked (the cursors must stay inside their arrays) and the
// track sought.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "Engine/Common/ByteReader.h"
#include "Engine/Plugins/3GPSplitter/3GPP2Lib/Mp4.h"
#include "fuzz/support/FuzzServices.h"

namespace {

void Box(CByteWriter& w, const char* type, const std::vector<uint8_t>& body) {
  w.BE32(uint32_t(8 + body.size()));
  w.Bytes(type, 4);
  w.Bytes(body.data(), body.size());
}

std::vector<uint8_t> Boxed(const char* type, const std::vector<uint8_t>& body) {
  CByteWriter w;
  Box(w, type, body);
  return w.Take();
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<uint8_t> SampleEntry(int kind) {
  CByteWriter e;
  e.Zeros(6);
  e.BE16(1);
  if (kind == 0) {  // avc1, 64 x 64
    e.Zeros(16);
    e.BE16(64);
    e.BE16(64);
    e.Zeros(46);
    e.BE16(24);
    e.BE16(0xFFFF);
    return Boxed("avc1", e.Take());
  }
  e.BE16(0);
  e.Zeros(6);
  e.BE16(2);
  e.BE16(16);
  e.Zeros(4);
  e.BE16(44100);
  e.BE16(0);
  return Boxed(kind == 1 ? "twos" : "mp4a", e.Take());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  EnsureFuzzServices();
  const int kind = data[0] % 3;
  const bool edits = data[0] & 4;
  CByteWriter stsd;
  stsd.BE32(0);
  stsd.BE32(1);
  const auto entry = SampleEntry(kind);
  stsd.Bytes(entry.data(), entry.size());
  const std::vector<uint8_t> tables(data + 1, data + size);
  const auto stbl = Boxed("stbl", Join({Boxed("stsd", stsd.Take()), tables}));
  CByteWriter mdhd;
  mdhd.Zeros(12);
  mdhd.BE32(kind == 0 ? 25 : 44100);
  mdhd.BE32(0);
  mdhd.BE32(0);
  CByteWriter elst;
  elst.BE32(0);
  elst.BE32(2);
  elst.BE32(500);
  elst.BE32(0xFFFFFFFF);
  elst.BE32(0x10000);
  elst.BE32(1000);
  elst.BE32(2);
  elst.BE32(0x10000);
  auto trak = Join({Boxed("mdia", Join({Boxed("mdhd", mdhd.Take()), Boxed("minf", stbl)}))});
  if (edits) trak = Join({trak, Boxed("edts", Boxed("elst", elst.Take()))});
  CByteWriter mvhd;
  mvhd.Zeros(12);
  mvhd.BE32(1000);
  mvhd.BE32(0);
  mvhd.Zeros(80);
  const auto movie = Join({Boxed("moov", Join({Boxed("mvhd", mvhd.Take()), Boxed("trak", trak)})),
                           Boxed("mdat", std::vector<uint8_t>(64, 0x11))});

  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> buffer(VelmoraCreate);
  if (!buffer || buffer->InitFromBuffer(movie.data(), int(movie.size())) != 0) return 0;
  Cmp4 reader;
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> source(buffer.get());
  // The movie always opens, unless the tables smuggle in an 'mvex' atom: a fragmented
  // movie is refused.
  if (reader.Parce(source) != 0) {
    static const uint8_t kMvex[] = {'m', 'v', 'e', 'x'};
    if (std::search(tables.begin(), tables.end(), std::begin(kMvex), std::end(kMvex)) == tables.end()) __builtin_trap();
    return 0;
  }
  for (const auto& track : reader.GetTracks()) {
    uint32_t walked = 0;
    for (Smp4streamPos p(&track->tables); p.IsValid() && walked < 200000; p.GotoNextSample(), ++walked) {
      p.GetTime();
      p.GetSampleSize();
      p.IsSampleKey();
    }
    if (track->tables.sampleCount <= 200000 && walked != track->tables.sampleCount) __builtin_trap();
    if (track->tables.sampleCount <= 100000) {
      track->Seek(track->tables.totalDuration / 2, 0);
      track->Seek(track->tables.totalDuration, 1);
    }
    Cmp4packet packet;
    for (int i = 0; i < 8 && track->ReadPacket(&packet) == 0; ++i) {
    }
  }
  return 0;
}
