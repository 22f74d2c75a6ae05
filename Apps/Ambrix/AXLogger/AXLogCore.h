// The logger's core: time-stamped entries serialised under one lock, secrets removed
// from every line, and the private log file.
//
// Entry layout (times in milliseconds; the clock counts 100-ns units from the
// logger's start): the first entry is "<ms> ms <text>"; each later one first closes
// the line before it with " <delta> ms>\r\n". Without a clock an entry is the text
// and "\r\n".
//
// Any thread may add entries; the lock is held for the whole entry, so entries never
// interleave. The sink is called under that lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace velmora {

// Where entries go (UTF-16 text).
class IAXLogSink {
 public:
  virtual ~IAXLogSink() = default;
  virtual void Write(const char16_t* text, int length) = 0;
};

class CAXLogCore {
 public:
  // clock: 100-ns units since the logger was made; empty: no time stamps.
  explicit CAXLogCore(std::function<int64_t()> clock) : clock_(std::move(clock)) {}

  void SetSink(IAXLogSink* sink);  // null disables the log
  bool IsDisabled();
  void AddLogString(std::u16string_view text);
  // Text without time stamp, optionally after a line break.
  void AddLogBuffer(std::u16string_view text, bool newLineFirst);

 private:
  std::recursive_mutex mutex_;
  std::function<int64_t()> clock_;
  IAXLogSink* sink_ = nullptr;
  int64_t previous_ = -1;
  std::u16string line_;
};

// Removes secrets from a log line: the values of Authorization, Proxy-Authorization,
// Cookie and Set-Cookie headers, of password-like parameters and attributes
// (password, passwd, pwd, pass, secret, token, pswd, sessionid, deviceuid, deviceinfo)
// and the user information of URLs
// ("scheme://user:pass@host" becomes "scheme://***@host"). Each value becomes "***".
std::u16string RedactLogText(std::u16string_view text);

// "<XDG state folder>VelmoraTV/VelmoraAXLogFile.txt", the folder created 0700; "" when
// no home folder is known.
std::string DefaultLogFilePath();

// Opens the log file for writing: with rewrite it is created or truncated, otherwise
// an existing file is opened at its end (a missing one is not created). Mode 0600;
// a symbolic link at the name, or anything but a regular file, is refused. The
// descriptor, or -1.
int OpenLogFile(const std::string& utf8Path, bool rewrite);

// A sink writing UTF-8 to a descriptor it owns (closed on destruction); short writes
// are completed.
class CAXFileSink : public IAXLogSink {
 public:
  explicit CAXFileSink(int fd) : fd_(fd) {}
  ~CAXFileSink() override;
  CAXFileSink(const CAXFileSink&) = delete;
  CAXFileSink& operator=(const CAXFileSink&) = delete;
  void Write(const char16_t* text, int length) override;

 private:
  int fd_;
  std::string bytes_;
};

}  // namespace velmora
