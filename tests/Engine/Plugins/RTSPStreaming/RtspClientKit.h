// What the RTSP client tests share: an environment on a per-test registry (so that a
// fake device-class service can be put in), the scripted RTSP server with its request
// log, and the texts the client presents itself with.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMobileTVDeviceClass.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/RTSPClient.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

inline const std::string kDesktopAgent = "User-Agent: VLC media player (LIVE555 Streaming Media v2007.02.20)\r\n";
inline const std::string kHandsetHXAgent =
    "User-Agent: RealMedia Player HelixDNAClient/10.0.0.6839 (S60 HX cvs_cays221_20080910:05:00:00utc 10 Sep 2008 "
    "21:23)\r\nx-wap-profile: \"http://profiles.velmora.invalid/uaprof/hx.xml\"\r\nBandwidth: 1432572\r\n";
inline const std::string kHandsetAgent =
    "User-Agent: RealMedia Player/mc.30.35.01 (s60; epoc_av30_armv5)\r\nx-wap-profile: "
    "\"http://profiles.velmora.invalid/uaprof/mc.xml\"\r\nBandwidth: 298368\r\n";

// A device-class service that answers a chosen capability word.
class FakeDeviceClass : public CImplements1<IVelmoraMobileTVDeviceClass, CVIDTemplate<GID_IVelmoraMobileTVDeviceClass>,
                                            CVelmoraObject> {
 public:
  int caps = 0;
  int GetInfo(SVelmoraMobileTVDeviceInfo*) override { return 0; }
  int GetDeviceClass(const SVelmoraMobileTVDeviceInfo*) override { return -1; }
  int GetDeviceClassCaps(int deviceClass) override { return deviceClass == -1 ? caps : 0; }
  VUString GetVideoSlogan(int) override { return VUString(); }
  int GetPlatformClass() override { return 5; }
  int GetDefaultSpeed(int) override { return -1; }
  int SetDefaultSpeed(int) override { return 0; }
  int SetSign(IVelmoraObject*) override { return 0; }
  VarBaseShort GetSign() override { return VarBaseShort(); }
};

// tools/testpeers/fake_rtsp.py with answer rules (a JSON list) and a request log.
class FakeRtspServer {
 public:
  explicit FakeRtspServer(const std::string& rulesJson = "[]", std::vector<std::string> args = {}) {
    const std::string rules = dir_.file("rules.json");
    WriteFileBytes(rules, rulesJson);
    const bool packets = std::find(args.begin(), args.end(), "--packets") != args.end();
    args.insert(args.end(), {"--script", rules, "--log", dir_.file("log.txt")});
    if (!packets) args.insert(args.end(), {"--packets", "0"});  // no RTP after PLAY unless asked
    peer_ = std::make_unique<PeerProcess>("fake_rtsp.py", args);
    const std::string line = peer_->ReadLine();
    if (line.rfind("PORT ", 0) == 0) port_ = std::stoi(line.substr(5));
  }
  bool Ok() const { return port_ > 0; }
  int Port() const { return port_; }
  std::string Url(const std::string& path) const { return "rtsp://127.0.0.1:" + std::to_string(port_) + path; }
  // Every request read so far, with the number of the connection it came on.
  std::vector<std::pair<int, std::string>> Requests() const {
    std::vector<std::pair<int, std::string>> out;
    std::ifstream in(dir_.file("log.txt"));
    std::string line;
    while (std::getline(in, line)) {
      const size_t sp = line.find(' ');
      if (sp == std::string::npos) continue;
      std::string bytes;
      for (size_t i = sp + 1; i + 1 < line.size(); i += 2) bytes += char(std::stoi(line.substr(i, 2), nullptr, 16));
      out.emplace_back(std::stoi(line.substr(0, sp)), bytes);
    }
    return out;
  }
  // The requests once at least n were logged (waiting a minute at most: a bound for a
  // hang, not a pace).
  std::vector<std::pair<int, std::string>> RequestsAtLeast(size_t n) const {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         std::chrono::steady_clock::now() < end;) {
      auto r = Requests();
      if (r.size() >= n) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Requests();
  }

 private:
  ScratchDir dir_;
  std::unique_ptr<PeerProcess> peer_;
  int port_ = 0;
};

// A JSON string literal of text.
inline std::string Json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char u[8];
      std::snprintf(u, sizeof(u), "\\u%04x", c);
      out += u;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

class RtspClientTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    env = UsageEnvironment::createNew(*TaskScheduler::createNew());
  }
  void ReleaseAll() override {
    if (session) Medium::close(session);
    session = nullptr;
    if (client) Medium::close(client);
    client = nullptr;
    delete env;
    env = nullptr;
  }
  // A client on a device whose class answers caps (none: no device-class service). The
  // real device class is a shared module the services keep once made, so it is kept
  // out of the row for "none" as well: a fake set later would not be seen.
  RTSPClient* MakeClient(int caps = -1, int verbosity = 0) {
    if (caps >= 0)
      registry->AddFake<FakeDeviceClass>(GID_IVelmoraMobileTVDeviceClass, [caps](FakeDeviceClass& d) { d.caps = caps; });
    else
      registry->SetRow(GID_IVelmoraMobileTVDeviceClass, {});
    if (client) Medium::close(client);
    client = RTSPClient::createNew(*env, verbosity, nullptr, 0);
    registry->ResetRow(GID_IVelmoraMobileTVDeviceClass);
    return client;
  }

  UsageEnvironment* env = nullptr;
  RTSPClient* client = nullptr;
  MediaSession* session = nullptr;
};

}  // namespace velmora::test
