// Collects the kernel's diagnostic lines while it lives (one at a time per process).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Core/VelmoraThreadManager.h"

namespace velmora::test {

class DiagnosticLines {
 public:
  DiagnosticLines() { m_previous = SetVelmoraKernelDiagnosticSink(&Collect); }
  ~DiagnosticLines() {
    SetVelmoraKernelDiagnosticSink(m_previous);
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().clear();
  }
  std::vector<std::string> Get() const {
    std::lock_guard<std::mutex> lock(Mutex());
    return Lines();
  }
  // Runs wait on a thread of its own, calls end once runMs have passed and a line has come
  // (a minute at most: a busy machine may start the waiter late) and joins it; checks that
  // what was written meanwhile is at least one line, at most one per interval of the time
  // it took (a line per poll would be dozens), and every line equal to `line`. Returns the
  // lines' count.
  size_t ExpectOnePerInterval(const std::function<void()>& wait, const std::function<void()>& end, int runMs,
                              int intervalMs, const std::string& line) {
    const size_t before = Get().size();
    const auto start = std::chrono::steady_clock::now();
    std::thread waiter(wait);
    std::this_thread::sleep_for(std::chrono::milliseconds(runMs));
    for (const auto limit = start + std::chrono::minutes(1);
         Get().size() == before && std::chrono::steady_clock::now() < limit;)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    end();
    waiter.join();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const std::vector<std::string> got = Get();
    const size_t count = got.size() - before;
    EXPECT_GE(count, 1u);
    EXPECT_LE(count, size_t(waited.count() / intervalMs + 1));
    for (size_t i = before; i < got.size(); ++i) EXPECT_EQ(got[i], line);
    return count;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Collect(const std::string& line) {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().push_back(line);
  }
  PFNVelmoraDiagnosticSink m_previous = nullptr;
};

}  // namespace velmora::test
