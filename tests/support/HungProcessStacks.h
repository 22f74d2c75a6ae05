// What a process that a test gave up waiting on was doing: each thread's name and the
// functions on its stack, innermost first, one line per thread beginning "hung: " (so that
// the end of a long test log keeps them), the main thread first. Read with gdb where it
// is installed and may attach; empty otherwise.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/CommandOutput.h"

namespace velmora::test {

inline std::string HungProcessStacks(pid_t pid, int framesPerThread = 16) {
  if (pid <= 0 || access("/usr/bin/gdb", X_OK) != 0) return {};
  const std::string trace = RunCommand("timeout 60 /usr/bin/gdb -nx -batch -p " + std::to_string(pid) +
                                       " -ex 'thread apply all bt " + std::to_string(framesPerThread) +
                                       "' 2>/dev/null");
  static const std::regex thread(R"re(^Thread \d+ \(.*"(.*)"\):)re");
  static const std::regex frame(R"re(^#\d+ +(?:0x[0-9a-f]+ in )?([^ (]+))re");
  // Each thread as name and frames; gdb lists the main thread last.
  std::vector<std::pair<std::string, std::string>> threads;
  std::istringstream in(trace);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, thread)) {
      threads.emplace_back(m[1].str(), "");
    } else if (!threads.empty() && std::regex_search(line, m, frame)) {
      std::string& frames = threads.back().second;
      frames += (frames.empty() ? "" : " < ") + m[1].str();
    }
  }
  // The main thread first; threads of one name and one stack (a pool's idle workers) once,
  // with their number, so that the few lines a log keeps show the ones that differ.
  std::vector<std::pair<std::string, int>> lines;
  for (auto t = threads.rbegin(); t != threads.rend(); ++t) {
    const std::string text = t->first + ": " + t->second;
    auto same = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == text; });
    if (same != lines.end()) ++same->second;
    else lines.emplace_back(text, 1);
  }
  std::string out;
  for (const auto& [text, count] : lines)
    out += "hung: " + (count > 1 ? std::to_string(count) + " x " : std::string()) + text + "\n";
  return out;
}

}  // namespace velmora::test
