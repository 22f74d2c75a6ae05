/*
 * Provides the desktop's message boxes and opens web addresses in the user's browser. A message
 * box collects its texts and button set through setters, and Show turns them into SDL's message
 * box data, passes that to the installed presenter or the built-in boxes, and maps the pressed id
 * back to a result. DoShellExecute filters the address first and only then starts the opener
 * process, waiting for it to end. The presenter is the one piece of state shared between boxes.
 */
#include "Engine/LinuxDesktop/SysDialogFactory.h"

#include <SDL2/SDL_video.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/LinuxDesktop/MessageSheet.h"
#include "Engine/LinuxDesktop/ShellOpenFilter.h"

extern char** environ;

namespace {

std::mutex g_presenterMutex;
SysMessageBoxPresenter g_presenter;

int ShowWithPresenter(const SDL_MessageBoxData& data, int* buttonId) {
  SysMessageBoxPresenter presenter;
  {
    // Copied under the lock and called outside it: a box can stay open for long, and holding the
    // lock meanwhile would block SetMessageBoxPresenter.
    std::lock_guard<std::mutex> lock(g_presenterMutex);
    presenter = g_presenter;
  }
  if (presenter) return presenter(data, buttonId);
  // The program's own box first; SDL's (a bitmap font, a process of its own on X) only
  // where no window of ours can be opened.
  if (ShowMessageSheet(data, buttonId) == 0) return 0;
  return SDL_ShowMessageBox(&data, buttonId);
}

// One row per button set. The results double as SDL button ids, so they need no second mapping.
struct SButtonSet {
  const char* defaultCaption;  // Return
  int defaultResult;
  const char* alternateCaption;  // Escape; null for none
  int alternateResult;
  int closedResult;  // the box was closed without a button
};

// Index = button set 0–3.
constexpr SButtonSet kButtonSets[] = {
    {"OK", eSysMessageBoxResultOK, nullptr, 0, eSysMessageBoxResultOK},
    {"OK", eSysMessageBoxResultOK, "Cancel", eSysMessageBoxResultCancel, eSysMessageBoxResultCancel},
    {"Yes", eSysMessageBoxResultYes, "No", eSysMessageBoxResultNo, eSysMessageBoxResultNo},
    {"Retry", eSysMessageBoxResultRetry, "Cancel", eSysMessageBoxResultCancel, eSysMessageBoxResultCancel},
};

std::string Utf8(IUString* s) { return s ? velmora::U16ToUtf8ForPrint(UView(s)) : std::string(); }
std::string Caption(const char* key) { return Utf8(BaseTranslateDefEng(key).get()); }

void Log(const char16_t* line) {
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) log->AddLogString(UStr(line).get());
}

}  // namespace

int CSysMessageBox::SetTitle(IUString* title) {
  m_title = VUString(title);
  return 0;
}

int CSysMessageBox::SetMessage(IUString* message) {
  m_message = VUString(message);
  return 0;
}

// Answers the stored value, not 0 as the text setters do.
int CSysMessageBox::SetButtons(ESysMessageBoxButtons buttons) { return m_buttons = buttons; }
int CSysMessageBox::SetIcon(ESysMessageBoxIcon icon) { return m_icon = icon; }

int CSysMessageBox::Show() {
  const int set = int(m_buttons);
  // Guards the table index: set 4 is past the last row, so it gets the plain OK button and the
  // result None.
  const bool known = set >= 0 && set < int(std::size(kButtonSets));
  const std::string title = Utf8(m_title.get()), message = Utf8(m_message.get());
  // The log keeps what the user was told (a box leaves no other trace).
  std::u16string line = u"Message box: ";
  if (m_title) line += UView(m_title.get());
  line += u": ";
  if (m_message) line += UView(m_message.get());
  Log(line.c_str());

  // SDL lists buttons right to left on some back ends; the ids carry the results, so
  // the order does not matter to the answer.
  std::string captions[2];
  SDL_MessageBoxButtonData buttons[2] = {};
  int count = 0;
  if (known) {
    const SButtonSet& s = kButtonSets[set];
    captions[0] = Caption(s.defaultCaption);
    // A lone button answers both keys: set 0 gives OK Return and Escape, while in set 1 OK has
    // Return only and Cancel takes Escape.
    buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT |
                            (s.alternateCaption ? 0u : Uint32(SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT)),
                        s.defaultResult, nullptr};
    if (s.alternateCaption) {
      captions[1] = Caption(s.alternateCaption);
      buttons[count++] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, s.alternateResult, nullptr};
    }
  } else {
    captions[0] = Caption("OK");
    buttons[count++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT,
                        eSysMessageBoxResultNone, nullptr};
  }
  // SDL's structure only borrows these pointers, so the captions, like title and message, must
  // stay alive and unchanged until the box has closed.
  for (int i = 0; i < count; ++i) buttons[i].text = captions[i].c_str();

  SDL_MessageBoxData data{};
  data.flags = SDL_MESSAGEBOX_INFORMATION;
  // Null when the thread has no current GL window; the box then has no parent.
  data.window = SDL_GL_GetCurrentWindow();
  data.title = title.c_str();
  data.message = message.c_str();
  data.numbuttons = count;
  data.buttons = buttons;

  // Stays -1 if the box closes without a button, which matches none of the ids below. For set 2
  // that leads to the closed result, No.
  int pressed = -1;
  if (ShowWithPresenter(data, &pressed) < 0) return eSysMessageBoxResultNone;
  // Must come before the table is read below, as an unknown set has no row.
  if (!known) return eSysMessageBoxResultNone;
  for (int i = 0; i < count; ++i)
    if (buttons[i].buttonid == pressed) return pressed;
  return kButtonSets[set].closedResult;
}

VSmartArray COpenFileDialog::GetFileNames() { return VSmartArray(VelmoraCreate); }

VOpenFileDialog CSysDialogFactory::OpenFileDialog() {
  Var<COpenFileDialog> dialog(VelmoraNew<COpenFileDialog>());
  return dialog ? VOpenFileDialog(dialog.get()) : VOpenFileDialog();
}

VSysMessageBox CSysDialogFactory::SysMessageBox() {
  Var<CSysMessageBox> box(VelmoraNew<CSysMessageBox>());
  return box ? VSysMessageBox(box.get()) : VSysMessageBox();
}

int CSysDialogFactory::ShowMessageBox(IUString* title, IUString* message, ESysMessageBoxButtons buttons,
                                      ESysMessageBoxIcon icon) {
  VSysMessageBox box = SysMessageBox();
  // Without a box object the caller gets the same None as when no box could be shown.
  if (!box) return eSysMessageBoxResultNone;
  box->SetTitle(title);
  box->SetMessage(message);
  box->SetButtons(buttons);
  box->SetIcon(icon);
  return box->Show();
}

int CSysDialogFactory::DoShellExecute(IUString* address) {
  // From here on only the filter's spelling is used, never the caller's text; a null address ends
  // up empty and is refused like a bad one.
  const std::string url = address ? velmora::desktop::ShellOpenableURL(UView(address)) : std::string();
  if (url.empty()) {
    Log(u"SysDialogFactory: refused to open an address that is not an http(s) URL");
    return 0;
  }
  if (!velmora::desktop::SpawnOpener(url)) {
    Log(u"SysDialogFactory: the desktop opener failed");
    return 0;
  }
  return 1;
}

void CSysDialogFactory::SetMessageBoxPresenter(SysMessageBoxPresenter presenter) {
  std::lock_guard<std::mutex> lock(g_presenterMutex);
  // Affects boxes shown later; one already open runs on its own copy.
  g_presenter = std::move(presenter);
}

namespace velmora::desktop {

bool SpawnOpener(const std::string& url) {
  // argv takes pointers to non-const characters, hence the local writable copies.
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  pid_t r;
  // A signal can interrupt the wait before the child ends; without the retry a working opener
  // would be reported as failed and its exit status left uncollected.
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  // An opener killed by a signal has no exit code and counts as failed, as does one that exits
  // with anything but 0.
  return r == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace velmora::desktop
