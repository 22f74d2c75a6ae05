#include "Apps/Ambrix/AXLogger/AXLogCore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Engine/Core/VelmoraToStringText.h"
#include "Engine/Linux/VelmoraPlatformFolders.h"

namespace velmora {

namespace {

inline char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool StartsWithNoCase(std::u16string_view s, size_t at, std::u16string_view word) {
  if (at + word.size() > s.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (Lower(s[at + i]) != word[i]) return false;
  return true;
}

inline bool IsNameUnit(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
         c == u'_';
}

}  // namespace

void CAXLogCore::SetSink(IAXLogSink* sink) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  sink_ = sink;
}

bool CAXLogCore::IsDisabled() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return sink_ == nullptr;
}

void CAXLogCore::BeginRepeatable(std::u16string_view name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  EndRepeatable();
  Stretch& s = open_[std::this_thread::get_id()];
  s.name = name;
  if (auto last = last_.find(name); last != last_.end()) s.before = last->second;
}

int CAXLogCore::EndRepeatable() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = open_.find(std::this_thread::get_id());
  if (it == open_.end()) return 0;
  const int leftOut = it->second.leftOut;
  last_[it->second.name] = std::move(it->second.now);
  open_.erase(it);
  return leftOut;
}

bool CAXLogCore::LeftOut(std::u16string_view text) {
  if (open_.empty()) return false;
  auto it = open_.find(std::this_thread::get_id());
  if (it == open_.end()) return false;
  Stretch& s = it->second;
  ++s.now[std::u16string(text)];
  auto before = s.before.find(text);
  if (before == s.before.end() || before->second == 0) return false;
  --before->second;
  ++s.leftOut;
  return true;
}

void CAXLogCore::AddLogString(std::u16string_view text) {
  std::u16string clean = RedactLogText(text);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!sink_ || LeftOut(text)) return;
  line_.clear();
  if (!clock_) {
    line_ = clean;
    line_ += u"\r\n";
  } else {
    int64_t now = clock_();
    if (previous_ >= 0) {
      int64_t delta = (now - previous_) / 10000;
      if (delta > INT32_MAX) delta = INT32_MAX;
      if (delta < INT32_MIN) delta = INT32_MIN;
      line_ += u" <";
      AppendDecimalText(line_, delta);
      line_ += u" ms>\r\n";
    }
    previous_ = now;
    AppendDecimalText(line_, now / 10000);
    line_ += u" ms ";
    line_ += clean;
  }
  sink_->Write(line_.data(), int(line_.size()));
}

void CAXLogCore::AddLogBuffer(std::u16string_view text, bool newLineFirst) {
  std::u16string clean = RedactLogText(text);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!sink_) return;
  if (newLineFirst) sink_->Write(u"\r\n", 2);
  sink_->Write(clean.data(), int(clean.size()));
}

std::u16string RedactLogText(std::u16string_view s) {
  static const std::u16string_view kHeaders[] = {u"proxy-authorization:", u"authorization:", u"set-cookie:",
                                                 u"cookie:"};
  // Credentials, the service session and the device's identity and details.
  // "ethernet" takes the interface's number ("Ethernet0: ...").
  static const std::u16string_view kParams[] = {u"password", u"passwd",    u"pwd",       u"pass",
                                                u"secret",   u"token",     u"pswd",      u"sessionid",
                                                u"deviceuid", u"deviceinfo", u"ethernet"};
  auto endsAddress = [](char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'"' || c == u'\'' || c == u'<' ||
           c == u'>';
  };
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  bool inAddress = false;  // after "://", up to the address's end
  while (i < s.size()) {
    if (inAddress && endsAddress(s[i])) inAddress = false;
    // An address's query and fragment are dropped whole: a request's query carries the
    // account's and the device's details.
    if (inAddress && (s[i] == u'?' || s[i] == u'#')) {
      while (i < s.size() && !endsAddress(s[i])) ++i;
      inAddress = false;
      continue;
    }
    bool atWordStart = i == 0 || !IsNameUnit(s[i - 1]);
    bool done = false;
    if (atWordStart) {
      // Header values run to the end of the line.
      for (auto h : kHeaders) {
        if (!StartsWithNoCase(s, i, h)) continue;
        out.append(s.substr(i, h.size()));
        i += h.size();
        while (i < s.size() && s[i] == u' ') out.push_back(s[i++]);
        size_t end = i;
        while (end < s.size() && s[end] != u'\r' && s[end] != u'\n') ++end;
        if (end > i) out += u"***";
        i = end;
        done = true;
        break;
      }
      // name=value, name="value", name: value
      for (size_t k = 0; !done && k < std::size(kParams); ++k) {
        auto p = kParams[k];
        if (!StartsWithNoCase(s, i, p)) continue;
        size_t j = i + p.size();
        if (p == u"ethernet")
          while (j < s.size() && s[j] >= u'0' && s[j] <= u'9') ++j;
        if (j < s.size() && IsNameUnit(s[j])) continue;
        size_t sep = j;
        while (sep < s.size() && s[sep] == u' ') ++sep;
        if (sep >= s.size() || (s[sep] != u'=' && s[sep] != u':')) continue;
        ++sep;
        while (sep < s.size() && (s[sep] == u' ' || s[sep] == u'\t')) ++sep;
        out.append(s.substr(i, sep - i));
        size_t end = sep;
        if (end < s.size() && (s[end] == u'"' || s[end] == u'\'')) {
          char16_t q = s[end];
          out.push_back(q);
          ++end;
          size_t close = end;
          while (close < s.size() && s[close] != q) ++close;
          out += u"***";
          i = close;
        } else {
          while (end < s.size() && s[end] != u'&' && s[end] != u' ' && s[end] != u'\t' && s[end] != u'\r' &&
                 s[end] != u'\n' && s[end] != u';' && s[end] != u',')
            ++end;
          if (end > sep) out += u"***";
          i = end;
        }
        done = true;
      }
    }
    if (done) continue;
    // URL user information: "://" then up to '@' before any '/', '?', '#' or blank.
    if (s.compare(i, 3, u"://") == 0) {
      size_t j = i + 3, at = std::u16string_view::npos;
      for (size_t k = j; k < s.size(); ++k) {
        char16_t c = s[k];
        if (c == u'/' || c == u'?' || c == u'#' || c == u' ' || c == u'\r' || c == u'\n' || c == u'"') break;
        if (c == u'@') at = k;
      }
      out += u"://";
      if (at != std::u16string_view::npos) {
        out += u"***";
        i = at;
      } else {
        i = j;
      }
      inAddress = true;
      continue;
    }
    out.push_back(s[i++]);
  }
  return out;
}

std::string DefaultLogFilePath() {
  std::string state = posix::XdgFolder(posix::XdgKind::State);
  if (state.empty()) return std::string();
  std::string folder = state + "VelmoraTV";
  if (posix::EnsurePrivateFolder(folder) != 0) return std::string();
  return folder + "/VelmoraAXLogFile.txt";
}

int OpenLogFile(const std::string& utf8Path, bool rewrite) {
  if (utf8Path.empty()) return -1;
  int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  if (rewrite) flags |= O_CREAT | O_TRUNC;
  int fd = ::open(utf8Path.c_str(), flags, 0600);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  if (!rewrite && ::lseek(fd, 0, SEEK_END) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string PreviousLogFilePath(const std::string& utf8Path) {
  const size_t slash = utf8Path.rfind('/');
  const size_t dot = utf8Path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
    return utf8Path + ".1";
  return utf8Path.substr(0, dot) + ".1" + utf8Path.substr(dot);
}

int KeepPreviousLogFile(const std::string& utf8Path) {
  if (utf8Path.empty()) return -1;
  struct stat st;
  if (::lstat(utf8Path.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
  if (!S_ISREG(st.st_mode)) return -1;
  const std::string previous = PreviousLogFilePath(utf8Path);
  // rename replaces a link at the previous name, never what it points to.
  if (::rename(utf8Path.c_str(), previous.c_str()) != 0) return -1;
  const int fd = ::open(previous.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  const int r = ::fchmod(fd, 0600);
  ::close(fd);
  return r == 0 ? 0 : -1;
}

int64_t DropOlderHalfOfLog(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  const int64_t size = st.st_size;
  static const char kBom[] = "\xEF\xBB\xBF";
  static const char kMark[] = "...\r\n";
  std::string head(3, '\0');
  const bool bom = size >= 3 && ::pread(fd, head.data(), 3, 0) == 3 && head == kBom;
  std::string tail(size_t(size - size / 2), '\0');
  size_t got = 0;
  while (got < tail.size()) {
    const ssize_t n = ::pread(fd, tail.data() + got, tail.size() - got, off_t(size / 2 + int64_t(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  bool ok = got == tail.size();
  const size_t lf = tail.find('\n');
  tail.erase(0, lf == std::string::npos ? tail.size() : lf + 1);
  std::string kept = (bom ? std::string(kBom) : std::string()) + kMark + tail;
  size_t done = 0;
  while (ok && done < kept.size()) {
    const ssize_t n = ::pwrite(fd, kept.data() + done, kept.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += size_t(n);
  }
  if (!ok) kept.clear();
  if (::ftruncate(fd, off_t(kept.size())) != 0 || ::lseek(fd, 0, SEEK_END) < 0) return -1;
  return ok ? int64_t(kept.size()) : -1;
}

CAXFileSink::~CAXFileSink() {
  if (fd_ >= 0) ::close(fd_);
}

void CAXFileSink::Write(const char16_t* text, int length) {
  bytes_.clear();
  for (int i = 0; i < length; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      bytes_.push_back(char(c));
    } else if (c < 0x800) {
      bytes_.push_back(char(0xC0 | (c >> 6)));
      bytes_.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      bytes_.push_back(char(0xE0 | (c >> 12)));
      bytes_.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      bytes_.push_back(char(0x80 | (c & 0x3F)));
    } else {
      bytes_.push_back(char(0xF0 | (c >> 18)));
      bytes_.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      bytes_.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      bytes_.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  size_t done = 0;
  while (done < bytes_.size()) {
    ssize_t n = ::write(fd_, bytes_.data() + done, bytes_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // write failures are not reported to callers
    done += size_t(n);
  }
}

}  // namespace velmora
