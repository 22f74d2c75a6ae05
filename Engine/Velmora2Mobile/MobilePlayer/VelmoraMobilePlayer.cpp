// The stand-alone player's life cycle, identity, getters, property bank facet, ping and
// statistics.
#include "Engine/Velmora2Mobile/MobilePlayer/VelmoraMobilePlayer.h"

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraAudioConverters.h"
#include "Engine/API/IVelmoraInternationalizer.h"
#include "Engine/API/IVelmoraModuleSettingsManager.h"
#include "Engine/API/IVelmoraPictures.h"
#include "Engine/API/ISysDialogFactory.h"

namespace {

typedef Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> VSourceStream;
typedef Var<IVelmoraSimpleAudioConverterAdapter, CVIDTemplate<GID_IVelmoraSimpleAudioConverterAdapter>> VAudioAdapter;
typedef Var<IVelmoraTransformFilter, CVIDTemplate<GID_IVelmoraTransformFilter>> VTransformFilter;
typedef Var<IVelmoraVolume, CVIDTemplate<GID_IVelmoraVolume>> VVolume;

// The translation fallback, relative to the working folder.
constexpr char16_t kFallbackTable[] = u"Apps/Keldor/english.ttb";

// Adds no separator, so the folder has to bring its own; a null folder counts as empty text.
VUString Join(IUString* a, std::u16string_view b) {
  std::u16string s(a ? UView(a) : std::u16string_view());
  s += b;
  return UFromView(s);
}

}  // namespace

// Creates the services that do not depend on the settings file or the skin. The controller and the
// settings bank come only with Start, which is why the methods here test these pointers and fall
// back to -1 or an empty result.
CVelmoraMobilePlayer::CVelmoraMobilePlayer() {
  m_pScratch = VVelmoraInt(VelmoraCreate);
  m_pGlobalState = decltype(m_pGlobalState)(VelmoraCreate);
  m_pSystemInfo = decltype(m_pSystemInfo)(VelmoraCreate);
  m_pResolver = VVelmoraRenderingResolver(VelmoraCreate);
  m_pEqualizer = VVelmoraEqualizer(VelmoraCreate);
  m_pSharpness = decltype(m_pSharpness)(VelmoraCreate);
  m_pBCS = VVelmoraMediaBCSFilter(VelmoraCreate);
  m_pFileSystem = VFileSystem(VelmoraCreate);
  m_pPropertyManager = VVelmoraMobilePropertyManager(VelmoraCreate);
  m_pPictureDecoders = VVelmoraPictureDecoderManager(VelmoraCreate);
  m_sPostProperties = UStr(u"postProperties");
  Log(u"Player Created");
  // One ping event is made here and sent again by each Ping; without the factory it stays null and
  // Ping sends nothing.
  if (VVelmoraMediaEventFactory events(VelmoraCreate); events)
    m_pPingEvent = VVelmoraEvent::Query(events->CreateEvent_Ping().Object());
}

CVelmoraMobilePlayer::~CVelmoraMobilePlayer() { Log(u"Player Deleted"); }

void CVelmoraMobilePlayer::Log(const char16_t* text) {
  VAXLogger log(VelmoraCreate);
  // The text is turned into a string object only when a logger exists and is enabled.
  if (log && !log->IsDisabled()) log->AddLogString(UStr(text));
}

// Hands out a copy taken under the mutex, so the caller can call the host with the lock already
// released. Ping depends on this, as it runs on another thread than the host's calls.
VVelmoraMobilePlayerCallback CVelmoraMobilePlayer::Callback() {
  CAutoLock lock(m_mutex);
  return m_pCallback;
}

VVelmoraEventReceiver CVelmoraMobilePlayer::Receiver() {
  VVelmoraMobilePlayerCallback callback = Callback();
  return callback ? callback->GetEventReceiver() : VVelmoraEventReceiver();
}

int CVelmoraMobilePlayer::SetCallback(IVelmoraMobilePlayerCallback* callback) {
  CAutoLock lock(m_mutex);
  m_pCallback = callback;
  return 0;
}

// Tries the kernel folder's table first and the fixed fallback path second, with the same
// translation stream both times. A failure of both is only logged, so Start carries on without a
// loaded table.
void CVelmoraMobilePlayer::LoadLanguage() {
  Log(u"Loading language...");
  VVelmoraInternationalizer translator(VelmoraCreate);
  VUString kernel;
  if (m_pFileSystem) kernel = m_pFileSystem->GetVelmora2KernelPath();
  VSourceStream table = m_pFileSystem ? m_pFileSystem->CreateReader(Join(kernel, u"english.ttb"), 0) : VSourceStream();
  VSourceStream source =
      m_pFileSystem ? m_pFileSystem->CreateReader(Join(kernel, u"translation.stb"), 0) : VSourceStream();
  int result = translator ? translator->LoadTableFromStream(nullptr, table, source) : -1;
  if (result != 0) {
    VSourceStream fallback = m_pFileSystem ? m_pFileSystem->CreateReader(UStr(kFallbackTable), 0) : VSourceStream();
    result = translator ? translator->LoadTableFromStream(nullptr, fallback, source) : -1;
    if (result != 0) Log(u"Load language fail.");
  }
}

// Brings the player up in a fixed order: ping registration, language, settings, property bank,
// controller, skin, and last the filters. The answer is ReloadSkin's. A negative one shows a
// message box and leaves the controller without callback and filters, yet the ping registration
// and the loaded settings remain, and Stop is what ends them.
int CVelmoraMobilePlayer::Start(IUString* settingsFile, IUString*, IVelmoraMobilePlayerSettings* initial,
                                EVelmoraMobilePlayerType type, IVelmoraMobileGlyphServices* services) {
  // 1. and 2.
  Log(u"Starting Player...");
  m_pGlyphServices = services;
  m_ePlayerType = type;
  m_sSettingsFile = settingsFile;
  // Pings may arrive from here on, while Start is still running. That works because Ping reads
  // only the callback, under its lock, and the event made in the constructor.
  if (g_pGlobal) g_pGlobal->AddPingable(this);

  // 3.
  LoadLanguage();

  // 4. A bank of the player's own, seeded from the host's.
  m_pInitialSettings = initial;
  m_pFileSettings = VVelmoraFileSettingsManager(VelmoraCreate);
  m_pSettings = VVelmoraMobilePlayerSettings(VelmoraCreate);
  if (m_pSettings) {
    m_pSettings->SetModuleSettingsManager(VVelmoraModuleSettingsManager(VelmoraCreate));
    // The host's values go in before LoadSettings runs, so they serve as the starting point and
    // the settings file is read afterwards.
    if (initial) m_pSettings->CopySettingsFrom(initial);
  }

  // 5.
  {
    std::u16string line(u"Loading Settings... ");
    if (settingsFile) line += UView(settingsFile);
    VAXLogger log(VelmoraCreate);
    if (log && !log->IsDisabled()) log->AddLogString(UFromView(line));
  }
  if (m_pSettings) m_pSettings->LoadSettings(settingsFile);

  // 6.
  Log(u"Starting Player...");
  if (m_pSettings && m_pPropertyManager) {
    // The bank is filled in one go first; only then is it connected as the settings' callback for
    // later changes. Stop cuts this connection again.
    m_pSettings->CopySettingsTo(m_pPropertyManager);
    m_pSettings->SetCallback(m_pPropertyManager);
  }

  // 7. The picture-in-picture filter and the call member manager have no module here.
  m_pPlay = VVelmoraMobilePlay(VelmoraCreate);
  if (m_pPlay) {
    m_pPlay->SetCantRenderCallback(m_pResolver.get());
    // The same resolver serves both callbacks. The split facet is asked for by query, and null is
    // passed when there is no resolver.
    m_pPlay->SetCantSplitCallback(
        m_pResolver ? VVelmoraCantRenderFileCallback::Query(m_pResolver.Object()).get() : nullptr);
  }

  // 8.
  VUString error = BaseTranslateDefEng("SkinLoadError");
  // The error text starts as the translated default, so the message box has something to show even
  // if ReloadSkin leaves it alone.
  const int result = ReloadSkin(&error);

  // Only negative results count as failure; 0 and positive ones go on to the filters.
  if (result < 0) {
    // 9.
    if (VSysDialogFactory dialogs(VelmoraCreate); dialogs)
      dialogs->ShowMessageBox(BaseTranslateDefEng("SkinLoadError"), error, ESysMessageBoxButtons(0),
                              ESysMessageBoxIcon(0));
  } else if (m_pPlay) {
    // 10.
    m_pPlay->SetCallback(Receiver());
    Log(u"Creating Filters...");
    // The pre and post lists are handed over empty; sharpness, picture adjustment and equaliser
    // all travel in the samples list.
    VSmartArray samples(VelmoraCreate);
    VSmartArray pre(VelmoraCreate);
    VSmartArray post(VelmoraCreate);
    if (samples) {
      // A filter that is missing or does not offer the transform interface is left out, and the
      // others are still added.
      if (VTransformFilter f = m_pSharpness ? VTransformFilter::Query(m_pSharpness.Object()) : VTransformFilter())
        samples->Add(f.Object());
      if (VTransformFilter f = m_pBCS ? VTransformFilter::Query(m_pBCS.Object()) : VTransformFilter())
        samples->Add(f.Object());
      // Player types 3 and 4 get no equaliser. For the others the adapter wraps it, since it is an
      // audio converter and the list takes transform filters.
      if (m_ePlayerType != 3 && m_ePlayerType != 4) {
        VAudioAdapter adapter(VelmoraCreate);
        if (adapter && m_pEqualizer) {
          adapter->SetConverter(m_pEqualizer.get());
          samples->Add(adapter.Object());
        }
      }
    }
    m_pPlay->SetPreProcessing(pre);
    m_pPlay->SetPostProcessing(post);
    m_pPlay->SetFilterSamples(samples);
  }

  // 11.
  Log(u"Player Started");
  return result;
}

// Second half of the start-up, separate from Start. The volume is read only after NormalizeSliders
// has run, so the controller receives the position as it stands then.
int CVelmoraMobilePlayer::Started() {
  Log(u"Initializing Player...");
  Log(u"Normalizing Sliders & Shortcuts...");
  NormalizeSliders();
  UpdateShortcuts();
  if (m_pPlay) m_pPlay->SetVolume(GetVolume());
  return 0;
}

// Takes the player down roughly against the order of Start: pings end first, the file is closed
// and the settings are saved while their objects still exist, then skin, filters and properties
// go. The controller and settings objects themselves are kept; only their callbacks are cut.
int CVelmoraMobilePlayer::Stop() {
  // 1.
  if (g_pGlobal) g_pGlobal->RemovePingable(this);
  Log(u"Stopping Player...");

  // 2.
  Log(u"Flushing File Settings...");
  if (VVelmoraFileSettingsManager files(VelmoraCreate); files) files->Flush();

  // 3.
  Log(u"Stopping Player...");
  if (m_pPlay) {
    // The file is closed while the controller's callback is still set, so events of the closing
    // can reach the host; the callback is cleared right after.
    CloseFile(false, 1);
    m_pPlay->SetCallback(nullptr);
  }

  // 4.
  Log(u"Saving Settings...");
  if (m_pSettings) {
    // Saving comes before the skin is released and before CleanAll empties the property bank, and
    // uses the file name kept by Start.
    m_pSettings->SaveSettings(m_sSettingsFile);
    m_pSettings->SetCallback(nullptr);
  }

  // 5.
  Log(u"Releasing skin...");
  // Each piece loses its callback before the reference is dropped, so one that is still held
  // elsewhere no longer calls into this player.
  if (m_pRootGlyph) m_pRootGlyph->SetCallback(nullptr);
  m_pRootGlyph.Release();
  if (m_pOSDStyle) m_pOSDStyle->SetCallback(nullptr);
  m_pOSDStyle.Release();
  // The OSD filter is cleaned up but not released, so GetOSD still answers it after Stop.
  if (m_pOSDFilter) {
    if (VVelmoraComplexOSDFilter complex = VVelmoraComplexOSDFilter::Query(m_pOSDFilter.Object()))
      complex->SetEventCallback(nullptr);
    m_pOSDFilter->Cleanup();
  }

  // 6.
  Log(u"Releasing filters...");
  m_pEqualizer.Release();
  m_pSharpness.Release();
  m_pBCS.Release();
  // The resizer is told to forget the OSD before this reference to it goes.
  if (m_pSmartResizer) m_pSmartResizer->SetOSD(nullptr);
  m_pSmartResizer.Release();

  // 7.
  Log(u"Cleaning properties...");
  if (m_pPropertyManager) m_pPropertyManager->CleanAll();

  // 8.
  Log(u"Player Stopped");
  return 0;
}

// Gives -1 before Start, which creates the settings bank; the file is the one named there.
int CVelmoraMobilePlayer::SaveSettings() { return m_pSettings ? m_pSettings->SaveSettings(m_sSettingsFile) : -1; }

int CVelmoraMobilePlayer::SetThumbEncoder(IVelmoraThumbEncoder* encoder) {
  return m_pPlay ? m_pPlay->SetThumbEncoder(encoder) : -1;
}

int CVelmoraMobilePlayer::SetPlayerState(EVelmoraMobilePlayerState state) {
  m_ePlayerState = state;
  return 0;
}

int CVelmoraMobilePlayer::SetPlayerSettings(const SVelmoraMobilePlayerAdditionalSettings& settings) {
  m_tAdditional = settings;
  return 0;
}

// Moving on is a close with next set, and step is passed through to CloseFile. The answer is 1
// whatever CloseFile returns.
int CVelmoraMobilePlayer::PlayNextFile(int step) {
  CloseFile(true, step);
  return 1;
}

// Joins the kernel's statistics, the controller's debug text and its summary. Parts that are
// absent are skipped, so without kernel and controller the result is an empty text.
VUString CVelmoraMobilePlayer::GetStatistics() {
  std::u16string text;
  if (g_pGlobal) {
    VarBaseShort o = g_pGlobal->GetStatistics();
    IVelmoraObject* s = o ? o->QueryInterfaceID(GID_IUString) : nullptr;
    if (s) text += UView(VelmoraFromObject<IUString>(s));
  }
  if (m_pPlay) {
    text += u"\n\n";
    if (VUString d = m_pPlay->DebugStatistics()) text += UView(d);
    text += u"\n\nSummary: ";
    // unsigned(-1) sets all bits of the argument.
    if (VUString m = m_pPlay->MainStatistics(unsigned(-1))) text += UView(m);
  }
  return UFromView(text);
}

int CVelmoraMobilePlayer::Ping() {
  // The kernel's thread: no lock beyond the callback read.
  VVelmoraEventReceiver receiver = Receiver();
  if (receiver && m_pPingEvent) receiver->SendEvent(m_pPingEvent);
  return 0;
}

// ---- Property bank facet ----

int CVelmoraMobilePlayer::ListenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) {
  // "dynamic" is not a property of the bank: it switches the host's dynamic updates on. The answer
  // is -1 even when that worked, so callers cannot read it as a failure.
  if (name && UView(name) == u"dynamic") {
    if (VVelmoraMobilePlayerCallback callback = Callback()) {
      // The name is kept before the host is called, so an UpdateDynamic made during StartDynamic
      // already finds it. Without a host callback nothing is switched on.
      m_sDynamic = UStr(u"dynamic");
      callback->StartDynamic();
    }
    return -1;
  }
  return m_pPropertyManager ? m_pPropertyManager->ListenProperty(listener, name) : -1;
}

int CVelmoraMobilePlayer::UnlistenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) {
  if (name && UView(name) == u"dynamic") {
    if (VVelmoraMobilePlayerCallback callback = Callback()) {
      // Releasing the name turns UpdateDynamic into a no-op before the host is told to stop.
      m_sDynamic.Release();
      callback->StopDynamic();
    }
    return -1;
  }
  return m_pPropertyManager ? m_pPropertyManager->UnlistenProperty(listener, name) : -1;
}

VVelmoraObject CVelmoraMobilePlayer::GetProperty(IVelmoraMobilePropertyListener* listener, IUString* name) {
  return m_pPropertyManager ? m_pPropertyManager->GetProperty(listener, name) : VVelmoraObject();
}

int CVelmoraMobilePlayer::PostProperty(IVelmoraMobilePropertyListener* listener, IUString* name,
                                       IVelmoraObject* value) {
  return m_pPropertyManager ? m_pPropertyManager->PostProperty(listener, name, value) : -1;
}

// Setting goes to the host, unlike reading and posting, which go straight to the bank; without a
// host callback the answer is -1.
int CVelmoraMobilePlayer::SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name,
                                      IVelmoraObject* value) {
  VVelmoraMobilePlayerCallback callback = Callback();
  return callback ? callback->SetProperty(listener, name, value) : -1;
}

int CVelmoraMobilePlayer::UpdateDynamic() {
  // The kept name doubles as the switch: empty means that dynamic updates are off.
  if (!m_sDynamic) return 0;
  if (m_pRootGlyph) m_pRootGlyph->UpdateProperty(m_sDynamic, nullptr);
  if (m_pOSDStyle) m_pOSDStyle->UpdateProperty(m_sDynamic, nullptr);
  return 0;
}

// Dynamic properties are refreshed first, then the bank's posts are worked off with this player as
// the glyph callback, then "postProperties" is posted with a null value. UpdateRects comes last,
// so it runs after the property changes made by those steps.
int CVelmoraMobilePlayer::PostActions() {
  UpdateDynamic();
  if (m_pPropertyManager) {
    m_pPropertyManager->UpdatePosts(static_cast<IVelmoraMobileGlyphCallback*>(this));
    m_pPropertyManager->PostProperty(nullptr, m_sPostProperties, nullptr);
  }
  UpdateRects();
  return 0;
}
