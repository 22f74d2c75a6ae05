// A helper program started by a test (a Python peer from tools/testpeers): its standard
// output is read line by line with a time-out, and it is stopped when the test ends.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TestData.h"
#include "tests/support/WaitFor.h"

namespace velmora::test {

class PeerProcess {
 public:
  // Runs /usr/bin/python3 <source>/tools/testpeers/<script> args...
  PeerProcess(const std::string& script, const std::vector<std::string>& args) : script_(script) {
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     SourceTreePath("tools/testpeers/" + script)};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~PeerProcess() {
    if (out_ >= 0) close(out_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // The next line of output without its line feed; empty after timeoutMs without a byte (by
  // default a bound for a hang: a loaded machine may start a peer late) or at the end of
  // the output (then *ended is set).
  std::string ReadLine(int timeoutMs = kHangBoundMs, bool* ended = nullptr) {
    std::string line;
    while (out_ >= 0) {
      pollfd p = {out_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) break;
      char c;
      if (read(out_, &c, 1) != 1) {
        if (ended) *ended = true;
        break;
      }
      if (c == '\n') break;
      line += c;
    }
    return line;
  }
  // The first line that is not a progress report. A peer that prepares before it answers
  // (the test TV service makes or waits for its media) prints "progress: ..." lines
  // meanwhile; the wait lasts while they come, each within quietMs, up to totalMs in all.
  // When it gives up, the text returned says why, and what the peer said last (also on
  // stderr, for callers that keep only whether it answered).
  std::string ReadLineAfterProgress(int quietMs = 60000, int totalMs = 480000) {
    const std::string line = WaitPastProgress(quietMs, totalMs);
    if (line.rfind("(", 0) == 0) std::fprintf(stderr, "%s gave no answer: %s\n", script_.c_str(), line.c_str());
    return line;
  }
  // Waits for the program to end; its exit status, or -1.
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::string WaitPastProgress(int quietMs, int totalMs) {
    const auto start = std::chrono::steady_clock::now();
    std::string last = "nothing";
    for (;;) {
      const auto elapsed = std::chrono::steady_clock::now() - start;
      const int left = totalMs - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
      if (left <= 0) return "(still preparing after " + std::to_string(totalMs / 1000) + " s; it said last: " + last + ")";
      bool ended = false;
      const std::string line = ReadLine(std::min(quietMs, left), &ended);
      if (line.rfind("progress: ", 0) == 0) {
        last = "'" + line + "'";
        continue;
      }
      if (!line.empty()) return line;
      if (ended) return "(it ended before answering; it said last: " + last + ")";
      if (left > quietMs) return "(no progress for " + std::to_string(quietMs / 1000) + " s; it said last: " + last + ")";
    }
  }

  std::string script_;
  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace velmora::test
