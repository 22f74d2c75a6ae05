// The TV dialog factory of the desktop (module "VelmoraTVDialogFactory", 786)
// and its login sheet: a modal window of its own (SDL, software drawn through the
// platform bitmap's fonts) with the body text (two lines at most: a line feed starts
// the second), the login and password fields, and the Register, Cancel and OK buttons. The title and the login caption are not shown; OK
// reads the translation of "OK", Cancel that of "Cancel".
//
// Keys: typed text goes to the focused field (SDL text input), Backspace deletes the last
// character, Tab switches fields, Return is OK, Escape and closing the window Cancel.
// Buttons and fields also answer the left mouse button. The focus starts in the password
// field when the user name is filled in from before (the name kept, nothing selected),
// else in the name's field. A field that takes the focus by Tab has its text selected:
// typing replaces it and Backspace empties it; a click into a field, or an arrow, Home or
// End key, leaves the text as it is with the caret at its end. A field too narrow for its text shows the
// text's end. The password field shows one bullet per character; nothing is ever copied
// out of it, and the sheet's own copy of the password is overwritten when it closes.
//
// Main thread only: a modal window (ModalSheet.h) whose loop runs while it is up; the
// other windows repaint what it uncovers, their input is dropped, and a quit request
// cancels the sheet and stays for the application.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraTVDialogFactory.h"
#include "Engine/Common/VelmoraImplements.h"

// What the sheet shows at one moment (tests).
struct SLoginSheetView {
  std::string body;
  std::string loginLabel;
  std::string passwordLabel;
  std::string login;
  std::string passwordShown;  // the bullets
  std::vector<std::string> buttons;
  int focus = 0;  // 0 login, 1 password
  bool selected = false;  // the focused field's text is selected
  uint32_t windowId = 0;
  // The sheet's pixels (32-bit, blue first), its size and the password field's place.
  const uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int fieldX = 0, fieldY = 0, fieldW = 0, fieldH = 0;
};

class CVelmoraTVDialogFactory
    : public CImplements2<IVelmoraTVDialogFactory, CVIDTemplate<GID_IVelmoraTVDialogFactory>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  static constexpr int kWidth = 440;
  static constexpr int kHeight = 240;

  int SetCallback(IVelmoraObject*) override { return 0; }
  int ShowLoginDialog(IUString* title, IUString* body, IUString* loginCaption, IUString* registerCaption,
                      IUString* loginLabel, IUString* passwordLabel, VUString* login, VUString* password,
                      bool* signUp) override;

  const char* GetModuleName() override { return "VelmoraTVDialogFactory"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraTVDialogFactory; }

  // Tests: called after every repaint of a sheet.
  static void SetViewObserver(std::function<void(const SLoginSheetView&)> observer);
};
