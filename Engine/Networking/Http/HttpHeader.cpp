/*
 * Keeps the fields of a message as two arrays in which the same index holds a name and its value,
 * so each change must touch both alike. Read gathers lines through ReadLineCounted and stores them
 * with SetLocked, the same step Set uses after its checks. Look-ups by GetValue and SetLocked go
 * through FindLocked. For output, TextLocked builds the text that Write sends and WriteToHeapBuf
 * appends. Methods ending in Locked expect the caller to hold m_mutex.
 */
#include "Engine/Networking/Http/HttpHeader.h"

#include <utility>
#include <vector>

#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/Core/InetURL.h"
#include "Engine/Networking/Http/HttpText.h"

using namespace velmora;
using namespace velmora::http;

namespace {
constexpr std::u16string_view kSetCookie = u"Set-Cookie";
}

CHttpHeader::CHttpHeader() : m_tags(VelmoraCreate), m_values(VelmoraCreate) {}

// The argument is ignored: both arrays are always cloned with true. The result is null when the
// copy or either array is missing.
VVelmoraObject CHttpHeader::Clone(bool) {
  CAutoLock lock(m_mutex);
  Var<CHttpHeader> copy(VelmoraNew<CHttpHeader>());
  if (!copy || !m_tags || !m_values) return VVelmoraObject();
  copy->m_tags = VSmartArray::Query(m_tags->Clone(true).get());
  copy->m_values = VSmartArray::Query(m_values->Clone(true).get());
  return VVelmoraObject(copy->QueryInterfaceID(GID_IVelmoraObject));
}

// Reads one byte at a time so that nothing after the line feed is taken from the stream. Reading
// "A: b" with CR LF gives 4 units and *bytes 6. End of data gives the line so far with a result
// that is not negative, so an empty line can mean a blank line or the end of the stream.
int CHttpHeader::ReadLineCounted(IVelmoraSourceStream* stream, std::u16string* line, int* bytes) {
  line->clear();
  *bytes = 0;
  if (!stream) return kHttpFailed;
  int r = kHttpOK;
  for (;;) {
    unsigned char b = 0;
    int got = 0;
    r = stream->ReadData(&b, 1, &got);
    if (r < 0) return r;
    if (got <= 0) break;  // end of data ends the line
    ++*bytes;
    if (b == '\n') break;
    if (b == '\r') continue;
    // Tested before the unit is added, so a line of exactly kHttpMaxLineUnits passes; CR and LF do
    // not count towards it.
    if (line->size() >= size_t(kHttpMaxLineUnits)) return kHttpFailed;
    line->push_back((b == 0 || b >= 0x80) ? u'_' : char16_t(b));
  }
  return r;
}

int CHttpHeader::ReadLine(IVelmoraSourceStream* stream, VUString* line) {
  std::u16string text;
  int bytes = 0;
  const int r = ReadLineCounted(stream, &text, &bytes);
  if (r >= 0 && line) *line = UFromView(text);
  return r;
}

// Stops at a blank line or at the end of the data. Fields are merged into those already held:
// nothing is cleared first, and a repeated name replaces the earlier value unless it is
// Set-Cookie.
int CHttpHeader::Read(IVelmoraSourceStream* stream) {
  if (!stream) return kHttpFailed;
  std::vector<std::pair<std::u16string, std::u16string>> fields;
  int total = 0, lines = 0;
  for (;;) {
    std::u16string line;
    int bytes = 0;
    const int r = ReadLineCounted(stream, &line, &bytes);
    if (r < 0) return r;
    total += bytes;
    // The total includes line ends and the closing blank line, which is why it is tested before
    // the test for an empty line.
    if (total > kHttpMaxHeaderBytes) return kHttpFailed;
    if (line.empty()) break;
    // Lines without a colon count towards this limit too, although they are skipped below.
    if (++lines > kHttpMaxHeaderFields) return kHttpFailed;
    const size_t colon = line.find(u':');
    if (colon == std::u16string::npos) continue;
    fields.emplace_back(line.substr(0, colon), std::u16string(TrimBlanks(std::u16string_view(line).substr(colon + 1))));
  }
  CAutoLock lock(m_mutex);
  for (const auto& f : fields) {
    VUString name = UFromView(f.first), value = UFromView(f.second);
    // The check for line breaks in Set is not needed here: ReadLineCounted drops CR, stops at LF
    // and turns NUL into an underscore.
    SetLocked(name, value);
  }
  return kHttpOK;
}

// Builds the complete text even when a field holds a line break or NUL and reports that through
// *clean. Set refuses such fields, but GetTags and GetValues hand out the arrays themselves, so
// they can also be filled directly. The blank line that ends a header block is not added.
std::u16string CHttpHeader::TextLocked(bool* clean) {
  std::u16string text;
  *clean = true;
  if (!m_tags || !m_values) return text;
  auto tags = VSmartTArray<VUString>(m_tags.get());
  auto values = VSmartTArray<VUString>(m_values.get());
  const int n = m_tags->Count();
  for (int i = 0; i < n; ++i) {
    VUString name = tags->TGetIndexed(i), value = values->TGetIndexed(i);
    if (HasLineBreakOrNul(UView(name)) || HasLineBreakOrNul(UView(value))) *clean = false;
    text += UView(name);
    text += u": ";
    text += UView(value);
    text += u"\r\n";
  }
  return text;
}

int CHttpHeader::Write(IVelmoraDestStream* stream) {
  if (!stream) return kHttpFailed;
  std::string wire;
  {
    CAutoLock lock(m_mutex);
    bool clean = true;
    wire = ToWire(TextLocked(&clean));
    // Tested before the first byte goes out, so a refused header leaves the stream untouched.
    if (!clean) return kHttpBadArgument;
  }
  if (wire.empty()) return kHttpOK;
  return stream->WriteData(wire.data(), int(wire.size()));
}

int CHttpHeader::WriteToHeapBuf(CHeapBuf* buffer) {
  if (!buffer) return kHttpOK;
  CAutoLock lock(m_mutex);
  bool clean = true;
  const std::u16string text = TextLocked(&clean);
  buffer->Insert(buffer->GetLength(), text.data(), int(text.size()));
  return kHttpOK;
}

// The first pass gives an exact spelling priority over an earlier one that differs in case. With
// "host" at 0 and "Host" at 1, "Host" finds 1 and "HOST" finds 0.
int CHttpHeader::FindLocked(std::u16string_view name) {
  if (!m_tags) return -1;
  auto tags = VSmartTArray<VUString>(m_tags.get());
  const int n = m_tags->Count();
  for (int i = 0; i < n; ++i)
    if (UView(tags->TGetIndexed(i)) == name) return i;
  for (int i = 0; i < n; ++i)
    if (EqualsNoCase(UView(tags->TGetIndexed(i)), name)) return i;
  return -1;
}

VUString CHttpHeader::GetValue(IUString* name) {
  if (!name) return VUString();
  CAutoLock lock(m_mutex);
  const int i = FindLocked(UView(name));
  return i < 0 || !m_values ? VUString() : VSmartTArray<VUString>(m_values.get())->TGetIndexed(i);
}

// Finds the first "attribute=" in the value, matching case. From "text/html; charset=utf-8" the
// attribute "charset" gives "utf-8"; a quoted value runs to its closing quote and may hold spaces.
// Null means the field or attribute is absent, while an attribute with nothing after the equals
// sign gives an empty string.
VUString CHttpHeader::GetValueAttribute(IUString* name, IUString* attribute) {
  if (!attribute) return VUString();
  const VUString value = GetValue(name);
  if (!value) return VUString();
  const std::u16string_view v = UView(value);
  const std::u16string key = std::u16string(UView(attribute)) + u"=";
  size_t start = v.find(key);
  if (start == std::u16string_view::npos) return VUString();
  start += key.size();
  size_t end;
  if (start < v.size() && v[start] == u'"') {
    ++start;
    end = v.find(u'"', start);
  } else {
    end = v.find(u' ', start);
  }
  if (end == std::u16string_view::npos) end = v.size();
  // Code may have stored UTF-8 bytes one per unit: read them back as UTF-8.
  std::string bytes;
  for (char16_t c : v.substr(start, end - start)) bytes.push_back(char(c & 0xFF));
  if (bytes.empty()) return CStringOperator::UEmpty();
  return CStringOperator::ConvertBuffer(bytes.data(), 65001, int(bytes.size()));
}

VSmartArray CHttpHeader::GetTags() { return m_tags; }
VSmartArray CHttpHeader::GetValues() { return m_values; }

int CHttpHeader::AddOnly(IUString* name, IUString* value) {
  if (GetValue(name)) return kHttpFieldExists;
  return Set(name, value);
}

int CHttpHeader::SetLocked(IUString* name, IUString* value) {
  const std::u16string_view n = UView(name);
  if (!m_tags || !m_values) return kHttpFailed;
  // Several Set-Cookie fields must stand side by side, so this name skips the look-up and is
  // appended.
  const int i = n == kSetCookie ? -1 : FindLocked(n);
  // Replaces the value only: the field keeps its place and the spelling of its name.
  if (i >= 0) return m_values->SetIndexed(i, VelmoraToObject(value)) < 0 ? kHttpFailed : kHttpOK;
  m_tags->Add(VelmoraToObject(name));
  m_values->Add(VelmoraToObject(value));
  return kHttpOK;
}

int CHttpHeader::Set(IUString* name, IUString* value) {
  if (!name || !value) return kHttpBadArgument;
  // Fields are separated by CR LF on the wire, so a line break inside one would be read as the
  // start of another field.
  if (HasLineBreakOrNul(UView(name)) || HasLineBreakOrNul(UView(value))) return kHttpBadArgument;
  CAutoLock lock(m_mutex);
  return SetLocked(name, value);
}

// Removes the first match only, so with several Set-Cookie fields each call takes one away. An
// absent or null name still gives kHttpOK.
int CHttpHeader::Del(IUString* name) {
  CAutoLock lock(m_mutex);
  if (!name || !m_tags || !m_values) return kHttpOK;
  auto tags = VSmartTArray<VUString>(m_tags.get());
  const int n = m_tags->Count();
  for (int i = 0; i < n; ++i) {
    if (EqualsNoCase(UView(tags->TGetIndexed(i)), UView(name))) {
      m_tags->DeleteIndexed(i);
      m_values->DeleteIndexed(i);
      break;
    }
  }
  return kHttpOK;
}

int CHttpHeader::Clean() {
  CAutoLock lock(m_mutex);
  if (m_tags) m_tags->Clean();
  if (m_values) m_values->Clean();
  return kHttpOK;
}

bool CHttpHeader::HasValueToken(IUString* name, IUString* token) {
  if (!token) return false;
  const VUString value = GetValue(name);
  return value && ListHasToken(UView(value), UView(token));
}
