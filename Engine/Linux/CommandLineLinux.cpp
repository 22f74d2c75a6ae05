/*
 * Turns a command line into a locked list of arguments and back into text, and reads and changes
 * environment variables. Split and Join are plain text functions that know nothing of the list;
 * ParseCommandLine and GetCommandLine use them under the mutex. The environment methods do not
 * touch the list and pass their names through EnvName first.
 */
#include "Engine/Linux/CommandLineLinux.h"

namespace velmora::cmdline {

namespace {
bool IsSeparator(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n'; }
}  // namespace

// A quote counts only at the start of an argument, and an unclosed one runs to the end of the
// text. So a "b c" d"e f" gives four arguments: a, then b c, then d"e and f".
std::vector<std::u16string> Split(std::u16string_view text) {
  std::vector<std::u16string> out;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && IsSeparator(text[i])) ++i;
    if (i >= n) break;
    size_t begin, end;
    if (text[i] == u'"') {
      begin = i + 1;
      end = text.find(u'"', begin);
      if (end == std::u16string_view::npos) end = n;
      i = end < n ? end + 1 : n;
    } else {
      begin = i;
      while (i < n && !IsSeparator(text[i])) ++i;
      end = i;
    }
    // Drops empty arguments, so a bare pair of quotes yields nothing.
    if (end > begin) out.emplace_back(text.substr(begin, end - begin));
  }
  return out;
}

std::u16string Join(const std::vector<std::u16string>& arguments) {
  std::u16string out;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i) out += u' ';
    // Every argument is quoted, even without blanks, so that Split keeps one like b c together.
    out += u'"';
    out += arguments[i];
    out += u'"';
  }
  return out;
}

}  // namespace velmora::cmdline

// ---- CCommandLineLinux ----

#include <cstdlib>

#include "Engine/API/VelmoraString.h"
#include "Engine/Linux/PlatformResults.h"

using namespace velmora::platform;

namespace {
std::u16string TextOf(IUString* s) {
  return s ? std::u16string(s->m_pText, static_cast<size_t>(s->m_iLength)) : std::u16string();
}
// The name as UTF-8 for the C library; empty when it cannot be encoded or holds a 0.
std::string EnvName(IUString* s) {
  if (!s) return std::string();
  VString name = CStringOperator::UConvertBuffer(s->m_pText, 65001, s->m_iLength);
  // An embedded 0 makes the C length shorter than the stored one. Such a name is refused, because
  // the C library would stop at the 0 and act on a different, shorter name.
  if (!name.get() || static_cast<int>(std::char_traits<char>::length(name.Text())) != name.Length())
    return std::string();
  return std::string(name.Text(), static_cast<size_t>(name.Length()));
}
}  // namespace

CCommandLineLinux::CCommandLineLinux() : m_arguments(VelmoraCreate) {}

int CCommandLineLinux::ParseCommandLine(const char16_t* text) {
  CAutoLock lock(m_mutex);
  // The old list is cleared before the text is checked, so a null text fails but still leaves the
  // list empty.
  if (m_arguments.get()) m_arguments->Clean();
  if (!text) return kInvalidArgument;
  if (!m_arguments.get()) return kFailed;
  for (const auto& arg : velmora::cmdline::Split(text)) {
    VUString s = CStringOperator::UFromBuffer(arg.data(), static_cast<int>(arg.size()));
    m_arguments->Add(s.Object());
  }
  return kOK;
}

int CCommandLineLinux::ParseArgcArgvW(int, const char16_t**) { return kNotSupported; }

int CCommandLineLinux::ParseArgcArgvA(int argc, char** argv) {
  CAutoLock lock(m_mutex);
  if (!m_arguments.get()) return kFailed;
  m_arguments->Clean();
  for (int i = 0; argv && i < argc; ++i) {
    // Null entries are skipped and later arguments move up: for a, null, b the argument b gets
    // index 1. A null argv gives an empty list and kOK.
    if (!argv[i]) continue;
    VUString s = UStrFromUtf8(argv[i]);
    m_arguments->Add(s.Object());
  }
  return kOK;
}

int CCommandLineLinux::GetArgumentCount() {
  CAutoLock lock(m_mutex);
  return m_arguments.get() ? m_arguments->Count() : 0;
}

VUString CCommandLineLinux::GetArgument(int index) {
  CAutoLock lock(m_mutex);
  if (!m_arguments.get()) return VUString();
  VVelmoraObject o = m_arguments->GetIndexed(index);
  return VUString::Query(o.get());
}

VSmartArray CCommandLineLinux::GetArguments() {
  CAutoLock lock(m_mutex);
  return m_arguments;
}

VUString CCommandLineLinux::GetEnv(IUString* name) {
  const std::string n = EnvName(name);
  if (n.empty()) return VUString();
  const char* value = getenv(n.c_str());
  return value ? UStrFromUtf8(value) : VUString();
}

int CCommandLineLinux::SetEnv(IUString* name, IUString* value) {
  // An empty value is refused too, so a variable is removed through UnsetEnv and not by setting it
  // to nothing.
  if (!name || !value || name->m_iLength == 0 || value->m_iLength == 0) return kInvalidArgument;
  const std::string n = EnvName(name), v = EnvName(value);
  if (n.empty() || v.empty()) return kInvalidArgument;
  // The 1 lets setenv replace an existing value.
  return setenv(n.c_str(), v.c_str(), 1) == 0 ? kOK : kSetEnvFailed;
}

int CCommandLineLinux::UnsetEnv(IUString* name) {
  if (!name || name->m_iLength == 0) return kInvalidArgument;
  const std::string n = EnvName(name);
  if (n.empty()) return kInvalidArgument;
  unsetenv(n.c_str());
  return kOK;
}

VUString CCommandLineLinux::GetCommandLine() {
  CAutoLock lock(m_mutex);
  std::vector<std::u16string> args;
  const int n = m_arguments.get() ? m_arguments->Count() : 0;
  for (int i = 0; i < n; ++i) {
    VVelmoraObject o = m_arguments->GetIndexed(i);
    args.push_back(TextOf(VUString::Query(o.get()).get()));
  }
  // The text is rebuilt from the list, so the original spacing is lost: a and b parsed from a
  // wide-spaced line come back as "a" "b".
  const std::u16string text = velmora::cmdline::Join(args);
  return CStringOperator::UFromBuffer(text.data(), static_cast<int>(text.size()));
}
