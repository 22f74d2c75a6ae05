// The menu model: a small tree of menu items independent of any drawing, which the skin's
// popup menu control and the application build and show.
//
//   IVelmoraMobileMenuItem (392): what every item answers. Clone: a new item equal to this
//     one (a submenu copies its tree; a separator answers itself); GetItemType: the id of
//     the concrete item (394, 395 or 396).
//   IVelmoraMobileMenuItemBody (395, module "VelmoraMobileMenuBody"): a command item with
//     its text, shortcut text, check and radio marks, image, command id and parameter.
//   IVelmoraMobileMenuItemSubmenu (396, "VelmoraMobileMenuItemSubmenu"): a named list of
//     items; LoadFromTag reads it from a "submenu" element (below).
//   IVelmoraMobileMenuSeparator (394, "VelmoraMobileMenuSeparator", shared): never enabled.
//
// Menu XML: <submenu name=".." disabled="true"> with children <item name=".."
// shortkey=".." disabled="true" checked="true" radio="true"/>, <separator/> and nested
// <submenu>; "true" is compared exactly, texts are kept as written. LoadFromTag first
// removes the children; -1 for a null element, another element name or a child of another
// name (the children read before it stay); else the last append result (0 or more).
//
// Setters store the value (objects shared, not copied) and answer 0; getters answer what
// was stored (new references). No lock: the main thread builds and reads menus.
#pragma once

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraGeometry.h"

class IVelmoraMobileMenuItem;
typedef Var<IVelmoraMobileMenuItem, CVIDTemplate<GID_IVelmoraMobileMenuItem>> VVelmoraMobileMenuItem;

class IVelmoraMobileMenuItem : public CInherits0 {
 public:
  virtual VVelmoraMobileMenuItem Clone() = 0;
  virtual int IsEnabled() = 0;
  virtual int SetEnabled(int enabled) = 0;
  virtual unsigned int GetItemType() = 0;
};

class IVelmoraMobileMenuItemBody : public CInherits1<IVelmoraMobileMenuItem, CVIDTemplate<GID_IVelmoraMobileMenuItem>> {
 public:
  virtual VUString GetName() = 0;
  virtual int SetName(IUString* name) = 0;
  virtual VUString GetShortKey() = 0;
  virtual int SetShortKey(IUString* text) = 0;
  virtual int IsChecked() = 0;
  virtual int SetChecked(int checked) = 0;
  virtual int IsRadio() = 0;
  virtual int SetRadio(int radio) = 0;
  virtual VVelmoraDIB GetUserImage() = 0;
  virtual int SetUserImage(IVelmoraDIB* image) = 0;
  virtual unsigned int GetID() = 0;
  virtual int SetID(unsigned int id) = 0;
  virtual VVelmoraObject GetParameter() = 0;
  virtual int SetParameter(IVelmoraObject* parameter) = 0;
};
typedef Var<IVelmoraMobileMenuItemBody, CVIDTemplate<GID_IVelmoraMobileMenuItemBody>> VVelmoraMobileMenuItemBody;

class IVelmoraMobileMenuItemSubmenu
    : public CInherits1<IVelmoraMobileMenuItem, CVIDTemplate<GID_IVelmoraMobileMenuItem>> {
 public:
  virtual VUString GetName() = 0;
  virtual int SetName(IUString* name) = 0;
  // The children array itself (elements IVelmoraMobileMenuItem).
  virtual VSmartArray GetChilds() = 0;
  virtual int AddChild(IVelmoraMobileMenuItem* item) = 0;
  // The array's Insert: after the element that is the very pointer `before`.
  virtual int InsertChild(IVelmoraMobileMenuItem* item, IVelmoraMobileMenuItem* before) = 0;
  virtual int DeleteChild(IVelmoraMobileMenuItem* item) = 0;
  virtual int LoadFromTag(IVelmoraXMLTag* element) = 0;
};
typedef Var<IVelmoraMobileMenuItemSubmenu, CVIDTemplate<GID_IVelmoraMobileMenuItemSubmenu>>
    VVelmoraMobileMenuItemSubmenu;

class IVelmoraMobileMenuSeparator
    : public CInherits1<IVelmoraMobileMenuItem, CVIDTemplate<GID_IVelmoraMobileMenuItem>> {};
typedef Var<IVelmoraMobileMenuSeparator, CVIDTemplate<GID_IVelmoraMobileMenuSeparator>> VVelmoraMobileMenuSeparator;

// What a shown menu reports to whoever opened it (393): a chosen command with its item,
// and "back" (the menu asks to close or to go up one level).
class IVelmoraMobileMenuCallback : public CInherits0 {
 public:
  virtual int OnMenuCommand(unsigned int id, IVelmoraMobileMenuItemBody* item) = 0;
  virtual int OnMenuBack() = 0;
};
typedef Var<IVelmoraMobileMenuCallback, CVIDTemplate<GID_IVelmoraMobileMenuCallback>> VVelmoraMobileMenuCallback;

// The menu control's facet (397), as the window root drives a popup: the model to show,
// the anchor and the area to place it in, and the callback (null clears it). 0.
class IVelmoraMobileMenu : public CInherits0 {
 public:
  virtual int SetMenuCallback(IVelmoraMobileMenuCallback* callback) = 0;
  virtual int SetMenu(IVelmoraMobileMenuItemSubmenu* menu) = 0;
  virtual int SetMenuPosition(SRect anchor, SRect area) = 0;
};
typedef Var<IVelmoraMobileMenu, CVIDTemplate<GID_IVelmoraMobileMenu>> VVelmoraMobileMenu;
