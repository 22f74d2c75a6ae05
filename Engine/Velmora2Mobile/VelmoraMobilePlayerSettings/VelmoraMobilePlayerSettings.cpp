/*
 * Keeps the application's named settings in a property manager and moves them to and from an XML
 * file. The constructor fills in the defaults, and UpdateProperty accepts only names the bank
 * already holds. LoadSettings parses the file and LoadDocument merges it, then puts back or resets
 * the values a file may not decide; a file that does not parse goes through KeepDamaged first.
 * SaveSettings writes a filtered document to a temporary file and renames it into place.
 * KeepDamaged and SaveSettings share m_unsafePath under the object's lock. A module settings
 * manager must be set before loading to be handed its part of the file.
 */
#include "Engine/Velmora2Mobile/VelmoraMobilePlayerSettings/VelmoraMobilePlayerSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Common/SettingsNotice.h"
#include "Engine/Core/VelmoraStringComparator.h"
#include "Engine/Core/VelmoraXMLRecovery.h"
#include "Engine/Linux/VelmoraPlatformFolders.h"
#include "Engine/Linux/VelmoraURLLinux.h"
#include "Engine/Velmora2Mobile/VelmoraMobilePlayerSettings/PlayerSettingsKeys.h"

namespace {

namespace keys = velmora::settings;

typedef Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> VUStringComparator;
typedef Var<IVelmoraVersion, CVIDTemplate<GID_IVelmoraVersion>> VVelmoraVersion;
typedef Var<IVelmoraSystemInfo, CVIDTemplate<GID_IVelmoraSystemInfo>> VVelmoraSystemInfo;
typedef Var<IVelmoraFlushable, CVIDTemplate<GID_IVelmoraFlushable>> VVelmoraFlushable;
typedef Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> VSourceStream;

constexpr char16_t kBackslash[] = u"\\";

// The properties before the equaliser bands, in the order they are made.
struct SDefault {
  const char16_t* name;
  const char16_t* text;  // null: an integer
  // Used only when text is null; the string rows carry a 0 that nothing reads.
  int value;
};

// These 26 rows, the ten bands, the volume and the five names of the version group make the 42
// defaults. The window edges form a valid rectangle: 420 - 50 = 370 wide and 620 - 50 = 570 high.
constexpr SDefault kLeadingDefaults[] = {
    {keys::kWorkingPath, u"", 0},
    {keys::kWorkingPlace, u"root", 0},
    {keys::kAtivePaths, u"", 0},
    {u"brc_contrast.position", nullptr, 50},
    {u"brc_saturation.position", nullptr, 50},
    {u"brc_hue.position", nullptr, 50},
    {u"zoom.position", nullptr, 0},
    {u"playlist.repeat", nullptr, 0},
    {keys::kWorkingURL, kBackslash, 0},
    {keys::kCurrentPageSaved, u"", 0},
    {keys::kWindowTop, nullptr, 50},
    {keys::kWindowLeft, nullptr, 50},
    {keys::kWindowBottom, nullptr, 620},
    {keys::kWindowRight, nullptr, 420},
    {u"button_ontop.seal", nullptr, 0},
    {u"button-100.seal", nullptr, 0},
    {u"button-pan.seal", nullptr, 1},
    {u"manual-speed", nullptr, -1},
    {u"lsmt", nullptr, 0},
    {u"brc_brightness.position", nullptr, 50},
    {u"brc_sharpness.position", nullptr, 50},
    {u"timeFormat", nullptr, 0},
    {u"systemInfo", nullptr, 1},
    {u"batteryDischargeSpeed", nullptr, 0},
    {keys::kUser, u"", 0},
    {keys::kPassword, u"", 0},
};

constexpr int kEqualiserBands = 10;
constexpr int kEqualiserDefault = 50;
constexpr int kVolumeDefault = 100;

// Null when the integer object cannot be made; AddInt then leaves the property out.
VVelmoraInt NewInt(int value) {
  VVelmoraInt i(VelmoraCreate);
  if (i) i->SetValue(value);
  return i;
}

VVelmoraObject NewText(const char16_t* text) { return VVelmoraObject(UStr(text).Object()); }

// The comparison is exact, case included. MakeDocument uses it to keep these keys out of the file.
bool IsMemoryOnly(std::u16string_view name) {
  for (const char16_t* k : keys::kMemoryOnlyKeys)
    if (name == k) return true;
  return false;
}

// False for a null element or one without a name, so callers need no check of their own.
bool NameIs(IVelmoraXMLTag* element, const char16_t* name) {
  VUString n = element ? element->GetName() : VUString();
  return n && UView(n) == std::u16string_view(name);
}

// Appends to the whole name, so the result stays in the same folder: "settings.xml" with ".tmp"
// gives "settings.xml.tmp". The rename in SaveSettings therefore does not cross file systems.
VUString WithSuffix(IUString* path, const char16_t* suffix) {
  std::u16string s(UView(path));
  s += suffix;
  return UStr(s.data(), int(s.size()));
}

}  // namespace

// The property manager is made before the body runs, because AddSetting does nothing without it.
CVelmoraMobilePlayerSettings::CVelmoraMobilePlayerSettings() : m_properties(VelmoraCreate) {
  for (const SDefault& d : kLeadingDefaults) {
    if (d.text)
      AddSetting(d.name, NewText(d.text));
    else
      AddInt(d.name, d.value);
  }
  // One integer object for the ten bands (the manager keeps a copy per name).
  VVelmoraInt band = NewInt(kEqualiserDefault);
  for (int i = 0; i < kEqualiserBands; ++i) {
    std::u16string name = u"eq_fq";
    // One character holds the band number, which is enough for 0 to 9: the last name is
    // "eq_fq9.position". More than ten bands would need another way to write the number.
    name += char16_t(u'0' + i);
    name += u".position";
    AddSetting(name.c_str(), band.Object());
  }
  AddInt(keys::kVolume, kVolumeDefault);
  // Stores 0 as the version, since no file has been compared with the running build yet; a load
  // sets the real one.
  NewVersion(false);
}

CVelmoraMobilePlayerSettings::~CVelmoraMobilePlayerSettings() = default;

// Sets the value without asking whether the name exists, unlike UpdateProperty, so this is the way
// new names enter the bank. The manager's result is dropped.
void CVelmoraMobilePlayerSettings::AddSetting(const char16_t* name, IVelmoraObject* value) {
  if (m_properties) m_properties->SetProperty(nullptr, UStr(name), value);
}

void CVelmoraMobilePlayerSettings::AddInt(const char16_t* name, int value) {
  VVelmoraInt i = NewInt(value);
  if (i) AddSetting(name, i.Object());
}

// Besides the constructor, the load paths call this when there is no usable document or its
// version differs. It replaces the "set-bank" object with a new one, so what the old bank held is
// no longer reachable through the property.
void CVelmoraMobilePlayerSettings::NewVersion(bool current) {
  VVelmoraVersion version(VelmoraCreate);
  if (version) AddInt(keys::kVersion, current ? version->GetBuild() : 0);
  VSmartBank bank(VelmoraCreate);
  VUStringComparator comparator(VelmoraCreate);
  if (bank) bank->SetKeyComparator(comparator);
  AddSetting(keys::kSetBank, bank.Object());
  AddSetting(keys::kSessionId, NewText(u""));
  AddSetting(keys::kSessionIdDomain, NewText(u""));
  AddSetting(keys::kLocationID, NewText(kBackslash));
}

// Entries that are not strings are skipped. The list holds its own references, so callers can
// change properties while they walk it.
std::vector<VUString> CVelmoraMobilePlayerSettings::Names() {
  std::vector<VUString> names;
  VVelmoraEnumerator e = m_properties ? m_properties->EnumerateProperties() : VVelmoraEnumerator();
  while (e && e->Next()) {
    IVelmoraObject* o = e->GetCurrent();
    IVelmoraObject* s = o ? o->QueryInterfaceID(GID_IUString) : nullptr;
    if (s) names.emplace_back(VelmoraFromObject<IUString>(s));
  }
  return names;
}

// Answers 1 without storing when there is no manager, the name is null or CheckProperty does not
// return 0 for it; otherwise the manager's own result.
int CVelmoraMobilePlayerSettings::UpdateProperty(IUString* name, IVelmoraObject* value) {
  if (!m_properties || !name || m_properties->CheckProperty(nullptr, name) != 0) return 1;
  return m_properties->SetProperty(nullptr, name, value);
}

VVelmoraObject CVelmoraMobilePlayerSettings::GetProperty(IUString* name) {
  return m_properties ? m_properties->GetProperty(nullptr, name) : VVelmoraObject();
}

VVelmoraEnumerator CVelmoraMobilePlayerSettings::EnumerateProperties() {
  return m_properties ? m_properties->EnumerateProperties() : VVelmoraEnumerator();
}

// The values go straight to the other bank's SetProperty and its results are ignored, so 0 does
// not prove that each one was taken.
int CVelmoraMobilePlayerSettings::CopySettingsTo(IVelmoraMobilePropertyBank* bank) {
  if (!bank) return 0;
  for (const VUString& name : Names()) {
    VVelmoraObject value = GetProperty(name);
    bank->SetProperty(nullptr, name, value);
  }
  return 0;
}

// Moves this object's listener entries from the old bank to the new one, one entry per name. Null
// only disconnects. Names added to the bank later are not listened to until this is called again.
int CVelmoraMobilePlayerSettings::SetCallback(IVelmoraMobilePropertyBank* bank) {
  const std::vector<VUString> names = Names();
  // Held until the end: the old bank may hold the last reference to this object's
  // listener entries and must not go while they are taken out.
  VVelmoraMobilePropertyBank old = m_connected;
  if (old)
    for (const VUString& name : names) old->UnlistenProperty(Listener(), name);
  m_connected = bank;
  if (bank)
    for (const VUString& name : names) bank->ListenProperty(Listener(), name);
  return 0;
}

// Goes through UpdateProperty, so names this bank does not hold are passed over and the copy goes
// on with the next one.
int CVelmoraMobilePlayerSettings::CopySettingsFrom(IVelmoraMobilePlayerSettings* other) {
  if (!other) return 0;
  VVelmoraEnumerator e = other->EnumerateProperties();
  while (e && e->Next()) {
    IVelmoraObject* o = e->GetCurrent();
    IVelmoraObject* s = o ? o->QueryInterfaceID(GID_IUString) : nullptr;
    if (!s) continue;
    VUString name(VelmoraFromObject<IUString>(s));
    UpdateProperty(name, other->GetProperty(name));
  }
  return 0;
}

int CVelmoraMobilePlayerSettings::SetModuleSettingsManager(IVelmoraModuleSettingsManager* manager) {
  m_moduleSettings = manager;
  return 0;
}

// A failure leaves the other settings as they were and still brings the version group to the
// running build, so the bank can be used whatever the result.
int CVelmoraMobilePlayerSettings::LoadSettings(IUString* path) {
  VFileSystem fs(VelmoraCreate);
  VSourceStream reader;
  if (fs && path) reader = fs->CreateReader(path, 0);
  if (!reader) {
    // A file that is there but cannot be opened is kept aside like a damaged one.
    if (path && Exists(path)) KeepDamaged(path);
    NewVersion(true);
    return -1;
  }
  VVelmoraXMLTag root(VelmoraCreate);
  if (!root) {
    NewVersion(true);
    return -1;
  }
  VUString error;
  int r = root->Load(reader, &error);
  // The stream is released before KeepDamaged opens the file again and moves it.
  reader = nullptr;
  if (r < 0) {
    // From here root is the recovered document, or null when nothing could be read from the
    // damaged file.
    root = KeepDamaged(path);
    if (!root) {
      NewVersion(true);
      return r;
    }
    // What was recovered loads as a file would; the result still says the file failed.
    LoadDocument(root);
    return r;
  }
  return LoadDocument(root);
}

// Uses lstat, so a link counts as present even when its target is gone. A path that cannot be
// turned into UTF-8 counts as absent.
bool CVelmoraMobilePlayerSettings::Exists(IUString* path) {
  std::string utf8;
  struct stat st {};
  return velmora::PathToUtf8(UView(path), &utf8) && ::lstat(utf8.c_str(), &st) == 0;
}

VVelmoraXMLTag CVelmoraMobilePlayerSettings::KeepDamaged(IUString* path) {
  std::string utf8;
  if (!path || !velmora::PathToUtf8(UView(path), &utf8)) return nullptr;
  // Read for recovery before it moves (a file too large to look at is only kept).
  std::vector<uint8_t> bytes;
  // O_NONBLOCK keeps the open from waiting on a pipe, and O_NOFOLLOW refuses a link as the last
  // part of the path. If the open fails, bytes stays empty and the file is still moved aside.
  if (const int fd = ::open(utf8.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK); fd >= 0) {
    struct stat st {};
    // The size is checked before the buffer is made, so the limit also bounds the memory used.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= velmora::xml::kRecoverMaxBytes) {
      bytes.resize(size_t(st.st_size));
      size_t got = 0;
      while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        // A read interrupted by a signal is repeated; any other error, or the end of the file,
        // stops the loop with what has arrived.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
      }
      // Drops the unread tail, so recovery does not see the zero bytes that resize put there.
      bytes.resize(got);
    }
    ::close(fd);
  }
  const std::string kept = velmora::posix::KeepDamagedFile(utf8, time(nullptr));
  {
    // SaveSettings reads m_unsafePath under the same lock and may run on another thread.
    CAutoLock lock(m_mutex);
    if (kept.empty()) m_unsafePath.assign(UView(path));  // not kept: never written over
  }
  // The user is told on screen as well (the program that shows the bank does).
  if (!kept.empty()) velmora::NoteSettingsKeptAside(kept);
  int elements = 0;
  VVelmoraXMLTag recovered = velmora::xml::RecoverWholeElements(bytes.data(), bytes.size(), keys::kRootElement,
                                                                {u"property", keys::kModuleSettingsElement}, &elements);
  const std::string line = "Settings: " + utf8 + " could not be read; " +
                           (kept.empty() ? std::string("it could not be moved aside and is left unwritten")
                                         : "kept as " + kept) +
                           "; " + std::to_string(elements) + " entries recovered";
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) log->AddLogString(UStrFromUtf8(line.c_str(), int(line.size())).get());
  return recovered;
}

// The order matters: values to protect are copied out, the file is merged, the protected values go
// back, and only then are the window and version checked. The result is the merge's own, even when
// the window was refused or the version group reset.
int CVelmoraMobilePlayerSettings::LoadDocument(IVelmoraXMLTag* root) {
  // The memory-only keys keep what the application set, whatever the file says.
  VVelmoraObject kept[std::size(keys::kMemoryOnlyKeys)];
  for (size_t i = 0; i < std::size(keys::kMemoryOnlyKeys); ++i) kept[i] = GetProperty(UStr(keys::kMemoryOnlyKeys[i]));
  // (Integers are kept by value: the loader changes the bank's objects in place.)
  int window[std::size(keys::kWindowEdges)] = {};
  for (size_t i = 0; i < std::size(keys::kWindowEdges); ++i)
    if (VVelmoraInt edge = VVelmoraInt::Query(GetProperty(UStr(keys::kWindowEdges[i])))) window[i] = edge->GetValue();
  const int r = m_properties ? m_properties->LoadFromXML(root, false) : -1;
  for (size_t i = 0; i < std::size(keys::kMemoryOnlyKeys); ++i) AddSetting(keys::kMemoryOnlyKeys[i], kept[i]);
  // A window rectangle is the file's whole or not at all: edges mixed with the defaults
  // (a damaged file that kept three of them) would open a window no one ever had.
  bool named[std::size(keys::kWindowEdges)] = {};
  NamedWindowEdges(root, named);
  // NamedWindowEdges looks at the document and WholeWindow at the merged bank. A file with only
  // left, top and right therefore fails, and all four earlier values return, not just the bottom.
  if (!WholeWindow(named)) {
    for (size_t i = 0; i < std::size(keys::kWindowEdges); ++i) AddInt(keys::kWindowEdges[i], window[i]);
    if (std::find(std::begin(named), std::end(named), true) != std::end(named)) {
      VAXLogger log(VelmoraCreate);
      if (log && !log->IsDisabled())
        log->AddLogString(UStr(u"Settings: the window's saved place is not whole or out of range; not used"));
    }
  }

  VVelmoraVersion version(VelmoraCreate);
  // Read after the merge, so this is the file's version when it names one. It must be compared
  // before NewVersion overwrites it.
  VVelmoraInt stored = VVelmoraInt::Query(GetProperty(UStr(keys::kVersion)));
  const bool sameBuild = version && stored && stored->GetValue() == version->GetBuild();

  if (m_moduleSettings) {
    VVelmoraXMLTag storage = root->GetSubtag(UStr(keys::kModuleSettingsElement));
    // The manager gets an empty element when the document has none of its own, so it is handed a
    // storage on each load.
    if (!storage || !NameIs(storage, keys::kModuleSettingsElement)) storage = VVelmoraXMLTag(VelmoraCreate);
    m_moduleSettings->SetSettingsStorage(storage);
  }
  // Last, because it also clears the session keys restored above: after a change of build the
  // password survives but the session does not.
  if (!sameBuild) NewVersion(true);
  return r;
}

// Looks only at direct children and only adds true, so the caller must pass an array set to false.
// A name given twice does no harm. The type is not checked here; WholeWindow does that.
void CVelmoraMobilePlayerSettings::NamedWindowEdges(IVelmoraXMLTag* root, bool named[]) {
  VVelmoraTypedEnumerator<VVelmoraXMLTag> children = root ? root->TEnumerateTags() : nullptr;
  while (children && children->Next()) {
    VVelmoraXMLTag property = children->TGetCurrent();
    VUString name = NameIs(property, u"property") ? property->GetParameter(u"name") : VUString();
    for (size_t i = 0; name && i < std::size(keys::kWindowEdges); ++i)
      named[i] |= UView(name) == std::u16string_view(keys::kWindowEdges[i]);
  }
}

// Edges are in the order of kWindowEdges: left, top, right, bottom.
bool CVelmoraMobilePlayerSettings::WholeWindow(const bool named[]) {
  int64_t edge[std::size(keys::kWindowEdges)] = {};
  for (size_t i = 0; i < std::size(keys::kWindowEdges); ++i) {
    VVelmoraInt value = VVelmoraInt::Query(GetProperty(UStr(keys::kWindowEdges[i])));
    if (!named[i] || !value) return false;
    edge[i] = value->GetValue();
    if (edge[i] < -keys::kWindowCoordinateLimit || edge[i] > keys::kWindowCoordinateLimit) return false;
  }
  // Each edge can be in range and the side still too long: left -32767 and right 32767 give a
  // width of 65534, which is refused.
  const int64_t width = edge[2] - edge[0], height = edge[3] - edge[1];
  return width > 0 && height > 0 && width <= keys::kWindowCoordinateLimit && height <= keys::kWindowCoordinateLimit;
}

// Moves the manager's elements under a new root with the file's own name, dropping the memory-only
// keys on the way. Null when the manager gives no document or the root cannot be made.
VVelmoraXMLTag CVelmoraMobilePlayerSettings::MakeDocument() {
  VVelmoraXMLTag all = m_properties ? m_properties->SaveToXML() : VVelmoraXMLTag();
  if (!all) return all;
  VVelmoraXMLTag root(VelmoraCreate);
  if (!root) return root;
  root->SetName(UStr(keys::kRootElement));
  VVelmoraTypedEnumerator<VVelmoraXMLTag> children = all->TEnumerateTags();
  while (children && children->Next()) {
    VVelmoraXMLTag property = children->TGetCurrent();
    VUString name = property ? property->GetParameter(u"name") : VUString();
    if (name && IsMemoryOnly(UView(name))) continue;
    root->Add(property.Object());
  }
  if (m_moduleSettings)
    if (VVelmoraXMLTag modules = m_moduleSettings->SaveSettings()) root->Add(modules.Object());
  return root;
}

// The lock is held for the whole save, since two saves of one path would share the same temporary
// file.
int CVelmoraMobilePlayerSettings::SaveSettings(IUString* path) {
  CAutoLock lock(m_mutex);
  VFileSystem fs(VelmoraCreate);
  if (!fs || !path || UView(path).empty()) return -1;
  // Refused before anything is written, so the damaged file that could not be moved stays as it
  // is.
  if (!m_unsafePath.empty() && UView(path) == m_unsafePath) return -1;
  VUString temp = WithSuffix(path, keys::kTempSuffix);
  auto dest = fs->CreateDestStream(temp, velmora::kFileWriterCreate | velmora::kFileWriterPrivate);
  if (!dest) return -1;
  VVelmoraXMLTag document = MakeDocument();
  int r = document ? document->Save(dest, 1200, kXMLFormatEscaped) : -1;
  if (r >= 0) {
    // On the disk before it takes the settings file's name.
    VVelmoraFlushable flushable = VVelmoraFlushable::Query(dest.Object());
    // A stream that offers no flush interface is accepted as it is; a flush that fails ends the
    // save before the rename.
    if (flushable && flushable->Flush() < 0) r = -1;
  }
  dest = nullptr;  // closed before the rename
  if (r >= 0 && fs->RenameFile(temp, path) < 0) r = -1;
  // The settings file has not been replaced at this point, so only the temporary one is removed.
  if (r < 0) fs->DelFile(temp);
  return r;
}

SRGBColor CVelmoraMobilePlayerSettings::GetBaseColor() {
  VVelmoraSystemInfo system(VelmoraCreate);
  uint32_t c = system ? system->GetBaseColor() : 0;
  // A system colour without alpha is no colour: the bank's own is used.
  if (!(c >> 24)) c = keys::kDefaultBaseColor;
  // The lowest byte goes first: the default 0xFF86E0F0 gives 0xF0, 0xE0, 0x86, 0xFF, that is blue,
  // green, red, alpha.
  return SRGBColor{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
}

VUString CVelmoraMobilePlayerSettings::GetPlayerPlatform() { return UStr(keys::kPlatform); }

int CVelmoraMobilePlayerSettings::GetPlayerVersion() { return keys::kPlayerVersion; }

// The order of the array is the order of preference. No separator is added between the folder and
// the skin's name.
VSmartArray CVelmoraMobilePlayerSettings::GetSkinPaths() {
  VSmartArray paths(VelmoraCreate);
  if (!paths) return paths;
  VFileSystem fs(VelmoraCreate);
  std::u16string first(UView(fs ? fs->GetVelmora2KernelPath() : VUString()));
  first += keys::kSkinInResources;
  paths->Add(UStr(first.data(), int(first.size())).Object());
  paths->Add(UStr(keys::kSkinRelative).Object());
  return paths;
}

// The value lives under "workingURL", not under "workingPath", and is one backslash until it is
// changed. Null when the property is missing or is not a string.
VUString CVelmoraMobilePlayerSettings::GetWorkingPath() {
  VVelmoraObject v = GetProperty(UStr(keys::kWorkingURL));
  IVelmoraObject* s = v ? v->QueryInterfaceID(GID_IUString) : nullptr;
  return s ? VUString(VelmoraFromObject<IUString>(s)) : VUString();
}

// Writes the same "workingURL" property that GetWorkingPath reads. A null path stores a null
// value.
int CVelmoraMobilePlayerSettings::SetWorkingPath(IUString* path) {
  AddSetting(keys::kWorkingURL, path ? VelmoraToObject(path) : nullptr);
  return 0;
}
