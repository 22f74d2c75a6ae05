/*
 * Holds the head of one HTTP response and translates between its text and typed values. Read takes
 * the status line apart under the lock and then lets the header list parse the lines that follow;
 * Write goes the other way from a snapshot of the fields. The typed accessors keep no copies of
 * their own: they look the field up in the header list at the time of the call, and the builders
 * set or add lines there. Two tables supply reason phrases and content types, and Dump renders the
 * head for a log with sensitive values left out.
 */
#include "Engine/Networking/Http/HttpResponse.h"

#include <limits>
#include <string>

#include "Engine/API/ISystemDateTime.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Core/InetURL.h"
#include "Engine/Networking/Http/HttpHeader.h"
#include "Engine/Networking/Http/HttpText.h"

using namespace velmora;
using namespace velmora::http;

namespace {

struct SReason {
  int code;
  const char16_t* text;
};
constexpr SReason kReasons[] = {
    {100, u"Continue"},
    {200, u"OK"},
    {201, u"Created"},
    {202, u"Accepted"},
    {203, u"Non-authoritative Information"},
    {204, u"No Content"},
    {205, u"Reset Content"},
    {206, u"Partial Content"},
    {301, u"Moved Permanently"},
    {302, u"Moved Temporarily"},
    {303, u"See Other"},
    {304, u"Not Modified"},
    {305, u"Use Proxy"},
    {400, u"Bad Request"},
    {401, u"Unauthorized"},
    {403, u"Forbidden"},
    {404, u"Not Found"},
    {405, u"Method not allowed"},
    {406, u"Not Acceptable"},
    {407, u"Proxy Authentication Required"},
    {408, u"Request Timeout"},
    {409, u"Conflict"},
    {410, u"Gone"},
    {411, u"Length Required"},
    {412, u"Precondition Failed"},
    {413, u"Request Entity To Long"},
    {414, u"Request-URI Too Long. 256 Chars max"},
    {415, u"Unsupported Media Type"},
    {500, u"Internal Server Error"},
    {501, u"Not Implemented"},
    {502, u"Bad Gateway"},
    {503, u"Service Unavailable"},
    {504, u"Gateway timeout"},
    {505, u"HTTP version not supported"},
    {0, u"Unknown Response Code"},
};

struct SContentType {
  const char16_t* extension;
  const char16_t* type;
};
constexpr SContentType kContentTypes[] = {
    {u"html", u"text/html"},
    {u"htm", u"text/html"},
    {u"txt", u"text/plain"},
    {u"xml", u"text/xml"},
    {u"css", u"text/css"},
    {u"js", u"text/javascript"},
    {u"cab", u"application/vnd.ms-cab-compressed"},
    {u"zip", u"application/x-zip-compressed"},
    {u"rar", u"application/x-tar"},
    {u"png", u"image/png"},
    {u"gif", u"image/gif"},
    {u"bmp", u"image/bmp"},
    {u"jpeg", u"image/jpeg"},
    {u"jpg", u"image/jpeg"},
    {u"ico", u"image/jpeg"},
    {u"sisx", u"x-epoc/x-sisx-app"},
    {u"sis", u"x-epoc/x-sisx-app"},
};

// Fields whose values a log must not show.
constexpr const char16_t* kSecretFields[] = {u"Set-Cookie", u"Cookie", u"Authorization", u"Proxy-Authorization",
                                             u"WWW-Authenticate", u"Proxy-Authenticate"};
// Fields that hold an address: a log shows it without its user information, query and
// fragment, which can carry tokens (a redirect to a signed stream).
constexpr const char16_t* kAddressFields[] = {u"Location", u"Content-Location"};

// Cuts the query and fragment first, then drops what stands before the last "@" of the authority,
// so after the scheme u:p@host/a?b becomes host/a. The search ends at the first slash, which
// leaves an "@" in the path alone. Text without "://" loses just its query and fragment.
std::u16string WithoutSecrets(std::u16string_view address) {
  address = address.substr(0, std::min(address.find_first_of(u"?#"), address.size()));
  const size_t scheme = address.find(u"://");
  if (scheme == std::u16string_view::npos) return std::u16string(address);
  const size_t authority = scheme + 3;
  const size_t end = std::min(address.find(u'/', authority), address.size());
  const size_t at = address.substr(authority, end - authority).rfind(u'@');
  if (at == std::u16string_view::npos) return std::u16string(address);
  return std::u16string(address.substr(0, authority)) + std::u16string(address.substr(authority + at + 1));
}

inline VUString U(const char16_t* text) { return UFromView(text); }

// A decimal number of at most 63 bits, blanks around it allowed; -1 otherwise.
int64_t ParseLength(std::u16string_view text) {
  text = TrimBlanks(text);
  if (text.empty()) return -1;
  int64_t v = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return -1;
    const int d = c - u'0';
    // Asks beforehand whether v * 10 + d still fits. With v at 922337203685477580 a final 7 is
    // accepted and gives the largest 63-bit value, while an 8 lowers the bound by one and is
    // refused.
    if (v > (std::numeric_limits<int64_t>::max() - d) / 10) return -1;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

CHttpResponse::CHttpResponse() : m_header(VelmoraCreate) {
  m_version = U(u"HTTP/1.1");
  m_message = U(u"OK");
}

const char16_t* CHttpResponse::ReasonPhrase(int code) {
  for (const SReason& r : kReasons)
    if (r.code == code) return r.text;
  return u"Unknown Response Code";
}

// The text after the last dot decides, in any case: "a.b.ZIP" counts as zip. A name without a dot
// is itself taken as the extension, so a bare "png" works too.
const char16_t* CHttpResponse::ContentTypeOf(std::u16string_view name) {
  const size_t dot = name.rfind(u'.');
  const std::u16string ext = ToLower(dot == std::u16string_view::npos ? name : name.substr(dot + 1));
  for (const SContentType& t : kContentTypes)
    if (ext == t.extension) return t.type;
  return u"application/octet-stream";
}

// The old header lines go first, so a failed read cannot leave them beside a new answer; code,
// version and message change once a status line has arrived. The header list's result is passed on
// as it is, including kStreamEndOfData when the connection closes behind the head, which
// CHttpSeekStream turns into success.
int CHttpResponse::Read(IVelmoraSourceStream* stream) {
  if (!stream) return kHttpBadArgument;
  VHttpHeader header = GetHeader();
  if (!header) return kHttpFailed;
  header->Clean();
  std::u16string line;
  int bytes = 0;
  const int r = CHttpHeader::ReadLineCounted(stream, &line, &bytes);
  if (r < 0) return r;
  {
    CAutoLock lock(m_mutex);
    const size_t p = line.find(u' ');
    m_version = UFromView(p == std::u16string::npos ? std::u16string_view(line) : std::u16string_view(line).substr(0, p));
    // The three characters after the blank; not validated: "HTTP/1.1 2xx" gives 2.
    unsigned code = 0;
    // In "HTTP/1.1 404 Not Found" the blank is at 8, so the digits are taken from 9 to 11. Without
    // a blank the search starts at the line's beginning, and "HTTP/1.1" alone gives code 0.
    size_t i = p == std::u16string::npos ? 0 : p + 1;
    const size_t end = std::min(i + 3, line.size());
    while (i < end && line[i] == u' ') ++i;
    for (; i < end && line[i] >= u'0' && line[i] <= u'9'; ++i) code = code * 10 + unsigned(line[i] - u'0');
    m_code = int(code);
    // Skips the blank, three digits and another blank: 8 + 5 is 13, where "Not Found" starts. A
    // line that ends sooner gives an empty message.
    const size_t message = p == std::u16string::npos ? 4 : p + 5;
    m_message = UFromView(message < line.size() ? std::u16string_view(line).substr(message) : std::u16string_view());
  }
  return header->Read(stream);
}

int CHttpResponse::Write(IVelmoraDestStream* stream) {
  if (!stream) return kHttpFailed;
  std::u16string text;
  VHttpHeader header;
  {
    CAutoLock lock(m_mutex);
    text = std::u16string(UView(m_version)) + u" " + AsciiToU16(std::to_string(m_code)) + u" " +
           std::u16string(UView(m_message));
    header = m_header;
  }
  return WriteMessageHead(stream, text, header);
}

VUString CHttpResponse::GetVersion() {
  CAutoLock lock(m_mutex);
  return m_version;
}

int CHttpResponse::SetVersion(IUString* version) {
  if (HasLineBreakOrNul(UView(version))) return kHttpBadArgument;
  CAutoLock lock(m_mutex);
  m_version = version;
  return kHttpOK;
}

int CHttpResponse::GetCode() {
  CAutoLock lock(m_mutex);
  return m_code;
}

// Replaces the message with the table's phrase for the code, so a message of one's own has to be
// set after the code.
int CHttpResponse::SetCode(int code) {
  {
    CAutoLock lock(m_mutex);
    m_code = code;
  }
  return SetMessage(U(ReasonPhrase(code)));
}

VUString CHttpResponse::GetMessage() {
  CAutoLock lock(m_mutex);
  return m_message;
}

int CHttpResponse::SetMessage(IUString* message) {
  if (HasLineBreakOrNul(UView(message))) return kHttpBadArgument;
  CAutoLock lock(m_mutex);
  m_message = message;
  return kHttpOK;
}

VUString CHttpResponse::Dump() {
  CAutoLock lock(m_mutex);
  std::u16string text = u"Code: " + AsciiToU16(std::to_string(m_code)) + u"\r\nBegin Dump\r\n";
  if (m_header) {
    VSmartTArray<VUString> tags(m_header->GetTags()), values(m_header->GetValues());
    // Names and values come as two parallel lists matched by index; the shorter one sets the
    // count, and a missing list gives a dump without fields.
    const int n = tags && values ? std::min(tags->Count(), values->Count()) : 0;
    for (int i = 0; i < n; ++i) {
      VUString name = tags->TGetIndexed(i);
      bool secret = false, address = false;
      for (const char16_t* s : kSecretFields) secret = secret || EqualsNoCase(UView(name), s);
      for (const char16_t* s : kAddressFields) address = address || EqualsNoCase(UView(name), s);
      text += UView(name);
      text += u": ";
      const std::u16string_view value = UView(values->TGetIndexed(i));
      text += secret ? std::u16string(u"<hidden>") : address ? WithoutSecrets(value) : std::u16string(value);
      text += u"\r\n";
    }
  }
  text += u"End Dump\r\n";
  return UFromView(text);
}

VUString CHttpResponse::Field(const char16_t* name) {
  VHttpHeader header = GetHeader();
  return header ? header->GetValue(U(name)) : VUString();
}

// Keeps two cases apart for the caller: a missing field gives kHttpNoContentLength, while one that
// is not a plain decimal number gives kHttpBadContentLength. CHttpSeekStream reads on to the close
// for the first and fails the answer for the second.
int64_t CHttpResponse::GetContentLength() {
  const VUString value = Field(u"Content-Length");
  if (!value) return kHttpNoContentLength;
  const int64_t n = ParseLength(UView(value));
  return n < 0 ? kHttpBadContentLength : n;
}

VUString CHttpResponse::GetContentType() { return Field(u"Content-Type"); }

int CHttpResponse::SetContentType(IUString* type) {
  if (!type) return kHttpOK;
  VHttpHeader header = GetHeader();
  return header ? header->Set(U(u"Content-Type"), type) : kHttpFailed;
}

int CHttpResponse::SetContentTypeByFileName(IUString* name) {
  if (!name) return kHttpOK;
  return SetContentType(U(ContentTypeOf(UView(name))));
}

// Hands out the list itself, not a copy: Read fills the response through this reference after the
// lock is released, and a caller's changes show up in the next Write.
VHttpHeader CHttpResponse::GetHeader() {
  CAutoLock lock(m_mutex);
  return m_header;
}

int CHttpResponse::SetHeader(IHttpHeader* header) {
  CAutoLock lock(m_mutex);
  m_header = header;
  return kHttpOK;
}

VUString CHttpResponse::GetPragma(IUString* directive) {
  VHttpHeader header = GetHeader();
  if (!directive || !header) return VUString();
  const std::u16string want = ToLower(UView(directive));
  VSmartTArray<VUString> tags(header->GetTags()), values(header->GetValues());
  const int n = tags && values ? std::min(tags->Count(), values->Count()) : 0;
  for (int i = 0; i < n; ++i) {
    if (ToLower(UView(tags->TGetIndexed(i))) != u"pragma") continue;
    const VUString value = values->TGetIndexed(i);
    const std::u16string_view v = UView(value);
    size_t start = 0;
    while (start <= v.size()) {
      size_t comma = v.find(u',', start);
      if (comma == std::u16string_view::npos) comma = v.size();
      const std::u16string d = ToLower(TrimBlanks(v.substr(start, comma - start)));
      // At the last directive comma equals the size, so start moves one past it and ends the loop.
      start = comma + 1;
      const size_t eq = d.find(u'=');
      if (eq == std::u16string::npos) {
        if (d == want) return UFromView(d);
        continue;
      }
      if (d.substr(0, eq) != want) continue;
      std::u16string_view rest = std::u16string_view(d).substr(eq + 1);
      // A directive with nothing behind its "=" counts as not found, and the search goes on.
      if (rest.empty()) continue;
      if (rest.size() >= 2 && rest.front() == u'"' && rest.back() == u'"') rest = rest.substr(1, rest.size() - 2);
      return UFromView(rest);
    }
  }
  return VUString();
}

// The code and its phrase are set before the header list is looked at, so a response without a
// list reports failure but is already a 302.
int CHttpResponse::Redirect(IUString* url) {
  SetCode(302);
  VHttpHeader header = GetHeader();
  return header ? header->Set(U(u"Location"), url) : kHttpFailed;
}

VUString CHttpResponse::GetRedirect() { return Field(u"Location"); }

int CHttpResponse::SetNoCache() {
  VHttpHeader header = GetHeader();
  if (!header) return kHttpFailed;
  header->Set(U(u"Pragma"), U(u"no-cache"));
  header->Set(U(u"Cache-control"),
              U(u"no-cache, no-store, must-revalidate, post-check=0, pre-check=0, s-maxage=0, max-age=0"));
  return kHttpOK;
}

int CHttpResponse::SetCacheTimeout(int seconds) {
  VHttpHeader header = GetHeader();
  if (!header) return kHttpFailed;
  return header->Add(U(u"Cache-Control"), UFromView(AsciiToU16("max-age=" + std::to_string(seconds))));
}

// The name also decides the content type: "a.zip" is offered under that name as
// application/x-zip-compressed. If the disposition cannot be set, the type is left as it was.
int CHttpResponse::SetFileName(IUString* name) {
  VHttpHeader header = GetHeader();
  if (!header || !name) return kHttpFailed;
  const int r = header->Set(U(u"Content-Disposition"),
                            UFromView(u"attachment; filename=\"" + std::u16string(UView(name)) + u"\""));
  if (r < 0) return r;
  return SetContentTypeByFileName(name);
}

// Name "a", value "1" and path "/" with no expiry give "a=1; path=/", a cookie that lasts for the
// browser session. The expiry is in milliseconds, and zero or less leaves the date out. A null
// value asks for removal, which is done by an empty value with a date long past.
int CHttpResponse::AddCookie(IUString* name, IUString* value, IUString* path, int64_t expiry) {
  if (!name) return kHttpOK;
  std::u16string text = std::u16string(UView(name)) + u"=";
  if (!value) {
    expiry = 1;  // a date in the past removes the cookie
  } else {
    text += UView(value);
  }
  if (path && path->m_iLength > 0) text += u"; path=" + std::u16string(UView(path));
  if (expiry > 0) {
    Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> clock(VelmoraCreate);
    if (clock) {
      SSystemDateTime when;
      clock->SystemTimeMillisecondsToSTime(expiry, &when);
      text += u"; expires=" + std::u16string(UView(clock->SaveToString(when, true)));
    }
  }
  VHttpHeader header = GetHeader();
  // Added rather than set, since a response carries one Set-Cookie line for each cookie.
  return header ? header->Add(U(u"Set-Cookie"), UFromView(text)) : kHttpFailed;
}

// Kept on the object alone: Write does not send the value and Read does not change it.
int CHttpResponse::SetQOS(int value) {
  CAutoLock lock(m_mutex);
  m_qos = value;
  return kHttpOK;
}

int CHttpResponse::GetQOS() {
  CAutoLock lock(m_mutex);
  return m_qos;
}

bool CHttpResponse::IsChunkedEncoding() {
  const VUString value = Field(u"Transfer-Encoding");
  if (!value) return false;
  // The codings apply in order; the body is framed by chunks when chunked is the last.
  std::u16string_view v = UView(value);
  // So "gzip, chunked" is chunked and "chunked, gzip" is not.
  const size_t comma = v.rfind(u',');
  if (comma != std::u16string_view::npos) v = v.substr(comma + 1);
  return EqualsNoCase(TrimBlanks(v), u"chunked");
}
