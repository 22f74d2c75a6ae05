#include "Apps/Ambrix/AXLogger/AXLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Engine/Common/VelmoraModuleRegistrar.h"

namespace {

constexpr int kNoLogFileName = -21;
constexpr int64_t kCarryOverBytes = 0x80000;

std::string Utf8(IUString* s) {
  VString v = s ? CStringOperator::UConvertBuffer(s->m_pText, 65001, s->m_iLength) : VString();
  return v ? std::string(v->m_pText, size_t(v->m_iLength)) : std::string();
}

bool WriteAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// The log file as a destination stream (owns the descriptor). With a limit the file
// never passes it: a write that would drops the file's older half first.
class CAXLogFileStream
    : public CImplements2<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>,
                          IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>, CSimpleVelmoraObject> {
 public:
  CAXLogFileStream(int fd, int64_t limit) : m_fd(fd), m_limit(limit) {}
  ~CAXLogFileStream() override {
    if (m_fd >= 0) ::close(m_fd);
  }
  int WriteData(const void* data, int size) override {
    if (size < 0 || (size > 0 && !data)) return -13;
    if (m_limit > 0) {
      // A write larger than half the limit keeps only its end.
      if (size > m_limit / 2) {
        data = static_cast<const char*>(data) + (size - m_limit / 2);
        size = int(m_limit / 2);
      }
      const int64_t now = GetBinDuration();
      if (now >= 0 && now + size > m_limit) velmora::DropOlderHalfOfLog(m_fd);
    }
    return WriteAll(m_fd, static_cast<const char*>(data), size_t(size)) ? 0 : -6;
  }
  int Flush() override { return 0; }
  int64_t GetBinDuration() override {
    struct stat st;
    return ::fstat(m_fd, &st) == 0 ? int64_t(st.st_size) : -1;
  }
  int SetBinPosition(int64_t position) override { return ::lseek(m_fd, off_t(position), SEEK_SET) < 0 ? -6 : 0; }
  int64_t GetBinPosition() override { return int64_t(::lseek(m_fd, 0, SEEK_CUR)); }

 private:
  int m_fd;
  int64_t m_limit;
};

// A stream owning fd (closed here when no stream can be made); limit as the stream's.
VVelmoraObject WrapDescriptor(int fd, int64_t limit = 0) {
  CAXLogFileStream* s = VelmoraNew<CAXLogFileStream>(fd, limit);
  if (!s) {
    ::close(fd);
    return nullptr;
  }
  IVelmoraFlushableDestStream* i = s;
  return VVelmoraObject(VelmoraToObject(i));
}

IVelmoraDestStream* AsDest(IVelmoraObject* o) {
  IVelmoraObject* d = o ? o->QueryInterfaceID(GID_IVelmoraDestStream) : nullptr;
  return d ? VelmoraFromObject<IVelmoraDestStream>(d) : nullptr;
}

// Copies the file from into a new file to (created or truncated), at most maxBytes of
// its end when maxBytes > 0 ("...\r\n" first when that cuts it). The destination, left
// after the copied bytes, or null when either file cannot be opened.
VVelmoraObject CopyFile(const std::string& from, const std::string& to, int64_t maxBytes) {
  int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return nullptr;
  int out = velmora::OpenLogFile(to, true);
  if (out < 0) {
    ::close(in);
    return nullptr;
  }
  struct stat st;
  if (maxBytes > 0 && ::fstat(in, &st) == 0 && st.st_size > maxBytes) {
    WriteAll(out, "...\r\n", 5);
    ::lseek(in, off_t(st.st_size - maxBytes), SEEK_SET);
  }
  char block[4096];
  for (;;) {
    ssize_t n = ::read(in, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !WriteAll(out, block, size_t(n))) break;
  }
  ::close(in);
  return WrapDescriptor(out);
}

VVelmoraObject OpenFile(const std::string& path, bool rewrite, int64_t limit) {
  int fd = velmora::OpenLogFile(path, rewrite);
  return fd < 0 ? nullptr : WrapDescriptor(fd, limit);
}

// How many leading bytes of the captured bytes form whole characters.
size_t CompleteBytes(const std::string& b, unsigned int codePage) {
  if (codePage == 1200 || codePage == 1201) return b.size() & ~size_t(1);
  if (codePage != 65001 && codePage != 0) return b.size();
  size_t n = b.size();
  size_t k = n;
  int back = 0;
  while (k > 0 && back < 4 && (uint8_t(b[k - 1]) & 0xC0) == 0x80) {
    --k;
    ++back;
  }
  if (k == 0) return n;
  uint8_t lead = uint8_t(b[k - 1]);
  int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return (need > 1 && back + 1 < need) ? k - 1 : n;
}

std::u16string Decode(const std::string& b, size_t n, unsigned int codePage) {
  std::u16string out;
  if (codePage == 1200 || codePage == 1201) {
    for (size_t i = 0; i + 1 < n; i += 2) {
      uint8_t x = uint8_t(b[i]), y = uint8_t(b[i + 1]);
      out.push_back(codePage == 1200 ? char16_t(x | (y << 8)) : char16_t((x << 8) | y));
    }
    return out;
  }
  VUString s = CStringOperator::ConvertBuffer(b.data(), codePage == 0 ? 65001 : codePage, int(n));
  if (s) out.assign(s->m_pText, size_t(s->m_iLength));
  return out;
}

int FlushWriter(IVelmoraStringToStream* writer) {
  auto f = Var<IVelmoraFlushable, CVIDTemplate<GID_IVelmoraFlushable>>::Query(writer ? VelmoraToObject(writer) : nullptr);
  return f ? f->Flush() : -1;
}

}  // namespace

CAXLogger::CAXLogger() : m_clock(VelmoraCreate) {
  std::function<int64_t()> clock;
  if (m_clock) {
    m_clock->SetTime(0);
    IVelmoraTimer* timer = m_clock.get();
    clock = [timer] { return int64_t(timer->GetTime()); };
  }
  m_core = std::make_unique<velmora::CAXLogCore>(clock);
  m_error = UStr(u"No error occurred");
}

CAXLogger::~CAXLogger() {
  if (m_writer && !m_resume.empty()) {
    m_writer->AddUString(UStr(u"\r\n\r\n==================== RESUME ====================\r\n").get());
    for (auto& line : m_resume) {
      m_writer->AddUString(line.get());
      m_writer->AddUBuffer(u"\r\n", 2);
    }
  }
  SetWriter(nullptr);
  if (m_globalName && m_currentName) CopyFile(Utf8(m_currentName.get()), Utf8(m_globalName.get()), 0);
}

void CAXLogger::SetClockForTest(std::function<int64_t()> clock) {
  CAutoLock lock(m_mutex);
  m_core = std::make_unique<velmora::CAXLogCore>(std::move(clock));
  m_core->SetSink(m_writer ? &m_sink : nullptr);
}

void CAXLogger::SetWriter(VWriter writer) {
  if (m_writer) FlushWriter(m_writer.get());
  m_writer = writer;
  m_sink.writer = m_writer.get();
  m_core->SetSink(m_writer ? &m_sink : nullptr);
}

int CAXLogger::SetLogFileName(IUString* name, bool, bool, bool rewrite, long long sizeLimit) {
  CAutoLock lock(m_mutex);
  if (!name) return kNoLogFileName;
  if (m_currentName && m_currentName.Compare(name) == 0) return 0;
  SetWriter(nullptr);
  std::string path = Utf8(name);
  VVelmoraObject destination;
  if (m_currentName)
    destination = CopyFile(Utf8(m_currentName.get()), path, 0);
  else if (m_globalName)
    destination = CopyFile(Utf8(m_globalName.get()), path, kCarryOverBytes);
  m_currentName = name;
  // A new log keeps the last one as its previous generation; the file stream itself
  // holds it under the limit.
  if (!destination && rewrite) velmora::KeepPreviousLogFile(path);
  if (!destination) destination = OpenFile(path, rewrite, sizeLimit);
  if (!destination) return 0;  // the log stays disabled
  if (!rewrite) {
    auto seek = Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>>::Query(destination.get());
    if (seek) seek->SetBinPosition(seek->GetBinDuration());
  }
  VWriter writer(VelmoraCreate);
  auto user = Var<IVelmoraDestStreamUser, CVIDTemplate<GID_IVelmoraDestStreamUser>>::Query(writer.Object());
  if (!writer || !user) return 0;
  user->SetDestStream(AsDest(destination.get()));
  writer->Init(65001);
  SetWriter(writer);
  return 0;
}

int CAXLogger::SetOutputStream(IVelmoraDestStream* stream) {
  CAutoLock lock(m_mutex);
  VWriter writer(VelmoraCreate);
  auto user = Var<IVelmoraDestStreamUser, CVIDTemplate<GID_IVelmoraDestStreamUser>>::Query(writer.Object());
  if (writer && user && stream) {
    user->SetDestStream(stream);
    writer->Init(1200);
    SetWriter(writer);
  }
  return m_writer ? 0 : -1;
}

int CAXLogger::AddLogString(IUString* text) {
  CAutoLock lock(m_mutex);
  if (text) m_core->AddLogString(std::u16string_view(text->m_pText, size_t(text->m_iLength)));
  return 0;
}

int CAXLogger::BeginRepeatable(const char16_t* name) {
  CAutoLock lock(m_mutex);
  m_core->BeginRepeatable(name ? std::u16string_view(name) : std::u16string_view());
  return 0;
}

int CAXLogger::EndRepeatable() {
  CAutoLock lock(m_mutex);
  return m_core->EndRepeatable();
}

int CAXLogger::AddLogBuffer(const char16_t* text, int length, bool newLineFirst) {
  CAutoLock lock(m_mutex);
  if (!text) return 0;
  if (length < 0) length = int(std::char_traits<char16_t>::length(text));
  m_core->AddLogBuffer(std::u16string_view(text, size_t(length)), newLineFirst);
  return 0;
}

int CAXLogger::AddResumeString(IUString* text) {
  CAutoLock lock(m_mutex);
  if (text) m_resume.emplace_back(velmora::RedactLogText(std::u16string_view(text->m_pText, size_t(text->m_iLength))).c_str());
  return 0;
}

int CAXLogger::SetErrorString(IUString* text) {
  CAutoLock lock(m_mutex);
  m_error = text;
  return 0;
}

VUString CAXLogger::GetErrorString() {
  CAutoLock lock(m_mutex);
  return m_error;
}

int CAXLogger::SetGlobalLogFileName(IUString* name) {
  CAutoLock lock(m_mutex);
  m_globalName = name;
  return 0;
}

long long CAXLogger::GetTime() { return m_clock ? m_clock->GetTime() : 0; }

bool CAXLogger::IsDisabled() {
  CAutoLock lock(m_mutex);
  return !m_writer;
}

int CAXLogger::SetConverter(unsigned int codePage) {
  CAutoLock lock(m_mutex);
  m_capturing = true;
  m_captureCodePage = codePage;
  m_captureBytes.clear();
  return 0;
}

// Moves the decodable captured bytes into the pending text.
void CAXLogger::TakeCaptured(bool all) {
  size_t n = all ? m_captureBytes.size() : CompleteBytes(m_captureBytes, m_captureCodePage);
  if (n == 0) return;
  m_pending += Decode(m_captureBytes, n, m_captureCodePage);
  m_captureBytes.erase(0, n);
}

int CAXLogger::WriteData(const void* data, int size) {
  CAutoLock lock(m_mutex);
  if (!m_capturing || !data || size <= 0) return 0;
  m_captureBytes.append(static_cast<const char*>(data), size_t(size));
  TakeCaptured(false);
  size_t lf = m_pending.find(u'\n');
  if (lf != std::u16string::npos) {
    size_t end = lf;
    while (end > 0 && m_pending[end - 1] == u'\r') --end;
    std::u16string entry = u"OUTPUT: " + m_pending.substr(0, end);
    m_pending.erase(0, lf + 1);
    m_core->AddLogString(entry);
  }
  return 0;
}

int CAXLogger::Flush() {
  CAutoLock lock(m_mutex);
  if (m_capturing) {
    TakeCaptured(true);
    if (!m_pending.empty()) {
      m_core->AddLogString(u"OUTPUT: " + m_pending);
      m_pending.clear();
    }
  }
  return m_writer ? FlushWriter(m_writer.get()) : -1;
}

void RegisterAXLoggerModules(CVelmoraModuleRegistrar& r) { VELMORA_REGISTER_MODULE(r, GID_IAXLogger, CAXLogger); }
