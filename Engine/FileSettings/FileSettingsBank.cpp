/*
 * Moves per-file records between a pair of files and a derived class that knows the record format.
 * Load settles the leftovers of an earlier save, reads both files whole, parses the XML and passes
 * each record element to LoadElement; Save goes the other way through Serialize and SaveElement,
 * then replaces the files by way of temporary ones. One block reader or writer is shared by all
 * elements of a run, so elements must take their blocks in exactly the order they were written.
 * m_changed decides whether Save does anything, and m_unreadable bars it from writing.
 */
#include "Engine/FileSettings/FileSettingsBank.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <limits>
#include <string>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/ISystemDateTime.h"
#include "Engine/Core/VelmoraXMLRecovery.h"
#include "Engine/FileSettings/FileSettingsResults.h"
#include "Engine/Linux/VelmoraPlatformFolders.h"
#include "Engine/Linux/VelmoraURLLinux.h"

using namespace velmora::filesettings;

namespace velmora::filesettings {

namespace {
typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;
typedef Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> VDestStream;
typedef Var<IVelmoraFlushable, CVIDTemplate<GID_IVelmoraFlushable>> VFlushable;

TBankSaveHook g_saveHook = nullptr;
void* g_saveHookContext = nullptr;

int Hook(EBankSaveStep step) { return g_saveHook ? g_saveHook(step, g_saveHookContext) : 0; }

VUString WithSuffix(IUString* path, const char16_t* suffix) {
  std::u16string s(path->m_pText, size_t(path->m_iLength));
  s += suffix;
  return CStringOperator::UFromBuffer(s.data(), int(s.size()));
}

// A plus sign, a space, an empty text and a lone minus are all refused, and the target is written
// only on success.
template <class T>
bool ParseDecimal(IUString* text, T* value) {
  if (!text || text->m_iLength == 0) return false;
  const char16_t* p = text->m_pText;
  const int n = text->m_iLength;
  int i = 0;
  const bool negative = p[0] == u'-';
  if (negative) i = 1;
  if (i == n) return false;
  // Accumulated as a negative number so that the most negative value fits.
  const long long lowest = (long long)std::numeric_limits<T>::min();
  const long long highest = (long long)std::numeric_limits<T>::max();
  long long v = 0;
  for (; i < n; ++i) {
    if (p[i] < u'0' || p[i] > u'9') return false;
    const int d = p[i] - u'0';
    // Refuses the digit before v can overflow. For a 32-bit int with v at -214748364, a last digit
    // 8 gives the bound -214748364 and passes, ending at -2147483648; a last digit 9 gives
    // -214748363 and is refused.
    if (v < (lowest + d) / 10) return false;
    v = v * 10 - d;
  }
  if (!negative) {
    // The positive range is one shorter than the negative one: 2147483648 without a sign got
    // through the loop for an int and is refused here.
    if (v < -highest) return false;
    v = -v;
  }
  *value = T(v);
  return true;
}
}  // namespace

void SetBankSaveHookForTest(TBankSaveHook hook, void* context) {
  g_saveHook = hook;
  g_saveHookContext = context;
}

SBankServices SBankServices::Default() {
  SBankServices s;
  Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> clock(VelmoraCreate);
  // The lambda holds its own reference to the clock, which keeps it alive as long as a copy of the
  // function exists.
  s.now = [clock]() -> int64_t { return clock ? clock->GetSystemTimeMilliseconds(nullptr) : 0; };
  s.fileSystem.Create();
  s.decoders.Create();
  return s;
}

// On failure the target keeps its value, so a caller can preset a default.
bool ReadI64(IVelmoraXMLTag* element, const char16_t* name, int64_t* value) {
  VUString v = element->GetParameter(name);
  long long x = 0;
  if (!ParseDecimal<long long>(v.get(), &x)) return false;
  *value = x;
  return true;
}

bool ReadI32(IVelmoraXMLTag* element, const char16_t* name, int32_t* value) {
  VUString v = element->GetParameter(name);
  int x = 0;
  if (!ParseDecimal<int>(v.get(), &x)) return false;
  *value = x;
  return true;
}

void WriteI64(IVelmoraXMLTag* element, const char16_t* name, int64_t value) {
  element->SetParameter(name, CStringOperator::FromI64(value).get());
}

// A missing attribute comes back as a null string and an empty one as a string of length 0, which
// is how an empty value still counts as present.
bool HasAttribute(IVelmoraXMLTag* element, const char16_t* name, bool* empty) {
  VUString v = element->GetParameter(name);
  if (empty) *empty = v && v->m_iLength == 0;
  return bool(v);
}

VUString JoinPath(IUString* folder, const char16_t* name) {
  std::u16string s;
  if (folder) s.assign(folder->m_pText, size_t(folder->m_iLength));
  // "/a" and "/a/" both give "/a/b" for the name b; a null or empty folder gives the bare name,
  // without a leading slash.
  if (!s.empty() && s.back() != u'/') s += u'/';
  s += name;
  return CStringOperator::UFromBuffer(s.data(), int(s.size()));
}

bool IsNamed(IVelmoraXMLTag* element, const char16_t* name) {
  VUString n = element->GetName();
  const int len = int(std::char_traits<char16_t>::length(name));
  return n && CStringOperator::UCompareBuffer(n->m_pText, n->m_iLength, name, len) == 0;
}

}  // namespace velmora::filesettings

CFileSettingsBank::CFileSettingsBank(SBankServices services) : m_services(std::move(services)) {}

bool CFileSettingsBank::Exists(IUString* path) {
  SFolderFileInfo info;
  return m_services.fileSystem && path && m_services.fileSystem->GetFileInfo(path, &info) >= 0;
}

// Must run before the files are opened, since it may change which .xml is the current one.
void CFileSettingsBank::RecoverInterruptedSave() {
  IFileSystem* fs = m_services.fileSystem.get();
  if (!fs || !m_xmlPath || !m_binPath) return;
  VUString xmlTmp = WithSuffix(m_xmlPath, u".tmp"), binTmp = WithSuffix(m_binPath, u".tmp");
  const bool haveXmlTmp = Exists(xmlTmp), haveBinTmp = Exists(binTmp);
  if (!haveXmlTmp && !haveBinTmp) return;
  // The .bin is renamed only once both temporary files are complete on the disk, so a
  // lone .xml.tmp is the second half of a save that got as far as its first rename.
  if (haveXmlTmp && !haveBinTmp && fs->RenameFile(xmlTmp, m_xmlPath) >= 0) return;
  // With both temporary files there, or only the .bin one, the save had not reached its first
  // rename, so the old pair is still whole and the leftovers can go.
  if (haveXmlTmp) fs->DelFile(xmlTmp);
  if (haveBinTmp) fs->DelFile(binTmp);
}

int CFileSettingsBank::Load(IUString* xmlPath, IUString* binPath) {
  m_xmlPath = xmlPath;
  m_binPath = binPath;
  m_unreadable = false;
  IFileSystem* fs = m_services.fileSystem.get();
  if (!fs || !xmlPath || !binPath) return kBankFailed;
  RecoverInterruptedSave();

  std::vector<uint8_t> xml, bin;
  bool binPresent = true;
  for (int i = 0; i < 2; ++i) {
    IUString* path = i == 0 ? xmlPath : binPath;
    auto reader = fs->CreateReader(path, 0);
    if (!reader) {
      // A file that exists but gives no reader is told apart from a missing one: marking the bank
      // unreadable keeps Save from replacing content that was never seen.
      if (Exists(path)) {
        m_unreadable = true;
        return kBankUnreadable;
      }
      if (i == 0) return kBankFailed;
      // The .xml has been read by now, so a missing .bin is passed on to LoadBytes, whose failure
      // then has the .xml kept aside.
      binPresent = false;
      continue;
    }
    if (!ReadWholeStream(reader.get(), kBankFileMaxBytes, i == 0 ? &xml : &bin)) {
      m_unreadable = true;
      return kBankUnreadable;
    }
  }
  const int result = LoadBytes(xml.data(), xml.size(), bin.data(), bin.size(), binPresent);
  // A pair that was read but does not load is damaged (so is an .xml whose .bin is gone,
  // and a document of another root): it is kept aside before anything is written at its
  // name; what loaded before the damage stays and is saved anew.
  if (result < 0) KeepDamagedPair();
  return result;
}

void CFileSettingsBank::KeepDamagedPair() {
  std::string xml, bin;
  if (!velmora::PathToUtf8(std::u16string_view(m_xmlPath->m_pText, size_t(m_xmlPath->m_iLength)), &xml) ||
      !velmora::PathToUtf8(std::u16string_view(m_binPath->m_pText, size_t(m_binPath->m_iLength)), &bin)) {
    m_unreadable = true;
    return;
  }
  // One time serves both files, so that the two kept names can be matched.
  const time_t when = time(nullptr);
  const std::string kept = velmora::posix::KeepDamagedFile(xml, when);
  if (kept.empty()) {
    m_unreadable = true;  // not kept, so never written over
    return;
  }
  velmora::posix::KeepDamagedFile(bin, when);
  // With nothing recovered the flag is left alone, so damage by itself does not cause an empty
  // pair to be written.
  if (!m_useNumbers.empty()) MarkChanged();
  const std::string line = "FileSettings: " + xml + " could not be read, kept as " + kept + "; " +
                           std::to_string(m_useNumbers.size()) + " records recovered";
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) log->AddLogString(UStrFromUtf8(line.c_str(), int(line.size())).get());
}

int CFileSettingsBank::LoadBytes(const void* xml, size_t xmlSize, const void* bin, size_t binSize,
                                 bool binPresent) {
  // Without its block file a bank loads nothing, even when no element needs a block.
  if (!binPresent) return kBankFailed;
  // InitFromBuffer takes the size as an int, so a larger document has to be refused before the
  // cast.
  if (xmlSize > size_t(INT_MAX)) return kBankFailed;
  VDataBuffer source(VelmoraCreate);
  VVelmoraXMLTag root(VelmoraCreate);
  if (!source || !root) return kBankFailed;
  if (source->InitFromBuffer(xml, int(xmlSize)) < 0) return kBankFailed;
  source->SetBinPosition(0);
  const int parsed = root->Load(source.get(), nullptr);
  CBankBlockReader blocks(bin, binSize);
  if (parsed < 0) {
    // The whole elements before the damage, with their blocks (they come first in the
    // block file); the result still says the document failed.
    int count = 0;
    VVelmoraXMLTag recovered = velmora::xml::RecoverWholeElements(static_cast<const uint8_t*>(xml), xmlSize, u"files",
                                                                  {u"file"}, &count);
    if (recovered) LoadDocument(recovered.get(), blocks);
    return parsed;
  }
  if (!IsNamed(root.get(), u"files")) return kBankFailed;  // well-formed, but not a bank
  return LoadDocument(root.get(), blocks);
}

int CFileSettingsBank::LoadDocument(IVelmoraXMLTag* root, CBankBlockReader& blocks) {
  Clear();
  ClearOrder();
  // Read once, so that every element of the run is handed the same time.
  const int64_t now = Now();
  int result = kBankOK;
  VVelmoraTypedEnumerator<VVelmoraXMLTag> e = root->TEnumerateTags();
  while (e && e->Next()) {
    IVelmoraXMLTag* child = e->GetCurrent();
    // An element of another name is skipped without touching the blocks, so the next "file"
    // element finds the block position unchanged.
    if (!child || !IsNamed(child, u"file")) continue;
    result = LoadElement(child, blocks, now);
    // Stops here because the failed element may have left the block position wrong for those after
    // it.
    if (result < 0) break;
  }
  return result;
}

void CFileSettingsBank::AddOrder(IVelmoraFileID* id) {
  if (!id) return;
  // Overwrites the number of an identity already known. Adding A, B, A leaves B with 1 and A with
  // 2, so Sort gives B, A and lists each identity once.
  m_useNumbers[VVelmoraFileID(id)] = m_nextUse++;
}

void CFileSettingsBank::ClearOrder() {
  m_useNumbers.clear();
  m_nextUse = 0;
}

std::vector<VVelmoraFileID> CFileSettingsBank::Sort(int limit) {
  std::map<int, VVelmoraFileID> byUse;
  // AddOrder gives each number out once, so no entry is lost when the map is turned round, and the
  // int key puts the least recent first.
  for (const auto& [id, use] : m_useNumbers) byUse.emplace(use, id);
  std::vector<VVelmoraFileID> order;
  order.reserve(byUse.size());
  for (auto& [use, id] : byUse) order.push_back(id);
  // Drops from the front, where the least recent are: with 40 identities and a limit of 32 the
  // first 8 go. A negative limit keeps them all.
  if (limit >= 0 && int(order.size()) > limit) order.erase(order.begin(), order.end() - limit);
  return order;
}

// The outputs are assigned only after the whole document has been built, so a failing element
// leaves them untouched; Save calls this before it opens a file.
int CFileSettingsBank::Serialize(std::vector<uint8_t>* xml, std::vector<uint8_t>* bin) {
  VVelmoraXMLTag root(VelmoraCreate);
  VDataBuffer out(VelmoraCreate);
  if (!root || !out) return kBankFailed;
  root->SetName(UStr(u"files"));
  CBankBlockWriter blocks;
  StartSave();
  const int64_t now = Now();
  int r = kBankOK;
  // The loop ends on a negative code, of which kBankNoMoreRecords is the normal one and is told
  // apart below. An element joins the root only once it has succeeded, and its blocks were
  // appended in the same order as the elements.
  for (;;) {
    VVelmoraXMLTag element(VelmoraCreate);
    if (!element) return kBankFailed;
    element->SetName(UStr(u"file"));
    r = SaveElement(element.get(), blocks, now);
    if (r < 0) break;
    root->Add(element.Object());
  }
  if (r != kBankNoMoreRecords) return r;
  VDestStream dest = VDestStream::Query(out.Object());
  if (!dest) return kBankFailed;
  r = root->Save(dest.get(), 1200, kXMLFormatEscaped);
  if (r < 0) return r;
  const int size = out->GetSize();
  const uint8_t* p = static_cast<const uint8_t*>(out->GetPointer());
  xml->assign(p, p + (size > 0 ? size : 0));
  *bin = blocks.Bytes();
  return kBankOK;
}

int CFileSettingsBank::WriteFile(IUString* path, const std::vector<uint8_t>& bytes, EBankSaveStep open,
                                 EBankSaveStep write) {
  int r = Hook(open);
  if (r < 0) return r;
  VDestStream dest = m_services.fileSystem->CreateDestStream(path, velmora::kFileWriterCreate | velmora::kFileWriterPrivate);
  if (!dest) return kBankFailed;
  r = Hook(write);
  if (r < 0) return r;
  size_t done = 0;
  while (done < bytes.size()) {
    // WriteData takes an int, so a long file goes out in pieces of at most 1 << 30 bytes; with no
    // bytes the loop is skipped and the file is just created.
    const int n = int(std::min<size_t>(bytes.size() - done, 1 << 30));
    r = dest->WriteData(bytes.data() + done, n);
    if (r < 0) return r;
    done += size_t(n);
  }
  r = Hook(EBankSaveStep::Sync);
  if (r < 0) return r;
  // Flushed before Save reaches a rename; otherwise a crash could leave the final name on a file
  // whose data never reached the disk.
  VFlushable flush = VFlushable::Query(dest.Object());
  if (flush && flush->Flush() < 0) return kBankFailed;
  return kBankOK;
}

int CFileSettingsBank::Save() {
  // Tested before m_unreadable, so an unreadable bank without changes reports success instead of
  // an error.
  if (!m_changed) return kBankOK;
  if (m_unreadable) return kBankUnreadable;
  IFileSystem* fs = m_services.fileSystem.get();
  if (!fs || !m_xmlPath || !m_binPath) return kBankFailed;
  std::vector<uint8_t> xml, bin;
  int r = Serialize(&xml, &bin);
  if (r < 0) return r;

  VUString xmlTmp = WithSuffix(m_xmlPath, u".tmp"), binTmp = WithSuffix(m_binPath, u".tmp");
  // Deletes both names whichever step failed, and is used only while the old pair is still in
  // place.
  auto discard = [&]() {
    fs->DelFile(binTmp);
    fs->DelFile(xmlTmp);
  };
  // The .xml.tmp is begun only after the .bin.tmp is complete, and the .bin is renamed first.
  // RecoverInterruptedSave relies on this order to tell from the temporary files present how far a
  // save got.
  r = WriteFile(binTmp, bin, EBankSaveStep::OpenBin, EBankSaveStep::WriteBin);
  if (r >= 0) r = WriteFile(xmlTmp, xml, EBankSaveStep::OpenXml, EBankSaveStep::WriteXml);
  if (r >= 0) r = Hook(EBankSaveStep::RenameBin);
  if (r >= 0 && fs->RenameFile(binTmp, m_binPath) < 0) r = kBankFailed;
  if (r < 0) {
    discard();
    return r;
  }
  // From here the new .bin is in place: a failure keeps the complete .xml.tmp, which
  // the next Load puts in place.
  r = Hook(EBankSaveStep::RenameXml);
  if (r >= 0 && fs->RenameFile(xmlTmp, m_xmlPath) < 0) r = kBankFailed;
  if (r < 0) return r;
  m_changed = false;
  return kBankOK;
}
