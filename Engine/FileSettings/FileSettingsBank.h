// CFileSettingsBank: one bank of per-file records, the pair bank_<n>.xml (UTF-16 XML,
// root "files", one "file" element per record) and bank_<n>.bin (its blocks, see
// BankBlocks.h). The settings bank and the information bank derive from it and supply
// the element format; this class reads and writes the pair whole and chooses which
// records are written (the 32 most recently used).
//
// Load: an absent pair (or an absent .xml) gives an empty bank that the next save
// replaces. A pair that exists but cannot be read (an I/O error, a refused open, a block
// file beyond kBankFileMaxBytes) marks the bank unreadable: it stays empty and is never
// written over for the life of this object. Elements load in document order until the
// first negative element result. A pair that was read but fails (XML that does not
// parse, a root other than "files", an element that does not load, an .xml without its
// .bin) is damaged: its files are kept as "<name>.damaged-<time>" (KeepDamagedFile), one
// log line names the kept XML, and the records loaded before the damage stay (for XML
// that does not parse, its whole "file" elements before the damage,
// RecoverWholeElements); they are marked changed, so the next save writes them as a new
// pair. When the .xml cannot be moved aside the bank is marked unreadable instead.
//
// Save writes bank_<n>.bin.tmp and bank_<n>.xml.tmp, puts both on the disk, then
// renames the .bin and then the .xml over the old pair. Any failure removes the
// temporary files, keeps the old pair and leaves the bank marked changed, so the next
// flush tries again. A save interrupted between the two renames is finished by the next
// Load (a complete .xml.tmp without a .bin.tmp), any other leftover is removed, so a
// pair on disk is always the old one or the new one.
//
// No lock of its own: the store's callers serialise on the manager's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/FileSettings/BankBlocks.h"
#include "Engine/FileSettings/FileID.h"

namespace velmora::filesettings {

// What a bank needs from its store: the clock (ms since 1970) and the services.
struct SBankServices {
  std::function<int64_t()> now;
  VFileSystem fileSystem;
  VVelmoraPictureDecoderManager decoders;
  static SBankServices Default();
};

// Steps of a save at which a test may inject a failure (the hook answers a negative
// code to fail that step, or 0 to go on).
enum class EBankSaveStep { OpenBin, WriteBin, OpenXml, WriteXml, Sync, RenameBin, RenameXml };
typedef int (*TBankSaveHook)(EBankSaveStep step, void* context);
void SetBankSaveHookForTest(TBankSaveHook hook, void* context);

// Load of a pair already in memory (the fuzz target's entry): the XML bytes and the
// block bytes, as if read from the two files.
}  // namespace velmora::filesettings

class CFileSettingsBank : public CImplements1<IVelmoraObject, CVIDTemplate<GID_IVelmoraObject>, CSimpleVelmoraObject> {
 public:
  explicit CFileSettingsBank(velmora::filesettings::SBankServices services);

  // Reads the pair at the two paths (remembered for Save). 0 or the last element
  // result; -1 when a file is absent or the root is not "files"; kBankUnreadable; a
  // parse error's code.
  int Load(IUString* xmlPath, IUString* binPath);
  // The same from bytes (no paths are remembered).
  int LoadBytes(const void* xml, size_t xmlSize, const void* bin, size_t binSize, bool binPresent);
  // Writes the pair when changed: 0, or a negative code with the old pair kept.
  int Save();
  // Builds the two files' bytes without writing them: 0, or a negative element code.
  int Serialize(std::vector<uint8_t>* xml, std::vector<uint8_t>* bin);

  bool IsChanged() const { return m_changed; }
  bool IsUnreadable() const { return m_unreadable; }
  // Use numbers, for tests: the identities that a save would write, least recent first.
  std::vector<VVelmoraFileID> Sort(int limit);

 protected:
  virtual int LoadElement(IVelmoraXMLTag* element, velmora::filesettings::CBankBlockReader& blocks, int64_t now) = 0;
  // kBankNoMoreRecords when no record is left.
  virtual int SaveElement(IVelmoraXMLTag* element, velmora::filesettings::CBankBlockWriter& blocks, int64_t now) = 0;
  virtual void Clear() = 0;
  virtual void StartSave() = 0;

  // Gives the identity the next use number (it becomes the most recently used).
  void AddOrder(IVelmoraFileID* id);
  void ClearOrder();
  void MarkChanged() { m_changed = true; }
  int64_t Now() { return m_services.now ? m_services.now() : 0; }

  velmora::filesettings::SBankServices m_services;

 private:
  int LoadDocument(IVelmoraXMLTag* root, velmora::filesettings::CBankBlockReader& blocks);
  void RecoverInterruptedSave();
  int WriteFile(IUString* path, const std::vector<uint8_t>& bytes, velmora::filesettings::EBankSaveStep open,
                velmora::filesettings::EBankSaveStep write);
  bool Exists(IUString* path);
  void KeepDamagedPair();

  std::map<VVelmoraFileID, int, velmora::filesettings::FileIDLess> m_useNumbers;
  int m_nextUse = 0;
  bool m_changed = false;
  bool m_unreadable = false;
  VUString m_xmlPath;
  VUString m_binPath;
};

namespace velmora::filesettings {
// Decimal numbers of the bank files: an optional "-" and digits, within range; false
// for anything else (the attribute then counts as not converting).
bool ReadI64(IVelmoraXMLTag* element, const char16_t* name, int64_t* value);
bool ReadI32(IVelmoraXMLTag* element, const char16_t* name, int32_t* value);
void WriteI64(IVelmoraXMLTag* element, const char16_t* name, int64_t value);
// Whether the attribute is present; with `empty`, whether its value is empty.
bool HasAttribute(IVelmoraXMLTag* element, const char16_t* name, bool* empty = nullptr);
// The path of a file directly in a folder.
VUString JoinPath(IUString* folder, const char16_t* name);
bool IsNamed(IVelmoraXMLTag* element, const char16_t* name);
}  // namespace velmora::filesettings
