// The platform's modal dialogs and the opening of web addresses.
//
//   ISysDialogFactory (784, module "SysDialogFactory", one shared instance): message
//     boxes with fixed button sets, the file-open panel, and DoShellExecute, which hands a
//     web address to the desktop's browser. Every dialog runs modally on the calling
//     thread (the main thread).
//   ISysMessageBox (789), IOpenFileDialog (788), ISaveFileDialog (790): the dialogs the
//     factory makes.
//
// DoShellExecute opens only absolute http and https addresses (parsed and written again
// by the engine's URL manager) with the desktop opener, never through a shell; anything
// else answers 0 without being opened. The TV application checks its texts by the same
// rule before it asks, so a refused text never reaches a factory.
#pragma once

#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/API/VelmoraVar.h"

// Button sets: 0 OK; 1 OK, Cancel; 2 Yes, No; 3 Retry, Cancel.
enum ESysMessageBoxButtons : int32_t {
  eSysMessageBoxOK = 0,
  eSysMessageBoxOKCancel = 1,
  eSysMessageBoxYesNo = 2,
  eSysMessageBoxRetryCancel = 3,
};

// Kept and not shown.
enum ESysMessageBoxIcon : int32_t {
  eSysMessageBoxIconNone = 0,
  eSysMessageBoxIconWarning = 2,
};

// Results of a message box: 1 OK, 2 Cancel, 3 Yes, 4 No, 5 Retry, 0 nothing.
enum ESysMessageBoxResult : int32_t {
  eSysMessageBoxResultNone = 0,
  eSysMessageBoxResultOK = 1,
  eSysMessageBoxResultCancel = 2,
  eSysMessageBoxResultYes = 3,
  eSysMessageBoxResultNo = 4,
  eSysMessageBoxResultRetry = 5,
};

class ISysMessageBox : public CInherits0 {
 public:
  virtual int SetTitle(IUString* title) = 0;
  virtual int SetMessage(IUString* message) = 0;
  virtual int SetButtons(ESysMessageBoxButtons buttons) = 0;
  virtual int SetIcon(ESysMessageBoxIcon icon) = 0;
  virtual int Show() = 0;
};
typedef Var<ISysMessageBox, CVIDTemplate<GID_ISysMessageBox>> VSysMessageBox;

class IOpenFileDialog : public CInherits0 {
 public:
  virtual int AddFilter(IUString* name, IUString* pattern) = 0;
  virtual int SetDefaultFilter(int index) = 0;
  virtual int SetTitle(IUString* title) = 0;
  virtual int SetDefaultName(IUString* name) = 0;
  // 0 when the user chose, 18 otherwise.
  virtual int Show() = 0;
  virtual int AllowMultiselect(bool allow) = 0;
  virtual VUString GetFileName() = 0;
  virtual VSmartArray GetFileNames() = 0;
};
typedef Var<IOpenFileDialog, CVIDTemplate<GID_IOpenFileDialog>> VOpenFileDialog;

class ISaveFileDialog : public CInherits0 {
 public:
  virtual int AddFilter(IUString* name, IUString* pattern) = 0;
  virtual int SetDefaultFilter(int index) = 0;
  virtual int SetTitle(IUString* title) = 0;
  virtual int SetDefaultName(IUString* name) = 0;
  virtual int Show() = 0;
  virtual VUString GetFileName() = 0;
};
typedef Var<ISaveFileDialog, CVIDTemplate<GID_ISaveFileDialog>> VSaveFileDialog;

class ISysDialogFactory : public CInherits0 {
 public:
  virtual VSaveFileDialog SaveFileDialog() = 0;
  virtual VOpenFileDialog OpenFileDialog() = 0;
  virtual VVelmoraObject BrowseForFolderDialog() = 0;
  virtual VSysMessageBox SysMessageBox() = 0;
  // 1 when the address was handed to the desktop's opener, else 0.
  virtual int DoShellExecute(IUString* address) = 0;
  virtual int ShowMessageBox(IUString* title, IUString* message, ESysMessageBoxButtons buttons,
                             ESysMessageBoxIcon icon) = 0;
  virtual VUString ShowInputBox(IUString* label, IUString* defaultText) = 0;
  virtual int SetCallback(IVelmoraObject* callback) = 0;
};
typedef Var<ISysDialogFactory, CVIDTemplate<GID_ISysDialogFactory>> VSysDialogFactory;
