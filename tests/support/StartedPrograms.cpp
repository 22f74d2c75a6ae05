// Ends what a test program started, however the program ends (StartedPrograms.h). The
// processes are read from /proc with system calls into static and stack buffers only, so
// that the same code serves a signal handler, a sanitizer's death callback and atexit.
#include "tests/support/StartedPrograms.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace velmora::test {
namespace {

struct Proc {
  int pid;
  int ppid;
  int pgid;
};

constexpr int kMaxProcs = 1 << 15;
constexpr int kMaxEnded = 1024;
Proc g_procs[kMaxProcs];
bool g_mark[kMaxProcs];
int g_ended[kMaxEnded];

// The decimal number at text, or -1; text moves past it.
int ReadNumber(const char*& text, const char* end) {
  while (text < end && *text == ' ') ++text;
  if (text >= end || *text < '0' || *text > '9') return -1;
  long value = 0;
  while (text < end && *text >= '0' && *text <= '9' && value < (1L << 30)) value = value * 10 + (*text++ - '0');
  return int(value);
}

// Reads /proc/<pid>/stat: its parent and process group, or false for a process that has
// gone or ended (a zombie has nothing left to end).
bool ReadStat(int pid, Proc* out) {
  char path[40] = "/proc/";
  char digits[16];
  int n = 0;
  for (int v = pid; v > 0 && n < 15; v /= 10) digits[n++] = char('0' + v % 10);
  size_t k = std::strlen(path);
  while (n > 0) path[k++] = digits[--n];
  std::memcpy(path + k, "/stat", 6);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[512];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  close(fd);
  if (got <= 0) return false;
  const char* end = buffer + got;
  const char* text = end;
  while (text > buffer && text[-1] != ')') --text;  // past the name, which may hold ") "
  if (text == buffer) return false;
  while (text < end && *text == ' ') ++text;
  if (text >= end || *text == 'Z' || *text == 'X') return false;
  ++text;
  out->pid = pid;
  out->ppid = ReadNumber(text, end);
  out->pgid = ReadNumber(text, end);
  return out->ppid >= 0 && out->pgid >= 0;
}

// Every live process of the machine into g_procs; their number.
int Snapshot() {
  const int dir = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  int count = 0;
  alignas(8) char buffer[8192];
  for (;;) {
    const long got = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const unsigned short length = *reinterpret_cast<unsigned short*>(buffer + at + 16);
      const char* name = buffer + at + 19;
      at += length;
      if (name[0] < '1' || name[0] > '9' || count >= kMaxProcs) continue;
      const char* text = name;
      const int pid = ReadNumber(text, name + std::strlen(name));
      if (pid > 0 && *text == '\0' && ReadStat(pid, &g_procs[count])) ++count;
    }
  }
  close(dir);
  return count;
}

// Marks the processes below self: children of marked ones, and the members of a group
// that a marked process belongs to (not self's own group, which may hold its siblings).
void MarkBelow(int count, int self, int ownGroup) {
  for (int i = 0; i < count; ++i) g_mark[i] = false;
  for (bool grew = true; grew;) {
    grew = false;
    for (int i = 0; i < count; ++i) {
      if (g_mark[i] || g_procs[i].pid == self) continue;
      bool below = g_procs[i].ppid == self;
      for (int j = 0; !below && j < count; ++j)
        below = g_mark[j] && (g_procs[j].pid == g_procs[i].ppid ||
                              (g_procs[j].pgid == g_procs[i].pgid && g_procs[i].pgid != ownGroup));
      if (below) g_mark[i] = grew = true;
    }
  }
}

void Append(char* text, size_t size, size_t* used, const char* part, size_t length) {
  if (*used + length >= size) length = size - 1 - *used;
  std::memcpy(text + *used, part, length);
  *used += length;
  text[*used] = '\0';
}

// Appends "PID name" of the process to text.
void AppendProcess(char* text, size_t size, size_t* used, int pid) {
  char digits[16];
  int n = 0;
  for (int v = pid; v > 0 && n < 15; v /= 10) digits[n++] = char('0' + v % 10);
  char number[16];
  for (int k = 0; k < n; ++k) number[k] = digits[n - 1 - k];
  Append(text, size, used, number, size_t(n));
  char path[48] = "/proc/";
  std::memcpy(path + 6, number, size_t(n));
  std::memcpy(path + 6 + n, "/comm", 6);
  char name[64] = " ?";
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    const ssize_t got = read(fd, name + 1, sizeof name - 2);
    close(fd);
    if (got > 0) name[1 + got - (name[got] == '\n' ? 1 : 0)] = '\0';
  }
  Append(text, size, used, name, std::strlen(name));
}

std::atomic<bool> g_busy{false};

void OnSignal(int signal) {
  EndStartedPrograms("test program:");
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void OnDeath() { EndStartedPrograms("test program:"); }

void OnExit() { EndStartedPrograms("test program at its exit:"); }

const bool g_installed = [] {
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGABRT}) {
    struct sigaction old {};
    // A signal that the starter had ignored stays ignored.
    if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction on {};
    on.sa_handler = OnSignal;
    sigemptyset(&on.sa_mask);
    sigaction(signal, &on, nullptr);
  }
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(OnDeath);
  std::atexit(OnExit);
  return true;
}();

}  // namespace

void LeaveTerminationSignalsToTheProgram() {
  for (int signal : {SIGTERM, SIGINT}) {
    struct sigaction now {};
    if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == OnSignal) ::signal(signal, SIG_DFL);
  }
}

int EndStartedPrograms(const char* prefix) {
  if (g_busy.exchange(true)) return 0;
  const int self = int(getpid());
  const int ownGroup = int(getpgrp());
  int ended = 0;
  char text[2048];
  size_t used = 0;
  text[0] = '\0';
  // Stopped first, so that none starts another while the rest are found; found again
  // until no new one appears.
  for (int round = 0; round < 8; ++round) {
    const int count = Snapshot();
    MarkBelow(count, self, ownGroup);
    int found = 0;
    for (int i = 0; i < count && ended < kMaxEnded; ++i) {
      if (!g_mark[i]) continue;
      bool known = false;
      for (int k = 0; k < ended && !known; ++k) known = g_ended[k] == g_procs[i].pid;
      if (known) continue;
      kill(g_procs[i].pid, SIGSTOP);
      AppendProcess(text, sizeof text, &used, g_procs[i].pid);
      Append(text, sizeof text, &used, ", ", 2);
      g_ended[ended++] = g_procs[i].pid;
      ++found;
    }
    if (found == 0) break;
  }
  for (int k = 0; k < ended; ++k) kill(g_ended[k], SIGKILL);
  if (ended > 0) {
    char line[2200];
    size_t length = 0;
    line[0] = '\0';
    Append(line, sizeof line, &length, prefix, std::strlen(prefix));
    Append(line, sizeof line, &length, " ended what it had started: ", 28);
    Append(line, sizeof line, &length, text, used >= 2 ? used - 2 : used);
    Append(line, sizeof line, &length, "\n", 1);
    if (write(2, line, length) < 0) {
    }
  }
  g_busy.store(false);
  return ended;
}

}  // namespace velmora::test
