/*
 * Holds the state of one HTTP exchange: the parsed URL, the request, uploads, limits, the result,
 * the response and the received data. SetUrl begins a new exchange and fills in the first request
 * fields, so fields of the caller's own must be added after it. CreatePostData then turns uploads
 * or an overlong query string into a body and adapts the request to it. The state is guarded by
 * the object's lock, which has to be recursive because methods holding it call GetRequest.
 */
#include "Engine/Networking/Http/HttpClientQuery.h"

#include <string>
#include <utility>
#include <vector>

#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Networking/Http/HttpRedirect.h"
#include "Engine/Networking/Http/HttpText.h"

using namespace velmora;
using namespace velmora::http;

namespace {

inline VUString U(const char16_t* text) { return UFromView(text); }

// The view points into the buffer and is valid only while the buffer lives unchanged. A null or
// empty buffer gives an empty view.
std::string_view BytesOf(IVelmoraDataBuffer* data) {
  if (!data || data->GetSize() <= 0 || !data->GetPointer()) return std::string_view();
  return std::string_view(static_cast<const char*>(data->GetPointer()), size_t(data->GetSize()));
}

}  // namespace

int CHttpClientQuery::SetUrl(IUString* url) {
  CAutoLock lock(m_mutex);
  // Everything tied to the old URL goes first, so a failed call leaves no trace of it. Uploads,
  // attempts, redirect settings and the body limit are kept.
  m_request.Release();
  m_response.Release();
  m_error.Release();
  m_url.Release();
  m_urlText.Release();
  m_domain.Release();
  m_secure = false;
  m_result = kHttpNotSent;
  if (!url || url->m_iLength <= 0) return kHttpFailed;
  VURLManager manager(VelmoraCreate);
  if (!manager || manager->LoadFromString(url) < 0) return kHttpFailed;
  VInetURL inet = VInetURL::Query(manager->GetURL().Object());
  if (!inet || !inet->GetHost()) return kHttpFailed;
  m_url = inet;
  m_urlText = url;
  const std::u16string_view scheme = UView(inet->GetProtocol());
  m_secure = IsSecureScheme(scheme);
  const int defaultPort = DefaultPort(scheme);
  // Filling in the default port lets the comparison below treat a missing port and an explicit
  // default one alike. For https, "a.test" with port 8443 gives the domain "a.test:8443", and with
  // no port just "a.test".
  if (inet->GetPort() <= 0) inet->SetPort(defaultPort);
  const int port = inet->GetPort();
  std::u16string domain(UView(inet->GetHost()));
  if (port != defaultPort) {
    domain += u':';
    domain += AsciiToU16(std::to_string(port));
  }
  // This text serves both as the Host field and as the cookie jar's key, so a change of its form
  // affects both.
  m_domain = UFromView(domain);
  VHttpRequest request = GetRequest();
  VHttpHeader header = request ? request->GetHeader() : VHttpHeader();
  if (!header) return kHttpFailed;
  header->Add(U(u"Host"), m_domain);
  header->Add(U(u"User-Agent"), U(u"VX2 379"));
  header->Add(U(u"UA-OS"), U(u"Linux"));
  request->SetPath(inet->GetInetPath());
  return kHttpOK;
}

int CHttpClientQuery::SetPostUploads(ISmartBank* uploads) {
  CAutoLock lock(m_mutex);
  // A null bank clears the uploads, and the next AddPostUpload makes a new one.
  m_uploads = uploads;
  return kHttpOK;
}

int CHttpClientQuery::AddPostUpload(IString* name, IVelmoraDataBuffer* data) {
  // Null arguments and names refused below add nothing, and the result is still kHttpOK.
  if (!name || !data) return kHttpOK;
  // The name goes into a quoted form-data parameter or a header field.
  for (int i = 0; i < name->m_iLength; ++i) {
    const char c = name->m_pText[i];
    if (c == '\r' || c == '\n' || c == 0 || c == '"') return kHttpOK;
  }
  CAutoLock lock(m_mutex);
  if (!m_uploads) {
    m_uploads = VSmartBank(VelmoraCreate);
    Var<IVelmoraComparator, CVIDTemplate<GID_IStringComparator>> order(VelmoraCreate);
    if (!m_uploads) return kHttpOK;
    // Names are compared as strings, which lets GetUpload find an entry with a newly made key
    // object.
    m_uploads->SetKeyComparator(order);
  }
  // Deleting first makes a repeated name replace its earlier data.
  m_uploads->DeleteRecord(VelmoraToObject(name));
  m_uploads->AddRecord(VelmoraToObject(name), VelmoraToObject(data));
  return kHttpOK;
}

int CHttpClientQuery::SetAttempts(int attempts) {
  CAutoLock lock(m_mutex);
  m_attempts = attempts;
  return kHttpOK;
}

int CHttpClientQuery::SetMaxRedirects(int redirects) {
  CAutoLock lock(m_mutex);
  m_redirects = redirects;
  return kHttpOK;
}

VHttpRequest CHttpClientQuery::GetRequest() {
  CAutoLock lock(m_mutex);
  // Created on first use, which also gives a fresh request after SetUrl has released the old one.
  if (!m_request) m_request = VHttpRequest(VelmoraCreate);
  return m_request;
}

VInetURL CHttpClientQuery::GetInetUrl() {
  CAutoLock lock(m_mutex);
  return m_url;
}

VUString CHttpClientQuery::GetUrl() {
  CAutoLock lock(m_mutex);
  // Without a valid URL the result is an empty string, not null; GetDomain does the same.
  return m_urlText ? m_urlText : CStringOperator::UEmpty();
}

VUString CHttpClientQuery::GetDomain() {
  CAutoLock lock(m_mutex);
  return m_domain ? m_domain : CStringOperator::UEmpty();
}

int CHttpClientQuery::SetRedirectPolicy(int policy) {
  // An unknown policy is refused and the stored one stays.
  if (policy != kHttpRedirectFollow && policy != kHttpRedirectStaySecure && policy != kHttpRedirectNoDowngrade)
    return kHttpBadArgument;
  CAutoLock lock(m_mutex);
  m_redirectPolicy = policy;
  return kHttpOK;
}

int CHttpClientQuery::GetRedirectPolicy() {
  CAutoLock lock(m_mutex);
  return m_redirectPolicy;
}

int CHttpClientQuery::SetRedirectCheck(THttpRedirectCheck check) {
  CAutoLock lock(m_mutex);
  m_redirectCheck = std::move(check);
  return kHttpOK;
}

THttpRedirectCheck CHttpClientQuery::GetRedirectCheck() {
  CAutoLock lock(m_mutex);
  // Returned by value, so the caller can run the check without holding the query's lock.
  return m_redirectCheck;
}

bool CHttpClientQuery::IsSecure() {
  CAutoLock lock(m_mutex);
  return m_secure;
}

int CHttpClientQuery::SetMaxBodyBytes(int64_t bytes) {
  CAutoLock lock(m_mutex);
  // The limit can only be lowered: 0, negative values and values above the cap all become
  // kHttpMaxBodyBytes.
  m_maxBody = bytes > 0 && bytes < kHttpMaxBodyBytes ? bytes : kHttpMaxBodyBytes;
  return kHttpOK;
}

int64_t CHttpClientQuery::GetMaxBodyBytes() {
  CAutoLock lock(m_mutex);
  return m_maxBody;
}

std::string CHttpClientQuery::Boundary() {
  std::string boundary = "-------Velmora";
  Var<IVelmoraRandom, CVIDTemplate<GID_IVelmoraRandom>> random(VelmoraCreate);
  // Without the random service the fixed prefix alone is the boundary.
  if (random) {
    random->Randomize();
    boundary += ToWire(UView(random->RandString(16, nullptr)));
  }
  return boundary;
}

// Needs the lock held and m_uploads set, as CreatePostData ensures by calling it only with a
// positive upload count.
CHttpClientQuery::VDataBuffer CHttpClientQuery::MultipartLocked(IHttpHeader* header) {
  std::vector<std::pair<std::string, VDataBuffer>> parts;
  VVelmoraEnumerator keys = m_uploads->EnumerateKeys(true);
  while (keys && keys->Next()) {
    IString* name = VelmoraFromObject<IString>(keys->GetCurrent());
    // A body that is not a data buffer leaves data null, and its part is then written with empty
    // content.
    VDataBuffer data = VDataBuffer::Query(m_uploads->FindBody(keys->GetCurrent()).get());
    if (!name) continue;
    parts.emplace_back(std::string(name->m_pText, size_t(name->m_iLength)), data);
  }
  // A boundary must not occur inside the data; a fresh one is drawn when it does.
  std::string boundary;
  // Makes at most eight draws, searching the data of every part each time.
  for (int attempt = 0; attempt < 8; ++attempt) {
    boundary = Boundary();
    bool found = false;
    for (const auto& p : parts) found = found || BytesOf(p.second).find(boundary) != std::string_view::npos;
    if (!found) break;
  }
  std::string body;
  // With boundary B each part is "--B", the disposition line, an empty line, the data and a line
  // break. The closing "--B--" ends the body.
  for (const auto& p : parts) {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + p.first + "\"\r\n\r\n";
    body += BytesOf(p.second);
    body += "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  VDataBuffer buffer(VelmoraCreate);
  if (!buffer || buffer->InitFromBuffer(body.data(), int(body.size())) < 0) return VDataBuffer();
  std::u16string type = u"multipart/form-data; boundary=";
  for (char c : boundary) type.push_back(char16_t(static_cast<unsigned char>(c)));
  // Set only once the buffer exists, so a failure leaves the field as it was. It must name the
  // same boundary as the body.
  header->Set(U(u"Content-Type"), UFromView(type));
  return buffer;
}

// Picks one of three bodies: a single upload sent raw, a multipart form, or the query string of an
// overlong path. Otherwise it returns null and leaves the command alone. The last form shortens
// the path, so a second call finds no "?" and returns no body.
CHttpClientQuery::VDataBuffer CHttpClientQuery::CreatePostData() {
  CAutoLock lock(m_mutex);
  VHttpRequest request = GetRequest();
  VHttpHeader header = request ? request->GetHeader() : VHttpHeader();
  if (!header) return VDataBuffer();
  VDataBuffer body;
  const int uploads = m_uploads ? m_uploads->Count() : 0;
  if (uploads == 1) {
    VVelmoraEnumerator keys = m_uploads->EnumerateKeys(true);
    if (keys && keys->Next()) {
      IString* name = VelmoraFromObject<IString>(keys->GetCurrent());
      // A "/" marks the name of a single upload as a content type: "application/json" sends the
      // bytes as they are under that type, while "file" goes into a multipart form.
      if (name && std::string_view(name->m_pText, size_t(name->m_iLength)).find('/') != std::string_view::npos) {
        body = VDataBuffer::Query(m_uploads->FindBody(keys->GetCurrent()).get());
        header->Set(U(u"Content-Type"), CStringOperator::ConvertBuffer(name->m_pText, 65001, name->m_iLength));
      }
    }
  }
  if (!body && uploads > 0) body = MultipartLocked(header);
  if (!body && uploads == 0) {
    // Holds the text that p points into, even after SetPath has given the request a new path.
    const VUString path = request->GetPath();
    const std::u16string_view p = UView(path);
    const size_t q = p.find(u'?');
    // An overlong "/find?q=1..." becomes the path "/find" with the body "q=1...". A path of
    // exactly kLongGetTarget units, or one without "?", stays as it is.
    if (p.size() > size_t(kLongGetTarget) && q != std::u16string_view::npos) {
      const std::string query = ToWire(p.substr(q + 1));
      body = VDataBuffer(VelmoraCreate);
      // A failure returns before the path is cut, so the request keeps its query string.
      if (!body || body->InitFromBuffer(query.data(), int(query.size())) < 0) return VDataBuffer();
      request->SetPath(UFromView(p.substr(0, q)));
      header->Set(U(u"Content-Type"), U(u"application/x-www-form-urlencoded"));
    }
  }
  if (body) {
    // Whichever form was chosen, a body makes the request a POST, and its length is that of the
    // finished buffer.
    request->SetCommand(U(u"POST"));
    header->Set(U(u"Content-Length"), UFromView(AsciiToU16(std::to_string(body->GetSize()))));
  }
  return body;
}

VSmartBank CHttpClientQuery::GetUploads() {
  CAutoLock lock(m_mutex);
  return m_uploads;
}

CHttpClientQuery::VDataBuffer CHttpClientQuery::GetUpload(IUString* name) {
  CAutoLock lock(m_mutex);
  if (!name || !m_uploads) return VDataBuffer();
  // Upload names are stored as byte strings, so the wide name is converted before the lookup.
  const std::string key = ToWire(UView(name));
  VString k = CStringOperator::FromBuffer(key.data(), int(key.size()));
  VDataBuffer data = VDataBuffer::Query(m_uploads->FindBody(k.Object()).get());
  if (!data) return VDataBuffer();
  // The caller gets a copy, so changing it or moving its position does not touch the upload
  // itself.
  VDataBuffer copy(VelmoraCreate);
  const std::string_view bytes = BytesOf(data);
  if (!copy || copy->InitFromBuffer(bytes.data(), int(bytes.size())) < 0) return VDataBuffer();
  return copy;
}

int CHttpClientQuery::GetAttempts() {
  CAutoLock lock(m_mutex);
  return m_attempts;
}

bool CHttpClientQuery::OneMoreRedirect() {
  CAutoLock lock(m_mutex);
  // Counts down before testing, so each call uses up one: starting from 3, two calls return true
  // and the third false. A start of 1 or less allows none.
  return --m_redirects > 0;
}

int CHttpClientQuery::SetXResult(XRESULT result) {
  CAutoLock lock(m_mutex);
  m_result = result;
  return kHttpOK;
}

XRESULT CHttpClientQuery::GetXResult() {
  CAutoLock lock(m_mutex);
  return m_result;
}

int CHttpClientQuery::SetError(IUString* error) {
  CAutoLock lock(m_mutex);
  m_error = error;
  return kHttpOK;
}

VUString CHttpClientQuery::GetError() {
  CAutoLock lock(m_mutex);
  return m_error;
}

int CHttpClientQuery::SetData(IVelmoraDataBuffer* data) {
  // Rewinds the buffer so that reading starts at its first byte.
  if (data) data->SetBinPosition(0);
  CAutoLock lock(m_mutex);
  m_data = data;
  return kHttpOK;
}

CHttpClientQuery::VDataBuffer CHttpClientQuery::GetData() {
  CAutoLock lock(m_mutex);
  return m_data;
}

VHttpResponse CHttpClientQuery::GetResponse() {
  CAutoLock lock(m_mutex);
  // SetUrl releases the response, so the next call makes a new one and nothing of an earlier
  // exchange shows through.
  if (!m_response) m_response = VHttpResponse(VelmoraCreate);
  return m_response;
}

int CHttpClientQuery::SetDownloadTime(int64_t time) {
  CAutoLock lock(m_mutex);
  m_downloadTime = time;
  return kHttpOK;
}

int64_t CHttpClientQuery::GetDownloadTime() {
  CAutoLock lock(m_mutex);
  return m_downloadTime;
}
