/*
 * Builds and parses the head of one HTTP request. The setters fill the fields, and Write puts the
 * request line together under the lock, then sends it after letting the lock go. In the other
 * direction ReadMore gathers bytes across calls until a blank line and hands the whole head to
 * Read as an in-memory stream. Read splits the request line, lets the header list parse the rest
 * and derives the decoded document from the path.
 */
#include "Engine/Networking/Http/HttpRequest.h"

#include <algorithm>
#include <limits>
#include <string>

#include "Engine/Core/InetURL.h"
#include "Engine/Networking/Http/HttpHeader.h"
#include "Engine/Networking/Http/HttpText.h"

using namespace velmora;
using namespace velmora::http;

namespace {

// A read-only source over bytes, for parsing a collected head.
class CBytesSource
    : public CImplements1<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>, CSimpleVelmoraObject> {
 public:
  explicit CBytesSource(std::string bytes) : m_bytes(std::move(bytes)) {}
  int ReadData(void* buffer, int size, int* read) override {
    const size_t n = std::min(size_t(size < 0 ? 0 : size), m_bytes.size() - m_at);
    if (buffer && n) std::copy_n(m_bytes.data() + m_at, n, static_cast<char*>(buffer));
    m_at += n;
    if (read) *read = int(n);
    return n == 0 && size > 0 ? kStreamEndOfData : kStreamOK;
  }

 private:
  std::string m_bytes;
  size_t m_at = 0;
};

}  // namespace

CHttpRequest::CHttpRequest() : m_header(VelmoraCreate) {
  m_command = UFromView(u"GET");
  m_version = UFromView(u"HTTP/1.1");
  Clear();
}

VVelmoraObject CHttpRequest::Clone(bool) {
  CAutoLock lock(m_mutex);
  Var<CHttpRequest> copy(VelmoraNew<CHttpRequest>());
  if (!copy) return VVelmoraObject();
  if (m_header) copy->m_header = VHttpHeader::Query(m_header->Clone(true).get());
  copy->m_command = m_command;
  copy->m_path = m_path;
  copy->m_version = m_version;
  return VVelmoraObject(copy->QueryInterfaceID(GID_IVelmoraObject));
}

// Empties the header lines and nothing else: command, path, document and version keep their
// values, so a Read that fails on its first line leaves the old ones standing.
int CHttpRequest::Clear() {
  CAutoLock lock(m_mutex);
  if (m_header) m_header->Clean();
  return kHttpOK;
}

VHttpHeader CHttpRequest::GetHeader() {
  CAutoLock lock(m_mutex);
  return m_header;
}

int CHttpRequest::SetHeader(IHttpHeader* header) {
  CAutoLock lock(m_mutex);
  m_header = header;
  return kHttpOK;
}

// A line break inside the command would end the request line early and make its rest a header
// line, so such text is refused and the old command stays. SetPath and SetVersion keep the same
// rule.
int CHttpRequest::SetCommand(IUString* command) {
  if (HasLineBreakOrNul(UView(command))) return kHttpBadArgument;
  CAutoLock lock(m_mutex);
  m_command = command;
  return kHttpOK;
}

VUString CHttpRequest::GetCommand() {
  CAutoLock lock(m_mutex);
  return m_command;
}

int CHttpRequest::SetPath(IUString* path) {
  if (HasLineBreakOrNul(UView(path))) return kHttpBadArgument;
  CAutoLock lock(m_mutex);
  m_path = path;
  return kHttpOK;
}

int CHttpRequest::SetDocument(IUString* document) {
  CAutoLock lock(m_mutex);
  m_document = document;
  return kHttpOK;
}

VUString CHttpRequest::GetPath() {
  CAutoLock lock(m_mutex);
  return m_path;
}

VUString CHttpRequest::GetDocument() {
  CAutoLock lock(m_mutex);
  return m_document;
}

VUString CHttpRequest::GetClientedServer() {
  VHttpHeader header = GetHeader();
  VUString host = header ? header->GetValue(UFromView(u"Host")) : VUString();
  return UFromView(u"http://" + std::u16string(UView(host)));
}

// Turns a start and a length into the inclusive positions HTTP uses: 500 and 500 give
// "bytes=500-999". A negative length leaves the end open, as in "bytes=500-"; with a start of 0
// that is the whole resource, so the field is removed instead.
int CHttpRequest::SetRange(int64_t first, int64_t length) {
  if (first < 0) first = 0;
  // A range of no bytes cannot be asked for: "bytes=500-499" is not a range.
  if (length == 0) return kHttpBadArgument;
  // Tested by subtraction, since first + length - 1 could overflow before it was compared.
  if (length > 0 && length - 1 > std::numeric_limits<int64_t>::max() - first) return kHttpBadArgument;
  VHttpHeader header = GetHeader();
  if (!header) return kHttpFailed;
  if (first == 0 && length < 0) return header->Del(UFromView(u"Range"));
  std::string text = "bytes=" + std::to_string(first) + "-";
  if (length > 0) text += std::to_string(first + length - 1);
  return header->Set(UFromView(u"Range"), UFromView(AsciiToU16(text)));
}

int CHttpRequest::SetVersion(IUString* version) {
  if (HasLineBreakOrNul(UView(version))) return kHttpBadArgument;
  CAutoLock lock(m_mutex);
  m_version = version;
  return kHttpOK;
}

VUString CHttpRequest::GetVersion() {
  CAutoLock lock(m_mutex);
  return m_version;
}

// For "GET /a?b HTTP/1.1" the blanks at 3 and 8 cut out the command, the path "/a?b" and the
// version. Without a second blank it stops with kHttpBadRequestLine before the header lines are
// read, though the command has been replaced by then.
int CHttpRequest::Read(IVelmoraSourceStream* stream) {
  if (!stream) return kHttpFailed;
  Clear();
  std::u16string line;
  int bytes = 0;
  int r = CHttpHeader::ReadLineCounted(stream, &line, &bytes);
  if (r < 0) return r;
  CAutoLock lock(m_mutex);
  const size_t s1 = line.find(u' ');
  const size_t s2 = s1 == std::u16string::npos ? s1 : line.find(u' ', s1 + 1);
  if (s1 != std::u16string::npos) m_command = UFromView(std::u16string_view(line).substr(0, s1));
  if (s2 == std::u16string::npos) return kHttpBadRequestLine;
  std::u16string path = line.substr(s1 + 1, s2 - s1 - 1);
  m_version = UFromView(std::u16string_view(line).substr(s2 + 1));
  r = m_header ? m_header->Read(stream) : kHttpFailed;
  if (r == kStreamNotReady) r = kHttpOK;
  // An absolute target keeps only its path: http://host:81/a?b is /a?b.
  const size_t scheme = path.find(u"://");
  const size_t slash = path.find(u'/', scheme == std::u16string::npos ? 0 : scheme + 3);
  if (slash != std::u16string::npos && slash > 0) path = path.substr(slash);
  m_path = UFromView(path);
  // The query is cut off before decoding, so an encoded question mark stays part of the document
  // instead of starting a query.
  std::u16string document = path.substr(0, path.find(u'?'));
  document = UrlDecodeText(document, 65001, nullptr);
  // A decoded document cannot climb out of its folder.
  for (size_t at = document.find(u".."); at != std::u16string::npos; at = document.find(u"..", at))
    document.erase(at, 2);
  m_document = UFromView(document);
  return r;
}

int CHttpRequest::ReadMore(IVelmoraSourceStream* stream) {
  if (!stream) return kHttpFailed;
  {
    CAutoLock lock(m_mutex);
    if (!m_collecting) {
      m_collecting = true;
      m_pending.clear();
      m_pending.reserve(1500);
    }
    if (m_pending.size() > size_t(kHttpMaxRequestHead)) return kHttpFailed;
  }
  // Takes one byte at a time, because a larger read could swallow the start of a body behind the
  // blank line. When the stream has nothing more, the bytes so far stay in m_pending and the next
  // call goes on from them.
  for (;;) {
    unsigned char b = 0;
    int got = 0;
    const int r = stream->ReadData(&b, 1, &got);
    if (r == kStreamNotReady || (r >= 0 && got <= 0)) return kHttpMoreToCome;
    if (r < 0) return r;
    // With carriage returns dropped, both line-ending styles end the head with two line feeds in a
    // row.
    if (b == '\r') continue;
    std::string head;
    {
      CAutoLock lock(m_mutex);
      m_pending.push_back(char(b));
      const size_t n = m_pending.size();
      if (b == '\n' && n > 2 && m_pending[n - 2] == '\n') {
        head.swap(m_pending);
        m_collecting = false;
      } else if (n > size_t(kHttpMaxRequestHead)) {
        return kHttpFailed;
      }
    }
    if (!head.empty()) {
      Var<CBytesSource> source(VelmoraNew<CBytesSource>(std::move(head)));
      return source ? Read(source) : kHttpFailed;
    }
  }
}

int CHttpRequest::Write(IVelmoraDestStream* stream) {
  if (!stream) return kHttpBadArgument;
  std::u16string text;
  VHttpHeader header;
  {
    CAutoLock lock(m_mutex);
    const std::u16string_view path = UView(m_path);
    std::u16string target;
    if (path.empty()) {
      target = u"*";
    } else {
      // A target begins with a slash unless it is "*" or starts with "http:", so "a/b" goes out as
      // "/a/b".
      if (path != u"*" && path[0] != u'/' && path.rfind(u"http:", 0) != 0) target = u"/";
      target += path;
    }
    text = std::u16string(UView(m_command)) + u" " + target + u" " + std::u16string(UView(m_version));
    header = m_header;
  }
  return WriteMessageHead(stream, text, header);
}
