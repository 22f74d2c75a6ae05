// ffprobe as the oracle of the AVI tests: every packet of a file in file order, with its
// size, key flag, byte position, adler32 of its bytes and its time stamp.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/CommandOutput.h"
#include "tests/support/ToolOutputCache.h"

namespace velmora::test {

struct Packet {
  int stream;
  int size;
  bool key;
  uint32_t adler;
  int64_t pos;
  int64_t pts;  // in the stream's time base; the decode time where the file gives no other
};

inline uint32_t Adler(const std::string& bytes) {
  return uint32_t(adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

// ffprobe's packets of a file, in file order.
inline std::vector<Packet> Probe(const std::string& path) {
  static std::map<std::string, std::vector<Packet>> cache;
  if (cache.count(path)) return cache[path];
  std::string out = CachedCommandOutput("ffprobe -v error -show_data_hash adler32 -show_entries "
                                        "packet=stream_index,size,flags,pos,pts,dts,data_hash -of compact=p=0 '" +
                                            path + "'",
                                        {path});
  std::vector<Packet> packets;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    Packet p{};
    int64_t dts = 0;
    bool hasPts = false;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, '|')) {
      size_t eq = cell.find('=');
      if (eq == std::string::npos) continue;
      std::string k = cell.substr(0, eq), v = cell.substr(eq + 1);
      const bool number = !v.empty() && v != "N/A";
      if (k == "stream_index") p.stream = std::stoi(v);
      if (k == "size") p.size = std::stoi(v);
      if (k == "flags") p.key = v.find('K') != std::string::npos;
      if (k == "pos" && number) p.pos = std::stoll(v);
      if (k == "pts" && number) {
        p.pts = std::stoll(v);
        hasPts = true;
      }
      if (k == "dts" && number) dts = std::stoll(v);
      if (k == "data_hash") p.adler = uint32_t(std::stoul(v.substr(v.find(':') + 1), nullptr, 16));
    }
    if (!hasPts) p.pts = dts;
    packets.push_back(p);
  }
  return cache[path] = packets;
}

inline std::vector<Packet> StreamPackets(const std::vector<Packet>& all, int stream) {
  std::vector<Packet> out;
  for (const Packet& p : all)
    if (p.stream == stream) out.push_back(p);
  return out;
}

}  // namespace velmora::test
