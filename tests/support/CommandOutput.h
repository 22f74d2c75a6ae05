// Runs a shell command of a test's own making (fixed tools such as find, stat, date,
// iconv on scratch files) and returns what it printed.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace velmora::test {

inline std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// bytes converted by the iconv command from one encoding to another ("" on failure).
inline std::string IconvBytes(const std::string& bytes, const std::string& from, const std::string& to) {
  char path[] = "/tmp/velmora-iconv-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  close(fd);
  std::string out = ok ? RunCommand("iconv -f " + from + " -t " + to + " " + path) : std::string();
  unlink(path);
  return out;
}

}  // namespace velmora::test
