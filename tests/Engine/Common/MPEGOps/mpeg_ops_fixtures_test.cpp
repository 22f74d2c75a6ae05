
// The MPEG readers over ffmpeg-made files against ffprobe: every MPEG audio, ADTS and
// AC-3 frame at ffprobe's offsets with ffprobe's timestamps; every program-stream and
// transport-stream packet that ffprobe places at an offset with its PTS; PAT and PMT as
// ffprobe's programs.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Common/MPEGOps/MPEGOps.h"
#include "Engine/Common/MPEGOps/TsExtractor.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ToolOutputCache.h"
#include "tests/support/TestData.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef std::vector<uint8_t> Bytes;
typedef std::map<std::string, std::string> Record;

Bytes FileBytes(const std::string& path) {
  std::string s = ReadFileBytes(path);
  return Bytes(s.begin(), s.end());
}

// ffprobe's compact output as records: a record starts at each repeat of the first key.
std::vector<Record> Probe(const std::string& path, const std::string& entries) {
  std::string out =
      CachedCommandOutput("ffprobe -v error -show_entries " + entries + " -of compact=p=0 '" + path + "'", {path});
  std::vector<Record> records;
  std::string firstKey;
  std::stringstream ss(out);
  std::string cell;
  while (std::getline(ss, cell, '|')) {
    for (std::string part : {cell}) {
      std::stringstream lines(part);
      std::string kv;
      while (std::getline(lines, kv)) {
        size_t eq = kv.find('=');
        if (eq == std::string::npos) continue;
        std::string key = kv.substr(0, eq);
        if (records.empty() || key == firstKey || records.back().count(key)) {
          if (records.empty()) firstKey = key;
          records.emplace_back();
        }
        records.back()[key] = kv.substr(eq + 1);
      }
    }
  }
  return records;
}

struct Fixture {
  std::string path;
  Bytes bytes;
  std::vector<Record> packets;
  std::vector<Record> streams;
};

Fixture Load(const char* name) {
  Fixture f;
  f.path = CodecFixturePath(name);
  f.bytes = FileBytes(f.path);
  f.packets = Probe(f.path, "packet=stream_index,pts,pos,size");
  f.streams = Probe(f.path, "stream=index,id,sample_rate,time_base");
  return f;
}

int SamplingRate(const SMPEGAudioHeader& h) {
  static const int kRates[3] = {44100, 48000, 32000};
  int r = kRates[h.samplingFrequency];
  return h.versionID == 3 ? r : h.versionID == 2 ? r / 2 : r / 4;
}
int SamplesPerFrame(const SMPEGAudioHeader& h) {
  return h.layer == 3 ? 384 : (h.layer == 1 && h.versionID != 3) ? 576 : 1152;
}

// pts in the stream's time base of `samples` samples at `rate`.
int64_t Ticks(const Record& stream, int64_t samples, int rate) {
  const std::string& tb = stream.at("time_base");
  int64_t num = std::stoll(tb.substr(0, tb.find('/'))), den = std::stoll(tb.substr(tb.find('/') + 1));
  return samples * den / (int64_t(rate) * num);
}

}  // namespace

// Each frame header reads at ffprobe's offset; searching from one byte past a frame
// finds the next one at ffprobe's next offset (never beyond it); ffprobe's times are
// frames x samples.
TEST(MPEGFixtures, AudioFramesAtFfprobeOffsets) {
  struct Case {
    const char* name;
    int frameSamples;  // 0: from the header
  } cases[] = {{"sine_mp3.mp3", 0}, {"sine_mp2_22k.mp2", 0}, {"sine_adts.aac", 1024}, {"sine_ac3.ac3", 1536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f = Load(c.name);
    ASSERT_GT(f.packets.size(), 20u);
    ASSERT_EQ(f.streams.size(), 1u);
    const int n = int(f.bytes.size());
    const uint8_t* d = f.bytes.data();
    int rate = std::stoi(f.streams[0].at("sample_rate"));
    for (size_t k = 0; k < f.packets.size(); ++k) {
      SCOPED_TRACE(k);
      int pos = std::stoi(f.packets[k].at("pos"));
      int size = std::stoi(f.packets[k].at("size"));
      int64_t pts = std::stoll(f.packets[k].at("pts"));
      int found = -1, samples = c.frameSamples;
      std::string name = c.name;
      if (name.find(".aac") != std::string::npos) {
        SMPEGADTSHeader h;
        ASSERT_EQ(CMPEGOps::ReadADTSHeader(d + pos, n - pos, &h), kMPEGOK);
        EXPECT_EQ(h.frameLength, size);
        static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
        EXPECT_EQ(kRates[h.samplingFrequencyIndex], rate);
      } else if (name.find(".ac3") != std::string::npos) {
        SMPEGAC3Header h;
        ASSERT_EQ(CMPEGOps::ReadAC3Header(d + pos, n - pos, &h), kMPEGOK);
        EXPECT_EQ(h.fscod, 0);  // 48 kHz
      } else {
        SMPEGAudioHeader h;
        ASSERT_EQ(CMPEGOps::ReadAudioHeader(d + pos, n - pos, &h), kMPEGOK);
        EXPECT_EQ(SamplingRate(h), rate);
        samples = SamplesPerFrame(h);
      }
      if (k) {
        // The search started one byte past the previous frame's start.
        int previous = std::stoi(f.packets[k - 1].at("pos"));
        int from = previous + 1;
        if (name.find(".aac") != std::string::npos) {
          SMPEGADTSHeader h;
          ASSERT_EQ(CMPEGOps::FindADTSHeader(d + from, n - from, &h, &found), kMPEGOK);
        } else if (name.find(".ac3") != std::string::npos) {
          SMPEGAC3Header h;
          ASSERT_EQ(CMPEGOps::FindAC3Header(d + from, n - from, &h, &found), kMPEGOK);
        } else {
          SMPEGAudioHeader h;
          ASSERT_EQ(CMPEGOps::FindAudioHeaderRaw(d + from, &h, n - from, &found), kMPEGOK);
        }
        // The first header that reads: ffprobe's next frame, or an emulation of the sync
        // word inside the frame data before it (the frame lengths walk past those).
        EXPECT_LE(from + found, pos);
      }
      EXPECT_EQ(pts, Ticks(f.streams[0], int64_t(k) * samples, rate));
    }
  }
}

// Walks a program stream pack by pack; every packet that ffprobe places at an offset is
// a PES packet there, of ffprobe's stream, with ffprobe's PTS.
TEST(MPEGFixtures, ProgramStreamPacketsAndTimes) {
  for (const char* name : {"av_mpeg1.mpg", "av_dvd.vob"}) {
    SCOPED_TRACE(name);
    Fixture f = Load(name);
    const uint8_t* d = f.bytes.data();
    const int n = int(f.bytes.size());
    struct Pes {
      int id;
      int64_t pts;
    };
    std::map<int, Pes> found;
    int packs = 0, systemHeaders = 0;
    bool mpeg2 = false;
    int at = 0;
    while (at + 4 <= n) {
      ASSERT_EQ(d[at] | d[at + 1] | (d[at + 2] ^ 1), 0) << "no start code at " << at;
      uint8_t code = d[at + 3];
      if (code == 0xB9) break;  // end code
      if (code == 0xBA) {
        SMPEGPackHeader h;
        ASSERT_EQ(CMPEGOps::ReadPackHeader(d + at, n - at, &h), kMPEGOK) << at;
        mpeg2 = h.mpeg2;
        ++packs;
        at += h.headerLength;
      } else if (code == 0xBB) {
        SMPEGSystemHeader h;
        ASSERT_EQ(CMPEGOps::ReadSystemHeader(d + at, n - at, &h), kMPEGOK) << at;
        EXPECT_GE(h.streamCount, 2);
        ++systemHeaders;
        at += h.headerLength;
      } else {
        SMPEGPESPacket p;
        ASSERT_EQ(CMPEGOps::ReadPESPacket(d + at, &p, n - at, false), kMPEGOK) << at;
        int id = p.streamId;
        if (id == 0xBD && p.dataLength > 0) id = p.data[0];  // private stream 1 sub-stream
        found[at] = Pes{id, p.ptsDtsFlags & 2 ? p.pts : -1};
        if (p.streamId != 0xBE && p.streamId != 0xBF) {  // padding has no header
          EXPECT_EQ(p.mpeg2, mpeg2);
        }
        at += 6 + p.packetLength;
      }
    }
    EXPECT_GT(packs, 5);
    EXPECT_GE(systemHeaders, 1);
    int checked = 0;
    for (const Record& r : f.packets) {
      if (r.at("pos") == "N/A" || r.at("pts") == "N/A") continue;
      int pos = std::stoi(r.at("pos"));
      ASSERT_TRUE(found.count(pos)) << pos;
      const Record& stream = f.streams[size_t(std::stoi(r.at("stream_index")))];
      EXPECT_EQ(found[pos].id, std::stoi(stream.at("id"), nullptr, 16) & 0xFF) << pos;
      EXPECT_EQ(found[pos].pts, std::stoll(r.at("pts"))) << pos;
      ++checked;
    }
    EXPECT_GT(checked, 10);
  }
}

// PAT and PMT reassembled from the transport packets equal ffprobe's programs; every PES
// packet reassembled per PID has ffprobe's PTS at the position of its first packet.
TEST(MPEGFixtures, TransportStreamProgramsAndPes) {
  Fixture f = Load("av_mpeg2.ts");
  ASSERT_EQ(f.bytes.size() % 188, 0u);
  struct Sink : ITsExtractorCallback {
    void OnTsUnit(const unsigned char* data, int size) override { units.emplace_back(data, data + size); }
    std::vector<Bytes> units;
  };
  std::map<int, CTsExtractor> extractors;
  std::map<int, Sink> sinks;
  std::map<int, std::vector<int>> starts;
  auto pat = std::make_unique<SMPEGTSProgramAssociationSection>();
  auto pmt = std::make_unique<SMPEGTSProgramMapSection>();
  int pmtPid = -1;
  bool havePat = false, havePmt = false;
  std::map<int, bool> esPids;
  for (size_t at = 0; at < f.bytes.size(); at += 188) {
    auto t = std::make_unique<SMPEGTransportPacket>();
    ASSERT_EQ(CMPEGOps::ReadTSPacket(f.bytes.data() + at, 188, t.get()), kMPEGOK) << at;
    int pid = t->pid;
    if (!extractors.count(pid)) extractors[pid].SetRecevier(&sinks[pid]);
    if (pid == 0 || pid == pmtPid) {
      extractors[pid].Ts2PsiSection(f.bytes.data() + at);
    } else if (esPids.count(pid)) {
      if (t->payloadUnitStartIndicator) starts[pid].push_back(int(at));
      extractors[pid].Ts2PesSection(f.bytes.data() + at);
    }
    if (!havePat && !sinks[0].units.empty()) {
      const Bytes& u = sinks[0].units[0];
      ASSERT_EQ(CMPEGOps::ReadTSProgramAssociationSection(u.data(), int(u.size()), pat.get()), kMPEGOK);
      havePat = true;
      for (int i = 0; i < pat->count; ++i)
        if (pat->programs[i].programNumber) pmtPid = pat->programs[i].pid;
    }
    if (!havePmt && pmtPid >= 0 && !sinks[pmtPid].units.empty()) {
      const Bytes& u = sinks[pmtPid].units[0];
      ASSERT_EQ(CMPEGOps::ReadTSProgramMapSection(u.data(), int(u.size()), pmt.get()), kMPEGOK);
      havePmt = true;
      for (int i = 0; i < pmt->count; ++i) esPids[pmt->streams[i].elementaryPid] = true;
    }
  }
  ASSERT_TRUE(havePat && havePmt);
  std::vector<Record> programs =
      Probe(f.path, "program=program_num,pmt_pid,pcr_pid:program_stream=index,id,codec_tag");
  ASSERT_GE(programs.size(), 1u);
  EXPECT_EQ(pat->programs[pat->count - 1].programNumber, std::stoi(programs[0].at("program_num")));
  EXPECT_EQ(pmtPid, std::stoi(programs[0].at("pmt_pid")));
  EXPECT_EQ(pmt->pcrPid, std::stoi(programs[0].at("pcr_pid")));
  std::vector<Record> streams;
  for (const Record& r : programs)
    if (r.count("codec_tag")) streams.push_back(r);
  ASSERT_EQ(size_t(pmt->count), streams.size());
  for (int i = 0; i < pmt->count; ++i) {
    EXPECT_EQ(pmt->streams[i].elementaryPid, std::stoi(streams[size_t(i)].at("id"), nullptr, 16));
    EXPECT_EQ(pmt->streams[i].streamType, std::stoi(streams[size_t(i)].at("codec_tag"), nullptr, 16));
  }

  // PES times by the position of each unit's first packet.
  std::map<int, int64_t> ours;
  for (auto& [pid, list] : starts) {
    EXPECT_EQ(extractors[pid].GetDroppedCounter(), 0);
    const std::vector<Bytes>& units = sinks[pid].units;
    ASSERT_LE(units.size(), list.size());
    EXPECT_GE(units.size() + 1, list.size());  // the last unbounded unit stays open
    for (size_t k = 0; k < units.size(); ++k) {
      SMPEGPESPacket p;
      ASSERT_EQ(CMPEGOps::ReadPESPacket(units[k].data(), &p, int(units[k].size()), false), kMPEGOK);
      ours[list[k]] = p.pts;
    }
  }
  int checked = 0;
  for (const Record& r : f.packets) {
    if (r.at("pos") == "N/A" || r.at("pts") == "N/A") continue;
    int pos = std::stoi(r.at("pos"));
    if (!ours.count(pos)) continue;  // the unit still open at the end
    EXPECT_EQ(ours[pos], std::stoll(r.at("pts"))) << pos;
    ++checked;
  }
  EXPECT_GE(checked + 1, int(ours.size()));
  EXPECT_GT(checked, 20);
}
