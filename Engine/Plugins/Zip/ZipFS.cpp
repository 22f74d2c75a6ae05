/*
 * Splits archive paths at their last "::" and serves the member text from the archive that the
 * text before it names. Each path first goes through ZipPrepareURL, then is cut in two and checked
 * for nesting depth. Readers and listings both obtain their archive from the shared bank, which
 * keeps archives open between calls until it is cleaned. IsValidURL looks at the text alone and
 * opens nothing.
 */
#include "Engine/Plugins/Zip/ZipFS.h"

#include "Engine/Plugins/Zip/ZSearchElement.h"
#include "Engine/Plugins/Zip/ZipSource.h"

using namespace velmora;

namespace {

constexpr std::u16string_view kSeparator = u"::";

int CountSeparators(std::u16string_view path) {
  int n = 0;
  // The search resumes after both colons, so pairs do not overlap: "a::b::c" counts two and ":::"
  // counts one.
  for (size_t at = path.find(kSeparator); at != std::u16string_view::npos; at = path.find(kSeparator, at + 2)) ++n;
  return n;
}

}  // namespace

namespace velmora {

std::u16string ZipPrepareURL(std::u16string_view path) {
  std::u16string out(path);
  const size_t colon = path.rfind(u':');
  // Only a last colon that closes a pair marks member text. "a.zip::b\c" becomes "a.zip::b/c",
  // while "a.zip::b\c:d" comes back unchanged because its last colon stands alone.
  if (colon == std::u16string_view::npos || colon == 0 || path[colon - 1] != u':') return out;
  for (size_t i = colon + 1; i < out.size(); ++i)
    if (out[i] == u'\\') out[i] = u'/';
  return out;
}

bool ZipGetArchiveName(std::u16string_view path, std::u16string* archive) {
  const size_t at = path.rfind(kSeparator);
  if (at == std::u16string_view::npos || at < 2) return false;
  archive->assign(path.substr(0, at));
  return true;
}

std::u16string ZipGetSubName(std::u16string_view path) {
  const size_t at = path.rfind(kSeparator);
  return at == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(at + 2));
}

}  // namespace velmora

CZipFS::CZipFS() : m_bank(VelmoraNew<CZBankManager>()) {}

CZipFS::~CZipFS() { m_bank.Release(); }

int CZipFS::IsValidURL(IUString* path) {
  CAutoLock lock(m_mutex);
  if (!path) return kStreamFailed;
  std::u16string archive;
  if (!ZipGetArchiveName(ZipPrepareURL(UView(path)), &archive)) return kStreamFailed;
  // The archive text has one separator fewer than the archives it names: "outer.zip::inner.zip"
  // has one and is two deep. Refusing eight separators therefore still allows eight archives.
  if (CountSeparators(archive) >= kZipMaxNesting) return kStreamFailed;
  const size_t dot = archive.rfind(u'.');
  if (dot == std::u16string::npos) return kStreamFailed;
  // Takes at most four characters from the last dot, so a shorter ending such as ".z" just fails
  // the comparison, and "a.zip.bak" is judged by ".bak".
  const std::u16string_view ext = std::u16string_view(archive).substr(dot, 4);
  return ext == u".zip" || ext == u".csa" ? 0 : kStreamFailed;
}

Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> CZipFS::CreateReader(IUString* path,
                                                                                      unsigned int flags) {
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> result;
  CAutoLock lock(m_mutex);
  if (!path || !m_bank) return result;
  const std::u16string prepared = ZipPrepareURL(UView(path));
  std::u16string archiveName;
  if (!ZipGetArchiveName(prepared, &archiveName)) return result;
  if (CountSeparators(archiveName) >= kZipMaxNesting) return result;
  // Has to happen before OpenZIP, or the lookup could be answered by an archive the bank still
  // holds.
  if (flags & kZipReopenArchives) m_bank->Clean();
  VZArcContext archive = m_bank->OpenZIP(UFromView(archiveName));
  if (!archive) return result;
  const std::u16string member = ZipGetSubName(prepared);
  VString name = CStringOperator::UConvertBuffer(member.data(), 0, int(member.size()));
  VZipSource source(VelmoraNew<CZipSource>());
  if (!source || !name || source->SetContext(archive, name) != 1) return result;
  result = source.get();
  return result;
}

VarBaseShort CZipFS::ScanFolder(IUString* folder, IUString* /*pattern: every entry is listed*/) {
  CAutoLock lock(m_mutex);
  if (!folder || !m_bank) return VarBaseShort();
  const std::u16string prepared = ZipPrepareURL(UView(folder));
  std::u16string archiveName;
  if (!ZipGetArchiveName(prepared, &archiveName)) return VarBaseShort();
  if (CountSeparators(archiveName) >= kZipMaxNesting) return VarBaseShort();
  VUString head = UFromView(archiveName);
  VZArcContext archive = m_bank->OpenZIP(head);
  if (!archive) return VarBaseShort();
  // The archive text is passed on as the head, so each listed path can be given back to
  // CreateReader. For "a.zip::" the prefix is empty and the whole archive is listed.
  return ListArchive(archive, UFromView(ZipGetSubName(prepared)), head);
}

int CZipFS::CompressMemoryUsage() {
  CAutoLock lock(m_mutex);
  if (m_bank) m_bank->Clean();
  return 0;
}
