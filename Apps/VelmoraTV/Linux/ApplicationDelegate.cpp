#include "Apps/VelmoraTV/Linux/ApplicationDelegate.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Apps/Ambrix/AXLogger/AXLogCore.h"
#include "Engine/API/ISysDialogFactory.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"

namespace {

int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// The event delegate's target: hands each delivered event to the application delegate.
class CApplicationDelegate::CReceiver
    : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  explicit CReceiver(CApplicationDelegate* owner) : m_owner(owner) {}
  int SendEvent(IVelmoraEvent* e) override {
    if (m_owner) m_owner->DeliverEvent(e);
    return 0;
  }
  void Detach() { m_owner = nullptr; }

 private:
  CApplicationDelegate* m_owner;
};

CApplicationDelegate::CApplicationDelegate(CDesktopMainLoop& loop, TClock clock)
    : m_loop(loop), m_clock(clock ? std::move(clock) : TClock(&SteadyMs)) {
  // A message box or the login sheet waits in passes of this loop, timers included.
  m_loop.SetModalPass([this](int maxWaitMs) { RunOnce(maxWaitMs); });
  // The quit key quits also while a message box or the login sheet waits.
  m_loop.SetModalKeyFilter([this](const SDL_KeyboardEvent& key) { return HandleQuitKey(key); });
}

CApplicationDelegate::~CApplicationDelegate() {
  Terminate();
  m_loop.SetModalPass(nullptr);
  m_loop.SetModalKeyFilter(nullptr);
  if (m_receiver) m_receiver->Detach();
}

int CApplicationDelegate::AwakeFromNib(const std::string& settingsFolder) {
  m_receiver = VelmoraNew<CReceiver>(this);
  m_eventDelegate = VelmoraNew<CVelmoraEventDelegate>(static_cast<IVelmoraEventReceiver*>(m_receiver.get()), &m_loop);
  m_browserCallback = VelmoraNew<CBrowserCallback>(static_cast<IBrowserCallbackOwner*>(this));
  const int started = m_browserCallback->StartUp(settingsFolder);
  if (started < 0) {
    const std::string log = velmora::DefaultLogFilePath();
    if (m_browserCallback->WindowFailed())
      std::fprintf(stderr, "VelmoraTV: the window could not be opened (is there a display? DISPLAY=%s)\n",
                   std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
    else
      std::fprintf(stderr, "VelmoraTV: the application did not start; see the log %s\n",
                   log.empty() ? "(no log file: no home folder)" : log.c_str());
    m_exitStatus = 1;
    PostDelayedTerminate();
  }
  m_menu = velmora::tv::DefaultHostMenu();
  velmora::tv::TranslateMenu(&m_menu, &velmora::tv::TranslateWithTable);
  if (auto* window = dynamic_cast<CVelmoraMobileWindow*>(m_browserCallback->GetWindow().get()))
    window->SetKeyFilter([this](const SDL_KeyboardEvent& key) { return HandleHostKey(key); });
  return started;
}

bool CApplicationDelegate::HandleHostKey(const SDL_KeyboardEvent& key) {
  const int scancode = int(key.keysym.scancode);
  if (key.type == SDL_KEYUP) return m_takenKeys.erase(scancode) > 0;
  const velmora::tv::EHostMenuAction action = velmora::tv::HostKeyAction(key.keysym.scancode, key.keysym.mod);
  if (action == velmora::tv::eHostMenuNone) return false;
  // A held menu key acts once.
  if (m_takenKeys.insert(scancode).second || !key.repeat) PerformMenuAction(action);
  return true;
}

bool CApplicationDelegate::HandleQuitKey(const SDL_KeyboardEvent& key) {
  const int scancode = int(key.keysym.scancode);
  if (key.type == SDL_KEYUP) return m_takenKeys.erase(scancode) > 0;
  if (velmora::tv::HostKeyAction(key.keysym.scancode, key.keysym.mod) != velmora::tv::eHostMenuQuit) return false;
  m_takenKeys.insert(scancode);
  PerformMenuAction(velmora::tv::eHostMenuQuit);
  return true;
}

void CApplicationDelegate::PerformMenuAction(velmora::tv::EHostMenuAction action) {
  switch (action) {
    case velmora::tv::eHostMenuAbout: {
      const std::string text = velmora::tv::AboutText(&velmora::tv::TranslateWithTable);
      if (m_showAbout) {
        m_showAbout(velmora::tv::kAboutTitle, text);
      } else if (VSysDialogFactory dialogs(VelmoraCreate); dialogs) {
        // The program's own box: the program goes on while it is up.
        dialogs->ShowMessageBox(UStrFromUtf8(velmora::tv::kAboutTitle, -1).get(),
                                UStrFromUtf8(text.c_str(), int(text.size())).get(), eSysMessageBoxOK,
                                eSysMessageBoxIconNone);
      }
      break;
    }
    case velmora::tv::eHostMenuFullscreen:
      ToggleFullscreen();
      break;
    case velmora::tv::eHostMenuQuit:
      // Ends at the end of this pass, outside the window's event handling; modal windows
      // waiting give way first (their callers are still on the stack).
      if (m_terminateAt < 0 || Now() < m_terminateAt) m_terminateAt = Now();
      if (m_loop.ModalDepth() > 0) m_loop.Quit();
      break;
    case velmora::tv::eHostMenuNone:
      break;
  }
}

void CApplicationDelegate::BeginDynamic() {
  m_dynamic = true;
  m_nextTick = Now() + kTimerIntervalMs;
}

void CApplicationDelegate::EndDynamic() { m_dynamic = false; }

void CApplicationDelegate::PostDelayedTerminate() {
  const int64_t at = Now() + kTerminateDelayMs;
  if (m_terminateAt < 0 || at < m_terminateAt) m_terminateAt = at;
}

VVelmoraEventReceiver CApplicationDelegate::GetEventDelegate() {
  return VVelmoraEventReceiver(static_cast<IVelmoraEventReceiver*>(m_eventDelegate.get()));
}

void CApplicationDelegate::DeliverEvent(IVelmoraEvent* e) {
  Var<CBrowserCallback> callback = m_browserCallback;
  if (!callback) return;
  callback->SendEvent(e);
  callback->CheckUpdate();
}

void CApplicationDelegate::ToggleFullscreen() {
  if (Var<CBrowserCallback> callback = m_browserCallback) callback->ToggleFullscreen();
}

void CApplicationDelegate::Terminate() {
  if (m_terminated) return;
  m_terminated = true;
  m_loop.SetModalPass(nullptr);
  m_loop.SetModalKeyFilter(nullptr);
  m_dynamic = false;
  if (Var<CBrowserCallback> callback = m_browserCallback) {
    if (auto* window = dynamic_cast<CVelmoraMobileWindow*>(callback->GetWindow().get())) window->SetKeyFilter(nullptr);
    callback->Stop();
  }
  if (m_eventDelegate) m_eventDelegate->SetDelegate(nullptr);
  m_eventDelegate.Release();
  m_browserCallback.Release();
}

void CApplicationDelegate::RunOnce(int maxWaitMs) {
  // A pass inside another (a modal window's wait) runs events, calls and ticks, but ends
  // nothing: the modal window's caller is still on the stack. The outermost pass
  // terminates once the modal window has given way.
  const bool outermost = m_passDepth == 0;
  if (m_terminated && outermost) return;
  ++m_passDepth;
  struct SLeave {
    int& depth;
    ~SLeave() { --depth; }
  } leave{m_passDepth};
  int64_t wait = std::max(0, maxWaitMs);
  const int64_t now = Now();
  if (m_dynamic && !m_inTick) wait = std::min(wait, std::max<int64_t>(0, m_nextTick - now));
  if (outermost && m_terminateAt >= 0) wait = std::min(wait, std::max<int64_t>(0, m_terminateAt - now));
  m_loop.RunOnce(int(wait));
  // The user closed the last window.
  if (m_loop.QuitRequested()) {
    if (outermost) Terminate();
    return;
  }
  const int64_t after = Now();
  // A tick whose own work opened a modal window is not run again inside it.
  if (m_dynamic && !m_inTick && after >= m_nextTick) {
    ++m_ticks;
    // The phase stays; a tick missed by more than one interval is not made up.
    m_nextTick += kTimerIntervalMs;
    if (m_nextTick <= after) m_nextTick = after + kTimerIntervalMs;
    if (Var<CBrowserCallback> callback = m_browserCallback) {
      m_inTick = true;
      callback->CheckUpdate();
      m_inTick = false;
    }
  }
  if (outermost && m_terminateAt >= 0 && Now() >= m_terminateAt) Terminate();
}

int CApplicationDelegate::Run() {
  while (!m_terminated) RunOnce(kIdleWaitMs);
  return m_exitStatus;
}
