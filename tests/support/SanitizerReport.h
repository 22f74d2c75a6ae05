// What a sanitized child program (a player under Xvfb) wrote on its standard error,
// judged. Memory errors and undefined behaviour always count. A leak counts unless every
// frame of its allocation is the allocator's interceptor or lies in a library the process
// had unloaded by exit (a GL driver's: "<unknown module>"), which no suppression can name;
// the libraries that keep their own allocations to the end are suppressed by name
// (kDesktopLeakSuppressions). Run the child with LSAN_OPTIONS=suppressions=FILE:exitcode=0
// so that its exit status stays its own and the report is judged here.
#pragma once

#include <sstream>
#include <string>

namespace velmora::test {

inline constexpr char kDesktopLeakSuppressions[] =
    "leak:libdbus-1.so\nleak:libX11.so\nleak:libGLX_mesa.so\nleak:swrast_dri.so\nleak:libLLVM\nleak:libSDL2\nleak:libfontconfig.so\n";

// LeakSanitizer's own tracer (it stops every thread with ptrace for the leak check at
// exit) now and then dies at the exit of a loaded machine: the program ended, by SIGABRT
// under abort_on_error, its leak check did not run, and nothing else was reported. True
// when err shows such an end and no report.
inline bool LeakTracerDied(const std::string& err) {
  if (err.find("LeakSanitizer has encountered a fatal error") == std::string::npos) return false;
  for (const char* report : {"ERROR: AddressSanitizer", "runtime error", "Direct leak", "Indirect leak"})
    if (err.find(report) != std::string::npos) return false;
  return true;
}

// True when err holds nothing that counts; *why receives the first thing that does.
inline bool SanitizerClean(const std::string& err, std::string* why = nullptr) {
  auto fail = [why](const std::string& what) {
    if (why) *why = what;
    return false;
  };
  std::istringstream in(err);
  std::string line, leak;
  bool inLeak = false, ours = false;
  while (std::getline(in, line)) {
    if (line.find("runtime error") != std::string::npos) return fail(line);
    if (line.find("ERROR: AddressSanitizer") != std::string::npos) return fail(line);
    if (line.rfind("Direct leak", 0) == 0 || line.rfind("Indirect leak", 0) == 0) {
      inLeak = true;
      ours = false;
      leak = line;
      continue;
    }
    if (!inLeak) continue;
    if (line.rfind("    #", 0) == 0) {
      leak += "\n" + line;
      const bool foreign = line.find("<unknown module>") != std::string::npos ||
                           line.find("/libsanitizer/") != std::string::npos ||
                           line.find("libasan.so") != std::string::npos;
      ours = ours || !foreign;
      continue;
    }
    if (ours) return fail(leak);
    inLeak = false;
  }
  if (inLeak && ours) return fail(leak);
  return true;
}

}  // namespace velmora::test
