// The reader against the independent writer and reader tools/xgen.py: random files of
// every packet form and header-flag combination read back equal to xgen's manifest, also
// when the bytes arrive one at a time; and what our writer lays out, xgen reads back.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Media/XContainer/XChunkReader.h"
#include "Engine/Media/XContainer/XPacketHeader.h"
#include "tests/Engine/Media/XContainer/XTestKit.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Both halves come from the same xgen run, so the manifest describes exactly these bytes.
struct Generated {
  std::string bytes;
  std::vector<XUnitText> manifest;
};

// xgen files, made once per process.
const Generated& XGenFile(const std::string& args) {
  static ScratchDir dir;
  static std::map<std::string, std::unique_ptr<Generated>> cache;
  // The lookup inserts an empty slot before the name is built, so cache.size() already counts it:
  // the first file is f1, the next f2. The generated data sits behind a pointer in the static map,
  // so returned references last.
  std::unique_ptr<Generated>& g = cache[args];
  if (!g) {
    g = std::make_unique<Generated>();
    const std::string name = dir.file("f" + std::to_string(cache.size()));
    // EXPECT rather than ASSERT, because a function that returns a reference cannot use ASSERT's
    // bare return. The entry stays cached even after a failure.
    EXPECT_TRUE(RunXGen("random " + args + " -o " + name + ".x -l " + name + ".txt")) << args;
    g->bytes = ReadFileBytes(name + ".x");
    g->manifest = ParseXManifest(name + ".txt");
  }
  return *g;
}

// Compares the common part before the counts, so a mismatch names the first unit that differs. An
// ASSERT here leaves only this function, and the callers' loops go on to the next file.
void ExpectSameUnits(const std::vector<XUnitText>& got, const std::vector<XUnitText>& want, const std::string& what) {
  // Two empty lists would otherwise compare as equal.
  ASSERT_FALSE(want.empty()) << what << ": no manifest";
  for (size_t i = 0; i < got.size() && i < want.size(); ++i)
    ASSERT_EQ(got[i], want[i]) << what << ": unit " << i;
  EXPECT_EQ(got.size(), want.size()) << what;
}

// Each string is xgen's arguments, the cache key and the label in failures; the fixed seeds keep
// the runs repeatable.
const char* const kConfigs[] = {
    "--seed 11 --packets 200",
    "--seed 12 --packets 200 --header-flags 0x02",
    "--seed 13 --packets 200 --header-flags 0x12",
    "--seed 14 --packets 200 --header-flags 0x22",
    "--seed 15 --packets 200 --header-flags 0x52",
    "--seed 16 --packets 200 --header-flags 0x0f --forms compact,packetex,packet --index-every 1000",
    "--seed 17 --packets 200 --index-every 500",
    "--seed 18 --packets 120 --header-flags 0x72 --streams 4",
};

}  // namespace

TEST(XGenInterop, RandomFilesReadBackEqualToTheManifest) {
  for (const char* args : kConfigs) {
    const Generated& g = XGenFile(args);
    Var<ArrivingSource> source(VelmoraNew<ArrivingSource>(g.bytes));
    ExpectSameUnits(ReadXUnits(source, g.bytes, false), g.manifest, args);
  }
}

TEST(XGenInterop, BytesArrivingOneAtATimeGiveTheSameUnits) {
  for (const char* args : {"--seed 21 --packets 50", "--seed 22 --packets 50 --header-flags 0x02",
                           "--seed 23 --packets 50 --header-flags 0x53 --forms compact,packet --index-every 300"}) {
    const Generated& g = XGenFile(args);
    // Nothing has arrived at the start, so the reader has to wait for data from the very first
    // header.
    Var<ArrivingSource> source(VelmoraNew<ArrivingSource>(g.bytes, 0));
    ExpectSameUnits(ReadXUnits(source, g.bytes, true), g.manifest, args);
  }
}

TEST(XGenInterop, WhatOurWriterLaysOutXGenReadsBack) {
  // The same flags go to Header and to both Compact calls, since a reader learns them only from
  // the header.
  const uint32_t hf = kXFlagCompressed | kXFlagType2 | kXFlagExtended | kXFlagExtended2;
  CXFormatWriter w;
  w.Header(hf);
  const uint8_t ph[2] = {0xDE, 0xAD};
  const uint8_t fmt[6] = {1, 2, 3, 4, 5, 6};
  SXStreamType st;
  st.stream = 1;
  st.bitrate = 500000;
  st.majorType = SGUID_XFORMAT_HEADER;
  st.subType = SGUID_XFORMAT_INDEX;
  st.formatType = SGUID_XFORMAT_INFO;
  st.packetHeader = ph;
  st.packetHeaderSize = 2;
  st.format = fmt;
  st.formatSize = 6;
  w.StreamType(st);
  const SXIndexEntry supers[2] = {{4096, 0, 72}, {8192, 60000, 56}};
  w.SuperIndex(1200000000, supers, 2);
  w.SegmentStart();
  const std::string payload(333, 'q');
  SXCompactHeader h;
  h.stream = 1;
  h.payloadSize = 333;
  h.flags = kSampleKeyFrame;
  h.coding = EXTimeCoding::Absolute;
  // -1099511627776 ms is far outside 32 bits; the cast comes first because shifting a plain int by
  // 40 is undefined.
  h.timeMS = -(int64_t(1) << 40);
  w.Compact(hf, h, payload.data());
  // Stream and payload size carry over from the first packet; 0x100 needs a ninth flag bit.
  h.flags = kSampleDecodeOnly | 0x100;
  h.coding = EXTimeCoding::Delta;
  h.timeMS = 40;
  w.Compact(hf, h, payload.data());
  w.PacketEx(1, kSampleKeyFrame, 123456789, payload.data(), 17);
  w.Packet(1, -5, 0, payload.data(), 100);
  const SXIndexEntry points[3] = {{400, 0, 1}, {500, 10000, 1}, {600, 12000, 1}};
  w.Index(0, points, 3);
  w.Overflow(10000000);
  w.Info({1000, 10, 5});
  w.SegmentSeek(100000000);
  const uint8_t body[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  w.Chunk(SGUID{0x01234565, 0x89ab, 0xcdef, {1, 2, 3, 4, 5, 6, 7, 8}}, body, sizeof body);
  w.SegmentEnd();

  ScratchDir dir;
  const std::string bytes(reinterpret_cast<const char*>(w.Data()), w.Size());
  // The temporary stream closes at the end of this statement, so the file is complete before xgen
  // opens it.
  std::ofstream(dir.file("ours.x"), std::ios::binary) << bytes;
  ASSERT_TRUE(RunXGen("read --strict " + dir.file("ours.x") + " -l " + dir.file("ours.txt")));
  Var<ArrivingSource> source(VelmoraNew<ArrivingSource>(bytes));
  const std::vector<XUnitText> ours = ReadXUnits(source, bytes, false);
  ExpectSameUnits(ours, ParseXManifest(dir.file("ours.txt")), "our writer");
  // Four units up to the segment start, four packets, then index, overflow, info, seek, the chunk
  // with its own GUID and the segment end: 4 + 4 + 6 = 14. The fixed count catches both readers
  // stopping early at the same place.
  EXPECT_EQ(ours.size(), 14u);
}
