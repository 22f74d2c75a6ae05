/*
 * Turns path text into a list of elements plus a folder flag and back, and converts paths between
 * UTF-16 and the bytes used on disk. CLocalPath::Load rebuilds the list: absolute text goes
 * straight through AddPathInternal, relative text is laid over the current directory piece by
 * piece. AddName and the Remove methods then edit the end of the list if the folder flag permits,
 * AddPath appends in either state, and Save joins the elements again. CVelmoraURLLinux wraps one
 * CLocalPath and remembers in m_loaded whether a path was set.
 */
#include "Engine/Linux/VelmoraURLLinux.h"

#include "Engine/API/VelmoraCollections.h"
#include "Engine/Common/Utf8Codec.h"
#include "Engine/Linux/VelmoraPosixFolders.h"

namespace velmora {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view TrimBlanks(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

constexpr std::u16string_view kArchive = u"::";

}  // namespace

namespace {

// Undecodable bytes 0x80..0xFF stand in text as the lone low surrogates U+DC80..U+DCFF.
constexpr char16_t kEscapeBase = 0xDC00;
inline bool IsEscapedByte(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// UTF-8 bytes of the units [0, n), which hold no lone surrogate.
size_t Utf8Bytes(const char16_t* units, int n) {
  size_t bytes = 0;
  for (int i = 0; i < n; ++i) {
    const char16_t c = units[i];
    // A high surrogate counts 4 bytes for the whole pair and skips its low half: U+1F600 is two
    // units and 4 bytes.
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xD800 && c <= 0xDBFF) bytes += 4, ++i;
    else bytes += 3;
  }
  return bytes;
}

}  // namespace

bool PathToUtf8(std::u16string_view path, std::string* out) {
  out->clear();
  const char16_t* p = path.data();
  const size_t n = path.size();
  size_t start = 0;  // the run of units being encoded as they are
  // i runs to n, one past the last unit, so that the final run is flushed too. For the units a,
  // U+DCFF, b, the run a is encoded, U+DCFF gives the byte FF, and b is flushed at i == 3. On
  // failure out keeps what was written so far.
  for (size_t i = 0; i <= n; ++i) {
    const bool lone = i < n && p[i] >= 0xD800 && p[i] <= 0xDFFF &&
                      !(p[i] <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF);
    if (i < n && p[i] >= 0xD800 && p[i] <= 0xDBFF && !lone) {
      ++i;  // a pair stays in the run
      continue;
    }
    if (i < n && !lone) continue;
    if (i > start) {
      const int64_t bytes = Utf16ToUtf8Size(p + start, int(i - start));
      if (bytes < 0) return false;
      const size_t at = out->size();
      out->resize(at + size_t(bytes));
      if (Utf16ToUtf8(p + start, int(i - start), out->data() + at) != bytes) return false;
    }
    if (i == n) break;
    if (!IsEscapedByte(p[i])) return false;  // a surrogate no name on disk can give
    out->push_back(char(p[i] - kEscapeBase));
    start = i + 1;
  }
  return true;
}

// Decodes a valid stretch, escapes the byte that stopped it and starts again behind that byte. The
// bytes 61 FF 62 give a, U+DCFF, b: the first pass yields one unit, which Utf8Bytes turns into 1
// byte consumed, FF is escaped, and the second pass decodes the rest.
std::u16string PathFromUtf8(std::string_view utf8) {
  std::u16string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const int rest = int(utf8.size() - i);
    const size_t at = out.size();
    // One unit per remaining byte is enough, since UTF-8 never needs fewer bytes than UTF-16 needs
    // units; the surplus is cut off after decoding.
    out.resize(at + size_t(rest));
    bool complete = false;
    const int n = Utf8ToUtf16(utf8.data() + i, rest, out.data() + at, &complete);
    out.resize(at + size_t(n < 0 ? 0 : n));
    if (complete) break;
    // The byte that stopped the decoder stands for itself, reversibly.
    i += Utf8Bytes(out.data() + at, n < 0 ? 0 : n);
    out.push_back(char16_t(kEscapeBase + uint8_t(utf8[i])));
    ++i;
  }
  return out;
}

std::u16string CLocalPath::CurrentDirectory() {
  std::string cwd;
  if (!posix::CurrentFolder(&cwd)) return {};
  return PathFromUtf8(cwd);
}

// Splits behind the first "::" and leaves the marker on the archive's element, where Save looks
// for it. With nothing after the marker the second element is empty.
void CLocalPath::AddElement(std::u16string_view piece) {
  size_t a = piece.find(kArchive);
  if (a != std::u16string_view::npos) {
    m_elements.emplace_back(piece.substr(0, a + 2));
    m_elements.emplace_back(piece.substr(a + 2));
  } else {
    m_elements.emplace_back(piece);
  }
}

void CLocalPath::AddPathInternal(std::u16string_view text) {
  if (text.empty()) return;
  // The last character decides: "/music/" names a folder, "/music/a.mp3" a file. A closing ':'
  // counts as a folder because the text then ends at an archive marker.
  bool folder = text.back() == u'/' || text.back() == u':';
  size_t start = 0;
  while (start <= text.size()) {
    size_t slash = text.find(u'/', start);
    std::u16string_view piece = text.substr(start, slash == std::u16string_view::npos ? text.size() - start : slash - start);
    if (!piece.empty()) {
      piece = TrimBlanks(piece);
      AddElement(piece);
    }
    if (slash == std::u16string_view::npos) break;
    start = slash + 1;
  }
  m_folder = folder;
}

int CLocalPath::Load(std::u16string_view path) {
  // Refused before anything is cleared, so the old path survives an empty text.
  if (path.empty()) return -13;
  m_elements.clear();
  m_folder = true;
  if (path.front() == u'/') {
    AddPathInternal(path);
    if (m_elements.empty()) m_folder = true;
    return 0;
  }
  std::u16string cwd = CurrentDirectory();
  // If the current directory cannot be read, the list stays empty and the relative path is built
  // from the root.
  if (!cwd.empty()) AddPathInternal(cwd + u"/");
  m_folder = true;
  // Split keeping empty pieces; a piece with "::" splits after it.
  std::vector<std::u16string_view> pieces;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find(u'/', start);
    std::u16string_view piece = path.substr(start, slash == std::u16string_view::npos ? path.size() - start : slash - start);
    size_t a = piece.find(kArchive);
    if (a != std::u16string_view::npos) {
      pieces.push_back(piece.substr(0, a + 2));
      pieces.push_back(piece.substr(a + 2));
    } else {
      pieces.push_back(piece);
    }
    if (slash == std::u16string_view::npos) break;
    start = slash + 1;
  }
  // Handles the pieces before the last one. With the current directory /home/u, "../a/./b.txt"
  // drops u, adds a, skips "." and ends as /home/a/b.txt.
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    std::u16string_view p = pieces[i];
    if (p == u".") continue;
    if (p == u"..") {
      RemoveLastPath();
      continue;
    }
    if (p.empty()) continue;
    AddPath(std::u16string(p) + u"/");
  }
  // The last piece is the file name. It is empty when the text ends in a slash, and the path then
  // stays a folder.
  std::u16string_view last = pieces.back();
  if (!last.empty()) AddName(last);
  return 0;
}

// An empty folder becomes "/", which adds no element but still makes the path a folder. A file
// name already at the end of the list becomes a folder name.
void CLocalPath::AddPath(std::u16string_view folder) {
  std::u16string text(folder);
  if (text.empty() || text.back() != u'/') text.push_back(u'/');
  AddPathInternal(text);
  m_folder = true;
}

// Stores the name whole: unlike AddPath, it neither trims blanks nor splits at '/' or "::".
int CLocalPath::AddName(std::u16string_view name) {
  if (!m_folder) return -1;
  m_elements.emplace_back(name);
  m_folder = false;
  return 0;
}

int CLocalPath::RemoveName() {
  if (m_folder) return -1;
  if (!m_elements.empty()) m_elements.pop_back();
  m_folder = true;
  return 0;
}

int CLocalPath::RemoveLastPath() {
  if (!m_folder) return -1;
  // At the root there is nothing to remove and the result is still 0, so a surplus ".." in Load
  // stays at the root.
  if (!m_elements.empty()) m_elements.pop_back();
  return 0;
}

// Puts a slash before each element unless the text so far ends in "::". The elements music,
// songs.zip::, track.mp3 give "/music/songs.zip::track.mp3", and an empty folder path gives "/".
std::u16string CLocalPath::Save() const {
  std::u16string out;
  auto endsWithArchive = [&out] { return out.size() >= 2 && out.compare(out.size() - 2, 2, kArchive) == 0; };
  for (const auto& e : m_elements) {
    if (!endsWithArchive()) out.push_back(u'/');
    out += e;
  }
  if (m_folder && !endsWithArchive()) out.push_back(u'/');
  return out;
}

}  // namespace velmora

using velmora::CLocalPath;

int CVelmoraURLLinux::LoadFromString(IUString* path) {
  if (!path || path->m_iLength <= 0) return -13;
  m_loaded = true;
  return m_path.Load(std::u16string_view(path->m_pText, size_t(path->m_iLength)));
}

VUString CVelmoraURLLinux::SaveToString() {
  std::u16string s = m_path.Save();
  return CStringOperator::UFromBuffer(s.data(), int(s.size()));
}

VUString CVelmoraURLLinux::GetName() {
  if (m_path.IsFolder() || m_path.Elements().empty()) return VUString();
  const std::u16string& n = m_path.Elements().back();
  return CStringOperator::UFromBuffer(n.data(), int(n.size()));
}

VarBaseShort CVelmoraURLLinux::GetPathList() {
  if (!m_loaded) return VarBaseShort();
  VSmartArray list(VelmoraCreate);
  if (!list) return VarBaseShort();
  for (const auto& e : m_path.Elements()) {
    VUString s = CStringOperator::UFromBuffer(e.data(), int(e.size()));
    list->Add(s.Object());
  }
  return VarBaseShort(list.Object());
}

int CVelmoraURLLinux::AddPath(IUString* folder) {
  CAutoLock lock(m_mutex);
  m_loaded = true;
  if (folder) m_path.AddPath(std::u16string_view(folder->m_pText, size_t(folder->m_iLength)));
  else m_path.AddPath(u"");
  return 0;
}

int CVelmoraURLLinux::AddName(IUString* name) {
  // A new object does not name a folder yet, so AddName fails until LoadFromString or AddPath has
  // set one. A refused name leaves m_loaded as it was.
  if (!name || !m_path.IsFolder()) return -1;
  m_loaded = true;
  return m_path.AddName(std::u16string_view(name->m_pText, size_t(name->m_iLength)));
}

int CVelmoraURLLinux::RemoveLastPath() {
  if (!m_loaded) return -1;
  return m_path.RemoveLastPath();
}
