// A capture of the engine log (IAXLogger, 935) for tests of what code logs: every line
// given to AddLogString, AddLogBuffer or AddResumeString is kept as UTF-8 text, in order.
// `disabled` makes IsDisabled answer true (callers then log nothing). Writing to it as a
// stream keeps the bytes. ClockedRegistryTest (tests/support/TestRegistry.h) installs one
// before the services start, as the services object caches the logger then.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::test {

class FakeLogger : public CImplements1<IAXLogger, CVIDTemplate<GID_IAXLogger>, CVelmoraObject> {
 public:
  std::atomic<bool> disabled{false};

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_lines;
  }
  // True when some line contains text.
  bool Logged(const std::string& text) {
    std::lock_guard<std::mutex> g(m_lock);
    for (const std::string& l : m_lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  void ClearLines() {
    std::lock_guard<std::mutex> g(m_lock);
    m_lines.clear();
  }

  int WriteData(const void* data, int size) override {
    std::lock_guard<std::mutex> g(m_lock);
    if (data && size > 0) m_bytes.append(static_cast<const char*>(data), size_t(size));
    return 0;
  }
  int Flush() override { return 0; }
  int SetConverter(unsigned int) override { return 0; }
  int SetLogFileName(IUString*, bool, bool, bool, long long) override { return 0; }
  int AddLogString(IUString* text) override { return Keep(text); }
  // A negative length, as the real logger reads it, runs to the terminator.
  int AddLogBuffer(const char16_t* text, int length, bool) override {
    std::lock_guard<std::mutex> g(m_lock);
    std::u16string_view line;
    if (text) line = length < 0 ? std::u16string_view(text) : std::u16string_view(text, size_t(length));
    m_lines.push_back(U16ToUtf8ForPrint(line));
    return 0;
  }
  int AddResumeString(IUString* text) override { return Keep(text); }
  int SetErrorString(IUString* text) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_error = text;
    return 0;
  }
  VUString GetErrorString() override {
    std::lock_guard<std::mutex> g(m_lock);
    return m_error;
  }
  int SetGlobalLogFileName(IUString*) override { return 0; }
  long long GetTime() override { return 0; }
  bool IsDisabled() override { return disabled; }
  int SetOutputStream(IVelmoraDestStream*) override { return 0; }
  // Every line is kept: nothing is left out as repeated.
  int BeginRepeatable(const char16_t*) override { return 0; }
  int EndRepeatable() override { return 0; }

 private:
  int Keep(IUString* text) {
    std::lock_guard<std::mutex> g(m_lock);
    m_lines.push_back(text ? U16ToUtf8ForPrint(std::u16string_view(text->GetText(), size_t(text->GetLength())))
                           : std::string());
    return 0;
  }
  std::mutex m_lock;
  std::vector<std::string> m_lines;
  std::string m_bytes;
  VUString m_error;
};

}  // namespace velmora::test
