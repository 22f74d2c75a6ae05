// A test's wait for something that will come: another thread's or process's work, a
// window, a page, a pixel, a peer's line. The wait ends as soon as it came; its bound is
// for a hang only, never a pace: a sanitized program beside four times the cores' load
// in busy processes takes tens of seconds for what takes milliseconds on an idle machine.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace velmora::test {

// The bound of a wait for something that will come.
inline constexpr int kHangBoundMs = 120000;

// Checks pred every everyMs until it holds or ms passed; its last answer.
inline bool WaitFor(const std::function<bool()>& pred, int ms = kHangBoundMs, int everyMs = 2) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(everyMs));
  }
  return true;
}

}  // namespace velmora::test
