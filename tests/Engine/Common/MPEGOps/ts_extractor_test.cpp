// Section and PES reassembly from transport packets: units spread over packets, several
// in one packet, stuffing, the filter, and damaged units that are counted, never given.
#include "Engine/Common/MPEGOps/TsExtractor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

struct Collector : ITsExtractorCallback {
  void OnTsUnit(const unsigned char* data, int size) override { units.emplace_back(data, data + size); }
  std::vector<Bytes> units;
};

// A section of table `table` with `length` bytes after the 3-byte header.
Bytes Section(uint8_t table, int length, uint8_t fill) {
  Bytes s(size_t(length) + 3, fill);
  s[0] = table;
  s[1] = uint8_t(0xB0 | (length >> 8));
  s[2] = uint8_t(length);
  return s;
}

// Cuts a payload stream into transport packets; the first gets the unit start (and the
// pointer field for sections, when pointer >= 0).
std::vector<Bytes> Packets(const Bytes& payload, bool unitStart, int pointer = -1, int adaptation = 0) {
  std::vector<Bytes> out;
  size_t at = 0;
  bool first = true;
  while (at < payload.size() || first) {
    Bytes p(188, 0xFF);
    p[0] = 0x47;
    p[1] = uint8_t((first && unitStart ? 0x40 : 0) | 0x01);
    p[2] = 0x00;
    int start = 4;
    if (first && adaptation) {
      p[3] = 0x30;
      p[4] = uint8_t(adaptation - 1);
      p[5] = 0;
      start += adaptation;
    } else {
      p[3] = 0x10;
    }
    if (first && unitStart && pointer >= 0) p[size_t(start++)] = uint8_t(pointer);
    size_t n = std::min(payload.size() - at, size_t(188 - start));
    std::copy(payload.begin() + long(at), payload.begin() + long(at + n), p.begin() + start);
    at += n;
    out.push_back(p);
    first = false;
  }
  return out;
}

}  // namespace

TEST(TsExtractor, SectionOverThreePacketsIsDeliveredOnceAfterTheThird) {
  CTsExtractor x;
  Collector c;
  x.SetRecevier(&c);
  Bytes s = Section(0x02, 400, 0x5A);
  std::vector<Bytes> packets = Packets(s, true, 0);
  ASSERT_EQ(packets.size(), 3u);
  x.Ts2PsiSection(packets[0].data());
  x.Ts2PsiSection(packets[1].data());
  EXPECT_TRUE(c.units.empty());
  x.Ts2PsiSection(packets[2].data());
  ASSERT_EQ(c.units.size(), 1u);
  EXPECT_EQ(c.units[0], s);
  x.Ts2PsiSection(packets[2].data());  // a repeated tail without its start is ignored
  EXPECT_EQ(c.units.size(), 1u);
  EXPECT_EQ(x.GetDroppedCounter(), 0);
}

TEST(TsExtractor, SeveralSectionsPointerFieldStuffingAndFilter) {
  CTsExtractor x;
  Collector c;
  x.SetRecevier(&c);
  // The tail of a section begun in an earlier packet, then two whole sections, stuffing.
  Bytes first = Section(0x00, 200, 1);
  std::vector<Bytes> p1 = Packets(first, true, 0, 8);  // an adaptation field before the payload
  ASSERT_EQ(p1.size(), 2u);
  size_t inFirst = 188 - 4 - 8 - 1;
  Bytes tail(first.begin() + long(inFirst), first.end());
  Bytes payload = tail;
  Bytes a = Section(0x02, 20, 2), b = Section(0x42, 10, 3);
  payload.insert(payload.end(), a.begin(), a.end());
  payload.insert(payload.end(), b.begin(), b.end());
  std::vector<Bytes> p2 = Packets(payload, true, int(tail.size()));
  ASSERT_EQ(p2.size(), 1u);
  x.Ts2PsiSection(p1[0].data());
  x.Ts2PsiSection(p2[0].data());
  ASSERT_EQ(c.units.size(), 3u);
  EXPECT_EQ(c.units[0], first);
  EXPECT_EQ(c.units[1], a);
  EXPECT_EQ(c.units[2], b);

  // Filter: table IDs 0x02 and 0x42 differ in bit 0x40 only.
  unsigned char id = 0, mask = 0;
  x.SetIDandMask(0x02, 0xBF);
  x.GetIDandMask(id, mask);
  EXPECT_EQ(id, 0x02);
  EXPECT_EQ(mask, 0xBF);
  c.units.clear();
  x.Ts2PsiSection(p1[0].data());
  x.Ts2PsiSection(p2[0].data());
  ASSERT_EQ(c.units.size(), 2u);
  EXPECT_EQ(c.units[0], a);
  EXPECT_EQ(c.units[1], b);
  EXPECT_EQ(x.GetDroppedCounter(), 0);
}

TEST(TsExtractor, DamagedSectionsAreCountedNotDelivered) {
  CTsExtractor x;
  Collector c;
  x.SetRecevier(&c);
  Bytes s = Section(0x02, 400, 9);
  std::vector<Bytes> packets = Packets(s, true, 0);
  // The second packet is lost: the next unit start finds the section short.
  x.Ts2PsiSection(packets[0].data());
  std::vector<Bytes> next = Packets(Section(0x02, 5, 1), true, 0);
  x.Ts2PsiSection(next[0].data());
  EXPECT_EQ(x.GetDroppedCounter(), 1);
  ASSERT_EQ(c.units.size(), 1u);  // the new one still arrives
  EXPECT_EQ(c.units[0].size(), 8u);
  // A pointer field beyond the payload.
  x.Ts2PsiSection(packets[0].data());
  Bytes bad = next[0];
  bad[4] = 200;
  x.Ts2PsiSection(bad.data());
  EXPECT_EQ(x.GetDroppedCounter(), 2);
  // Nothing reaches a missing receiver; Init forgets a begun section.
  x.SetRecevier(nullptr);
  x.Ts2PsiSection(next[0].data());
  x.SetRecevier(&c);
  x.Ts2PsiSection(packets[0].data());
  x.Init();
  x.Ts2PsiSection(packets[1].data());
  x.Ts2PsiSection(packets[2].data());
  EXPECT_EQ(c.units.size(), 1u);
}

TEST(TsExtractor, PesBoundedUnboundedAndOverlong) {
  CTsExtractor x;
  Collector c;
  x.SetRecevier(&c);
  auto pes = [](uint8_t id, int dataBytes, bool bounded) {
    Bytes p(size_t(dataBytes) + 6, uint8_t(id));
    p[0] = 0;
    p[1] = 0;
    p[2] = 1;
    p[3] = id;
    p[4] = bounded ? uint8_t(dataBytes >> 8) : 0;
    p[5] = bounded ? uint8_t(dataBytes) : 0;
    return p;
  };
  Bytes audio = pes(0xC0, 500, true);
  for (const Bytes& p : Packets(audio, true)) x.Ts2PesSection(p.data());
  ASSERT_EQ(c.units.size(), 1u);  // bounded: delivered when complete
  EXPECT_EQ(c.units[0], audio);

  Bytes video = pes(0xE0, 1000, false);
  for (const Bytes& p : Packets(video, true)) x.Ts2PesSection(p.data());
  EXPECT_EQ(c.units.size(), 1u);  // unbounded: waits for the next unit start
  Bytes video2 = pes(0xE0, 10, false);
  std::vector<Bytes> v2 = Packets(video2, true);
  x.Ts2PesSection(v2[0].data());
  ASSERT_EQ(c.units.size(), 2u);
  // The packet ends in stuffing: the unbounded unit holds the whole payload.
  ASSERT_GE(c.units[1].size(), video.size());
  EXPECT_TRUE(std::equal(video.begin(), video.end(), c.units[1].begin()));

  // The filter compares the stream ID; a bounded packet cut short and one longer than
  // the buffer are dropped.
  x.SetIDandMask(0xC0, 0xFF);
  std::vector<Bytes> cut = Packets(pes(0xC0, 500, true), true);
  x.Ts2PesSection(cut[0].data());
  x.Ts2PesSection(Packets(pes(0xC0, 20, true), true)[0].data());  // a new start
  EXPECT_EQ(x.GetDroppedCounter(), 1);
  ASSERT_EQ(c.units.size(), 3u);  // the unbounded video was dropped by the filter
  EXPECT_EQ(c.units[2].size(), 26u);
  for (const Bytes& p : Packets(pes(0xC0, 5000, true), true)) x.Ts2PesSection(p.data());
  EXPECT_EQ(x.GetDroppedCounter(), 2);
  for (const Bytes& p : Packets(pes(0xC0, 5000, false), true)) x.Ts2PesSection(p.data());
  EXPECT_EQ(x.GetDroppedCounter(), 3);
  EXPECT_EQ(c.units.size(), 3u);
}
