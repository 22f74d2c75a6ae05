// The scripted HTTP server of tools/testpeers/http_script_peer.py (odd replies, echoes,
// ranges, stalls) as a test object: started on two ephemeral ports of 127.0.0.1, stopped
// when the object goes.
//
//   HttpScriptPeer peer;
//   ASSERT_TRUE(peer.ok());
//   peer.Url("/echo");        // http://127.0.0.1:<port>/echo
//   peer.OtherUrl("/echo");   // the same server on its second port: another origin
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/PeerProcess.h"

namespace velmora::test {

class HttpScriptPeer {
 public:
  // args: the script's options (--bind ADDR, --tls-cert/--tls-key for https, ...); the
  // URLs then use the bound address.
  explicit HttpScriptPeer(const std::vector<std::string>& args = {}) : process_("http_script_peer.py", args) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "--bind") host_ = args[i + 1];
    const std::string line = process_.ReadLine(20000);
    const size_t blank = line.find(' ');
    if (blank != std::string::npos) {
      port_ = std::atoi(line.c_str());
      other_ = std::atoi(line.c_str() + blank + 1);
    }
  }
  bool ok() const { return port_ > 0 && other_ > 0; }
  int port() const { return port_; }
  int other() const { return other_; }
  std::string Url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://" + host_ + ":" + std::to_string(port_) + path;
  }
  std::string OtherUrl(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://" + host_ + ":" + std::to_string(other_) + path;
  }

 private:
  PeerProcess process_;
  std::string host_ = "127.0.0.1";
  int port_ = 0;
  int other_ = 0;
};

}  // namespace velmora::test
