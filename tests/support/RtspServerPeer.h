// The GStreamer RTSP server (tools/testpeers/rtsp_server.py) on an ephemeral loopback
// port, serving codec fixtures:
//
//   RtspServerPeer server({{"/av", "h264+aac-generic", "mp4_avc_aac.mp4"}});
//   ASSERT_TRUE(server.Ok()) << server.Why();
//   std::string url = server.Url("/av");
//
// Extra arguments (credentials) go to the script as they are. The server stops with the
// object; it also stops by itself after 60 s.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/CodecFixtures.h"
#include "tests/support/PeerProcess.h"

namespace velmora::test {

struct RtspMount {
  std::string path;   // "/name"
  std::string kinds;  // "h264+aac-generic", "aac-latm", "mpa", "pcmu"
  std::string fixture;  // a codec fixture name (tools/make_codec_fixtures.py)
};

class RtspServerPeer {
 public:
  explicit RtspServerPeer(const std::vector<RtspMount>& mounts, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> names;
    for (const RtspMount& m : mounts) names.push_back(m.fixture);
    if (!PrepareCodecFixtures(names)) {
      why_ = "a codec fixture could not be made";
      return;
    }
    std::vector<std::string> args = {"--max-seconds", "60"};
    for (const RtspMount& m : mounts) {
      args.push_back("--mount");
      args.push_back(m.path + "=" + m.kinds + ":" + CodecFixturePath(m.fixture));
    }
    args.insert(args.end(), extra.begin(), extra.end());
    peer_ = std::make_unique<PeerProcess>("rtsp_server.py", args);
    const std::string line = peer_->ReadLine();
    if (line.rfind("PORT ", 0) != 0) {
      why_ = "the GStreamer RTSP server did not start (scripts/deps.sh installs it): '" + line + "'";
      return;
    }
    port_ = std::stoi(line.substr(5));
  }

  // False when the server could not start (its packages are part of the test toolset
  // that scripts/deps.sh installs).
  bool Ok() const { return port_ > 0; }
  const std::string& Why() const { return why_; }
  int Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "rtsp://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  std::unique_ptr<PeerProcess> peer_;
  std::string why_;
  int port_ = 0;
};

}  // namespace velmora::test
