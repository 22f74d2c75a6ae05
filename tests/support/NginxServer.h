// A real nginx for HTTP tests: started with a generated configuration in a scratch
// folder ("daemon off", pid, logs and temporary paths inside it), listening on an
// ephemeral port of 127.0.0.1, serving root() as its document root, and stopped (then
// killed if it lingers) when the object goes. Every wait is bounded.
//
//   NginxServer nginx;                      // or NginxServer nginx(options)
//   VELMORA_REQUIRE_MACHINE(nginx.problem());  // tests/support/MachineRequirements.h
//   nginx.port(); nginx.root(); nginx.AccessLog(n, "/a.txt");
//   nginx.Halt(); nginx.Restart();          // away for a while, back on the same port
//
// The access log has one line per request: "$connection $connection_requests $status
// $request_uri", so a test sees which connection carried which request. nginx writes a
// line after it has answered, so a client may be done before its line is there:
// AccessLog(n) waits, bounded, until the log holds at least n lines (AccessLog(n, uri):
// n lines of requests for uri). Under /gz/ the
// server gzips every answer (sent chunked, as its length is not known in advance).
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "tests/support/WaitFor.h"

extern char** environ;

namespace velmora::test {

struct NginxOptions {
  int keepaliveRequests = 1000;
  std::string extraServer;  // more directives inside the server block
};

// A private scratch folder, removed with everything in it (header-only, so that
// benchmarks can use the server too).
class NginxScratch {
 public:
  NginxScratch() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-nginx-XXXXXX").string();
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~NginxScratch() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  NginxScratch(const NginxScratch&) = delete;
  NginxScratch& operator=(const NginxScratch&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class NginxServer {
 public:
  static constexpr const char* kBinary = "/usr/sbin/nginx";

  explicit NginxServer(const NginxOptions& options = NginxOptions()) {
    if (access(kBinary, X_OK) != 0) {
      problem_ = std::string("nginx is not installed (") + kBinary + "); scripts/deps.sh installs it";
      return;
    }
    if (scratch_.path().empty()) {
      problem_ = "no scratch folder for nginx";
      return;
    }
    // Readable for a worker that runs as another user (nginx started by root).
    chmod(scratch_.path().c_str(), 0755);
    mkdir(scratch_.file("www").c_str(), 0755);
    mkdir(scratch_.file("www/gz").c_str(), 0755);
    mkdir(scratch_.file("tmp").c_str(), 0700);
    for (int attempt = 0; attempt < 3 && !ok(); ++attempt) Start(options);
  }
  ~NginxServer() { Stop(); }
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  bool ok() const { return pid_ > 0 && port_ > 0; }
  const std::string& problem() const { return problem_; }
  int port() const { return port_; }
  std::string root() const { return scratch_.file("www"); }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Stops the server; Restart starts it again on the same port (false when it cannot).
  void Halt() { Stop(); }
  bool Restart(const NginxOptions& options = NginxOptions()) {
    if (ok() || port_ <= 0) return ok();
    Start(options, port_);
    return ok();
  }

  // Writes a file under the document root.
  void Put(const std::string& relative, const std::string& bytes) const {
    std::ofstream(root() + "/" + relative, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }

  // The lines of the access log (only those of requests for uri, when given), once there
  // are at least `atLeast` of them or after 5 s.
  std::vector<std::string> AccessLog(size_t atLeast = 0, const std::string& uri = std::string()) const {
    std::vector<std::string> lines;
    const std::string tail = " " + uri;
    for (int i = 0;; ++i) {
      lines.clear();
      std::ifstream in(scratch_.file("access.log"));
      for (std::string line; std::getline(in, line);)
        if (uri.empty() || (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0))
          lines.push_back(line);
      if (lines.size() >= atLeast || i >= 250) return lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  static int FreePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    close(s);
    return port;
  }

  static bool Accepts(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    close(s);
    return ok;
  }

  void Start(const NginxOptions& options, int fixedPort = 0) {
    const int port = fixedPort > 0 ? fixedPort : FreePort();
    const std::string dir = scratch_.path();
    std::ostringstream conf;
    conf << "daemon off;\nworker_processes 1;\npid " << dir << "/nginx.pid;\nerror_log " << dir
         << "/error.log warn;\nevents { worker_connections 256; }\nhttp {\n"
         << "  log_format conn '$connection $connection_requests $status $request_uri';\n"
         << "  access_log " << dir << "/access.log conn;\n"
         << "  client_body_temp_path " << dir << "/tmp/body;\n  proxy_temp_path " << dir << "/tmp/proxy;\n"
         << "  fastcgi_temp_path " << dir << "/tmp/fastcgi;\n  uwsgi_temp_path " << dir << "/tmp/uwsgi;\n"
         << "  scgi_temp_path " << dir << "/tmp/scgi;\n"
         << "  default_type application/octet-stream;\n  keepalive_requests " << options.keepaliveRequests
         << ";\n  keepalive_timeout 75s;\n  sendfile on;\n"
         << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << dir << "/www;\n"
         << "    location /gz/ { gzip on; gzip_types *; gzip_min_length 0; gzip_comp_level 1; gzip_http_version 1.0; }\n"
         << options.extraServer << "\n  }\n}\n";
    std::ofstream(scratch_.file("nginx.conf")) << conf.str();
    std::vector<std::string> args = {kBinary, "-p", dir, "-c", scratch_.file("nginx.conf"), "-e",
                                     scratch_.file("error.log")};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/stderr.log").c_str(), O_WRONLY | O_CREAT, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, kBinary, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      problem_ = "nginx could not be started";
      return;
    }
    bool gaveUp = false;  // (the port taken meanwhile?)
    int status;
    if (WaitFor([&] { return Accepts(port) || (gaveUp = waitpid(pid, &status, WNOHANG) == pid); }, kHangBoundMs, 20) &&
        !gaveUp) {
      pid_ = pid;
      port_ = port;
      return;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::ifstream err(dir + "/stderr.log");
    std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    problem_ = "nginx did not start: " + text;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 250; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  NginxScratch scratch_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string problem_;
};

}  // namespace velmora::test
