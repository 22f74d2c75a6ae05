/*
 * Runs a shell command at most once per distinct key while its output can be kept, and answers
 * later requests from a file. CachedCommandOutput builds the key text from the command, the hashes
 * of its files and the tool's identity, and the SHA-256 of that text names the entry in a "tool"
 * folder under FixtureCacheDir. File hashes are also remembered in the process, under a mutex that
 * is released before the command runs. Across processes, a lock file per entry makes the others
 * wait. Without a usable folder the command simply runs each time.
 */
#include "tests/support/ToolOutputCache.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>

#include "tests/support/TestData.h"

namespace velmora::test {

namespace {

// Bumped when the way keys are made changes.
constexpr const char* kKeyFormat = "tool-output 1";

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit value.
uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void Sha256Block(uint32_t h[8], const unsigned char* p) {
  static const uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
  // Each word needs those 2, 7, 15 and 16 places before it, so the schedule is filled in ascending
  // order.
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = hh + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
    const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The shift runs from the last variable to the first so that each takes its neighbour's old
    // value; e must take d before d is overwritten.
    hh = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
}

// Path, size and modification time of a file: they change when it does.
std::string Identity(const std::string& path) {
  struct stat st;
  // A missing file still yields a text, so its later appearance changes the identity.
  if (stat(path.c_str(), &st) != 0) return path + " missing";
  std::ostringstream s;
  s << path << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec;
  return s.str();
}

// The program a command starts: its first word, looked up in PATH.
std::string ToolIdentity(const std::string& command) {
  const std::string tool = command.substr(0, command.find(' '));
  // A tool named with a slash is taken as a path and not searched for in PATH, as the shell does.
  if (tool.find('/') != std::string::npos) return Identity(tool);
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + tool;
    if (access(candidate.c_str(), X_OK) == 0) {
      std::error_code ec;
      // Links are resolved, so repointing a link to another binary changes the key.
      const std::string real = std::filesystem::canonical(candidate, ec).string();
      return Identity(ec ? candidate : real);
    }
  }
  return tool + " not found";
}

std::mutex g_mutex;
std::map<std::string, std::pair<std::string, std::string>> g_fileHashes;  // path -> (identity, hash)

// The caller holds g_mutex. The file is read and hashed again only when its identity differs from
// the remembered one.
std::string FileHashLocked(const std::string& path) {
  const std::string id = Identity(path);
  auto it = g_fileHashes.find(path);
  if (it != g_fileHashes.end() && it->second.first == id) return it->second.second;
  const std::string hash = Sha256Hex(ReadFileBytes(path));
  g_fileHashes[path] = {id, hash};
  return hash;
}

bool Usable(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return !ec && access(dir.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string Sha256Hex(const std::string& bytes) {
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const size_t n = bytes.size();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t done = 0;
  for (; done + 64 <= n; done += 64) Sha256Block(h, p + done);
  unsigned char tail[128] = {};
  const size_t rest = n - done;
  std::memcpy(tail, p + done, rest);
  tail[rest] = 0x80;
  // The padding needs 9 bytes after the rest: the 0x80 mark and an 8-byte length. A rest of 55
  // fills one block exactly (64); 56 needs 65 and so takes two.
  const size_t blocks = rest + 9 <= 64 ? 1 : 2;
  const uint64_t bits = uint64_t(n) * 8;
  // The bit count goes in big-endian, lowest byte last: 3 bytes of input give 24 bits, so tail[63]
  // is 0x18.
  for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  for (size_t b = 0; b < blocks; ++b) Sha256Block(h, tail + 64 * b);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (uint32_t v : h)
    for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 15];
  return out;
}

std::string FixtureCacheDir() {
  // Chosen once per process; later changes to the environment have no effect.
  static const std::string dir = [] {
    std::vector<std::string> candidates;
    if (const char* c = std::getenv("VELMORA_FIXTURE_CACHE"); c && *c) candidates.push_back(c);
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) candidates.push_back(std::string(x) + "/velmora-fixtures");
    if (const char* home = std::getenv("HOME"); home && *home)
      candidates.push_back(std::string(home) + "/.cache/velmora-fixtures");
    candidates.push_back(GeneratedDataPath("fixture-cache"));
    for (const std::string& d : candidates)
      if (Usable(d)) return d;
    // Empty means that no candidate could be made or written to, which turns caching off in
    // CachedCommandOutput.
    return std::string();
  }();
  return dir;
}

std::string CachedCommandOutput(const std::string& command, const std::vector<std::string>& files) {
  std::string keyText;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string named = command;
    for (const std::string& file : files) {
      const std::string hash = FileHashLocked(file);
      // Every mention of the path gives way to its hash, so '/a/x.ts' and '/b/x.ts' with equal
      // bytes lead to the same key.
      for (size_t at; (at = named.find(file)) != std::string::npos;) named.replace(at, file.size(), "<" + hash + ">");
    }
    keyText = std::string(kKeyFormat) + "\n" + named + "\n" + ToolIdentity(command) + "\n";
  }
  const std::string dir = FixtureCacheDir().empty() ? std::string() : FixtureCacheDir() + "/tool";
  const std::string entry = dir + "/" + Sha256Hex(keyText);
  // Reading without the lock is enough here, since an entry gets its final name only once it is
  // completely written.
  if (!dir.empty() && access(entry.c_str(), R_OK) == 0) return ReadFileBytes(entry);
  // Test processes that want the same output at once run the command once: the first
  // takes the entry's lock, the others wait for it and read what it kept.
  const int lock = dir.empty() || !Usable(dir) ? -1 : open((entry + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock >= 0) {
    // A wait interrupted by a signal is resumed; on another error the command runs without the
    // lock.
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    // Another holder may have made the entry during the wait, so look again before running the
    // command.
    if (access(entry.c_str(), R_OK) == 0) {
      close(lock);
      return ReadFileBytes(entry);
    }
  }

  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    // Only a normal exit with status 0 is kept. After a failure no entry exists, so each waiter
    // runs the command itself in turn.
    if (!dir.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      const std::string tmp = entry + ".tmp-" + std::to_string(getpid());
      if (!WriteFileBytes(tmp, out) || std::rename(tmp.c_str(), entry.c_str()) != 0) unlink(tmp.c_str());
    }
  }
  // Closing releases the lock, and comes after the rename so that the next holder finds the entry.
  if (lock >= 0) close(lock);
  return out;
}

}  // namespace velmora::test
