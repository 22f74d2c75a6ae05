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
//
// Repeatable stretches (IAXLogger::BeginRepeatable): while a thread has one open, an
// entry of that thread whose text the last closed stretch of the same name holds (each
// text as often as it held it) is left out and counted; every entry of the stretch makes
// up the next one's comparison. Other threads' entries are written as ever.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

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
  // The calling thread's repeatable stretch of the name begins (one open before ends
  // first) / ends: how many entries it left out (0 without one).
  void BeginRepeatable(std::u16string_view name);
  int EndRepeatable();

 private:
  // Texts and how often each came.
  typedef std::map<std::u16string, int, std::less<>> Texts;
  struct Stretch {
    std::u16string name;
    Texts before;  // what the last stretch of the name wrote, used up entry by entry
    Texts now;
    int leftOut = 0;
  };
  // Whether the calling thread's open stretch leaves the entry out (counted then).
  bool LeftOut(std::u16string_view text);

  std::map<std::thread::id, Stretch> open_;
  std::map<std::u16string, Texts, std::less<>> last_;
  std::recursive_mutex mutex_;
  std::function<int64_t()> clock_;
  IAXLogSink* sink_ = nullptr;
  int64_t previous_ = -1;
  std::u16string line_;
};

// Removes secrets from a log line: the values of Authorization, Proxy-Authorization,
// Cookie and Set-Cookie headers, of password-like parameters and attributes
// (password, passwd, pwd, pass, secret, token, pswd, sessionid, deviceuid, deviceinfo)
// and of hardware addresses ("Ethernet0: ..."), and the user information of URLs
// ("scheme://user:pass@host" becomes "scheme://***@host"); each value becomes "***".
// A URL's query and fragment are dropped ("https://h/p?a=1#f x" becomes "https://h/p x").
std::u16string RedactLogText(std::u16string_view text);

// "<XDG state folder>VelmoraTV/VelmoraAXLogFile.txt", the folder created 0700; "" when
// no home folder is known.
std::string DefaultLogFilePath();

// Opens the log file for reading and writing: with rewrite it is created or truncated,
// otherwise an existing file is opened at its end (a missing one is not created). Mode 0600;
// a symbolic link at the name, or anything but a regular file, is refused. The
// descriptor, or -1.
int OpenLogFile(const std::string& utf8Path, bool rewrite);

// The name of a log file's previous generation: "<name>.1<extension>"
// ("VelmoraAXLogFile.txt" gives "VelmoraAXLogFile.1.txt"; a name without an extension
// gets ".1").
std::string PreviousLogFilePath(const std::string& utf8Path);

// Moves the log file at the path to its previous generation's name, replacing the one
// there (one generation is kept), and makes it 0600. A missing file is no error; a
// symbolic link or anything but a regular file is left where it is. 0, or -1.
int KeepPreviousLogFile(const std::string& utf8Path);

// Drops the older half of the log file open for reading and writing at fd: what follows
// the first line end past the middle moves to the front after the UTF-8 byte-order mark
// (when the file starts with one) and a line "...\r\n", the file is cut there and the
// descriptor left at its end. The new size, or -1 when the file could not be read or
// written (it is then emptied, so that it never grows past its cap).
int64_t DropOlderHalfOfLog(int fd);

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
