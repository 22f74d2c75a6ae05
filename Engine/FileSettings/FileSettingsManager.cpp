/*
 * Keeps the live records of recently used files in two caches, one for settings and one for file
 * information, above a saver that owns the banks on disk. A facade call looks in the cache first
 * and asks the saver on a miss; changes travel the other way, from record to bank at a flush or
 * when the record is released, and from bank to file when the saver flushes. One lock guards
 * caches and saver, and it must be re-entrant because locked methods call each other. Since
 * releasing a record can write to its bank, the caches must be emptied while the saver still
 * exists.
 */
#include "Engine/FileSettings/FileSettingsManager.h"

#include <string>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/FileSettings/FileSettingsLocal.h"
#include "Engine/FileSettings/FileSettingsResults.h"
#include "Engine/Linux/VelmoraNativeFS.h"
#include "Engine/Linux/VelmoraPlatformFolders.h"

using namespace velmora::filesettings;

// ---- record cache ----

template <class R>
Var<R> CFileSettingsManager::CRecordCache<R>::Find(IVelmoraFileID* id) {
  auto it = m_index.find(VVelmoraFileID(id));
  if (it == m_index.end()) return nullptr;
  // Moves the entry to the front as the most recently used. Splicing keeps list iterators valid,
  // so the one stored in m_index needs no update.
  m_order.splice(m_order.begin(), m_order, it->second);
  return it->second->second;
}

template <class R>
void CFileSettingsManager::CRecordCache<R>::Add(IVelmoraFileID* id, Var<R> record) {
  // Held until the end of the function, so a replaced record is released, and may flush, only
  // after the new one is in place.
  Var<R> replaced = Remove(id);
  m_order.emplace_front(VVelmoraFileID(id), std::move(record));
  m_index[VVelmoraFileID(id)] = m_order.begin();
  // One call adds at most one entry, so dropping a single record restores the limit. The index
  // entry goes first because its key is read from the list node that pop_back destroys.
  if (int(m_order.size()) > kFileSettingsLiveRecords) {
    m_index.erase(m_order.back().first);
    m_order.pop_back();  // the record's last reference: it flushes into its bank
  }
}

template <class R>
Var<R> CFileSettingsManager::CRecordCache<R>::Remove(IVelmoraFileID* id) {
  auto it = m_index.find(VVelmoraFileID(id));
  if (it == m_index.end()) return nullptr;
  // Takes a reference before the node is erased, so the record survives and the caller decides
  // when it is released.
  Var<R> record = it->second->second;
  m_order.erase(it->second);
  m_index.erase(it);
  return record;
}

template <class R>
void CFileSettingsManager::CRecordCache<R>::Clean() {
  m_index.clear();
  m_order.clear();
}

// ---- manager ----

namespace {
VUString Utf8Text(const std::string& s) { return velmora::EngineTextFromUtf8(s); }
}  // namespace

CFileSettingsManager::CFileSettingsManager() {
  // The settings go to the data folder and the information to the cache folder, which by the XDG
  // convention holds only data that can be made again. The names are joined without a separator,
  // so each base folder must end in a slash.
  const std::string data = velmora::posix::XdgFolder(velmora::posix::XdgKind::Data);
  const std::string cache = velmora::posix::XdgFolder(velmora::posix::XdgKind::Cache);
  const std::string settings = data + "VelmoraTV/Velmora2FileSettingsFolder/";
  const std::string info = cache + "VelmoraTV/Velmora2FileInfoCache/";
  // Failures are ignored: a bank that cannot be read starts empty, one that cannot be
  // written stays changed.
  if (!data.empty()) velmora::posix::EnsurePrivateFolder(settings);
  if (!cache.empty()) velmora::posix::EnsurePrivateFolder(info);
  m_infoFolder = Utf8Text(info);
  m_settingsFolder = Utf8Text(settings);
  Init(SBankServices::Default());
}

CFileSettingsManager::CFileSettingsManager(IUString* infoFolder, IUString* settingsFolder, SBankServices services)
    : m_infoFolder(infoFolder), m_settingsFolder(settingsFolder) {
  Init(std::move(services));
}

void CFileSettingsManager::Init(SBankServices services) {
  // The clock and the file system are used before services is moved into the saver; afterwards the
  // parameter must not be read.
  m_clock = services.now;
  if (services.fileSystem) {
    services.fileSystem->CreateFolder(m_settingsFolder);
    services.fileSystem->CreateFolder(m_infoFolder);
  }
  m_saver = std::make_unique<CFileSettingsSaver>(std::move(services));
  m_saver->SetFolders(m_infoFolder, m_settingsFolder);
}

CFileSettingsManager::~CFileSettingsManager() {
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) {
    log->AddLogString((CStringOperator::UFromBufferConst(u"FileSetttings Path:INFO: ") + m_infoFolder).get());
    log->AddLogString((CStringOperator::UFromBufferConst(u"FileSetttings Path:SETTINGS: ") + m_settingsFolder).get());
  }
  // Changes are written first, then the records are released, and the saver goes last because a
  // record may still flush into it on release.
  Flush();
  m_settings.Clean();
  m_infos.Clean();
  m_saver.reset();  // flushes the banks once more
}

int64_t CFileSettingsManager::Now() { return m_clock ? m_clock() : 0; }

int CFileSettingsManager::LiveSettings() {
  CAutoLock lock(m_mutex);
  return m_settings.Count();
}

int CFileSettingsManager::LiveInfos() {
  CAutoLock lock(m_mutex);
  return m_infos.Count();
}

// The caller must hold the lock. A hit becomes the most recently used; a miss is read through the
// saver and cached, which can push out and flush the oldest record. A null answer is not cached.
Var<CFileSettings> CFileSettingsManager::GetActualFileSettings(IVelmoraFileID* id) {
  if (Var<CFileSettings> hit = m_settings.Find(id)) return hit;
  Var<CFileSettings> record = m_saver->GetFileSettings(id);
  if (record) m_settings.Add(id, record);
  return record;
}

Var<CFileThumbInfo> CFileSettingsManager::GetActualFileInfo(IVelmoraFileID* id) {
  if (Var<CFileThumbInfo> hit = m_infos.Find(id)) return hit;
  Var<CFileThumbInfo> record = m_saver->GetFileInfo(id);
  if (record) m_infos.Add(id, record);
  return record;
}

VVelmoraFileThumbInfo CFileSettingsManager::GetFileInfo(IVelmoraFileID* id) {
  return VVelmoraFileThumbInfo(VelmoraNew<CFileThumbInfoLocal>(this, id));
}

VVelmoraFileSettings CFileSettingsManager::GetFileSettings(IVelmoraFileID* id) {
  return VVelmoraFileSettings(VelmoraNew<CFileSettingsLocal>(this, id));
}

VVelmoraFileID CFileSettingsManager::CreateFileID(IUString* name) { return CFileID::Make(name, 0); }

int CFileSettingsManager::FileRenamed(IVelmoraFileID* id, IUString* newName) {
  CAutoLock lock(m_mutex);
  if (!id) return 0;
  VVelmoraFileID renamed = CreateFileID(newName);
  // For an unchanged identity the steps below would only remove the record and add it again, so
  // nothing is done.
  if (!renamed || CFileSettingsCommonComparator::CompareIDs(id, renamed.get()) == 0) return 0;
  // The live record (read from its bank when it is not live) moves to the new identity
  // and is stored there at the next flush; the old bank forgets it.
  Var<CFileSettings> settings = GetActualFileSettings(id);
  Var<CFileThumbInfo> info = GetActualFileInfo(id);
  // The two locals still hold the records, so removing them from the caches releases nothing; a
  // release here could flush them back under the old identity.
  m_settings.Remove(id);
  m_infos.Remove(id);
  m_saver->RemoveFile(id);
  if (settings) {
    // Only a record with content is marked as changed, so renaming a file that has no settings
    // does not store an empty record under the new name.
    const bool keep = settings->HasContent();
    settings->SetFileID(renamed.get());
    if (keep) settings->SetZoom(settings->GetZoom());  // marks it changed
    m_settings.Add(renamed.get(), settings);
  }
  if (info) {
    const bool keep = info->HasContent();
    info->SetFileID(renamed.get());
    // Setting the size to its own value serves the same purpose as the zoom above.
    if (keep) info->SetSize(info->GetSize());
    m_infos.Add(renamed.get(), info);
  }
  return 0;
}

// The order matters: records first pass their changes to the banks, and only then does the saver
// write the banks. The other way round, the latest changes would miss this write.
int CFileSettingsManager::Flush() {
  CAutoLock lock(m_mutex);
  m_infos.ForEach([](CFileThumbInfo* r) { r->Flush(); });
  m_settings.ForEach([](CFileSettings* r) { r->Flush(); });
  return m_saver->Flush();
}

int CFileSettingsManager::CompressMemoryUsage() {
  CAutoLock lock(m_mutex);
  // Everything is written before the caches and the banks' memory are dropped. Facades stay
  // usable, as their next call reads the record again.
  Flush();
  m_settings.Clean();
  m_infos.Clean();
  m_saver->ClearRAM();
  return 0;
}

int CFileSettingsManager::ClearCache() {
  CAutoLock lock(m_mutex);
  // The records are released first, so that whatever they flush reaches the banks before the saver
  // clears them and not after.
  m_infos.Clean();
  m_settings.Clean();
  m_saver->ClearCache();
  return kManagerClearCache;
}

// Takes no lock itself: the source is queried unlocked, and when info is one of the manager's
// facades each setter locks on its own. The result is the same constant whether or not anything
// was learned.
int CFileSettingsManager::LoadFileInfo(IVelmoraFileThumbInfo* info, IVelmoraMediaTransSource* source) {
  if (!info || !source) return kManagerLoadFileInfo;
  IVelmoraObject* root = VelmoraToObject(source);
  // A negative answer means the source does not know: the field stays as it was.
  auto time = Var<IVelmoraStreamTimeSeek, CVIDTemplate<GID_IVelmoraStreamTimeSeek>>::Query(root);
  const int64_t duration = time ? time->GetTimeDuration() : -1;
  if (duration >= 0) info->SetDuration(duration);
  auto bytes = Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>>::Query(root);
  const int64_t size = bytes ? bytes->GetBinDuration() : -1;
  if (size >= 0) info->SetSize(size);
  Var<IVelmoraDSTypeConstructor, CVIDTemplate<GID_IVelmoraDSTypeConstructor>> types(VelmoraCreate);
  VSmartTArray<VVelmoraMediaStream> streams = source->GetStreams();
  const int n = streams ? streams->Count() : 0;
  // The first video stream with a known sample count decides. With an audio stream, a video stream
  // answering -1 and a video stream answering 1500, NumFrames becomes 1500; when none qualifies,
  // it is left alone.
  for (int i = 0; types && i < n; ++i) {
    VVelmoraMediaStream stream = streams->TGetIndexed(i);
    if (!stream) continue;
    VVelmoraMediaType type = stream->GetDestMediaType();
    VVelmoraDShowType description = type ? types->CreateDShowTypeFromMedia(type.get()) : VVelmoraDShowType();
    if (!description || !description->IsVideoType()) continue;
    auto samples = Var<IVelmoraStreamSampleSeek, CVIDTemplate<GID_IVelmoraStreamSampleSeek>>::Query(stream.Object());
    if (!samples) continue;
    const int64_t count = samples->GetSampleDuration();
    if (count < 0) continue;
    info->SetNumFrames(count);
    break;
  }
  return kManagerLoadFileInfo;
}
