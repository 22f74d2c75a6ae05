// A bounded wait for a child process that a test started, and how it ended in words: its
// exit status, the signal that ended it, or, when the wait gave up, that it still ran and
// where its threads were (HungProcessStacks). A harness's Wait answers -1 for both of the
// last two; its failure message says which.
#pragma once

#include <signal.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/HungProcessStacks.h"

namespace velmora::test {

struct ProcessEnd {
  bool ended = false;
  int status = 0;   // waitpid's, once ended
  int waitedMs = 0; // from the wait's start to the end, or to giving up
  bool lost = false;  // not a child of this process (or reaped already): nothing to wait for
  std::string stacks;  // where a process that did not end was

  // Its exit status; -1 when it was ended by a signal or did not end.
  int ExitStatus() const { return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
  bool Signalled() const { return ended && WIFSIGNALED(status); }
  std::string Text() const {
    if (lost) return "it could not be waited for (no such child)";
    if (!ended)
      return "it did not end within " + std::to_string(waitedMs) + " ms" +
             (stacks.empty() ? std::string() : ":\n" + stacks);
    if (WIFEXITED(status)) return "it ended with exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
      const char* name = strsignal(WTERMSIG(status));
      return "it was ended by signal " + std::to_string(WTERMSIG(status)) + " (" + (name ? name : "?") + ")" +
             (WCOREDUMP(status) ? ", core dumped" : "");
    }
    return "it ended with wait status " + std::to_string(status);
  }
};

// Waits up to timeoutMs for the child pid to end (then it is reaped). A child still running
// then is left running, its threads' stacks read unless readStacks is false.
inline ProcessEnd WaitForEnd(pid_t pid, int timeoutMs, bool readStacks = true) {
  ProcessEnd end;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    end.waitedMs =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    if (r == pid) {
      end.ended = true;
      end.status = status;
      return end;
    }
    if (r < 0) {
      end.lost = true;
      return end;
    }
    if (end.waitedMs > timeoutMs) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (readStacks) end.stacks = HungProcessStacks(pid);
  return end;
}

}  // namespace velmora::test
