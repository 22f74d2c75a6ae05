// The TV application's own modal sheets that the skin does not draw
// (IVelmoraTVDialogFactory, 786, module "VelmoraTVDialogFactory", registry index 0).
//
// ShowLoginDialog asks for a user name and a password over the main window: the body
// text, the two field labels, a Register button with its caption and a confirming button
// that always reads the translation of "OK" (the title and the login caption are not
// shown). OK answers 0 with *signUp false, Register 0 with *signUp true, and both hand
// the two texts out; Cancel (or closing) answers -1 and leaves the caller's texts and
// flag as they were. The password field shows one bullet per character, offers no copy,
// and the factory wipes its own copy of the password when the sheet closes. The texts
// handed out belong to the caller, who must wipe the password (WipeText) when done.
//
// Main thread only; ShowLoginDialog blocks in a modal loop while the sheet is up.
#pragma once

#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/API/VelmoraVar.h"

class IVelmoraTVDialogFactory : public CInherits0 {
 public:
  // The application's menu manager (null when it stops); nothing is kept. 0.
  virtual int SetCallback(IVelmoraObject* menu) = 0;
  virtual int ShowLoginDialog(IUString* title, IUString* body, IUString* loginCaption, IUString* registerCaption,
                              IUString* loginLabel, IUString* passwordLabel, VUString* login, VUString* password,
                              bool* signUp) = 0;
};
typedef Var<IVelmoraTVDialogFactory, CVIDTemplate<GID_IVelmoraTVDialogFactory>> VVelmoraTVDialogFactory;

namespace velmora {

// Overwrites the units of a text that nobody else holds (a password handed out by a
// sheet) and drops it. A shared text is only dropped.
inline void WipeText(VUString& text) {
  IUString* s = text.get();
  if (s && s->VelmoraCounter()->m_iRC.load() == 1) {
    volatile char16_t* p = const_cast<char16_t*>(s->m_pText);
    for (int i = 0; i < s->m_iLength; ++i) p[i] = 0;
  }
  text.Release();
}

}  // namespace velmora
