// The playback page's periodic refresh, progress properties, pointer timing and seeking.
#include <algorithm>
#include <utility>

#include "Engine/API/IVelmoraToStringConverter.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/Common/VelmoraClock.h"
#include "Engine/Common/VelmoraFixpoint.h"
#include "Engine/Common/VelmoraNumeric.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Playback.h"

namespace {

// 1.0 in 16.16 fixed point, the format of the coverage arithmetic below.
constexpr int64_t kOne16 = 65536;
// This flag holds the sliding state between StartSliding and StopSliding, and UpdateProgress reads
// it. The temporary position beside it is in milliseconds.
constexpr const char16_t kSliding[] = u"progress_bar.sliding";
constexpr const char16_t kTempPosition[] = u"progress_bar.tempPosition";

}  // namespace

// ---- pure arithmetic ----

int CVelmoraTV_Playback::BufferingPercent(int64_t buffered, int64_t required) {
  // A negative result tells OnRefreshTick to show nothing, which covers a status whose required
  // amount was left at 0. Otherwise the result lies in 0 to 100: 1500 of 2000 gives 75, and 3000
  // of 2000 is cut to 100.
  if (required <= 0) return -1;
  // 64 bits: byte counts above ~21 MB overflow a 32-bit buffered * 100.
  const int64_t percent = std::max<int64_t>(0, buffered) * 100 / required;
  return int(std::min<int64_t>(percent, 100));
}

CVelmoraTV_Playback::SCoverage CVelmoraTV_Playback::RoundCoverage(int64_t p) {
  // Takes a percentage in 16.16. Adding half away from zero makes the truncating division round:
  // 89.5 becomes 90.0, giving position 90. The flag is set from 90 upward after rounding, so 89.5
  // is good and 89.4 is not.
  p += p >= 0 ? 0x8000 : -0x8000;
  return {BaseClamp32(p / kOne16), p > 0x59ffff};
}

CVelmoraTV_Playback::SCoverage CVelmoraTV_Playback::CoverageFromCounters(int64_t x, int64_t y) {
  // Nothing sent means no ratio and would divide by zero. Otherwise the received share goes onto a
  // logarithmic scale, 100 * ln(share * e^3) / 3, which is lenient with moderate loss: all
  // received gives 100, half about 77, a tenth about 23.
  if (x <= 0) return {0, false};
  // Y/X as a whole percentage, halves upward; the counters are 64-bit, so is the product
  // (a received count far above the sent one is clamped rather than wrapped).
  const int64_t t = y > (INT64_MAX - x / 2) / 100 ? INT64_MAX / kOne16 : (y * 100 + x / 2) / x;
  const int64_t f = std::min<int64_t>(t, INT64_MAX / kOne16) * kOne16 / 100;
  const int64_t e3 = BaseExp(fixpoint<16>::FromInt(3)).raw;
  int64_t v = f > INT64_MAX / e3 ? INT32_MAX : f * e3 / kOne16;
  // The lower bound of 1.0 keeps the logarithm from going negative, so shares below about 5
  // percent end at 0. The upper bound is the largest value that fits the 32-bit fixed-point type.
  v = std::clamp<int64_t>(v, kOne16, INT32_MAX);
  const int64_t ln = BaseLn(fixpoint<16>(int32_t(v))).raw;
  // 100 * ln(v) / 3.0, the division in 16.16.
  const int64_t p = ln * 100 * kOne16 / (3 * kOne16);
  return RoundCoverage(p);
}

int64_t CVelmoraTV_Playback::SlideOffset(int64_t elapsed) {
  // Both formulas give 4500 s at 15 s held and grow there at the same rate, 600 s per second, so
  // the change from quadratic to linear is smooth at that point; a switch elsewhere would make the
  // position jump. At 16 s this line gives 5100 s. Times are in units of 100 ns.
  if (elapsed > kSlideLinearFrom) return 600 * elapsed - 45000000000LL;
  const int ms = int(std::max<int64_t>(0, elapsed) / 10000);
  // ms^2 / 50 milliseconds: 20 s after 1 s, 500 s after 5 s, 4500 s after 15 s.
  return int64_t(BaseMulFraction(5120, ms * ms, 256000)) * 10000;
}

// ---- state ----

bool CVelmoraTV_Playback::IsVOD() const {
  // A stream without time seeking, or with a duration of zero or less, counts as live.
  return m_pTimeSeek && const_cast<IVelmoraStreamTimeSeek*>(m_pTimeSeek.get())->GetTimeDuration() > 0;
}

bool CVelmoraTV_Playback::IsProgressSliding() const {
  return m_pCommon && m_pCommon->GetValue(kSliding, 0) != 0;
}

bool CVelmoraTV_Playback::IsPanelShown(const char16_t* name) const {
  // The host answers 0 for a panel on screen.
  return m_pOSDFilter && const_cast<IVelmoraMobileOSDFilter*>(m_pOSDFilter.get())->IsPanelActive(name) == 0;
}

// ---- the tick ----

void CVelmoraTV_Playback::OnRefreshTick() {
  // 1. Buffering percentage, or the statistics when something shows them.
  if (m_pPlayer && m_pPlayer->GetPlayState() == kPlayStateBuffering) {
    // Zero is the value to start from: if the player fills in nothing, BufferingPercent returns -1
    // and no figure appears.
    int buffered = 0, required = 0;
    const bool status = m_pPlayer->GetStreamingStatus(&buffered, &required) != 0;
    if (status || m_bShowBuffering) {
      const int percent = BufferingPercent(buffered, required);
      if (percent >= 0) ShowBuffering(percent);
    }
  } else {
    // Playing (or paused): no buffering figure stays on screen.
    if (m_pPlayer && !m_bNotYetPlayed) HideBuffering();
    // The statistics text is built only while something listens for it.
    if (m_pPlayer && m_pCommon && m_pCommon->CheckListeners(UStr(u"main_statistics.text"))) {
      SetText(u"main_statistics.text", m_pPlayer->MainStatistics(0xffffffffu).get());
      if (m_pOSDFilter) m_pOSDFilter->ShowPanel(u"main_statistics");
    }
  }

  // 2. Reception quality.
  const bool good = UpdateCoverage();

  // 3. The preview panel stays up for 8 s after its last use.
  const int64_t now = VelmoraGlobalTime();
  if (m_iPIPTime != kVelmoraNoTime) {
    // Checked in both directions, so a clock that was set back ends the hold instead of stretching
    // it.
    const int64_t since = now - m_iPIPTime;
    if (since > kPIPHold || since < -kPIPHold)
      m_iPIPTime = kVelmoraNoTime;
    else if (m_pOSDFilter)
      m_pOSDFilter->ShowPanel(u"osd-pip");
  }

  // 4. Keep the screensaver off while playing.
  if (m_screensaverTimer.CheckTimeout(kScreensaverPeriod, true) && m_pSystemInfo)
    m_pSystemInfo->DisableScreensaver(true, true);

  // 5. A preview left running behind a hidden preview panel stops.
  if (m_pPreviewItem && m_pPreviewItem->IsRunning() && m_pOSDFilter && !IsPanelShown(u"osd-pip"))
    m_pPreviewItem->Stop();

  // 6.
  ManageLoading();
  UpdateSliders();
  UpdateProgress();
  // Has to run from the tick, since the end of the pointer's visible time is a matter of elapsed
  // time and comes with no event.
  CheckCursor();

  // 7.
  if (good && !m_pUserTasks) StartUserTasks();
}

bool CVelmoraTV_Playback::UpdateCoverage() {
  if (!m_pCommon) return false;
  IVelmoraObject* q =
      m_pPlayer ? VelmoraToObject(m_pPlayer.get())->QueryInterfaceID(GID_IVelmoraMediaStreamingQuality) : nullptr;
  SMediaStreamingQuality record{};
  // A player without this interface or a failed query switches the display off and reports poor
  // reception, which also holds back StartUserTasks.
  if (!q || static_cast<IVelmoraMediaStreamingQuality*>(q)->GetStreamingQuality(&record) < 0) {
    SetText(u"coverage-show.state", u"coverage-show-off");
    return false;
  }
  // Counter 6 is what the sender sent, counter 9 what arrived, between the latest two
  // reports.
  const int64_t x = record.senderAGrowth;
  const int64_t y = record.bytesGrowth;
  bool good = false;
  // With nothing sent between the reports there is nothing to measure: the last position stays on
  // display, but reception does not count as good.
  if (x > 0) {
    const SCoverage c = CoverageFromCounters(x, y);
    m_pCommon->SetValue(u"coverage.duration", 100, true);
    m_pCommon->SetValue(u"coverage.position", c.position, true);
    good = c.good;
  }
  SetText(u"coverage-show.state", u"coverage-show-on");
  return good;
}

void CVelmoraTV_Playback::StartUserTasks() {
  // A service may attach "user-task" elements to its channel list, each meant to become a
  // network task. No module provides such tasks, and the page starts nothing a service
  // sends on its own: the list is created (once per activation) and stays empty.
  m_pUserTasks = VSmartArray(VelmoraCreate);
}

// ---- properties ----

void CVelmoraTV_Playback::UpdateProgress() {
  if (!m_pCommon) return;
  if (IsVOD()) {
    const int64_t duration = m_pTimeSeek->GetTimeDuration();
    const int64_t position = m_pTimeSeek->GetTimePosition();
    VUString text;
    if (duration > 0) {
      // A negative position is not remembered, so m_iLastPosition keeps the last usable one.
      if (position >= 0) m_iLastPosition = position;
      // While sliding, the text follows the chosen target and not the player. The stored value is
      // in milliseconds, hence the factor: 90000 ms becomes 900000000 units of 100 ns.
      const int64_t shown = IsProgressSliding() ? int64_t(m_pCommon->GetValue(kTempPosition, 0)) * 10000 : position;
      if (VVelmoraToStringConverter convert(VelmoraCreate); convert) {
        CStackBuf<256> buffer;
        convert->TimeToString(buffer, shown, false, true);
        buffer.Insert(buffer.GetLength(), u" / ", -1);
        convert->TimeToString(buffer, duration, false, true);
        text = buffer.ToString();
      }
    }
    m_pCommon->SetValue(u"progress_bar.weight", 30000, true);
    m_pCommon->SetValue(u"progress_bar.step", 5000, true);
    // Converted from 100 ns units to milliseconds and clamped, because the property is a 32-bit
    // int, which holds a little under 25 days.
    m_pCommon->SetValue(u"progress_bar.duration", BaseClamp32(duration / 10000), true);
    m_pCommon->SetValue(u"progress_bar.position", BaseClamp32(position / 10000), true);
    m_pCommon->EnableItem(u"progress_bar.disabled", m_pPlayer && m_pPlayer->GetTimeSeekCapability() != 0);
    SetText(u"playback_position.text", text.get());
  }

  // A buffering controller still shows "playing" until the opening or the seek has played.
  bool playing = false;
  if (m_pPlayer) {
    switch (int(m_pPlayer->GetPlayState())) {
      case 2:
      case 9:
      case 10:
        playing = true;
        // Actual playback ends the wait that SeekTo and Jump begin. From here on OnRefreshTick may
        // hide the buffering figure, and later buffering is shown as paused.
        m_bNotYetPlayed = false;
        break;
      case kPlayStateBuffering: playing = m_bNotYetPlayed; break;
      default: break;
    }
  }
  // Written for live channels too. Select relies on this text to choose between pause and play for
  // a video.
  m_pCommon->SetPropertyEx(nullptr, u"playback.state", UStr(playing ? u"playing" : u"paused").Object(), false);
  UpdateProperties_SysInfo();
}

void CVelmoraTV_Playback::ShowBuffering(int percent) {
  // Gives text such as "Buffering: 75%", with the word translated.
  CHeapBuf text;
  if (VUString word = BaseTranslateDefEng("Buffering")) text.Add(word.get());
  text.Insert(text.GetLength(), u": ", -1);
  text.Add(percent, 0, 0);
  text.AddUChar(u'%');
  ShowOSDMessage(text.ToString(), true);
}

void CVelmoraTV_Playback::ShowOSDMessage(IUString* text, bool buffering) {
  if (!text) return;
  if (!buffering) {
    m_sMessage = VUString(text);
    m_sCoveredMessage = VUString();
  } else if (!m_bBufferingShown && m_sMessage && IsPanelShown(u"osd_message")) {
    // Saved only when the first figure replaces a visible message. For later figures the panel is
    // up because of the buffering itself, and an older message that had already gone would be
    // taken for a covered one.
    m_sCoveredMessage = m_sMessage;
  }
  m_bBufferingShown = buffering;
  if (m_pOSDFilter) m_pOSDFilter->ShowPanel(u"osd_message");
  SetText(u"osd_message.text", text);
}

void CVelmoraTV_Playback::HideBuffering() {
  if (!m_bBufferingShown) return;
  m_bBufferingShown = false;
  // The exchange empties the member as it reads it, so the covered message comes back once. If
  // Back has cleared it meanwhile, the panel is hidden instead.
  if (VUString covered = std::exchange(m_sCoveredMessage, VUString())) {
    ShowOSDMessage(covered.get());
    return;
  }
  if (m_pOSDFilter) m_pOSDFilter->HidePanel(u"osd_message", true);
  SetText(u"osd_message.text", static_cast<IUString*>(nullptr));
}

void CVelmoraTV_Playback::ManageLoading() {
  SetText(u"loading2.state", m_bItemUpdatePending || m_bListUpdatePending ? u"loading_on" : u"loading_off");
}

// ---- the pointer ----

void CVelmoraTV_Playback::ShowCursor() {
  m_iLastUserAction = VelmoraGlobalTime();
  if (m_pCommon) m_pCommon->UpdateCursor();
}

void CVelmoraTV_Playback::AnyUserAction() {
  // Must be read before the time is renewed, or the pointer would already count as visible and
  // UpdateCursor would not be called for one that was hidden.
  const bool shown = IsCursor() != 0;
  m_iLastUserAction = VelmoraGlobalTime();
  if (!shown && m_pCommon) m_pCommon->UpdateCursor();
}

int CVelmoraTV_Playback::IsCursor() {
  // Visibility is not stored but worked out from the last action, so setting m_iLastUserAction is
  // enough to show the pointer again.
  return m_iLastUserAction != kVelmoraNoTime && VelmoraGlobalTime() - m_iLastUserAction < kCursorVisible;
}

void CVelmoraTV_Playback::CheckCursor() {
  if (!m_bFullscreen || !m_pCommon) return;
  if (m_iLastUserAction == kVelmoraNoTime || VelmoraGlobalTime() - m_iLastUserAction >= kCursorVisible - 1)
    m_pCommon->UpdateCursor();
}

// ---- seeking ----

int CVelmoraTV_Playback::AutoButton(const char16_t* button, bool down) {
  if (!button) return 1;
  const std::u16string_view name(button);
  // Other buttons get 1 and are left alone; these two are handled here and return 0.
  const int direction = name == u"button_left" ? -1 : name == u"button_right" ? 1 : 0;
  if (!direction) return 1;
  if (down)
    StartSliding(direction);
  else
    StopSliding();
  return 0;
}

void CVelmoraTV_Playback::StartSliding(int direction) {
  if (!m_pCommon || !m_pTimeSeek) return;
  const int64_t now = VelmoraGlobalTime();
  // Start time and position are taken once, on the first call of a slide. Repeated calls while the
  // key is held measure from the same start, which is what makes the offset grow.
  if (!IsProgressSliding()) {
    m_iSlideStartTime = now;
    m_iSlideStartPosition = m_pTimeSeek->GetTimePosition();
  }
  const int64_t offset = SlideOffset(now - m_iSlideStartTime);
  m_pCommon->SetValue(kSliding, 1, true);
  // For example, starting at 60 s and held forward for 1 s, the offset is 20 s and the target 80
  // s, stored as 80000 ms. Held backward for 5 s it would be -440 s, which the limits below turn
  // into 0.
  int64_t target = m_iSlideStartPosition + direction * offset;
  const int64_t duration = m_pTimeSeek->GetTimeDuration();
  if (duration >= 0) target = std::min(target, duration);
  target = std::max<int64_t>(target, 0);
  m_pCommon->SetValue(kTempPosition, BaseClamp32(target / 10000), true);
  UpdateProgress();
  if (m_pOSDFilter) m_pOSDFilter->ShowPanel(u"progress_bar");
}

void CVelmoraTV_Playback::StopSliding() {
  if (!m_pCommon) return;
  if (IsProgressSliding()) {
    // The default of -1 means that no target was stored, and then no seek takes place.
    const int t = m_pCommon->GetValue(kTempPosition, -1);
    if (t >= 0) SeekTo(t);
  }
  // Cleared before UpdateProgress, so that the text returns to the player's own position.
  m_pCommon->SetValue(kSliding, 0, true);
  UpdateProgress();
}

void CVelmoraTV_Playback::SeekTo(int64_t ms) {
  // Makes UpdateProgress show "playing" while the seek is buffering, until playback really goes
  // on.
  m_bNotYetPlayed = true;
  if (!m_pTimeSeek) return;
  const int64_t target = ms * 10000;
  // The second argument gives the direction of the seek relative to the current position; a target
  // equal to it counts as forward.
  m_pTimeSeek->SetTimePosition(target, target < m_pTimeSeek->GetTimePosition() ? -1 : 1);
}

void CVelmoraTV_Playback::Jump(int direction) {
  m_bNotYetPlayed = true;
  if (!m_pTimeSeek) return;
  m_pTimeSeek->SetTimePosition(m_pTimeSeek->GetTimePosition() + direction * kJump, direction);
}
