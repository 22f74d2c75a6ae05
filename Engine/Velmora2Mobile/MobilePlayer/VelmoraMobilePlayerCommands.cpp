// The stand-alone player's command ids (keys, menu items, posted commands), the default
// buttons that turn keys into ".pressed", ".released" and ".click" properties, focus
// keys, the rotation of arrow keys and the accelerating seek slide.
#include <algorithm>

#include "Engine/Velmora2Mobile/MobilePlayer/VelmoraMobilePlayer.h"
#include "Engine/Velmora2Mobile/Skin/GlyphKeys.h"

namespace {

typedef Var<IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>> VVelmoraMediaInteractivity;

// Player times count in units of 100 ns, 10000 to the millisecond. The seek slide publishes its
// target in whole milliseconds, and StopSliding multiplies it back by this factor before seeking.
constexpr int64_t kUnitsPerMs = 10000;

// Button names: identity matters (the pressed lists compare pointers), so every use
// names one of these.
constexpr char16_t kButtonLeft[] = u"button_left";
constexpr char16_t kButtonRight[] = u"button_right";
constexpr char16_t kButtonPlay[] = u"button_play";
constexpr char16_t kButtonPause[] = u"button_pause";
constexpr char16_t kEqReset[] = u"eq_reset";
constexpr char16_t kBrcReset[] = u"brc_reset";
constexpr char16_t kButtonVolume[] = u"button_volume";
constexpr char16_t kButtonEqualizer[] = u"button_equalizer";
constexpr char16_t kButtonBrightness[] = u"button_brightness";
constexpr char16_t kBrcBrightness[] = u"brc_brightness";
constexpr char16_t kBrcContrast[] = u"brc_contrast";
constexpr char16_t kBrcSaturation[] = u"brc_saturation";
constexpr char16_t kButtonEscape[] = u"button_escape";
constexpr char16_t kFolderUp[] = u"folderUp";
constexpr char16_t kVolumeUp[] = u"volume_up";
constexpr char16_t kVolumeDown[] = u"volume_down";
constexpr char16_t kZoomIn[] = u"zoom_in";
constexpr char16_t kZoomOut[] = u"zoom_out";
constexpr char16_t kZoomReset[] = u"zoom_reset";
constexpr char16_t kLeftSoftKey[] = u"button_leftsoftkey";
constexpr char16_t kButtonDVD[] = u"button_dvd";

// Compares addresses, not text: another array holding the same characters would not be found.
bool Has(const std::vector<const char16_t*>& list, const char16_t* b) {
  return std::find(list.begin(), list.end(), b) != list.end();
}
// The result tells whether the button was in the list, which DefaultButtonAction uses to decide on
// a click or the end of a slide. One erase is enough, since a button is added only after a check
// that it is not there.
bool Remove(std::vector<const char16_t*>& list, const char16_t* b) {
  auto it = std::find(list.begin(), list.end(), b);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// Without the global object the clock stands at 0, so a slide measures no elapsed time and stays
// at its start position.
int64_t GlobalTime() { return g_pGlobal ? g_pGlobal->GetGlobalTime() : 0; }

}  // namespace

int CVelmoraMobilePlayer::ControllerState() { return m_pPlay ? int(m_pPlay->GetPlayState()) : 0; }

void CVelmoraMobilePlayer::SetControllerState(int state) {
  if (m_pPlay) m_pPlay->SetPlayState(EPlayState(state));
}

// A player without an OSD filter counts every panel as inactive, so command 128 then falls back to
// the brc_reset button.
bool CVelmoraMobilePlayer::PanelActive(const char16_t* name) {
  // The OSD answers 0 for "yes".
  return m_pOSDFilter && m_pOSDFilter->IsPanelActive(name) == 0;
}

// The second argument is the direction of the jump: -1 when the target lies before the current
// position, otherwise 1, also when both are equal. The position display is refreshed whatever the
// controller answers; -1 comes back when there is no controller.
int CVelmoraMobilePlayer::Seek(int64_t target, int64_t current) {
  if (!m_pPlay) return -1;
  const int r = m_pPlay->SetTimePosition(target, target < current ? -1 : 1);
  UpdatePosition();
  return r;
}

// A key press arrives as an integer object other than zero. A null object, a zero or an object
// that is no integer counts as a release, so commands posted with nullptr take the release
// branches of OnID.
bool CVelmoraMobilePlayer::IsDownButton(IVelmoraObject* object) {
  VVelmoraInt i = object ? VVelmoraInt::Query(object) : VVelmoraInt();
  return i && i->GetValue() != 0;
}

// Remaps the four arrow ids 147 to 150 while a file is open and the video is turned; other ids
// pass unchanged. With rotation 1, 147 becomes 150 and 149 becomes 147. Any other nonzero rotation
// uses kMinus, the exact inverse: 150 becomes 147 again. The range check also guards the table
// index.
unsigned int CVelmoraMobilePlayer::CorrectRotation(unsigned int id) {
  if (m_iPlaybackState == 0 || m_tVideoInit.rotation == 0 || id < 147 || id > 150) return id;
  static constexpr unsigned kPlus[] = {150, 149, 147, 148};
  static constexpr unsigned kMinus[] = {149, 150, 148, 147};
  return m_tVideoInit.rotation == 1 ? kPlus[id - 147] : kMinus[id - 147];
}

// Offers a key to whatever can hold the focus: the root glyph in the browser, the OSD otherwise.
// An OnAction answer of 0 means the key was not taken, and the caller then posts the plain command
// instead. Once the key is taken, held buttons are let go without a click, because their own
// release may now go to the focus.
bool CVelmoraMobilePlayer::TryFocus(unsigned int id, bool down) {
  IVelmoraMediaInteractivity* target = nullptr;
  // Declared outside the branch so that the queried interface is still held while the raw pointer
  // in target is used below.
  VVelmoraMediaInteractivity osd;
  if (m_ePlayerState != eVelmoraMobilePlayerStateBrowser) {
    osd = m_pOSDFilter ? VVelmoraMediaInteractivity::Query(m_pOSDFilter.Object()) : VVelmoraMediaInteractivity();
    target = osd.get();
  } else if (m_pRootGlyph) {
    target = m_pRootGlyph.get();
  }
  if (!target) return false;
  const SInterAction key(down ? kGlyphActionKeyDown : kGlyphActionKeyUp, velmora::GlyphKeyBit(id));
  if (target->OnAction(SPoint{0, 0}, key) == 0) return false;
  DefaultButtonRelease();
  return true;
}

// Turns one key event into properties, with two lists as memory. The first press enters m_aPressed
// and sets ".pressed"; the second, a key repeat, only adds the button to m_aRepeating; from the
// third on ".pressed" is set again, or for left and right the slide advances. A release sets
// ".released", then ".click" if the button is still in m_aPressed. A null button leaves just the
// message.
int CVelmoraMobilePlayer::DefaultButtonAction(IUString* message, const char16_t* b, bool down, bool click,
                                              bool onlyWhenPanelHidden, int step) {
  if (b) {
    // 1.
    const bool skip = onlyWhenPanelHidden && m_pOSDFilter && m_pOSDFilter->IsPanelActive(b) != 0;
    // Comes after skip is worked out, so a panel that this very press brings up does not count as
    // active yet. With the flag set, the first press opens the panel without pressing the button,
    // and its release finds nothing in m_aPressed and gives no click.
    if (m_ePlayerState != eVelmoraMobilePlayerStateBrowser) ShowPanel(b);
    const std::u16string name(b);
    if (!skip && down) {
      // 2.
      if (step != 0) SetScratch((name + (step > 0 ? u".sliderNext" : u".sliderPrev")).c_str(), 1);
      if (Has(m_aRepeating, b)) {
        if (b == kButtonLeft || b == kButtonRight) {
          StartSliding(b == kButtonLeft ? -1 : 1);
          // A button that has started sliding leaves m_aPressed, so letting it go ends the slide
          // without also counting as a click.
          Remove(m_aPressed, b);
        } else {
          SetScratch((name + u".pressed").c_str(), 1);
        }
      } else if (Has(m_aPressed, b)) {
        m_aRepeating.push_back(b);
      } else {
        m_aPressed.push_back(b);
        SetScratch((name + u".pressed").c_str(), 1);
      }
    } else if (!skip) {
      // 3.
      SetScratch((name + u".released").c_str(), 1);
      // Remove stands first so that the list is cleared even when no click is wanted; the other
      // way round the button would stay pressed and its next press would be taken for a repeat.
      if (Remove(m_aPressed, b) && click) SetScratch((name + u".click").c_str(), 1);
      // Left and right enter m_aRepeating one press before the slide starts. Released at that
      // point they still reach StopSliding, which finds no slide and does not seek.
      if (Remove(m_aRepeating, b) && (b == kButtonLeft || b == kButtonRight)) StopSliding();
    }
  }
  // 4.
  if (message) ShowOSDMessage(message);
  return 0;
}

// Lets go of all held buttons at once without any ".click". Whether left or right was repeating
// must be read before the list is cleared, or a running slide would never be ended.
int CVelmoraMobilePlayer::DefaultButtonRelease() {
  for (const char16_t* b : m_aPressed) SetScratch((std::u16string(b) + u".released").c_str(), 1);
  m_aPressed.clear();
  const bool sliding = Has(m_aRepeating, kButtonLeft) || Has(m_aRepeating, kButtonRight);
  m_aRepeating.clear();
  if (sliding) StopSliding();
  return 0;
}

// The property itself is the state of the slide; StartSliding and StopSliding set it and no member
// mirrors it.
bool CVelmoraMobilePlayer::IsProgressSliding() { return GetValue(u"progress_bar.sliding") != 0; }

// Runs again on each key repeat. Only the first call records the start time and position; later
// ones compute the target afresh from these, so the speed depends on how long the key is held and
// not on the repeat rate.
void CVelmoraMobilePlayer::StartSliding(int direction) {
  // 1.
  if (!IsProgressSliding()) {
    m_tSlideStart = GlobalTime();
    m_tSlideStartPosition = m_pPlay ? m_pPlay->GetTimePosition() : 0;
  }
  // 2. A square law for 15 s (t_ms² / 50 ms), then 600 s per second on from 4500 s.
  const int64_t t = GlobalTime() - m_tSlideStart;
  int64_t offset;
  if (t <= kSlideSquareLaw) {
    const int64_t ms = t / kUnitsPerMs;
    // Multiplying before dividing keeps short times exact: after 1 s, 1000 * 1000 * 5120 / 256000
    // gives 20000 ms, a jump of 20 s. After 15 s it gives 4500 s, and the linear branch gives the
    // same, 9000 s less 4500 s, so the target does not leap where the laws meet.
    offset = ms * ms * 5120 / 256000 * kUnitsPerMs;
  } else {
    offset = t * 600 - 45000000000LL;
  }
  // 3.
  int64_t target = m_tSlideStartPosition + direction * offset;
  const int64_t duration = m_pPlay ? m_pPlay->GetTimeDuration() : 0;
  // The lower bound is applied last and wins. A duration that is missing or negative counts as 0,
  // which pins the target to the start.
  target = std::min(target, std::max<int64_t>(duration, 0));
  target = std::max<int64_t>(target, 0);
  // 4.
  SetScratch(u"progress_bar.sliding", 1);
  SetScratch(u"progress_bar.tempPosition", int(target / kUnitsPerMs));
  UpdateSlidingText();
  ShowPanel(u"progress_bar");
}

// Seeks to the position the slide has reached. p stays -1 when no slide runs, so a stray call
// merely clears the property and refreshes the position.
void CVelmoraMobilePlayer::StopSliding() {
  int p = -1;
  if (IsProgressSliding() && m_pPropertyManager) {
    VVelmoraObject o = m_pPropertyManager->GetProperty(nullptr, UStr(u"progress_bar.tempPosition"));
    VVelmoraInt i = o ? VVelmoraInt::Query(o.get()) : VVelmoraInt();
    if (i) p = i->GetValue();
  }
  if (p >= 0 && m_pPlay) Seek(int64_t(p) * kUnitsPerMs, m_pPlay->GetTimePosition());
  SetScratch(u"progress_bar.sliding", 0);
  // Seek already refreshed the position, but while the property still said sliding; this call does
  // it with the slide over.
  UpdatePosition();
}

// Holds the controller in state 3 while the window changes and then gives it its earlier state
// back. m_ePlayerState is switched before the host is told, so anything the host calls from
// SetFullscreen already sees the new mode.
void CVelmoraMobilePlayer::ToggleFullscreen() {
  if (m_ePlayerState == eVelmoraMobilePlayerStateBrowser) return;
  int s = ControllerState();
  // Already in state 3, the controller has nothing useful to restore, so the state saved when the
  // window was deactivated is used.
  if (s == 3) s = m_iSavedPlayState;
  SetControllerState(3);
  VVelmoraMobilePlayerCallback callback = Callback();
  if (m_ePlayerState == eVelmoraMobilePlayerStatePlayer) {
    m_ePlayerState = eVelmoraMobilePlayerStateFullscreen;
    if (callback) callback->SetFullscreen(true);
    UpdateProperties();
    UpdateRects();
    SetControllerState(s);
    UpdateProperties();
    // OpenFile arms the flag, so the panels show themselves on the first switch to fullscreen
    // after each open and not on later ones.
    if (m_bFirstFullscreen && m_pOSDFilter) m_pOSDFilter->ShowPanels();
    m_bFirstFullscreen = false;
  } else {
    m_ePlayerState = eVelmoraMobilePlayerStatePlayer;
    m_cPush.forced = true;
    UpdateProperties();
    if (callback) callback->SetFullscreen(false);
    UpdateProperties();
    UpdateRects();
    SetControllerState(s);
    UpdateProperties();
  }
}

// Handles each command according to player state and key direction. Commands that follow from
// another one mostly go back through the host by PostID; a few aliases call OnID directly.
int CVelmoraMobilePlayer::OnID(unsigned int id, IVelmoraObject* object) {
  const bool down = IsDownButton(object);
  const bool inFile = m_ePlayerState != eVelmoraMobilePlayerStateBrowser;
  const bool playback = m_iPlaybackState != 0;
  const bool paused = m_iPlaybackState == eVelmoraMobilePlaybackPaused;
  VVelmoraMobilePlayerCallback callback = Callback();
  auto post = [&](unsigned int postId, IVelmoraObject* o) {
    if (callback) callback->PostID(postId, o);
  };
  auto button = [&](const char16_t* b, bool click = true, bool panel = false, int step = 0) {
    DefaultButtonAction(nullptr, b, down, click, panel, step);
  };

  switch (id) {
    case 128:
      if (inFile) button(PanelActive(kEqReset) ? kEqReset : kBrcReset);
      break;
    case 129:
      if (inFile) button(kButtonVolume);
      break;
    case 130:
      if (inFile) button(kButtonEqualizer);
      break;
    case 131:
      if (inFile) button(kButtonBrightness);
      break;
    case 132: case 133: case 134: case 135: case 136: case 137: {
      // 132 to 134 stand for the even ids and 135 to 137 for the odd ones: 133 becomes 142 and 136
      // becomes 143, the two directions of the same setting.
      static constexpr unsigned kTo[] = {140, 142, 144, 141, 143, 145};
      return OnID(kTo[id - 132], object);
    }
    case 138:
      if (m_pOSDFilter) m_pOSDFilter->ShowPanels();
      ShowOSDMessage(m_sDisplayName);
      break;
    case 140: case 141: case 142: case 143: case 144: case 145: {
      if (!inFile) break;
      static constexpr const char16_t* kBrc[] = {kBrcBrightness, kBrcContrast, kBrcSaturation};
      static constexpr int kCentre[] = {2, 9, 16};
      // Ids come in pairs, the odd offset being minus: 143 gives offset 3, so k is 1 and minus is
      // true. If the OSD reports eq_reset inactive, that moves the brc_contrast slider; otherwise
      // a press calls ChangeEQ(9, -1).
      const int k = int(id - 140) / 2;
      const bool minus = (id - 140) % 2 == 1;
      if (m_pOSDFilter && m_pOSDFilter->IsPanelActive(kEqReset) != 0)
        button(kBrc[k], false, false, minus ? 1 : -1);
      else if (down)
        ChangeEQ(kCentre[k], minus ? -1 : 1);
      break;
    }
    case 146:
      // Acts on release and one step at a time: open panels are hidden first, and only with none
      // open does the command leave the file or fullscreen. An answer of 0 means that some panel
      // is active.
      if (!down) {
        if (m_pOSDFilter && m_pOSDFilter->IsAnyPanelActive() == 0)
          m_pOSDFilter->HidePanels(false);
        else if (m_ePlayerState == eVelmoraMobilePlayerStatePlayer)
          post(527, nullptr);
        else if (m_ePlayerState == eVelmoraMobilePlayerStateFullscreen)
          post(258, nullptr);
      }
      button(kButtonEscape, false);
      break;
    case 147: case 148: case 149: case 150: {
      // The focus gets the arrow first. Refused, it is posted as the id 6 higher: with rotation 1,
      // 147 turns into 150 and is posted as 156.
      const unsigned turned = CorrectRotation(id);
      if (!TryFocus(turned, down)) post(turned + 6, object);
      break;
    }
    case 151:
      if (!TryFocus(151, down)) post(157, object);
      break;
    case 152:
      return OnID(m_ePlayerState == eVelmoraMobilePlayerStateBrowser ? 151 : 258, object);
    case 153:
      if (playback) {
        button(kButtonLeft);
      } else {
        if (!down && m_pRootTranslator) m_pRootTranslator->ListBack();
        button(kFolderUp, false);
      }
      break;
    case 154:
      if (playback) {
        // While paused, a press steps one frame forward instead of working the right button.
        if (!paused)
          button(kButtonRight);
        else if (down && m_pPlay)
          m_pPlay->NextFrame();
      } else if (m_ePlayerState == eVelmoraMobilePlayerStateBrowser && !down && m_pRootTranslator) {
        m_pRootTranslator->ListForward();
      }
      break;
    case 155: case 156:
      if (playback)
        button(id == 155 ? kVolumeUp : kVolumeDown, false);
      else if (m_ePlayerState == eVelmoraMobilePlayerStateBrowser && down && m_pRootTranslator)
        id == 155 ? m_pRootTranslator->ListStepUp() : m_pRootTranslator->ListStepDown();
      break;
    case 157:
      if (playback)
        button(paused ? kButtonPlay : kButtonPause);
      else if (m_ePlayerState == eVelmoraMobilePlayerStateBrowser && m_pRootTranslator)
        m_pRootTranslator->ListFire(down);
      break;
    case 160:
      button(kZoomIn);
      break;
    case 161:
      button(kZoomOut);
      break;
    case 162:
      button(kZoomReset);
      break;
    case 163:
      if (inFile) button(paused ? kButtonPlay : kButtonPause);
      break;
    case 166:
      m_bWindowActive = true;
      if (playback) {
        // A saved state of 3 would make the resume below do nothing, so it is replaced by 1.
        if (m_iSavedPlayState == 3) m_iSavedPlayState = 1;
        if (ControllerState() == 3) {
          if (m_pGlobalState) m_pGlobalState->SetGlobalPlayState(EPlayState(m_iSavedPlayState));
          SetControllerState(m_iSavedPlayState);
          UpdateStates();
          UpdateProperties();
        }
      }
      if (callback) callback->SetVideoRect(m_cPush.pending);
      break;
    case 167:
      m_bWindowActive = false;
      if (playback) {
        // Saved in all cases for command 166 and ToggleFullscreen, but only states 1, 2 and 4 are
        // moved to 3. A controller in state 0 is left alone.
        m_iSavedPlayState = ControllerState();
        if (m_iSavedPlayState == 1 || m_iSavedPlayState == 2 || m_iSavedPlayState == 4) {
          if (m_pGlobalState) m_pGlobalState->SetGlobalPlayState(EPlayState(3));
          SetControllerState(3);
          UpdateStates();
          UpdateProperties();
        }
      }
      if (m_pRootTranslator) m_pRootTranslator->HidePopupMenu();
      break;
    case 168:
      if (m_ePlayerState == eVelmoraMobilePlayerStateFullscreen) post(258, nullptr);
      break;
    case 258:
      ToggleFullscreen();
      break;
    case 262:
      if (inFile) {
        if (!down) post(258, nullptr);
        button(kLeftSoftKey, false);
      }
      break;
    case 263:
      if (inFile) {
        UpdatePower();
        if (down) {
          ShowPanel(u"osd_battery");
          SetString(u"osd_battery.text", UFromView(BatteryText()));
        }
        button(kButtonDVD, true, true);
      }
      break;
    case 522:
      if (m_ePlayerState == eVelmoraMobilePlayerStatePlayer) NewBookmark();
      break;
    case 525:
      if (object)
        if (VVelmoraMobileOSDPanel panel = VVelmoraMobileOSDPanel::Query(object)) panel->ManageCloseUpdate();
      if (m_pPlay) m_pPlay->SetPIP(nullptr);
      break;
    case 529: case 530: case 531: case 532: case 533: case 534: case 535: case 536:
      // The reverse of CreateAudioLanguages, which numbers its entries from 529: 531 selects track
      // 2, counted from 0.
      ChangeAudioTrack(int(id - 529));
      break;
    case 539:
      if (object)
        if (IVelmoraObject* s = object->QueryInterfaceID(GID_IUString))
          OpenFile(VelmoraFromObject<IUString>(s), nullptr, true, nullptr);
      break;
    default:
      // 524 (DVD menu) and 540 (call members) have no service here.
      break;
  }
  DefaultButtonAction(nullptr, nullptr, down, true, false, 0);
  return 0;
}
