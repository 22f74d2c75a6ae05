// The stand-alone player's files: opening and closing, signs and the media events the
// controller and the OSD post back through the host.
#include <algorithm>

#include "Engine/API/ISysDialogFactory.h"
#include "Engine/API/IVelmoraMobileMenu.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/Velmora2Mobile/MobilePlayer/VelmoraMobilePlayer.h"

namespace {

// Yields an empty pointer when the event is of another kind, so SendEvent can test the kinds one
// after another.
template <class V>
V As(IVelmoraEvent* e) {
  return V::Query(VelmoraToObject(e));
}

// A missing translation becomes an empty string, so callers can append to the result without a
// null check.
std::u16string Translated(const char* key) {
  VUString t = BaseTranslateDefEng(key);
  return t ? std::u16string(UView(t)) : std::u16string();
}

void MessageBox(const char* title, const char* text, int icon) {
  if (VSysDialogFactory dialogs(VelmoraCreate); dialogs)
    dialogs->ShowMessageBox(BaseTranslateDefEng(title), BaseTranslateDefEng(text), ESysMessageBoxButtons(0),
                            ESysMessageBoxIcon(icon));
}

}  // namespace

// Starts a new generation of events. The counter moves even if the integer object cannot be
// created, so signs handed out earlier stop matching in any case.
VVelmoraObject CVelmoraMobilePlayer::CreateSign() {
  VVelmoraInt sign(VelmoraCreate);
  ++m_iSign;
  if (sign) sign->SetValue(m_iSign);
  return VVelmoraObject(sign.Object());
}

// Tells whether an event belongs to the latest open. If a file was opened with sign 5 and another
// one then takes 6, a late event carrying 5 is refused, as is an event with no sign.
bool CVelmoraMobilePlayer::CheckSign(IVelmoraEvent* e) {
  VVelmoraObject sign = e ? e->GetSign() : VVelmoraObject();
  VVelmoraInt i = sign ? VVelmoraInt::Query(sign.get()) : VVelmoraInt();
  return i && i->GetValue() == m_iSign;
}

VUString CVelmoraMobilePlayer::GetFileFace(IUString* url) {
  if (!url) return VUString();
  // The name as the URL modules read it; a text none of them takes is cut by hand after
  // its last delimiter and before its parameters.
  VUString name;
  if (VURLManager manager(VelmoraCreate); manager && manager->LoadFromString(url) >= 0) name = manager->GetName();
  if (!name || name->m_iLength == 0) {
    std::u16string_view s = UView(url);
    // Parameters are cut before the search for the delimiter, since they may hold slashes
    // themselves: "films/a.avi?p=x/y" becomes "films/a.avi" and then "a.avi".
    const size_t cut = s.find_first_of(u"?#");
    if (cut != std::u16string_view::npos) s = s.substr(0, cut);
    const size_t slash = s.find_last_of(u"/\\");
    // A text that ends in a delimiter is kept whole, as cutting there would leave an empty name.
    if (slash != std::u16string_view::npos && slash + 1 < s.size()) s = s.substr(slash + 1);
    name = UFromView(s);
  }
  VExtensionParser extensions(VelmoraCreate);
  VUString face = extensions ? extensions->GetFace(name) : VUString();
  // Without an extension parser, or without an answer from it, the name is returned as it is.
  return face ? face : name;
}

// Sets up the player's state for the new file and hands it to the controller last. The new sign
// comes first, so events still under way from the previous file fail CheckSign from here on. The
// result is always 0; success or failure arrives later through SendEvent.
int CVelmoraMobilePlayer::OpenFile(IUString* url, IVelmoraFileBookmark* bookmark, bool quiet, IUString* name) {
  // 1.
  VVelmoraObject sign = CreateSign();
  VVelmoraMobilePlayerCallback callback = Callback();
  if (callback) callback->FileOpening(url, bookmark, quiet);
  // 2.
  if (m_ePlayerState != eVelmoraMobilePlayerStateFullscreen) {
    m_ePlayerState = eVelmoraMobilePlayerStatePlayer;
    if (m_tAdditional.openFullscreen) OnID(258, nullptr);
  }
  // 3.
  m_iPlaybackState = eVelmoraMobilePlaybackOpening;
  // Set after step 2, so a switch to fullscreen made there does not use up the first showing of
  // the panels.
  m_bFirstFullscreen = true;
  m_bMenuRefresh = true;
  // SendEvent sets this on FileOpened; until then the seek bar ticks hold back the menu refresh
  // requested above.
  m_bOpenAnswered = false;
  m_bVideoCheck = true;
  m_bQuietOpen = quiet;
  m_sURL = url;
  // 4.
  m_sDisplayName = name ? VUString(name) : GetFileFace(url);
  SetString(u"movie_name.text", m_sDisplayName);
  ShowOSDMessage(m_sDisplayName);
  if (m_ePlayerType == 2 && callback) callback->SetTitle(m_sDisplayName);
  // 5.
  UpdateProperties();
  UpdateRects();
  // Set without waiting for FileOpened. The properties are thus updated once as opening and once
  // as playing, and the seek bar ticks work from now on.
  m_iPlaybackState = eVelmoraMobilePlaybackPlaying;
  UpdateProperties();
  UpdateRenderer();
  // 6.
  if (g_pGlobal) g_pGlobal->ShowReleaseStatistics(nullptr);
  Log(u"Compressing memory...");
  if (callback) callback->CompressMemory();
  if (auto c = Var<IVelmoraCompressible, CVIDTemplate<GID_IVelmoraCompressible>>::Query(m_pFileSettings.Object()))
    c->CompressMemoryUsage();
  if (m_pFileSystem) m_pFileSystem->CompressMemoryUsage();
  if (g_pGlobal) g_pGlobal->ShowReleaseStatistics(nullptr);
  Log(u"Memory compressed...");
  // 7.
  if (!quiet) m_aCollected.clear();
  if (m_pResolver) {
    m_pResolver->Init();
    if (!m_aCollected.empty()) {
      VSmartTArray<VVelmoraGUID> ids;
      for (const VVelmoraGUID& g : m_aCollected) ids->Add(g.Object());
      m_pResolver->SetIgnoredGUIDs(ids);
    }
  }
  // 8. and 9. No call member manager and no streaming converter exist here.
  VSmartArray urls(VelmoraCreate);
  if (urls && url) urls->Add(VelmoraToObject(url));
  // ActiveAudioStream looks up the settings by m_sURL, so the URL has to be stored before this
  // call. The sign travels along, and CheckSign compares it when events come back.
  if (m_pPlay) m_pPlay->OpenURLs(urls, bookmark, sign, ActiveAudioStream());
  return 0;
}

// Stops the controller and then either opens the next file or returns to the browser. The caller's
// wish for a next file is only a default, which repeat, the working path and the player type can
// override.
int CVelmoraMobilePlayer::CloseFile(bool next, int step) {
  // 1.
  const int repeat = GetValue(u"playlist.repeat");
  if (repeat == 1) {
    next = true;
  } else {
    VUString working = m_pSettings ? m_pSettings->GetWorkingPath() : VUString();
    if (working && UView(working) == u"passenger") next = true;
  }
  // Comes after the two rules that force a next file, so for types 3 and 4 even repeat does not
  // lead to one.
  if (m_ePlayerType == 3 || m_ePlayerType == 4) next = false;
  // 2.
  VVelmoraMobilePlayerCallback callback = Callback();
  if (callback) callback->FileClosing(next, step);
  // Kept because m_sURL is released below while FileClosed still needs the URL. It also tells
  // whether a file was open at all.
  VUString closed = m_sURL;
  // 3.
  SetControllerState(0);
  // 4.
  VUString nextURL;
  VUString nextName;
  if (closed) {
    // Asked even when no next file is wanted, because the check itself shows the message. Problems
    // also stop the sequence: the host is then not asked for a next file.
    const bool problems = CheckRenderingProblems();
    if (next && !problems && callback) nextURL = callback->GetNextFile(step, &nextName);
  }
  // 5.
  m_sURL.Release();
  // 6.
  if (!closed) return 0;
  if (nextURL) {
    if (m_pSystemInfo) m_pSystemInfo->DisableScreensaver(false, true);
    // m_ePlayerState has not been touched, so a file that follows in fullscreen stays in
    // fullscreen. An empty nextName makes OpenFile derive the name from the URL.
    OpenFile(nextURL, nullptr, false, nextName);
    UpdateStates();
    UpdateProperties();
    return 0;
  }
  // Both states change before the host and the panels are told, so calls coming back from them
  // find the browser and a closed file.
  m_ePlayerState = eVelmoraMobilePlayerStateBrowser;
  m_iPlaybackState = eVelmoraMobilePlaybackClosed;
  if (callback) callback->SetFullscreen(false);
  if (m_pOSDFilter) m_pOSDFilter->CleanupPanels();
  if (callback) callback->FileClosed(closed);
  UpdateStates();
  UpdateProperties();
  UpdateRects();
  UpdateMenu(false);
  if (m_pRootTranslator) m_pRootTranslator->ListFireCancel();
  return 0;
}

// Handles an event by the first kind that matches. Events tied to one open, such as the end of
// playback or buffering, must pass CheckSign; ticks, commands, DVD events and requests to open a
// URL are taken without a sign.
int CVelmoraMobilePlayer::SendEvent(IVelmoraEvent* e) {
  if (!e) return 0;
  VVelmoraMobilePlayerCallback callback = Callback();
  const bool fullscreen = m_ePlayerState == eVelmoraMobilePlayerStateFullscreen;

  // 1.
  if (As<VVelmoraMediaEvent_UpdateSeekBar>(e)) {
    if (m_iPlaybackState == eVelmoraMobilePlaybackPlaying) {
      // The statistics are fetched only when something listens to the property, which spares the
      // work on ordinary ticks.
      if (m_pPropertyManager && m_pPlay && m_pPropertyManager->CheckListeners(UStr(u"debug_statistics.text"))) {
        SetString(u"debug_statistics.text", m_pPlay->DebugStatistics());
        ShowPanel(u"main_statistics");
      }
      // Once per open, on the first tick after FileOpened was answered. In fullscreen the request
      // is dropped without touching the menu.
      if (m_bMenuRefresh && m_bOpenAnswered) {
        if (!fullscreen) UpdateMenu(true);
        m_bMenuRefresh = false;
      }
      UpdatePosition();
      if (fullscreen && callback) callback->OnFullScreenTick();
    }
    // Stands outside the playing branch because it asks the controller for its state itself. It
    // may close the file, so m_pPlay is queried anew below.
    CheckVideoStreamIsPresent();
    int have = 0;
    int total = 0;
    if (m_pPlay && m_pPlay->GetPlayState() == 4 && m_pPlay->GetStreamingStatus(&have, &total) && total > 0)
      ShowBuffering(velmora::PlayerBufferingPercent(have, total));
    return 0;
  }
  // 2.
  if (As<VVelmoraMediaEvent_Reconnect>(e)) {
    // A negative answer from Reconnect means failure: the user is told and the file closed without
    // asking for a next one.
    if (CheckSign(e) && m_pPlay && m_pPlay->Reconnect() < 0) {
      MessageBox("ConnectionClosed", "ConnectionClosedText", 3);
      CloseFile(false, 1);
    }
    return 0;
  }
  // 3.
  const bool finished = bool(As<VVelmoraMediaEvent_PlaybackFinished>(e));
  const bool connection = bool(As<VVelmoraMediaEvent_ConnectionClosed>(e));
  const bool cantOpen = bool(As<VVelmoraMediaEvent_CantOpenFile>(e));
  if (finished || connection || cantOpen) {
    if (!CheckSign(e)) return 0;
    // The old sign is used up here, so a second closing event from the same source, say "finished"
    // after "connection closed", is ignored. If the controller finds another source to try, that
    // one works under the new sign.
    VVelmoraObject sign = CreateSign();
    if (m_pPlay && m_pPlay->TryOpenNext(sign, connection || cantOpen) >= 0) {
      if (m_pResolver) m_pResolver->Init();
    } else if (connection) {
      MessageBox("ConnectionClosed", "ConnectionClosedText", 3);
      CloseFile(false, 1);
    } else if (cantOpen) {
      CheckRenderingProblems();
      CloseFile(false, 1);
    } else {
      // After a normal end a next file is asked for when in fullscreen; in the window the player
      // goes back to the browser unless CloseFile's own rules force a next file.
      CloseFile(fullscreen, 1);
    }
    return 0;
  }
  // 4.
  if (As<VVelmoraMediaEvent_FileOpened>(e)) {
    if (!CheckSign(e)) return 0;
    m_bOpenAnswered = true;
    if (m_pOSDFilter) m_pOSDFilter->ShowPanels();
    CheckRenderingProblems();
    UpdateStates();
    UpdateProperties();
    UpdateMenu(false);
    if (m_pRootTranslator) m_pRootTranslator->ListFireCancel();
    // The counterpart is in CloseFile, which calls this with false before it opens a following
    // file.
    if (m_pSystemInfo) m_pSystemInfo->DisableScreensaver(true, true);
    if (callback) callback->SetVideoRect(m_cPush.pending);
    return 0;
  }
  // 5.
  if (VVelmoraMediaEvent_OpenURL open = As<VVelmoraMediaEvent_OpenURL>(e)) {
    VSmartTArray<VUString> urls = open->GetParam();
    VUString first = urls && urls->Count() > 0 ? urls->TGetIndexed(0) : VUString();
    // Recognises the request that CheckVideoStreamIsPresent sent out for the host when it comes
    // back here. The stored URL is released either way, so a later request for the same file opens
    // it normally.
    const bool noVideo = first && m_sNoVideoURL && UView(first) == UView(m_sNoVideoURL);
    m_sNoVideoURL.Release();
    if (first && !noVideo) OpenFile(first, nullptr, true, nullptr);
    return 0;
  }
  // 6.
  if (VVelmoraMediaEvent_DVD dvd = As<VVelmoraMediaEvent_DVD>(e)) {
    const int c = int(dvd->GetParam());
    static constexpr int kRefresh[] = {0, 1, 6, 17, 21, 22, 23, 25};
    static constexpr int kMenu[] = {2, 13, 24};
    // Codes in the first list refresh the properties, those in the second also the menu outside
    // fullscreen; any other code is ignored.
    if (std::find(std::begin(kRefresh), std::end(kRefresh), c) != std::end(kRefresh)) {
      UpdateProperties();
    } else if (std::find(std::begin(kMenu), std::end(kMenu), c) != std::end(kMenu)) {
      UpdateProperties();
      if (!fullscreen) UpdateMenu(true);
    }
    return 0;
  }
  // 7.
  if (VVelmoraMediaEvent_OnID command = As<VVelmoraMediaEvent_OnID>(e)) {
    // Goes to the host rather than straight to OnID; without a host the command is dropped.
    if (callback) callback->PostID(command->GetID(), command->GetParam());
    return 0;
  }
  // 8.
  if (As<VVelmoraMediaEvent_UpdateRenderer>(e)) {
    if (m_pPlay) m_pPlay->UpdateRenderer();
    // A one-time request: the panel appears after the renderer has been updated, and the flag is
    // cleared so that later updates do not show it again.
    if (m_bZoomOSD) {
      m_bZoomOSD = false;
      ShowPanel(u"zoom_in");
    }
    return 0;
  }
  // 9.
  if (As<VVelmoraMediaEvent_BufferUnderflow>(e)) {
    if (CheckSign(e)) {
      UpdateStates();
      UpdateProperties();
    }
    return 0;
  }
  // 10.
  if (VVelmoraMediaEvent_Buffered buffered = As<VVelmoraMediaEvent_Buffered>(e)) {
    if (CheckSign(e)) {
      // A false parameter reports 100 percent, which completes the display fed by the seek bar
      // ticks.
      if (!buffered->GetParam()) ShowBuffering(100);
      UpdateStates();
      UpdateProperties();
    }
    return 0;
  }
  // 11.
  if (VVelmoraMediaEvent_DataLack lack = As<VVelmoraMediaEvent_DataLack>(e)) {
    if (CheckSign(e)) {
      const bool on = lack->GetParam();
      // The translation key ends in a blank: it is the key the translation tables carry,
      // and untranslated it reads "VideoDataLack On".
      ShowOSDMessage(UFromView(Translated("VideoDataLack ") + (on ? u"On" : u"Off")));
      if (on && (m_ePlayerType == 3 || m_ePlayerType == 4) && m_pPlay) m_pPlay->ClearFrame(SRGBColor{.b = 0, .g = 0, .r = 0, .a = 255}, true);
    }
    return 0;
  }
  // 12.
  if (VVelmoraMediaEvent_TotalDataLack total = As<VVelmoraMediaEvent_TotalDataLack>(e)) {
    if (CheckSign(e) && total->GetParam()) ShowOSDMessage(BaseTranslateDefEng("TotalDataLack"));
    return 0;
  }
  return 0;
}

// ---- Rendering problems, bookmarks, audio tracks, the menu ----

bool CVelmoraMobilePlayer::CheckRenderingProblems() {
  if (!m_pResolver || !m_pResolver->HasProblems(nullptr)) return false;
  VSmartTArray<VVelmoraGUID> ids = m_pResolver->GetCollectedGUIDs();
  const int n = ids ? ids->Count() : 0;
  if (n > 0) {
    VUString kernel = m_pFileSystem ? m_pFileSystem->GetVelmora2KernelPath() : VUString();
    // The kernel path is joined to the file name as it is, so it must end in its own separator.
    // The base is loaded before the loop asks for codec names.
    m_pResolver->LoadCodecBase(UFromView(std::u16string(kernel ? UView(kernel) : std::u16string_view()) +
                                         u"codecbase.xml"));
    std::u16string text = Translated("CannotFindDecoders") + u":\n\n";
    for (int i = 0; i < n; ++i) {
      VVelmoraGUID id = ids->TGetIndexed(i);
      // Numbers appear only when there are several entries: two give "1." and "2." before their
      // names, a single one stands alone.
      if (n > 1) {
        const std::string number = std::to_string(i + 1) + ".";
        text += std::u16string(number.begin(), number.end());
      }
      VUString name = id ? m_pResolver->TranslateCodec(id->GetValue()) : VUString();
      text += name && name->GetLength() > 0 ? std::u16string(UView(name)) : Translated("UnknownDecoder");
      text += u"\n";
      // Remembered for the next quiet open, which passes these ids to the resolver as ignored.
      if (id) m_aCollected.push_back(id);
    }
    m_pResolver->Init();
    if (VSysDialogFactory dialogs(VelmoraCreate); dialogs)
      dialogs->ShowMessageBox(BaseTranslateDefEng("CannotFindDecoders"), UFromView(text), ESysMessageBoxButtons(0),
                              ESysMessageBoxIcon(3));
  } else {
    MessageBox("Error", "CannotOpenFile", 3);
    m_pResolver->Init();
  }
  return true;
}

void CVelmoraMobilePlayer::CheckVideoStreamIsPresent() {
  // While the controller itself plays (the player's own state may still say opening).
  if (!m_pPlay || !m_bVideoCheck || m_pPlay->GetPlayState() != ePlayStatePlaying) return;
  // The controller answers the rendering stage's IsVideo(false): false once a stream is
  // shown as window video. Such a file passes the check once and for all.
  if (!m_pPlay->IsVideo()) {
    m_bVideoCheck = false;
    return;
  }
  m_bVideoCheck = false;
  // The list is captured before CloseFile forgets the URL. The request is the host's to
  // follow: coming back here it would open the file again, only to close it again.
  VSmartTArray<VUString> urls;
  if (m_sURL) urls->Add(m_sURL.Object());
  // Must be set before the event is sent below, since a receiver may lead straight back into
  // SendEvent, where this URL is compared.
  m_sNoVideoURL = m_sURL;
  CloseFile(false, 1);
  if (!m_bQuietOpen) MessageBox("NothingToPlay", "CannotObtainVideo", 3);
  VVelmoraEventReceiver receiver = Receiver();
  VVelmoraMediaEventFactory events(VelmoraCreate);
  if (receiver && events)
    if (VVelmoraMediaEvent_OpenURL e = events->CreateEvent_OpenURL(urls)) receiver->SendEvent(e);
}

// Empty when no file is open, so callers need to check the result before use.
VVelmoraFileSettings CVelmoraMobilePlayer::CurrentFileSettings() {
  if (!m_pFileSettings || !m_sURL) return VVelmoraFileSettings();
  VVelmoraFileID id = m_pFileSettings->CreateFileID(m_sURL);
  return id ? m_pFileSettings->GetFileSettings(id) : VVelmoraFileSettings();
}

// Only the first stored stream counts. Empty means that no choice has been stored for this file.
VVelmoraUserStreamInfo CVelmoraMobilePlayer::ActiveAudioStream() {
  VVelmoraFileSettings settings = CurrentFileSettings();
  VSmartArray active = settings ? settings->GetActiveAudioStreams() : VSmartArray();
  VVelmoraObject head = active && active->Count() > 0 ? active->GetIndexed(0) : VVelmoraObject();
  return head ? VVelmoraUserStreamInfo::Query(head.get()) : VVelmoraUserStreamInfo();
}

namespace {

// Two streams are the same when file name and stream name both match. A null never matches, not
// even another null, so ChangeAudioTrack goes ahead when nothing has been stored yet.
bool SameStream(IVelmoraUserStreamInfo* a, IVelmoraUserStreamInfo* b) {
  if (!a || !b) return false;
  VUString fa = a->GetFileName();
  VUString fb = b->GetFileName();
  const std::u16string_view va = fa ? UView(fa) : std::u16string_view();
  const std::u16string_view vb = fb ? UView(fb) : std::u16string_view();
  return va == vb && a->GetStreamName() == b->GetStreamName();
}

// A null bookmark or a missing comment is treated as empty text.
bool IsComment(IVelmoraFileBookmark* b, std::u16string_view a, std::u16string_view c) {
  VUString text = b ? b->GetComments() : VUString();
  const std::u16string_view v = text ? UView(text) : std::u16string_view();
  return v == a || v == c;
}

}  // namespace

// Makes a bookmark of the current position, files it in the settings under name and, if out is
// given, fills out with the resulting list. The bookmark is returned even if there were no
// settings to store it in.
VVelmoraFileBookmark CVelmoraMobilePlayer::CreateBookmark(IUString* name, bool replace, ISmartArray* out, bool flag) {
  if (!name || !m_sURL || !m_pPlay || !m_pFileSettings) return VVelmoraFileBookmark();
  VVelmoraFileID id = m_pFileSettings->CreateFileID(m_sURL);
  VVelmoraFileSettings settings = id ? m_pFileSettings->GetFileSettings(id) : VVelmoraFileSettings();
  VVelmoraFileThumbInfo info = id ? m_pFileSettings->GetFileInfo(id) : VVelmoraFileThumbInfo();
  VVelmoraFileBookmark bookmark = m_pPlay->CreateBookmark(info, flag);
  VSmartArray list = settings ? settings->GetBookmarks() : VSmartArray();
  if (!list) list = VSmartArray(VelmoraCreate);
  if (!list) return bookmark;
  if (bookmark) {
    bookmark->SetComments(name);
    if (replace) {
      // Every earlier bookmark of that name (and the automatic "LastPlayed") goes.
      for (int i = list->Count() - 1; i >= 0; --i) {
        VVelmoraFileBookmark b = VVelmoraFileBookmark::Query(list->GetIndexed(i).get());
        if (IsComment(b, UView(name), u"LastPlayed")) list->DeleteIndexed(i);
      }
      list->InsertIndexed(bookmark.Object(), -1);
    } else {
      list->Add(bookmark.Object());
    }
  } else if (replace && list->Count() > 0) {
    VVelmoraFileBookmark first = VVelmoraFileBookmark::Query(list->GetIndexed(0).get());
    if (IsComment(first, UView(name), UView(name))) list->DeleteIndexed(0);
  }
  if (settings) settings->SetBookmarks(list);
  if (out) {
    out->Clean();
    for (int i = 0; i < list->Count(); ++i) out->Add(list->GetIndexed(i));
  }
  return bookmark;
}

void CVelmoraMobilePlayer::NewBookmark() {
  // The bookmark dialog (785) has no module here: the bookmark keeps its default name.
  VSmartArray list(VelmoraCreate);
  // With replace false the earlier bookmarks stay, so repeated calls add further entries of the
  // same name.
  CreateBookmark(BaseTranslateDefEng("NewBookmark"), false, list, true);
  UpdateMenu(true);
}

// A track is changed by storing it as the file's active stream and opening the file again, since
// OpenFile passes the stored stream to the controller. The settings must therefore be written
// before ReopenFile. An index out of range only rebuilds the menu.
void CVelmoraMobilePlayer::ChangeAudioTrack(int index) {
  VSmartTArray<VVelmoraUserStreamInfo> streams = m_pPlay ? m_pPlay->GetAudioStreams() : VSmartTArray<VVelmoraUserStreamInfo>(nullptr);
  VVelmoraUserStreamInfo stream =
      streams && index >= 0 && index < streams->Count() ? streams->TGetIndexed(index) : VVelmoraUserStreamInfo();
  if (!stream) {
    UpdateMenu(true);
    return;
  }
  if (SameStream(stream, ActiveAudioStream())) return;
  VVelmoraUserStreamInfo choice(VelmoraCreate);
  // A new list with one entry, which replaces the earlier choice instead of adding to it.
  VSmartArray active(VelmoraCreate);
  VVelmoraFileSettings settings = CurrentFileSettings();
  if (choice && active && settings) {
    choice->Init(stream->GetInfo(), stream->GetFileName(), stream->GetStreamName());
    active->Add(choice.Object());
    settings->SetActiveAudioStreams(active);
  }
  ReopenFile();
  UpdateMenu(true);
}

// Opens the current file again at the same place by way of a temporary "LastPlayed" bookmark.
// State, URL and name are copied first because OpenFile overwrites all three members.
void CVelmoraMobilePlayer::ReopenFile() {
  const bool paused = m_iPlaybackState == eVelmoraMobilePlaybackPaused;
  VUString url = m_sURL;
  VUString name = m_sDisplayName;
  VVelmoraFileBookmark bookmark;
  if (m_iPlaybackState != eVelmoraMobilePlaybackClosed && url)
    bookmark = CreateBookmark(BaseTranslateDefEng("LastPlayed"), true, nullptr, false);
  if (!url) return;
  OpenFile(url, bookmark, true, name);
  // OpenFile leaves the state at playing, so a pause is asked for again through the property that
  // a click on the pause button sets.
  if (paused) SetProperty(nullptr, UStr(u"button_pause.click"), nullptr);
}

namespace {

typedef Var<IVelmoraMobileMenuItem, CVIDTemplate<GID_IVelmoraMobileMenuItem>> VMenuItem;

}  // namespace

VVelmoraMobileMenuItemBody CVelmoraMobilePlayer::CreateMenuItem(IUString* name, unsigned int id,
                                                               IVelmoraObject* parameter, bool enabled, bool mark) {
  VVelmoraMobileMenuItemBody item(VelmoraCreate);
  if (!item) return item;
  item->SetID(id);
  item->SetName(name);
  item->SetEnabled(enabled);
  item->SetRadio(false);
  item->SetChecked(mark);
  item->SetUserImage(nullptr);
  item->SetParameter(parameter);
  return item;
}

VVelmoraMobileMenuItemSubmenu CVelmoraMobilePlayer::CreateSubmenu(IUString* name) {
  VVelmoraMobileMenuItemSubmenu menu(VelmoraCreate);
  if (!menu) return menu;
  menu->SetName(name);
  menu->SetEnabled(true);
  return menu;
}

// Builds one entry per audio track, or a single disabled entry when there are fewer than two and
// nothing to choose from.
VMenuItem CVelmoraMobilePlayer::CreateAudioLanguages() {
  VSmartTArray<VVelmoraUserStreamInfo> streams =
      m_pPlay ? m_pPlay->GetAudioStreams() : VSmartTArray<VVelmoraUserStreamInfo>(nullptr);
  const int n = streams ? streams->Count() : 0;
  if (n < 2)
    return VMenuItem::Query(
        CreateMenuItem(UFromView(Translated("AudioTrack") + u"..."), 529, nullptr, false, false).Object());
  VVelmoraUserStreamInfo stored = ActiveAudioStream();
  VVelmoraMobileMenuItemSubmenu menu = CreateSubmenu(BaseTranslateDefEng("AudioTrack"));
  for (int i = 0; menu && i < n; ++i) {
    VVelmoraUserStreamInfo s = streams->TGetIndexed(i);
    VUString info = s ? s->GetInfo() : VUString();
    std::u16string label = info && info->GetLength() > 0 ? std::u16string(UView(info)) : Translated("Stream");
    // The number is the track's index from 0, so the first track without information reads as the
    // translated "Stream" followed by 0.
    const std::string number = " " + std::to_string(i);
    label += std::u16string(number.begin(), number.end());
    // With no stored choice the first track is marked.
    const bool mark = stored ? SameStream(s, stored) : i == 0;
    menu->AddChild(CreateMenuItem(UFromView(label), 529u + unsigned(i), s.Object(), true, mark));
  }
  return VMenuItem::Query(menu.Object());
}

// Rebuilds the host's menu when the player state or the menu flag differs from what was last
// shown, or when forced. Without a host it returns before anything is remembered, so the menu is
// still set once a host is there.
int CVelmoraMobilePlayer::UpdateMenu(bool force) {
  VVelmoraMobilePlayerCallback callback = Callback();
  if (!callback) return 0;
  if (int(m_ePlayerState) == m_iMenuState && m_bMenuFlag == m_bMenuFlagShown && !force) return 0;
  VVelmoraMobileMenuItemSubmenu menu;
  // Only the windowed player has a menu; in the browser and in fullscreen the host receives an
  // empty one, which takes the place of the last.
  if (m_ePlayerState == eVelmoraMobilePlayerStatePlayer) {
    menu = CreateSubmenu(nullptr);
    VVelmoraMobileMenuItemSubmenu sub = CreateSubmenu(BaseTranslateDefEng("Menu"));
    if (menu && sub) {
      menu->AddChild(CreateMenuItem(BaseTranslateDefEng("FullScreen"), 258, nullptr, true, false));
      menu->AddChild(sub);
      sub->AddChild(CreateMenuItem(BaseTranslateDefEng("Info"), 518, nullptr, true, false));
      sub->AddChild(CreateMenuItem(BaseTranslateDefEng("NewBookmark"), 522, nullptr, true, false));
      sub->AddChild(VMenuItem::Query(VVelmoraMobileMenuSeparator(VelmoraCreate).Object()));
      // No DVD source exists here, so the DVD menu is never enabled.
      sub->AddChild(CreateMenuItem(BaseTranslateDefEng("DVDMenu"), 524, nullptr, false, false));
      sub->AddChild(CreateAudioLanguages());
      sub->AddChild(VMenuItem::Query(VVelmoraMobileMenuSeparator(VelmoraCreate).Object()));
      sub->AddChild(CreateMenuItem(BaseTranslateDefEng("Stop"), 527, nullptr, true, false));
    }
  }
  callback->SetMenu(menu, m_bMenuFlag, 0);
  m_iMenuState = int(m_ePlayerState);
  m_bMenuFlagShown = m_bMenuFlag;
  return 0;
}
