/*
 * Takes the TV application from start to shutdown and loads its skin on a worker thread. Start
 * prepares what the skin job reads and then queues it; the worker picks it up in CallSimpleThread,
 * RunSkinJob fills the skin members, and an event hands control back to the main thread. Stop
 * detaches the window and the event sources, joins the worker, and only then saves the settings
 * and releases pages and skin. The job queue and the thread pointer share one mutex, and signs are
 * numbered per slot so that an outdated one can be told from the current one.
 */
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV.h"

#include <cstdio>

#include "Apps/Ambrix/AXLogger/AXLogCore.h"
#include "Engine/Common/VelmoraClock.h"
#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraDDB.h"
#include "Engine/API/IVelmoraFileSettings.h"
#include "Engine/API/IVelmoraInternationalizer.h"
#include "Engine/API/IVelmoraMobileAccelerator.h"
#include "Engine/API/IVelmoraMobileDialog.h"
#include "Engine/API/IVelmoraMobileTVDeviceClass.h"
#include "Engine/API/IVelmoraPictures.h"
#include "Engine/API/IVelmoraModuleSettingsManager.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/IVelmoraTVDialogFactory.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/Core/VelmoraStringComparator.h"
#include "Engine/Velmora2Mobile/Locations/ServiceSettings.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"

namespace {

namespace texts = velmora::tv;

typedef Var<IVelmoraSystemInfo, CVIDTemplate<GID_IVelmoraSystemInfo>> VVelmoraSystemInfo;
typedef Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> VSourceStream;
typedef Var<IVelmoraMobileAccelerator, CVIDTemplate<GID_IVelmoraMobileAccelerator>> VAccelerator;

// The log file's cap: past it the older half of the file goes.
constexpr long long kLogFileLimit = 8ll << 20;

VUString Text(std::u16string_view s) { return UStr(s.data(), int(s.size())); }

std::u16string Join(std::u16string_view a, std::u16string_view b) {
  std::u16string s(a);
  s += b;
  return s;
}

// Plain ASCII ranges, independent of the locale: an accented letter counts as neither lower nor
// upper case.
bool Lower(char16_t c) { return c >= u'a' && c <= u'z'; }
bool Upper(char16_t c) { return c >= u'A' && c <= u'Z'; }

// [a-z]{2,3}(_[A-Z]{2})?
bool UsableLanguage(std::u16string_view s) {
  // Counts the leading lowercase letters. For "pt_BR" i stops at 2 and the size 5 equals 2 + 3, so
  // the underscore and two capitals are checked; "abcd" stops at 4 and is refused.
  size_t i = 0;
  while (i < s.size() && Lower(s[i])) ++i;
  if (i < 2 || i > 3) return false;
  if (i == s.size()) return true;
  return s.size() == i + 3 && s[i] == u'_' && Upper(s[i + 1]) && Upper(s[i + 2]);
}

}  // namespace

CVelmoraTV::CVelmoraTV() {
  m_pIntBox = VVelmoraInt(VelmoraCreate);
  m_pPropertyManager = VVelmoraMobilePropertyManager(VelmoraCreate);
  m_bPlentyOfMemory = FreePhysical() >= kPlentyOfMemory;
  m_aJobs.reserve(2);
  m_sPostProperties = UStr(texts::kPostProperties);
  m_aSign[0] = m_aSign[1] = 0;
  // Raises slot 0 from 0 to 1 and gives the device its first sign, so slot 0 has a current sign
  // from construction on.
  CreateSign(true, 0);
  // Both clocks start at construction, so the first statistics report and the idle freeze are
  // timed from here and not from zero.
  m_tStatistics = VelmoraGlobalTime();
  m_tActivity = m_tStatistics;
}

// Lets go of the worker before the other members are destroyed, for the case that Stop did not
// already do it.
CVelmoraTV::~CVelmoraTV() {
  m_pThread.Release();
  m_sPostProperties.Release();
}

void CVelmoraTV::Log(std::u16string_view text) {
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) log->AddLogString(Text(text));
}

// Makes a new current sign for the slot by counting up, which outdates the earlier ones: with slot
// 0 at 4 the new sign holds 5, and CheckSign then refuses a sign holding 4. Slot 1 is not
// affected.
VVelmoraObject CVelmoraTV::CreateSign(bool toDevice, int slot) {
  if (slot < 0 || slot > 1) return VVelmoraObject();
  VVelmoraInt sign(VelmoraCreate);
  // Counted before the null test, so the slot's older signs are outdated even when no new sign
  // object could be made.
  const int value = ++m_aSign[slot];
  if (!sign) return VVelmoraObject();
  sign->SetValue(value);
  if (toDevice)
    if (VVelmoraMobileTVDeviceClass device(VelmoraCreate); device) device->SetSign(sign.Object());
  return VVelmoraObject(sign.Object());
}

// Compares the number in the sign, not the object, so another boxed integer with the same value
// passes. A null sign, a bad slot or an object that is no integer fails.
bool CVelmoraTV::CheckSign(IVelmoraObject* sign, int slot) {
  if (!sign || slot < 0 || slot > 1) return false;
  VVelmoraInt i = VVelmoraInt::Query(sign);
  return i && i->GetValue() == m_aSign[slot];
}

// Builds the paths from the most specific to the most general. With "de_AT" only "de" goes into
// the first path, followed by the three general ones.
std::vector<std::u16string> CVelmoraTV::TranslationCandidates(std::u16string_view kernel,
                                                               std::u16string_view language, bool* refused) {
  std::vector<std::u16string> paths;
  const size_t k = language.find(u'_');
  if (refused) *refused = false;
  if (k != std::u16string_view::npos && k > 0) {
    // The language comes from the system and becomes part of a path, so its form is checked in
    // full first; text with slashes or dots cannot get in.
    if (UsableLanguage(language)) {
      paths.push_back(Join(Join(Join(kernel, texts::kTranslationZipMember), language.substr(0, k)),
                           texts::kTranslationSuffix));
    } else if (refused) {
      *refused = true;
    }
  }
  paths.push_back(Join(kernel, texts::kTranslationInZip));
  paths.push_back(Join(kernel, texts::kTranslationFile));
  paths.push_back(Join(kernel, texts::kTranslationFallback));
  return paths;
}

// The order matters: the log gets its file before the first line is written, and the settings,
// skin path, translation table and glyph services are in place before the skin job that reads them
// is queued.
int CVelmoraTV::Start(IUString* settingsPath, IUString*, IVelmoraMobilePlayerSettings* hostSettings,
                      EVelmoraMobilePlayerType type) {
  // 1. The log: the per-user file, never a fixed name in a shared folder.
  if (VAXLogger log(VelmoraCreate); log) {
    const std::string path = velmora::DefaultLogFilePath();
    if (!path.empty()) {
      std::u16string wide(path.begin(), path.end());
      // The limit is 8 << 20, which is 8,388,608 bytes.
      log->SetLogFileName(Text(wide), false, false, true, kLogFileLimit);
    }
  }
  Log(texts::kLogTitle);
  if (const std::u16string warning = texts::GetServiceSettings().fileWarning; !warning.empty()) Log(warning);

  // 2.
  m_pAccelerator = VAccelerator(VelmoraCreate);
  m_ePlayerType = type;
  m_sSettingsPath = settingsPath;

  // 3. The application's own settings bank, seeded from the host's.
  m_pSettings = VVelmoraMobilePlayerSettings(VelmoraCreate);
  if (m_pSettings) {
    m_pSettings->SetModuleSettingsManager(VVelmoraModuleSettingsManager(VelmoraCreate));
    if (hostSettings) m_pSettings->CopySettingsFrom(hostSettings);
  }
  if (VMainBrowserCallback callback = Callback()) callback->UpdateCursor();

  // 4.
  Log(Join(texts::kLogLoadingSettings, settingsPath ? UView(settingsPath) : std::u16string_view()));
  if (m_pSettings) m_pSettings->LoadSettings(settingsPath);
  Log(texts::kLogStartingPlayer);

  // 5. One bank for the settings and the skin's properties.
  if (m_pSettings && m_pPropertyManager) {
    // The full copy is made before the callback is set, so the property bank is filled before the
    // settings begin reporting to it.
    m_pSettings->CopySettingsTo(m_pPropertyManager);
    m_pSettings->SetCallback(m_pPropertyManager);
  }

  // 6.
  Log(texts::kLogLoadingBlank);
  // RunSkinJob loads from the path found here.
  FindSkinPath();

  // 7.
  ManageMenu();

  // 8.
  LoadTranslation();

  // 9. Delayed events reach the main thread through the host's dispatcher.
  VVelmoraEventReceiver dispatcher = Dispatcher();
  if (m_pEventManager) m_pEventManager->Init(dispatcher, false, nullptr);

  // 10.
  m_pPreviewManager = VVelmoraMobilePreviewManager(VelmoraCreate);
  if (m_pPreviewManager) m_pPreviewManager->SetEventDispatcher(dispatcher);

  // 11.
  m_pAccelerator2 = VAccelerator(VelmoraCreate);

  // 12.
  m_pGlyphServices = VVelmoraMobileGlyphServices(VelmoraCreate);
  if (m_pGlyphServices) {
    m_pGlyphServices->SetEventDelegate(dispatcher);
    m_pGlyphServices->SetCallback(this);
  }

  // 13. The worker starts calling back at once (and sleeps on the empty queue).
  {
    Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> thread(VelmoraCreate);
    if (thread) thread->SetCallback(this, texts::kHelperThreadName);
    // AddJob reads the pointer under the same lock. If no thread could be made it stays null, and
    // AddJob then runs the skin job on this thread.
    CAutoLock lock(m_mutex);
    m_pThread = thread;
  }

  // 14.
  AddJob(eVelmoraTVHelperJobLoadSkin);

  // 15.
  if (g_pGlobal) g_pGlobal->AddPingable(this);
  return 0;
}

// Takes the first skin path that can be opened and ignores the rest. When none opens, the skin
// path is left as it was and Start still goes on to queue the skin job.
void CVelmoraTV::FindSkinPath() {
  VSmartArray paths = m_pSettings ? m_pSettings->GetSkinPaths() : VSmartArray();
  const int n = paths ? paths->Count() : 0;
  for (int i = 0; i < n; ++i) {
    VVelmoraObject o = paths->GetIndexed(i);
    IVelmoraObject* s = o ? o->QueryInterfaceID(GID_IUString) : nullptr;
    if (!s || !m_pFileSystem) continue;
    IUString* path = VelmoraFromObject<IUString>(s);
    // The reader is opened only to see whether the file can be read and is dropped at once.
    if (!m_pFileSystem->CreateReader(path, 0)) continue;
    // Looks for the blank picture under the skin path with its last name replaced, JPEG first and
    // then PNG. A picture already held is kept.
    if (!m_pBackgroundCache) {
      for (const char16_t* blank : {texts::kBlankJpeg, texts::kBlankPng}) {
        VURLManager url(VelmoraCreate);
        // A path that does not parse would fail for the second name as well, so the loop ends
        // instead of going on.
        if (!url || url->LoadFromString(path) < 0) break;
        url->RemoveName();
        url->AddName(UStr(blank));
        VUString picture = url->SaveToString();
        if (picture) m_pBackgroundCache = ReadPicture(picture);
        if (m_pBackgroundCache) break;
      }
    }
    m_sSkinPath = path;
    return;
  }
}

// Tries the candidate paths in order and stops at the first that opens. Without a file system none
// is tried, and the translator is handed a null table.
void CVelmoraTV::LoadTranslation() {
  Log(texts::kLogLoadingLanguage);
  VVelmoraSystemInfo system(VelmoraCreate);
  VUString language = system ? system->GetSystemLanguage() : VUString();
  Log(UView(language));
  VUString kernel = m_pFileSystem ? m_pFileSystem->GetVelmora2KernelPath() : VUString();
  bool refused = false;
  const std::vector<std::u16string> paths = TranslationCandidates(UView(kernel), UView(language), &refused);
  if (refused) Log(Join(texts::kLogLanguageRefused, UView(language)));
  VSourceStream table;
  for (size_t i = 0; i < paths.size() && !table && m_pFileSystem; ++i) {
    // The language's own table is named in the log when it is tried.
    if (i == 0 && paths.size() == 4) Log(paths[0]);
    table = m_pFileSystem->CreateReader(Text(paths[i]), 0);
  }
  // Called even when no candidate opened; the table is null then.
  if (VVelmoraInternationalizer translator(VelmoraCreate); translator)
    translator->LoadTableFromStream(nullptr, table, nullptr);
}

int CVelmoraTV::Started() { return 0; }

// Answers -1 when there is no settings bank. The path is the one Start was given.
int CVelmoraTV::SaveSettings() { return m_pSettings ? m_pSettings->SaveSettings(m_sSettingsPath) : -1; }

// Writes the log line only; Stop itself releases the skin's objects after this call.
void CVelmoraTV::ReleaseSkin() { Log(texts::kLogReleasingSkin); }

// The order keeps each part alive while something may still use it: the window's place is read
// before the window goes, the worker is joined before the pages and skin it may touch, and the
// glyph services go after the pages.
int CVelmoraTV::Stop() {
  // 1.
  if (VVelmoraDDBServer ddb(VelmoraCreate); ddb) Log(Join(texts::kLogDDBServer, UView(ddb->GetStatistics())));
  // 2. The window's place for the next start.
  if (m_pLayouter) {
    if (m_pWindow) {
      // In full screen the window covers the screen: its place before is the one kept.
      const bool windowedKnown = m_bFullscreen && m_rWindowedPlace.Width() > 0 && m_rWindowedPlace.Height() > 0;
      // Outside full screen, or when the stored place has no width or height, the window's present
      // rectangle is taken.
      const SRect r = windowedKnown ? m_rWindowedPlace : m_pWindow->GetPosition();
      // These four values must be set before SaveSettings further down, or the saved file would
      // miss them.
      SetValue(texts::kWindowLeft, r.left, true);
      SetValue(texts::kWindowTop, r.top, true);
      SetValue(texts::kWindowRight, r.right, true);
      SetValue(texts::kWindowBottom, r.bottom, true);
    }
    m_pLayouter->SetMainWindow(nullptr);
    if (VVelmoraMobileDialog dialog =
            m_pRoot ? VVelmoraMobileDialog::Query(VelmoraToObject(m_pRoot.get())) : VVelmoraMobileDialog())
      dialog->HideDialog();
    m_pWindow.Release();
    m_pLayouter.Release();
  }
  // 3.
  if (m_pEventManager) m_pEventManager->Init(nullptr, false, nullptr);
  // Counterpart of the AddPingable in Start: no ping should reach the application while its parts
  // are being released.
  if (g_pGlobal) g_pGlobal->RemovePingable(this);
  // 4. The worker ends here (joined), before anything it may touch goes.
  Log(texts::kLogUninitialization);
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> thread;
  {
    CAutoLock lock(m_mutex);
    // Only the move is done under the lock. The release waits for the worker, which needs this
    // mutex in CallSimpleThread, so releasing inside the block could deadlock. From here on AddJob
    // finds no worker and runs jobs on its caller's thread.
    thread = std::move(m_pThread);
  }
  thread.Release();
  // 5. The current page is deactivated, the history forgotten.
  SetState(eVelmoraTVStateShutDown, false, true);
  // 6.
  Log(texts::kLogSavingSettings);
  // Comes after the window's place was set and the current page deactivated, and before the
  // property bank is emptied. A failure is not reported: Stop still answers 0.
  SaveSettings();
  // Cut before CleanAll, so that a late change in the settings is not reported to the emptied
  // bank.
  if (m_pSettings) m_pSettings->SetCallback(nullptr);
  // 7.
  Log(texts::kLogCleaningProperties);
  if (m_pPropertyManager) m_pPropertyManager->CleanAll();
  // 8. The channel models.
  m_pTVChannels.Release();
  m_pVODChannels.Release();
  // 9. The pages let go of the application.
  ReleasePages();
  // 10.
  if (m_pPreviewManager) m_pPreviewManager->SetEventDispatcher(nullptr);
  ReleaseSkin();
  m_pStyleBank.Release();
  m_pSkin.Release();
  m_pSkinSettings.Release();
  // 11.
  if (VVelmoraFileSettingsManager fileSettings(VelmoraCreate); fileSettings) {
    Log(texts::kLogFlushSettings);
    // Follows SaveSettings, so that what was written there is covered by the flush.
    fileSettings->Flush();
  }
  // 12.
  if (VVelmoraTVDialogFactory sheets(VelmoraCreate); sheets) sheets->SetCallback(nullptr);
  // 13.
  if (m_pGlyphServices) {
    // The callback is this object, so it is taken back before the services are released;
    // UnregisterAll then runs with no callback set.
    m_pGlyphServices->SetCallback(nullptr);
    m_pGlyphServices->SetEventDelegate(nullptr);
    m_pGlyphServices->UnregisterAll();
    m_pGlyphServices.Release();
  }
  // 14. No accelerator item is ever made.
  m_pAccelerator.Release();
  // 15. No auto-update service exists.
  // 16.
  Log(texts::kLogPlayerStopped);
  return 0;
}

// Counts waiting jobs only: a running job has already left the queue.
size_t CVelmoraTV::PendingJobs() {
  CAutoLock lock(m_mutex);
  return m_aJobs.size();
}

// Without a worker the job runs inside this call with the lock still held, which works because the
// mutex is recursive. The call takes the front of the queue, which is the new job when nothing
// else was waiting.
int CVelmoraTV::AddJob(EVelmoraTVHelperJob job) {
  CAutoLock lock(m_mutex);
  m_aJobs.push_back(job);
  if (m_pThread)
    m_pThread->Wake();
  else
    CallSimpleThread(nullptr, eSimpleThreadTick);
  return 0;
}

// Takes one job per call, oldest first. Other messages leave the queue alone, and a job of an
// unknown kind is logged and dropped.
int CVelmoraTV::CallSimpleThread(IVelmoraSimpleThread*, ESimpleThreadMsg msg) {
  if (msg != eSimpleThreadTick) return eSimpleThreadSleep10;
  int32_t job = 0;
  {
    // The lock covers only the removal, so on the worker a long skin load does not block AddJob or
    // PendingJobs.
    CAutoLock lock(m_mutex);
    if (m_aJobs.empty()) return eSimpleThreadWaitWake;
    job = m_aJobs.front();
    m_aJobs.erase(m_aJobs.begin());
  }
  if (job == eVelmoraTVHelperJobNone) return eSimpleThreadAgain;
  Log(Join(texts::kLogJob, UView(CStringOperator::FromI32(job))));
  if (job != eVelmoraTVHelperJobLoadSkin) return eSimpleThreadAgain;
  return RunSkinJob();
}

VSmartBank CVelmoraTV::SkinWords() {
  VSmartBank words(VelmoraCreate);
  Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> comparator(VelmoraCreate);
  if (!words) return words;
  // Set before the first record goes in, so that all keys are compared by their text rules from
  // the start.
  words->SetKeyComparator(comparator);
  for (const char* key : texts::kSkinWords) {
    VUString name = UStrFromUtf8(key), text = BaseTranslateDefEng(key);
    // A word whose name or text could not be made is left out; the others are still added.
    if (name && text) words->AddRecord(name.Object(), text.Object());
  }
  return words;
}

// Fills the skin members and then tells the main thread. When loading fails, the skin and style
// bank are not set here and the error text is left in m_sSkinError.
int CVelmoraTV::RunSkinJob() {
  m_pSkinSettings = VVelmoraMobileSkinSettings(VelmoraCreate);
  if (m_pSkinSettings) {
    const uint32_t c = texts::kSkinBaseColor;
    // Splits the colour from the lowest byte up: 0x44332211 would give 0x11, 0x22, 0x33, 0x44.
    m_pSkinSettings->ForceBaseColor(SRGBColor{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
    // The accelerator is made only to learn whether one exists; the skin gets the define if so.
    if (VAccelerator accelerator(VelmoraCreate); accelerator) m_pSkinSettings->AddDefine(UStr(texts::kDefineAccelerator));
    m_pSkinSettings->AddDefine(UStr(texts::kDefineOSDBrowser));
    m_pSkinSettings->ForceScale(fixpoint<8>(texts::kSkinScale));
    VMainBrowserCallback callback = Callback();
    VVelmoraEventReceiver events = callback ? callback->GetEventDispatcher() : VVelmoraEventReceiver();
    m_pSkin = m_pSkinSettings->LoadSkin(m_sSkinPath, m_pSettings, &m_sSkinError, events, m_pGlyphServices, nullptr,
                                        nullptr, SkinWords(), nullptr);
  }
  if (m_pSkin) {
    m_pStyleBank = m_pSkin->GetStyleBank();
    char number[32];
    // Logs the style bank's address in decimal. A 64-bit value has at most 20 digits, so 32
    // characters are enough, and digits can be widened one by one.
    std::snprintf(number, sizeof number, "%ju", uintmax_t(reinterpret_cast<uintptr_t>(m_pStyleBank.get())));
    std::u16string line(texts::kLogSkinLoaded);
    for (const char* p = number; *p; ++p) line += char16_t(*p);
    Log(line);
  }
  // Loaded or not: the main thread builds the pages or shows the error.
  VVelmoraEventReceiver dispatcher = Dispatcher();
  // Must stay the last step, since the main thread reads the skin members once this arrives.
  // Without a dispatcher or event factory no event is sent.
  if (dispatcher && m_pEventFactory)
    if (VVelmoraMediaEvent_OnID e = m_pEventFactory->CreateEvent_OnID(texts::kSkinLoadedCommand, nullptr))
      dispatcher->SendEvent(e);
  return eSimpleThreadAgain;
}

// Loads from a tag instead of a path and passes the application's style bank along. The error text
// is local and dropped, so the application's own skin error is not overwritten.
VVelmoraMobileStyle CVelmoraTV::LoadSkin(IVelmoraXMLTag* tag, ISmartBank* bitmaps, ISmartBank* textBank) {
  if (!m_pSkinSettings) return VVelmoraMobileStyle();
  VUString error;
  VVelmoraMobileSkin skin = m_pSkinSettings->LoadSkin(nullptr, m_pSettings, &error, nullptr, m_pGlyphServices, tag,
                                                      bitmaps, textBank, m_pStyleBank);
  if (!skin) return VVelmoraMobileStyle();
  return VVelmoraMobileStyle::Query(skin->GetStyle());
}

void CVelmoraTV::ReleasePages() {
  for (Var<CVelmoraTV_Page>* slot : {&m_pMain, &m_pList, &m_pDialogs, &m_pVOD, &m_pMatrix, &m_pPlayback}) {
    // The slot is emptied first, so GetPage no longer finds the page while it is being destroyed.
    Var<CVelmoraTV_Page> page = std::move(*slot);
    if (!page) continue;
    // Destroy runs while the page still has its link to the application; only then is the link
    // cut.
    page->Destroy();
    page->SetCommon(nullptr);
  }
}

CVelmoraTV_Page* CVelmoraTV::GetPage(EVelmoraTVState state) {
  switch (state) {
    case eVelmoraTVStateMain: return m_pMain.get();
    case eVelmoraTVStateList: return m_pList.get();
    case eVelmoraTVStateMatrix: return m_pMatrix.get();
    case eVelmoraTVStateVOD: return m_pVOD.get();
    case eVelmoraTVStatePlayback: return m_pPlayback.get();
    case eVelmoraTVStateDialogs: return m_pDialogs.get();
    // States without a page of their own, such as the one before the skin and the one at shutdown,
    // give null.
    default: return nullptr;
  }
}

void CVelmoraTV::InstallPage(EVelmoraTVState state, CVelmoraTV_Page* page) {
  switch (state) {
    case eVelmoraTVStateMain: m_pMain = page; break;
    case eVelmoraTVStateList: m_pList = page; break;
    case eVelmoraTVStateMatrix: m_pMatrix = page; break;
    case eVelmoraTVStateVOD: m_pVOD = page; break;
    case eVelmoraTVStatePlayback: m_pPlayback = page; break;
    case eVelmoraTVStateDialogs: m_pDialogs = page; break;
    // A state without a slot is ignored, and the page passed is not stored.
    default: break;
  }
}

void CVelmoraTV::InstallChannels(CVelmoraTV_Channels* tv, CVelmoraTV_Channels* vod) {
  m_pTVChannels = tv;
  m_pVODChannels = vod;
}


// Window state, channel lookups and navigation that later work fills: neutral answers.
int CVelmoraTV::NotifyPlayback(bool playing) {
  if (VMainBrowserCallback callback = Callback()) return callback->NotifyPlayback(playing);
  return 0;
}
int CVelmoraTV::UpdateCursor() {
  if (VMainBrowserCallback callback = Callback()) return callback->UpdateCursor();
  return 0;
}
int CVelmoraTV::ShowMessageBox(IUString* title, IUString* text, ESysMessageBoxButtons buttons,
                               ESysMessageBoxIcon icon) {
  VSysDialogFactory dialogs(VelmoraCreate);
  // Answers 1 without showing anything when the dialog service, the title or the text is missing.
  if (!dialogs || !title || !text) return 1;
  return dialogs->ShowMessageBox(title, text, buttons, icon);
}

