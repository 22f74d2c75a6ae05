// CSysDialogFactory: the system dialogs on the Linux desktop (module "SysDialogFactory",
// id 784, one shared instance).
//
//   Message boxes are the program's own (MessageSheet.h: a modal window in the login
//   sheet's look), or SDL's message box where no such window can be opened. Button sets
//   0–3 show their captions (translated "OK", "Cancel", "Yes", "No", "Retry"; Return
//   picks the first, Escape the second) and answer the table's results; closing the box
//   answers the set's "otherwise" result. Any other set shows a plain "OK" and answers
//   0. Title and message are shown as plain text, never read as a format.
//   The open panel exists but is not offered: Show answers 18 and nothing is chosen.
//   Save, folder and input boxes answer empty at once.
//   DoShellExecute hands an address accepted by ShellOpenableURL to "xdg-open" (found
//   on PATH, run with the process's environment, never through a shell), waits for it
//   and answers 1 when it exited with 0. Anything refused answers 0 and is logged
//   without its text.
//
// The message box itself can be replaced (SetMessageBoxPresenter) so that the button
// handling can be tested without a display.
#pragma once

#include <SDL2/SDL_messagebox.h>

#include <functional>
#include <string>

#include "Engine/API/ISysDialogFactory.h"
#include "Engine/Common/VelmoraImplements.h"

// Shows data and stores the id of the pressed button (-1 when the box was closed);
// answers 0, or a negative value when no box could be shown. The default is
// ShowMessageSheet, then SDL_ShowMessageBox when that could not open its window.
using SysMessageBoxPresenter = std::function<int(const SDL_MessageBoxData& data, int* buttonId)>;

class CSysMessageBox : public CImplements1<ISysMessageBox, CVIDTemplate<GID_ISysMessageBox>, CVelmoraObject> {
 public:
  int SetTitle(IUString* title) override;
  int SetMessage(IUString* message) override;
  int SetButtons(ESysMessageBoxButtons buttons) override;
  int SetIcon(ESysMessageBoxIcon icon) override;
  // The result of the pressed button (1 OK, 2 Cancel, 3 Yes, 4 No, 5 Retry), or 0 for
  // sets other than 0–3 and when no box could be shown.
  int Show() override;

 private:
  VUString m_title, m_message;
  ESysMessageBoxButtons m_buttons = eSysMessageBoxOK;
  ESysMessageBoxIcon m_icon = eSysMessageBoxIconNone;
};

class COpenFileDialog : public CImplements1<IOpenFileDialog, CVIDTemplate<GID_IOpenFileDialog>, CVelmoraObject> {
 public:
  static constexpr int kNotSupported = -2;
  static constexpr int kNotChosen = 18;

  int AddFilter(IUString*, IUString*) override { return kNotSupported; }
  int SetDefaultFilter(int) override { return kNotSupported; }
  int SetTitle(IUString*) override { return 0; }
  int SetDefaultName(IUString*) override { return kNotSupported; }
  int Show() override { return kNotChosen; }
  int AllowMultiselect(bool) override { return 0; }
  VUString GetFileName() override { return VUString(); }
  VSmartArray GetFileNames() override;
};

class CSysDialogFactory
    : public CImplements2<ISysDialogFactory, CVIDTemplate<GID_ISysDialogFactory>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  VSaveFileDialog SaveFileDialog() override { return VSaveFileDialog(); }
  VOpenFileDialog OpenFileDialog() override;
  VVelmoraObject BrowseForFolderDialog() override { return VVelmoraObject(); }
  VSysMessageBox SysMessageBox() override;
  int DoShellExecute(IUString* address) override;
  int ShowMessageBox(IUString* title, IUString* message, ESysMessageBoxButtons buttons,
                     ESysMessageBoxIcon icon) override;
  VUString ShowInputBox(IUString*, IUString*) override { return VUString(); }
  int SetCallback(IVelmoraObject*) override { return 0; }

  const char* GetModuleName() override { return "SysDialogFactory"; }
  unsigned int GetMainInterfaceID() override { return GID_ISysDialogFactory; }
  int GetModuleHeaping() override { return 1; }

  // Replaces how message boxes are shown (main thread, before any box; an empty function
  // restores SDL_ShowMessageBox).
  static void SetMessageBoxPresenter(SysMessageBoxPresenter presenter);
};

namespace velmora::desktop {

// Runs "xdg-open" with url as its one argument (posix_spawnp, the process's environment)
// and waits for it; true when it ran and exited with 0.
bool SpawnOpener(const std::string& url);

}  // namespace velmora::desktop
