// Test kit of the X-container tests: runs tools/xgen.py (the independent writer and
// reader), parses its line manifest, and walks a file with CXChunkReader into the same
// shape, so that the two can be compared field by field.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Media/XContainer/XChunkReader.h"
#include "tests/support/ArrivingSource.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TestData.h"

namespace velmora::test {

// One unit: its kind, its fields as text, and the entries of an index chunk.
struct XUnitText {
  std::string kind;
  std::map<std::string, std::string> fields;
  std::vector<std::string> entries;  // "offset time value"
  bool operator==(const XUnitText&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const XUnitText& u) {
  os << u.kind;
  for (const auto& [k, v] : u.fields) os << ' ' << k << '=' << v;
  for (const std::string& e : u.entries) os << " [" << e << ']';
  return os;
}

// Runs xgen.py with args (the output paths included); false when it fails.
inline bool RunXGen(const std::string& args) {
  const std::string cmd =
      "/usr/bin/python3 " + SourceTreePath("tools/xgen.py") + " " + args + " >/dev/null 2>&1; echo $?";
  return RunCommand(cmd) == "0\n";
}

inline std::vector<XUnitText> ParseXManifest(const std::string& path) {
  std::vector<XUnitText> units;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kind, word;
    words >> kind;
    if (kind == "entry") {
      std::string offset, time, value;
      while (words >> word) {
        const size_t eq = word.find('=');
        const std::string key = word.substr(0, eq), v = word.substr(eq + 1);
        (key == "offset" ? offset : key == "time" ? time : value) = v;
      }
      if (!units.empty()) units.back().entries.push_back(offset + " " + time + " " + value);
      continue;
    }
    XUnitText u;
    u.kind = kind;
    while (words >> word) {
      const size_t eq = word.find('=');
      u.fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    units.push_back(std::move(u));
  }
  return units;
}

inline std::string GUIDText(const SGUID& g) {
  char s[40];
  snprintf(s, sizeof s, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3, g.Data4[0],
           g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return s;
}

inline std::string Hex(const uint8_t* p, int64_t n) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  for (int64_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

// The unit the reader took, as text in the manifest's shape; file is the content (to
// check that the payload pointer shows the bytes at its offset).
inline XUnitText DescribeUnit(const SXUnit& u, int64_t offset, int64_t span, const std::string& file) {
  XUnitText t;
  auto set = [&](const char* k, auto v) { t.fields[k] = std::to_string(v); };
  set("offset", offset);
  set("span", span);
  auto entries = [&](const uint8_t* list, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      const SXIndexEntry e = ReadXIndexEntry(list, i);
      t.entries.push_back(std::to_string(e.offset) + " " + std::to_string(e.time) + " " + std::to_string(e.value));
    }
  };
  switch (u.kind) {
    case EXChunkKind::PacketEx:
    case EXChunkKind::Packet:
    case EXChunkKind::CompactPacket: {
      const SXPacket& p = u.packet;
      t.kind = "packet";
      t.fields["form"] = XChunkKindName(p.form);
      set("stream", p.stream);
      set("size", p.payloadSize);
      set("flags", p.flags);
      t.fields["time"] = (p.flags & kSampleNoTime) ? "none" : std::to_string(p.time);
      set("payload_offset", offset + p.payloadOffset);
      if (p.form == EXChunkKind::CompactPacket) {
        set("header_length", p.headerLength);
        t.fields["coding"] = p.coding == EXTimeCoding::Absolute ? "abs"
                             : p.coding == EXTimeCoding::Delta  ? "delta"
                                                                : "none";
      }
      const int64_t at = offset + p.payloadOffset;
      if (at < 0 || at + p.payloadSize > int64_t(file.size()) ||
          file.compare(size_t(at), size_t(p.payloadSize), reinterpret_cast<const char*>(p.payload),
                       size_t(p.payloadSize)) != 0)
        t.fields["payload"] = "differs from the file";
      return t;
    }
    default:
      break;
  }
  t.kind = XChunkKindName(u.kind);
  switch (u.kind) {
    case EXChunkKind::Header:
      set("flags", ReadXHeaderFlags(u.data, u.size));
      set("size", u.size);
      break;
    case EXChunkKind::StreamType:
    case EXChunkKind::StreamType2: {
      SXStreamType s;
      if (ReadXStreamType(u.data, u.size, &s) != kXOK) {
        t.fields["error"] = "malformed";
        break;
      }
      set("stream", s.stream);
      set("bitrate", s.bitrate);
      t.fields["major"] = GUIDText(s.majorType);
      t.fields["sub"] = GUIDText(s.subType);
      set("fixed", s.fixedSizeSamples);
      set("temporal", s.temporalCompression);
      set("sample_size", s.sampleSize);
      t.fields["format_type"] = GUIDText(s.formatType);
      t.fields["packet_header"] = Hex(s.packetHeader, s.packetHeaderSize);
      t.fields["format"] = Hex(s.format, s.formatSize);
      set("size", u.size);
      break;
    }
    case EXChunkKind::SuperIndex:
    case EXChunkKind::Index: {
      SXFormatSuperIndex super;
      SXFormatIndex index;
      const bool isSuper = u.kind == EXChunkKind::SuperIndex;
      if ((isSuper ? ReadXSuperIndex(u.data, u.size, &super) : ReadXIndex(u.data, u.size, &index)) != kXOK) {
        t.fields["error"] = "malformed";
        break;
      }
      if (isSuper)
        set("duration", super.duration);
      else
        set("number", index.number);
      set("size", u.size);
      entries(isSuper ? super.entries : index.entries, isSuper ? super.count : index.count);
      break;
    }
    case EXChunkKind::Overflow:
    case EXChunkKind::SegmentSeek: {
      int64_t v = 0;
      if (ReadXTimeChunk(u.data, u.size, &v) != kXOK) t.fields["error"] = "malformed";
      set("value", v);
      break;
    }
    case EXChunkKind::Info: {
      SXInfo info;
      if (ReadXInfo(u.data, u.size, &info) != kXOK) t.fields["error"] = "malformed";
      set("a", info.a);
      set("b", info.b);
      set("c", info.c);
      break;
    }
    case EXChunkKind::Unknown:
      t.fields["guid"] = GUIDText(u.guid);
      set("size", u.size);
      break;
    default:
      break;
  }
  return t;
}

// Reads every unit of source with a reader as a splitter would (chunks up to SEGMENTSTART,
// then data-phase units under the HEADER flags; every absolute compact time accepted).
// With drip, each -28 lets one more byte arrive (the source must start with none
// arrived), and checks that nothing was consumed. Stops at -4; any other failure is a
// test failure.
inline std::vector<XUnitText> ReadXUnits(ArrivingSource* source, const std::string& file, bool drip) {
  std::vector<XUnitText> units;
  CXChunkReader reader;
  reader.SetSource(source);
  uint32_t flags = 0;
  bool data = false;
  for (;;) {
    const int64_t at = source->Position();
    SXUnit u;
    const int r = reader.LockUnit(data ? flags : 0, &u);
    if (r == kXNoDataYet && drip) {
      EXPECT_EQ(source->Position(), at);
      EXPECT_FALSE(source->IsLocked());
      if (source->Arrived() >= int64_t(file.size()))
        source->Finish();
      else
        source->Arrive(1);
      continue;
    }
    if (r == kXEndOfData) {
      EXPECT_EQ(source->Position(), int64_t(file.size())) << "ended inside the content";
      break;
    }
    if (r != kXOK) {
      ADD_FAILURE() << "unit at " << at << " gives " << r;
      break;
    }
    if (u.kind == EXChunkKind::Header) flags = ReadXHeaderFlags(u.data, u.size);
    if (u.kind == EXChunkKind::SegmentStart) data = true;
    if (u.kind == EXChunkKind::CompactPacket && u.packet.coding == EXTimeCoding::Absolute)
      reader.SetTimeReference(u.packet.absoluteMS);
    XUnitText t = DescribeUnit(u, at, u.span, file);
    if (reader.ConsumeUnit() != kXOK) {
      ADD_FAILURE() << "consuming the unit at " << at;
      break;
    }
    EXPECT_EQ(source->Position(), at + u.span);
    units.push_back(std::move(t));
  }
  return units;
}

}  // namespace velmora::test
