// What the xttp client tests share: X files written by tools/xgen.py (with their line
// manifests), the xttp test server (tools/testpeers/xttp_server.py) on an ephemeral
// loopback port with its request log, a real streaming buffer as the destination, and the
// client stepped by hand on the stepping clock.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Media/Sources/XStreaming.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/SourceKit.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

// One unit of an X file as xgen's line manifest lists it.
struct XttpUnit {
  std::string kind;
  int64_t offset = 0;
  int64_t span = 0;
  int64_t time = -1;  // packets with a time (100 ns)
  int64_t size = 0;   // packets: payload bytes
  int64_t payloadOffset = 0;
  int stream = 0;
  uint32_t flags = 0;  // packets: sample flags (4: key)
  std::string packetHeader;  // stream types: the bytes put before every payload
  std::vector<std::vector<int64_t>> entries;  // superindex, index: offset, time ms, value
};

struct XttpFile {
  std::string path;
  std::string bytes;
  std::vector<XttpUnit> units;
  int64_t headerEnd = 0;  // the first byte after SEGMENTSTART
  // What a splitter delivers for a packet: its stream's packet header, then the payload.
  std::vector<uint8_t> SampleBytes(const XttpUnit& packet) const {
    std::string out;
    for (const XttpUnit& u : units)
      if ((u.kind == "streamtype" || u.kind == "streamtype2") && u.stream == packet.stream) out = u.packetHeader;
    out += bytes.substr(size_t(packet.payloadOffset), size_t(packet.size));
    return std::vector<uint8_t>(out.begin(), out.end());
  }
  std::vector<XttpUnit> Of(const std::string& kind) const {
    std::vector<XttpUnit> out;
    for (const XttpUnit& u : units)
      if (u.kind == kind) out.push_back(u);
    return out;
  }
};

inline int64_t FieldOf(const std::string& line, const std::string& key, int64_t fallback = -1) {
  const std::string k = " " + key + "=";
  const size_t at = line.find(k);
  if (at == std::string::npos) return fallback;
  const std::string v = line.substr(at + k.size(), line.find(' ', at + k.size()) - at - k.size());
  if (v.empty() || v == "None" || v == "none") return fallback;
  return std::stoll(v);
}

inline std::string FieldText(const std::string& line, const std::string& key) {
  const std::string k = " " + key + "=";
  const size_t at = line.find(k);
  if (at == std::string::npos) return std::string();
  return line.substr(at + k.size(), line.find(' ', at + k.size()) - at - k.size());
}

inline std::string FromHexText(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Writes an X file with xgen ("random" with the given options) into dir.
inline XttpFile MakeXttpFile(const ScratchDir& dir, const std::string& name, const std::string& options) {
  XttpFile f;
  f.path = dir.file(name + ".x");
  const std::string manifest = dir.file(name + ".txt");
  RunCommand("/usr/bin/python3 " + SourceTreePath("tools/xgen.py") + " random -o '" + f.path +
             "' -l '" + manifest + "' " + options);
  f.bytes = ReadFileBytes(f.path);
  std::istringstream lines(ReadFileBytes(manifest));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("entry ", 0) == 0) {
      if (!f.units.empty())
        f.units.back().entries.push_back({FieldOf(line, "offset"), FieldOf(line, "time"), FieldOf(line, "value")});
      continue;
    }
    XttpUnit u;
    u.kind = line.substr(0, line.find(' '));
    u.offset = FieldOf(line, "offset");
    u.span = FieldOf(line, "span");
    u.time = FieldOf(line, "time");
    u.size = FieldOf(line, "size", 0);
    u.payloadOffset = FieldOf(line, "payload_offset", 0);
    u.stream = int(FieldOf(line, "stream", 0));
    u.flags = uint32_t(FieldOf(line, "flags", 0));
    u.packetHeader = FromHexText(FieldText(line, "packet_header"));
    if (u.kind == "segmentstart") f.headerEnd = u.offset + u.span;
    f.units.push_back(u);
  }
  return f;
}

inline std::string WriteXttpFile(const ScratchDir& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir.file(name + ".x");
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  return path;
}

// The xttp test server on a file; the log of requests it read.
class XttpServer {
 public:
  XttpServer(const ScratchDir& dir, const std::string& file, std::vector<std::string> options)
      : m_log(dir.file("server" + std::to_string(Counter()++) + ".log")) {
    std::vector<std::string> args = {"--file", file, "--log", m_log, "--max-seconds", "60"};
    args.insert(args.end(), options.begin(), options.end());
    m_peer = std::make_unique<PeerProcess>("xttp_server.py", args);
    const std::string line = m_peer->ReadLine();
    if (line.rfind("PORT ", 0) == 0) m_port = std::stoi(line.substr(5));
  }
  int port() const { return m_port; }
  std::string Url(const std::string& scheme = "xttp", const std::string& path = "/live") const {
    return scheme + "://127.0.0.1:" + std::to_string(m_port) + path;
  }
  // The requests read so far: connection number and exact bytes.
  std::vector<std::pair<int, std::string>> Requests() const {
    std::vector<std::pair<int, std::string>> out;
    std::istringstream lines(ReadFileBytes(m_log));
    std::string line;
    while (std::getline(lines, line)) {
      const size_t space = line.find(' ');
      if (space == std::string::npos) continue;
      std::string bytes;
      for (size_t i = space + 1; i + 1 < line.size(); i += 2) bytes += char(std::stoi(line.substr(i, 2), nullptr, 16));
      out.emplace_back(std::stoi(line.substr(0, space)), bytes);
    }
    return out;
  }
  // Waits until the log holds n requests (by default for as long as a loaded machine
  // needs: a bound for a hang, not a pace).
  std::vector<std::pair<int, std::string>> AwaitRequests(size_t n, int ms = kHangBoundMs) const {
    WaitFor([&] { return Requests().size() >= n; }, ms);
    return Requests();
  }

 private:
  static int& Counter() {
    static int n = 0;
    return n;
  }
  std::string m_log;
  std::unique_ptr<PeerProcess> m_peer;
  int m_port = 0;
};

class XttpTest : public ClockedRegistryTest {
 protected:
  using VBuffer = Var<IVelmoraStreamingBuffer, CVIDTemplate<GID_IVelmoraStreamingBuffer>>;
  using VDest = Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>>;

  void SetUp() override {
    ClockedRegistryTest::SetUp();
    client = VelmoraNew<CXStreaming>();
    buffer = VBuffer(VelmoraCreate);
    ASSERT_TRUE(client && buffer);
    buffer->InitBuffer(1 << 20);
    client->SetDestStream(VDest::Query(buffer.Object()));
  }
  void ReleaseAll() override {
    client.Release();
    buffer.Release();
  }

  int Open(const std::string& url) {
    const int r = client->SetSource(nullptr, UText(url));
    return r < 0 ? r : client->Connect();
  }
  // Steps command until it answers one of the stop codes (or a failure), waiting for the
  // socket on idle answers; the last answer.
  int StepUntil(ESimpleStreamingCommand command, std::vector<int> stop, std::vector<int>* answers = nullptr,
                int budgetMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
    for (;;) {
      const int r = client->Process(command);
      if (answers) answers->push_back(r);
      if (r < 0 || std::find(stop.begin(), stop.end(), r) != stop.end()) return r;
      if (std::chrono::steady_clock::now() > end) return r;
      if (r == kStreamingIdle) client->SocketEmptyWait(20);
    }
  }
  // The header phase, then everything the buffer holds.
  int ReadHeader() { return StepUntil(eStreamingHeaderStep, {kStreamingHeaderDone, kStreamingEnd}); }
  int Fill() {
    int fill = 0;
    buffer->GetBufferStatus(nullptr, &fill, nullptr);
    return fill;
  }
  std::string Drain() {
    std::string out(size_t(Fill()), '\0');
    int got = 0;
    auto source = Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>::Query(buffer.Object());
    if (!out.empty() && source) source->ReadData(out.data(), int(out.size()), &got);
    out.resize(size_t(got));
    return out;
  }

  ScratchDir dir;
  Var<CXStreaming> client;
  VBuffer buffer;
};

}  // namespace velmora::test
