// Judges each fuzz unit by the processor time it got, not by the clock. libFuzzer's own
// -timeout is an alarm on the clock: a target at idle priority on a busy machine spends it
// waiting for the processor, and the alarm's report, written inside a signal handler,
// can stop halfway or deadlock in the sanitizer's allocator. Every real fuzz target links
// this with -Wl,--wrap=LLVMFuzzerTestOneInput, so that each unit passes through the
// wrapper below; it does nothing unless VELMORA_FUZZ_UNIT_CPU_S is set (the fuzz pass sets
// it and runs libFuzzer with -timeout=0), so replays and runs by hand are as before.
//
// A watchdog thread (an ordinary thread: it may allocate and write freely, and blocks
// every signal so that they keep going to the fuzzing thread) looks at the unit at hand
// ten times a second. A unit that has used more than the limit of processor time (the
// process's, every thread's), or that has slept that long (neither it nor any other of its
// threads running or waiting for the processor: a deadlock), has its input written to
// VELMORA_FUZZ_UNIT_ARTIFACT followed by "unit-timeout-<hash>", is reported in one line,
// and the process ends at once with status kUnitTimeoutStatus. Time the process spends
// stopped or waiting for a busy processor counts for neither.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int __real_LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr int kUnitTimeoutStatus = 75;  // the fuzz pass knows it (scripts/fuzz_pass.py)
constexpr long kPeriodNs = 100 * 1000 * 1000;

// The unit at hand. Its bytes are libFuzzer's and live until the wrapper returns, which it
// does only after taking the lock: the watchdog may read them while it holds the lock.
pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
const uint8_t* gData = nullptr;
size_t gSize = 0;
uint64_t gSerial = 0;  // units begun
bool gRunning = false;
double gLimit = 0;  // seconds; 0: off
const char* gPrefix = "./";
pid_t gFuzzingThread = 0;

double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A thread's state letter from /proc ('R' runs or waits for the processor, 'S' sleeps,
// 'T' stopped, 'D' waits for the disk), or 0 when it cannot be read.
char ThreadState(const char* task) {
  char path[96];
  std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", task);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[512];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* end = std::strrchr(text, ')');  // the name may hold spaces and parentheses
  return end != nullptr && end[1] == ' ' ? end[2] : 0;
}

// True when the fuzzing thread sleeps and no other thread of the unit runs or waits for
// the processor: a unit that waits for its own worker threads, starved on a busy machine,
// is not asleep.
bool UnitSleeps() {
  char own[24];
  std::snprintf(own, sizeof own, "%d", static_cast<int>(gFuzzingThread));
  if (ThreadState(own) != 'S') return false;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  const pid_t watchdog = static_cast<pid_t>(syscall(SYS_gettid));
  bool sleeps = true;
  while (dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.' || std::atoi(task->d_name) == watchdog) continue;
    if (ThreadState(task->d_name) == 'R') {
      sleeps = false;
      break;
    }
  }
  closedir(tasks);
  return sleeps;
}

// what: how the unit passed the limit, a format for its seconds.
[[noreturn]] void ReportAndEnd(const char* what, double seconds) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (size_t i = 0; i < gSize; ++i) hash = (hash ^ gData[i]) * 1099511628211ull;
  char path[4096];
  std::snprintf(path, sizeof path, "%sunit-timeout-%016" PRIx64, gPrefix, hash);
  char how[128];
  std::snprintf(how, sizeof how, what, seconds);
  char line[4096 + 256];
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool written = fd >= 0;
  for (size_t done = 0; written && done < gSize;) {
    ssize_t n = write(fd, gData + done, gSize - done);
    written = n > 0;
    done += written ? static_cast<size_t>(n) : 0;
  }
  if (fd >= 0) close(fd);
  int length = std::snprintf(line, sizeof line,
                             "==%d== unit time-out: the unit at hand %s (the limit is %g s); "
                             "its input (%zu bytes) %s %s\n",
                             static_cast<int>(getpid()), how, gLimit, gSize,
                             written ? "is in" : "could not be written to", path);
  if (length > 0) (void)!write(STDERR_FILENO, line, std::min(static_cast<size_t>(length), sizeof line - 1));
  _exit(kUnitTimeoutStatus);
}

void* Watch(void*) {
  uint64_t seen = 0;
  double startCpu = 0, slept = 0, last = 0;
  for (;;) {
    timespec period{0, kPeriodNs};
    nanosleep(&period, nullptr);
    double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    double now = Seconds(CLOCK_MONOTONIC);
    pthread_mutex_lock(&gLock);
    if (gRunning && gSerial == seen) {
      // A gap longer than the period is the watchdog's own wait (stopped, or starved of
      // the processor): only a period's worth of it counts as the unit's sleep.
      double step = std::min(now - last, 2 * kPeriodNs / 1e9);
      if (UnitSleeps()) slept += step;
      if (cpu - startCpu > gLimit) ReportAndEnd("has used %.1f s of processor time", cpu - startCpu);
      if (slept > gLimit) ReportAndEnd("has slept for %.1f s, neither running nor waiting for the processor", slept);
    } else if (gRunning) {
      // A new unit: timed from here, which leaves out what it used before the watchdog
      // looked (a period's worth, more when the watchdog itself waited for the processor).
      seen = gSerial;
      startCpu = cpu;
      slept = 0;
    }
    last = now;
    pthread_mutex_unlock(&gLock);
  }
}

bool Start() {
  const char* limit = std::getenv("VELMORA_FUZZ_UNIT_CPU_S");
  if (limit == nullptr || std::atof(limit) <= 0) return false;
  gLimit = std::atof(limit);
  if (const char* prefix = std::getenv("VELMORA_FUZZ_UNIT_ARTIFACT")) gPrefix = prefix;
  gFuzzingThread = static_cast<pid_t>(syscall(SYS_gettid));
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);  // the watchdog starts with every signal blocked
  pthread_t thread;
  bool started = pthread_create(&thread, nullptr, Watch, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!started) {
    std::fprintf(stderr, "unit time-out: the watchdog thread did not start\n");
    std::abort();
  }
  pthread_detach(thread);
  return true;
}

}  // namespace

extern "C" int __wrap_LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool watched = Start();
  if (!watched) return __real_LLVMFuzzerTestOneInput(data, size);
  pthread_mutex_lock(&gLock);
  gData = data;
  gSize = size;
  ++gSerial;
  gRunning = true;
  pthread_mutex_unlock(&gLock);
  int result = __real_LLVMFuzzerTestOneInput(data, size);
  pthread_mutex_lock(&gLock);
  gRunning = false;
  gData = nullptr;
  gSize = 0;
  pthread_mutex_unlock(&gLock);
  return result;
}
