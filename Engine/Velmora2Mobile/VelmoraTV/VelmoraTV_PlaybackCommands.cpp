// The playback page's command and property tables.
#include <algorithm>
#include <string_view>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraMobileOSDPanel.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Common/VelmoraClock.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Playback.h"

namespace {

// The volume's step for a key when the skin has no volume slider, in percent.
constexpr int kVolumeKeyStep = 10;

// Arguments of one command, as OnID receives them.
struct SCommand {
  unsigned id;
  // For the delayed commands this carries the sign that CheckSign compares; for ClosePanel it
  // carries the panel itself. It may be null, so a handler that dereferences it has to test it
  // first.
  PVelmoraObject value;
  // True for the press and false for the release. Handlers that must act once per key stroke test
  // it, because the same id can arrive for both.
  bool down;
  // This and the next two fields refer to OnID's own parameters, so what a handler writes here
  // reaches OnID's caller. They are valid only while the handler runs, so an SCommand must not be
  // kept.
  bool& click;
  bool& release;
  const char16_t*& button;
};

// Arguments of one property change.
struct SProperty {
  IVelmoraMobilePropertyListener* listener;
  // Not null here, because SetProperty turns a null name away before it builds this struct.
  // Handlers shared by two rows compare it to tell which row matched. The value below has no such
  // guarantee.
  IUString* name;
  IVelmoraObject* value;
};

}  // namespace

// The handlers reach the page's internals; the tables below are their only callers.
struct CVelmoraTV_Playback::Handlers {
  using Command = int (*)(CVelmoraTV_Playback&, const SCommand&);
  using Property = int (*)(CVelmoraTV_Playback&, const SProperty&);
  struct CommandRow {
    unsigned id;
    Command run;
  };
  struct PropertyRow {
    const char16_t* name;
    Property run;
  };

  // The page can run without an OSD filter, so handlers ask this before they dereference
  // m_pOSDFilter. ShowPreviewPanel does not ask and relies on its callers having done so.
  static bool HasOSD(CVelmoraTV_Playback& p) { return static_cast<bool>(p.m_pOSDFilter); }

  // ---- commands ----

  static int ShowPanels(CVelmoraTV_Playback& p, const SCommand& c) {
    if (c.down && HasOSD(p)) p.m_pOSDFilter->ShowPanels();
    return 1;
  }
  // Back: the first press hides the panels, the next leaves the page.
  static int Back(CVelmoraTV_Playback& p, const SCommand& c) {
    if (!c.down) return 1;
    if (!HasOSD(p)) {
      p.ReturnToPrevious();
      return 1;
    }
    // Without this reset OnRefreshTick would show osd-pip again on its next pass while the hold
    // time is still running, and Back would seem to have no effect.
    p.m_iPIPTime = kVelmoraNoTime;
    // Drops the message that a buffering figure replaced; otherwise HideBuffering would bring it
    // back after the user has dismissed it.
    p.m_sCoveredMessage = VUString();
    p.m_pOSDFilter->HidePanel(u"osd_message", true);
    p.m_pOSDFilter->HidePanel(u"main_statistics", true);
    // Non-zero: no panel is on screen.
    if (p.m_pOSDFilter->IsAnyPanelActive() != 0)
      p.ReturnToPrevious();
    else
      p.m_pOSDFilter->HidePanels(false);
    return 1;
  }
  // Up and down: seek in a video (unless the preview panel is up), else the preview.
  static int UpDown(CVelmoraTV_Playback& p, const SCommand& c) {
    // Both the press and the release get a button name here, unlike in most handlers. AutoButton
    // treats the two differently for button_left and button_right: a press slides the position, a
    // release seeks to it.
    const bool up = c.id == 153;
    if (p.IsVOD() && (!HasOSD(p) || !p.IsPanelShown(u"osd-pip"))) {
      c.button = up ? u"button_left" : u"button_right";
      c.click = c.release = true;
    } else if (p.HasLogoStrip()) {
      if (c.down && HasOSD(p)) p.m_pOSDFilter->ShowPanel(u"osd-pip");
    } else {
      // With ".click" added these names are the rows that lead to Preview, which steps the shown
      // channel back for preview-up and forward for preview-down.
      c.button = up ? u"preview-up" : u"preview-down";
      c.click = c.release = true;
    }
    return 0;
  }
  // Left and right move the volume slider; without one in the skin they step the volume
  // themselves.
  static int LeftRight(CVelmoraTV_Playback& p, const SCommand& c) {
    if (!c.down || !p.m_pCommon) return 0;
    p.SetFocus(u"volume");
    // Id 155 lowers the volume and 156 raises it, both here and in the fallback below.
    const char16_t* step = c.id == 155 ? u"volume.sliderPrev" : u"volume.sliderNext";
    if (p.m_pCommon->CheckListeners(UStr(step))) {
      p.m_pCommon->SetPropertyEx(nullptr, step, UStr(u"").Object(), false);
      return 0;
    }
    const int now = p.m_pCommon->GetValue(u"volume.position", 0);
    // The clamp keeps the ends reachable from uneven values: 95 plus 10 becomes 100, and 5 minus
    // 10 becomes 0.
    const int volume = std::clamp(now + (c.id == 155 ? -kVolumeKeyStep : kVolumeKeyStep), 0, 100);
    p.m_pCommon->SetValue(u"volume.position", volume, true);
    // A volume step also ends muting, as in Volume. The state text has to change together with the
    // player's volume, or the mute button would show the wrong state.
    p.SetText(u"volume-mute.state", u"volume-mute-off");
    if (p.m_pPlayer) p.m_pPlayer->SetVolume(volume);
    return 0;
  }
  // OK: plays the previewed channel, pauses or resumes a video, mutes a live channel.
  static int Select(CVelmoraTV_Playback& p, const SCommand& c) {
    if (!HasOSD(p) || !p.m_pCommon) return 1;
    // The order of the cases matters: an open preview panel takes the key even while a video
    // plays, so OK then means the previewed channel and not pause.
    if (p.IsPanelShown(u"osd-pip")) {
      // The hyphen counts. "button-play.click" leads to PlayShown, which switches channel, while
      // "button_play.click" with an underscore leads to Resume.
      c.button = u"button-play";
      c.click = true;
    } else if (p.IsVOD()) {
      p.m_pOSDFilter->HidePanel(u"osd-main", false);
      // UpdateProgress writes this text. A missing state counts as not playing, so the key then
      // resumes.
      VUString state = p.m_pCommon->GetString(u"playback.state");
      c.button = state && UView(state) == u"playing" ? u"button_pause" : u"button_play";
      c.click = true;
    } else if (c.down) {
      p.m_pOSDFilter->ShowPanels();
      // Sends the opposite of the present state as a property change. The row for
      // volume-mute.state is Mute, which sets the player's volume to match.
      p.m_pCommon->SetPropertyEx(nullptr, u"volume-mute.state",
                                 UStr(p.IsMuted() ? u"volume-mute-off" : u"volume-mute-on").Object(), false);
    }
    return 1;
  }
  static int ChannelStep(CVelmoraTV_Playback& p, const SCommand& c) {
    // The key is turned into the click of the matching on-screen button, so keys and buttons share
    // one implementation, Channel. Id 158 stands for p-up and 159 for p-down.
    if (c.down && p.m_pCommon)
      p.m_pCommon->SetPropertyEx(nullptr, c.id == 158 ? u"p-up.click" : u"p-down.click", nullptr, false);
    return 1;
  }
  static int StopAndBack(CVelmoraTV_Playback& p, const SCommand&) {
    if (p.m_pPreviewItem) p.m_pPreviewItem->Stop();
    p.ReturnToPrevious();
    return 1;
  }
  static int RenewAndBack(CVelmoraTV_Playback& p, const SCommand&) {
    if (p.m_pCommon) p.m_pCommon->CreateSign(false, 1);
    p.ReturnToPrevious();
    return 1;
  }
  static int BackWhenDown(CVelmoraTV_Playback& p, const SCommand& c) {
    if (c.down) p.ReturnToPrevious();
    return 1;
  }
  static int Back2(CVelmoraTV_Playback& p, const SCommand&) {
    p.ReturnToPrevious();
    return 1;
  }
  static int ClosePanel(CVelmoraTV_Playback&, const SCommand& c) {
    // A null value, or one that is not a panel, leaves the handle empty and the command does
    // nothing.
    if (VVelmoraMobileOSDPanel panel = c.value ? VVelmoraMobileOSDPanel::Query(c.value) : VVelmoraMobileOSDPanel())
      panel->ManageCloseUpdate();
    return 1;
  }
  // Delayed commands the page posted to itself act only with their current sign; a stale
  // one is dropped (and not passed on).
  static int StartPreview(CVelmoraTV_Playback& p, const SCommand& c) {
    // The number names the kind of sign: 4 for the preview, 1 for slow opening, 2 for buffering
    // and 3 for statistics. It must match the number used when the sign was created, as
    // ToggleStatistics does with 3.
    if (p.CheckSign(c.value, 4)) p.StartPreload(true);
    return 0;
  }
  static int SlowOpening(CVelmoraTV_Playback& p, const SCommand& c) {
    if (p.CheckSign(c.value, 1)) p.UpdateFastOpening(1);
    return 0;
  }
  static int ShowBuffering(CVelmoraTV_Playback& p, const SCommand& c) {
    // Only raises a flag. OnRefreshTick reads it while the player is buffering and then tries to
    // show a percentage even if GetStreamingStatus returned zero.
    if (p.CheckSign(c.value, 2)) p.m_bShowBuffering = true;
    return 0;
  }
  static int ToggleFullscreen(CVelmoraTV_Playback& p, const SCommand& c) {
    if (c.down && p.m_pCommon) p.m_pCommon->OnID2(kCommandToggleFullscreen, nullptr, nullptr);
    return 0;
  }
  static int StatisticsOff(CVelmoraTV_Playback& p, const SCommand& c) {
    if (p.CheckSign(c.value, 3) && p.m_pCommon)
      p.m_pCommon->SetPropertyEx(nullptr, u"tv-statistics.state", UStr(u"tv-statistics-off").Object(), false);
    return 0;
  }
  // The decoding speed changed: reopen as after a lost connection.
  static int Reopen(CVelmoraTV_Playback& p, const SCommand&) {
    // The reopen request is built from the page's state, so it is made and handed over before the
    // page is left.
    if (p.m_pCommon) p.m_pCommon->ReopenAtOnce(p.ReopenRequest().Object());
    p.ReturnToPrevious();
    return 1;
  }
  // A restreaming controller's own commands; none is registered in this build.
  static int Restreamer(CVelmoraTV_Playback&, const SCommand&) { return 1; }

  // ---- properties ----

  static int VideoClick(CVelmoraTV_Playback& p, const SProperty&) {
    if (!HasOSD(p)) return 1;
    if (!p.IsPanelShown(u"osd-pip")) {
      p.m_pOSDFilter->ShowPanels();
    } else {
      // The hold time has to be cleared along with the panel, because OnRefreshTick shows osd-pip
      // again for as long as it runs.
      p.m_iPIPTime = kVelmoraNoTime;
      p.m_pOSDFilter->HidePanel(u"osd-pip", false);
    }
    return 1;
  }
  static int VideoDoubleClick(CVelmoraTV_Playback& p, const SProperty&) {
    if (p.m_pCommon) p.m_pCommon->OnID2(kCommandToggleFullscreen, nullptr, nullptr);
    return 0;
  }
  static int TimeFormat(CVelmoraTV_Playback& p, const SProperty&) {
    // The setting is 0 or 1, and subtracting it from 1 flips it. The new value is stored before
    // UpdateProperties_Time runs, so the refresh can use it.
    if (p.m_pCommon) p.m_pCommon->SetValue(u"timeFormat", 1 - p.m_pCommon->GetValue(u"timeFormat", 0), true);
    p.UpdateProperties_Time();
    return 0;
  }
  static int Power(CVelmoraTV_Playback& p, const SProperty&) {
    p.SetText(u"local-time.text", p.GetBatteryStatus().get());
    return 0;
  }
  static int Matrix(CVelmoraTV_Playback& p, const SProperty&) {
    // Opened this way the panel has no hold time, so the tick neither renews it nor counts it
    // down.
    p.m_iPIPTime = kVelmoraNoTime;
    if (p.m_pPreviewItem) p.m_pPreviewItem->Stop();
    if (HasOSD(p)) ShowPreviewPanel(p);
    p.CenterBrowser();
    return 0;
  }
  // The caller must have checked HasOSD. The panels named in the loop are hidden first, so that
  // the preview panel replaces them instead of joining them.
  static void ShowPreviewPanel(CVelmoraTV_Playback& p) {
    for (const char16_t* name : {u"osd-coverage", u"osd-statistics", u"osd-main"}) p.m_pOSDFilter->HidePanel(name, true);
    p.m_pOSDFilter->ShowPanel(u"osd-pip");
  }
  static int MainPage(CVelmoraTV_Playback& p, const SProperty&) {
    p.ReturnToPrevious();
    return 0;
  }
  static int Mute(CVelmoraTV_Playback& p, const SProperty& c) {
    // A null value or one that is not a string counts as unmuted.
    IVelmoraObject* text = c.value ? c.value->QueryInterfaceID(GID_IUString) : nullptr;
    const bool muted = text && UView(VelmoraFromObject<IUString>(text)) == u"volume-mute-on";
    // Muting changes the player but leaves volume.position alone, which is what makes unmuting
    // possible: with the position at 40 the player goes to 0 and later back to 40.
    if (p.m_pPlayer && p.m_pCommon) p.m_pPlayer->SetVolume(muted ? 0 : p.m_pCommon->GetValue(u"volume.position", 0));
    return 1;
  }
  static int FullSize(CVelmoraTV_Playback& p, const SProperty& c) {
    // The change is stored here, ahead of Manage100, and the handler returns 0 since it has
    // already forwarded it. Pan and TempPosition follow the same pattern.
    if (p.m_pCommon) p.m_pCommon->SetPropertyEx(c.listener, c.name, c.value, true);
    p.Manage100();
    return 0;
  }
  static int Pan(CVelmoraTV_Playback& p, const SProperty& c) {
    if (p.m_pCommon) p.m_pCommon->SetPropertyEx(c.listener, c.name, c.value, true);
    p.UpdatePosition();
    p.UpdateRenderer();
    return 0;
  }
  static int Volume(CVelmoraTV_Playback& p, const SProperty& c) {
    // Moving the volume ends muting. The number sent to the player comes from the change itself
    // and not from the stored volume.position.
    p.SetText(u"volume-mute.state", u"volume-mute-off");
    if (p.m_pPlayer && p.m_pCommon) p.m_pPlayer->SetVolume(p.m_pCommon->GetValue(c.value, 0));
    return 1;
  }
  static int Sharpness(CVelmoraTV_Playback& p, const SProperty& c) {
    p.ChangeSharpness(c.value);
    return 1;
  }
  static int Brightness(CVelmoraTV_Playback& p, const SProperty& c) {
    p.ChangeBrightness(c.value);
    return 1;
  }
  // Channel up / down: plays the neighbour of the channel shown in the OSD.
  static int Channel(CVelmoraTV_Playback& p, const SProperty& c) {
    VSmartTArray<VVelmoraMobileBrowserItem> list = p.ChannelList();
    // Steps from the channel shown in the OSD, which can differ from the playing one after a
    // preview step. The result is negative when that channel is not in the list; CyclicStep then
    // leads to one end of the list.
    const int k = p.IndexOf(list, velmora::tv::kShownLocationID);
    const int n = list ? list->Count() : 0;
    const int next = CyclicStep(k, n, UView(c.name) == u"p-up.click" ? -1 : 1);
    // A list with a single channel steps onto itself, and switching would only restart what is
    // already chosen.
    if (next != k)
      if (VVelmoraContentLocation location = p.LocationAt(list, next)) p.SwitchToFile(location);
    return 0;
  }
  static int PowerShowed(CVelmoraTV_Playback& p, const SProperty&) {
    p.UpdateProperties_Time();
    return 0;
  }
  static int PIPShowed(CVelmoraTV_Playback& p, const SProperty&) {
    // The preview panel goes with osd-down, so the progress panel used for videos makes room for
    // it.
    if (HasOSD(p)) {
      p.m_pOSDFilter->HidePanel(u"osd-progress", true);
      p.m_pOSDFilter->ShowPanel(u"osd-down");
    }
    p.UpdateProperties_CurrChannelButtons();
    p.StartPreload(true);
    return 0;
  }
  static int MainShowed(CVelmoraTV_Playback& p, const SProperty&) {
    // The panels describe the playing channel again. A preview of the channel the strip
    // was stepped to, still up, goes, and the preview panel starts the playing one's.
    VSmartTArray<VVelmoraMobileBrowserItem> list = p.ChannelList();
    // Asked before the updates below, because they make the panels describe the playing channel
    // again and the answer would then be lost. The same answer decides both stopping the old
    // preview and starting the new one.
    const bool browsed = p.Browsing(list);
    if (browsed && p.m_pPreviewItem) p.m_pPreviewItem->Stop();
    p.UpdateProperties_Main();
    p.UpdateProperties_CurrChannel();
    if (browsed) {
      p.UpdateProperties_CurrChannelButtons();
      p.StartPreload(true);
    }
    // Ends the hold time of the preview panel, so that the tick does not put osd-pip back over the
    // main panel.
    p.m_iPIPTime = kVelmoraNoTime;
    if (HasOSD(p)) {
      p.m_pOSDFilter->ShowPanel(u"osd-power");
      if (p.IsVOD()) {
        p.m_pOSDFilter->HidePanel(u"osd-down", true);
        p.m_pOSDFilter->ShowPanel(u"osd-progress");
      } else {
        p.m_pOSDFilter->ShowPanel(u"osd-down");
      }
    }
    return 0;
  }
  static int DownClick(CVelmoraTV_Playback& p, const SProperty&) {
    if (!HasOSD(p)) return 0;
    // Works as a switch between the preview panel and the main panel. On the way back the preview
    // stops and its hold time is cleared before the panel is hidden, so neither keeps running
    // behind osd-main.
    if (!p.IsPanelShown(u"osd-pip")) {
      ShowPreviewPanel(p);
    } else {
      if (p.m_pPreviewItem) p.m_pPreviewItem->Stop();
      p.m_iPIPTime = kVelmoraNoTime;
      p.m_pOSDFilter->HidePanel(u"osd-pip", true);
      p.m_pOSDFilter->HidePanel(u"osd-browser", true);
      p.m_pOSDFilter->ShowPanel(u"osd-main");
    }
    return 0;
  }
  static int Statistics(CVelmoraTV_Playback& p, const SProperty&) {
    p.ToggleStatistics();
    return 0;
  }
  static int Preview(CVelmoraTV_Playback& p, const SProperty& c) {
    p.PreviewStep(UView(c.name) == u"preview-up.click" ? -1 : 1);
    return 0;
  }
  // Plays the channel shown in the OSD when it is not the one playing.
  static int PlayShown(CVelmoraTV_Playback& p, const SProperty&) {
    if (!p.m_pCommon) return 0;
    VSmartTArray<VVelmoraMobileBrowserItem> list = p.ChannelList();
    const int k = p.IndexOf(list, velmora::tv::kShownLocationID);
    // The shown channel may have dropped out of the list; there is then no location to play and
    // the click is used up without effect.
    if (k < 0) return 0;
    VUString shown = p.m_pCommon->GetString(velmora::tv::kShownLocationID);
    VUString playing = p.m_pCommon->GetString(velmora::tv::kPlaybackID);
    // No playing ID counts as a different channel, so the shown one is started.
    if (!playing || UView(playing) != UView(shown))
      if (VVelmoraContentLocation location = p.LocationAt(list, k)) p.SwitchToFile(location);
    return 0;
  }
  static int DeferredPosition(CVelmoraTV_Playback& p, const SProperty& c) {
    VVelmoraInt ms = c.value ? VVelmoraInt::Query(c.value) : VVelmoraInt();
    // This tests whether there is a number at all, not its value, so a position of 0 still seeks
    // to the start. Without a number the change is passed on untouched.
    if (!ms) return 1;
    // The position is in milliseconds. SeekTo comes before UpdateProgress because it sets
    // m_bNotYetPlayed, which the playback state shown there depends on.
    p.SeekTo(ms->GetValue());
    p.UpdateProgress();
    return 1;
  }
  static int TempPosition(CVelmoraTV_Playback& p, const SProperty& c) {
    // Must be stored first: while the slider is dragged, UpdateProgress reads this position back
    // from m_pCommon to build the time text.
    if (p.m_pCommon) p.m_pCommon->SetPropertyEx(c.listener, c.name, c.value, true);
    p.UpdateProgress();
    return 0;
  }
  static int Pause(CVelmoraTV_Playback& p, const SProperty&) {
    // The player changes state first and UpdateProgress then reads it, so playback.state follows
    // at once and does not wait for the next tick.
    if (p.m_pPlayer) p.m_pPlayer->SetPlayState(ePlayStatePaused);
    p.UpdateProgress();
    return 0;
  }
  static int Resume(CVelmoraTV_Playback& p, const SProperty&) {
    if (p.m_pPlayer) p.m_pPlayer->SetPlayState(ePlayStatePlaying);
    p.UpdateProgress();
    return 0;
  }
  static int JumpClick(CVelmoraTV_Playback& p, const SProperty& c) {
    p.Jump(UView(c.name) == u"button_left.click" ? -1 : 1);
    p.UpdateProgress();
    return 0;
  }

  // The tables stand after the handlers because the initializer of a static member sees only names
  // declared before it. A new command needs one row here: CommandIds and OnID both read this
  // table. An id should appear once, since OnID stops at the first match.
  static constexpr CommandRow kCommands[] = {
      {138, ShowPanels},    {146, Back},          {153, UpDown},      {154, UpDown},
      {155, LeftRight},     {156, LeftRight},     {157, Select},      {158, ChannelStep},
      {159, ChannelStep},   {167, StopAndBack},   {168, RenewAndBack}, {262, BackWhenDown},
      {525, ClosePanel},    {527, Back2},         {772, StartPreview}, {773, SlowOpening},
      {774, ShowBuffering}, {775, ToggleFullscreen}, {790, StatisticsOff}, {798, Reopen},
      {799, Restreamer},    {800, Restreamer},    {801, Restreamer},
  };

  // Matched in this order.
  static constexpr PropertyRow kProperties[] = {
      {u"main-video-window.click", VideoClick},
      {u"main-video-window.doubleClick", VideoDoubleClick},
      {u"button-local-time.click", TimeFormat},
      {u"power_button.click", Power},
      {u"button-matrix.click", Matrix},
      {u"button-main.click", MainPage},
      {u"volume-mute.state", Mute},
      {u"button-100.seal", FullSize},
      {u"button-pan.seal", Pan},
      {u"volume.position", Volume},
      {u"brc_sharpness.position", Sharpness},
      {u"brc_brightness.position", Brightness},
      {u"p-up.click", Channel},
      {u"p-down.click", Channel},
      {u"osd-power.showed", PowerShowed},
      {u"osd-pip.showed", PIPShowed},
      {u"osd-main.showed", MainShowed},
      {u"osd-down.click", DownClick},
      {u"button-tv-statistics.click", Statistics},
      {u"button-coverage.click", Statistics},
      {u"preview-up.click", Preview},
      {u"preview-down.click", Preview},
      {u"button-play.click", PlayShown},
      {u"progress_bar.deferredPosition", DeferredPosition},
      {u"progress_bar.tempPosition", TempPosition},
      {u"button_pause.click", Pause},
      {u"button_play.click", Resume},
      {u"button_left.click", JumpClick},
      {u"button_right.click", JumpClick},
  };
};

// Taken from the dispatch table, so the ids reported and the ids handled cannot drift apart.
// PropertyNames does the same for the properties.
std::vector<unsigned> CVelmoraTV_Playback::CommandIds() {
  std::vector<unsigned> ids;
  for (const auto& row : Handlers::kCommands) ids.push_back(row.id);
  return ids;
}

std::vector<std::u16string> CVelmoraTV_Playback::PropertyNames() {
  std::vector<std::u16string> names;
  for (const auto& row : Handlers::kProperties) names.emplace_back(row.name);
  return names;
}

// A handler's 0 keeps the command from being passed on. An id without a row gets 1 and leaves
// click, release and button as they came in.
int CVelmoraTV_Playback::OnID(unsigned int id, PVelmoraObject value, VUString&, bool down, bool& click,
                              bool& release, const char16_t*& button) {
  for (const auto& row : Handlers::kCommands)
    if (row.id == id) return row.run(*this, SCommand{id, value, down, click, release, button});
  return 1;
}

int CVelmoraTV_Playback::SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name,
                                     IVelmoraObject* value) {
  if (!name) return 1;
  // Names are compared whole, with case and punctuation, so "button_play.click" and
  // "button-play.click" are different rows.
  const std::u16string_view n = UView(name);
  for (const auto& row : Handlers::kProperties)
    if (n == row.name) return row.run(*this, SProperty{listener, name, value});
  return 1;
}

int CVelmoraTV_Playback::ShowPanelFirst(const char16_t* button, bool down) {
  if (!m_pOSDFilter || !button) return 0;
  // Read before ShowPanel changes it. The host's 0 means on screen, so the result is 1 if the
  // panel was already up and 0 if this press merely brought it up; a second press then gets 1.
  const int r = m_pOSDFilter->IsPanelActive(button);
  if (down) m_pOSDFilter->ShowPanel(button);
  return r == 0;
}

// Steps through n entries and wraps at both ends: with n = 5, 4 + 1 gives 0 and 0 - 1 gives 4. A k
// of -1, meaning not found, gives 0 going forward and 4 going back. An empty list gives 0.
int CVelmoraTV_Playback::CyclicStep(int k, int n, int direction) {
  if (n <= 0) return 0;
  const int next = k + direction;
  return next < 0 ? n - 1 : next >= n ? 0 : next;
}

void CVelmoraTV_Playback::PreviewStep(int direction) {
  if (!m_pCommon) return;
  VSmartTArray<VVelmoraMobileBrowserItem> list = ChannelList();
  const int k = IndexOf(list, velmora::tv::kShownLocationID);
  const int next = CyclicStep(k, list ? list->Count() : 0, direction);
  if (next == k) return;
  // Looked up before anything changes, so a step without a location leaves the running preview and
  // the panels as they are.
  VVelmoraContentLocation location = LocationAt(list, next);
  if (!location) return;
  if (m_pPreviewItem) m_pPreviewItem->Stop();
  // Starts the hold time anew, so repeated steps keep the preview panel up. The channel is then
  // described before the properties that display it are refreshed, and its preview is started
  // last.
  m_iPIPTime = VelmoraGlobalTime();
  DescribeChannel(location->GetLocationID().get());
  UpdateProperties_CurrChannelButtons();
  UpdateProperties_CurrChannel();
  if (m_pOSDFilter) {
    m_pOSDFilter->HidePanel(u"osd-progress", true);
    m_pOSDFilter->ShowPanel(u"osd-down");
    m_pOSDFilter->ShowPanel(u"osd-pip");
  }
  StartPreload(true);
}

// Switching statistics off shows them muted for 2 s before they go.
void CVelmoraTV_Playback::ToggleStatistics() {
  if (!m_pCommon) return;
  const int s = m_pCommon->GetValue(u"systemInfo", 0);
  m_pCommon->SetValue(u"systemInfo", 1 - s, false);
  // Made on switching on as well as off. If statistics go off and on again within the fade time,
  // the new sign makes the pending StatisticsOff command stale, and it cannot hide what was just
  // switched on.
  VVelmoraObject sign = CreateSign(3);
  if (s == 1) PostCommand(kCommandStatisticsOff, sign, kStatisticsFadeMs);
  UpdateProperties_SysInfo();
}

// Turns arrow ids into the ids of the command table: 147 and 148 become the volume steps of
// LeftRight, 149 and 150 the up and down of UpDown. Other ids keep the base page's mapping.
unsigned int CVelmoraTV_Playback::ArrowCommand(unsigned int id) {
  switch (id) {
    case 147:
      return 155;
    case 148:
      return 156;
    case 149:
      return 153;
    case 150:
      return 154;
    default:
      return CVelmoraTV_Page::ArrowCommand(id);
  }
}
