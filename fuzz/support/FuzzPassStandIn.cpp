// A stand-in fuzz target for the fuzz pass's self test (scripts/fuzz_pass.py selftest):
// its first input that is not empty (the seed) decides what that unit does, every other
// unit returns at once.
//   "spin":  spins on the processor for ever (a unit past the processor time limit);
//   "sleep": sleeps for ever (a deadlock);
//   "stop":  stops the whole process for 2.5 s (SIGSTOP; a process it starts sends SIGCONT),
//            as a target starved by a busy machine gets no processor time, then spins for
//            0.3 s of processor time;
//   "deaf":  ignores the request to end (SIGUSR1), spins for 0.5 s of processor time (so that
//            the request comes after that), then sleeps for 50 ms in every later unit.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace {

void Sleep(long ms) {
  timespec t{ms / 1000, ms % 1000 * 1000000};
  nanosleep(&t, nullptr);
}

// Runs for ms of this thread's processor time.
void Spin(long ms) {
  timespec start{}, now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  do clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 < ms);
}

bool Stopped(pid_t pid) {
  char path[64], text[512];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  std::string_view stat(text, n);
  size_t end = stat.rfind(')');
  return end != std::string_view::npos && end + 2 < n && (stat[end + 2] == 'T' || stat[end + 2] == 't');
}

void StopForAWhile() {
  pid_t self = getpid();
  pid_t waker = fork();
  if (waker == 0) {
    // Wakes the target 2.5 s after it stopped (however long it took to get there).
    while (!Stopped(self)) Sleep(20);
    Sleep(2500);
    kill(self, SIGCONT);
    _exit(0);
  }
  if (waker > 0) {
    kill(self, SIGSTOP);
    waitpid(waker, nullptr, 0);
  }
}

void NeverEnd() {
  for (;;) pause();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool seen = false, deaf = false;
  if (deaf) Sleep(50);
  if (size == 0 || seen) return 0;
  seen = true;
  std::string_view what(reinterpret_cast<const char*>(data), size);
  if (what == "spin") {
    for (volatile uint64_t i = 0;; i = i + 1) {}
  }
  if (what == "sleep") NeverEnd();
  if (what == "stop") {
    StopForAWhile();
    Spin(300);
  }
  if (what == "deaf") {
    signal(SIGUSR1, SIG_IGN);
    deaf = true;
    Spin(500);
  }
  return 0;
}
