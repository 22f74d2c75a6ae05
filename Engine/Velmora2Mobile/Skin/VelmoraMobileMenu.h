// The three menu item classes (contract in Engine/API/IVelmoraMobileMenu.h): submenus,
// command items and the shared separator. No lock: the main thread.
#pragma once

#include "Engine/API/IVelmoraMobileMenu.h"
#include "Engine/Common/VelmoraImplements.h"

// A menu node with a name, an enabled flag and a list of child items. The child methods pass the
// list's own result on and answer -1 when the list could not be created, so a caller has to look
// at the return value.
class CVelmoraMobileMenuItemSubmenu
    : public CImplements2<IVelmoraMobileMenuItemSubmenu, CVIDTemplate<GID_IVelmoraMobileMenuItemSubmenu>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject> {
 public:
  CVelmoraMobileMenuItemSubmenu();

  VVelmoraMobileMenuItem Clone() override;
  int IsEnabled() override { return m_enabled; }
  int SetEnabled(int enabled) override {
    m_enabled = enabled;
    return 0;
  }
  // The item type is the interface ID, which lets code that holds only the base interface tell
  // which of the three classes it has.
  unsigned int GetItemType() override { return GID_IVelmoraMobileMenuItemSubmenu; }

  VUString GetName() override { return m_name; }
  int SetName(IUString* name) override {
    m_name = name;
    return 0;
  }
  // Hands out the list the submenu itself uses, not a clone, so changes made through it show in
  // the menu. It is null if the list could not be created.
  VSmartArray GetChilds() override { return m_children; }
  int AddChild(IVelmoraMobileMenuItem* item) override;
  int InsertChild(IVelmoraMobileMenuItem* item, IVelmoraMobileMenuItem* before) override;
  int DeleteChild(IVelmoraMobileMenuItem* item) override;
  int LoadFromTag(IVelmoraXMLTag* element) override;

  const char* GetModuleName() override { return "VelmoraMobileMenuItemSubmenu"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileMenuItemSubmenu; }

 private:
  VUString m_name;
  // Created in the constructor and not replaced afterwards; LoadFromTag empties it rather than
  // making a new one.
  VSmartArray m_children;
  int m_enabled = 1;
};

// A plain record for one command: the setters only store, with no check of the value and no notice
// to anyone. Checked and radio are independent flags, so setting one leaves the other as it was.
class CVelmoraMobileMenuBody
    : public CImplements2<IVelmoraMobileMenuItemBody, CVIDTemplate<GID_IVelmoraMobileMenuItemBody>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject> {
 public:
  VVelmoraMobileMenuItem Clone() override;
  int IsEnabled() override { return m_enabled; }
  int SetEnabled(int enabled) override { return Store(m_enabled, enabled); }
  unsigned int GetItemType() override { return GID_IVelmoraMobileMenuItemBody; }

  VUString GetName() override { return m_name; }
  int SetName(IUString* name) override { return Store(m_name, name); }
  VUString GetShortKey() override { return m_shortKey; }
  int SetShortKey(IUString* text) override { return Store(m_shortKey, text); }
  int IsChecked() override { return m_checked; }
  int SetChecked(int checked) override { return Store(m_checked, checked); }
  int IsRadio() override { return m_radio; }
  int SetRadio(int radio) override { return Store(m_radio, radio); }
  VVelmoraDIB GetUserImage() override { return m_image; }
  int SetUserImage(IVelmoraDIB* image) override { return Store(m_image, image); }
  unsigned int GetID() override { return m_id; }
  int SetID(unsigned int id) override { return Store(m_id, id); }
  VVelmoraObject GetParameter() override { return m_parameter; }
  int SetParameter(IVelmoraObject* parameter) override { return Store(m_parameter, parameter); }

  const char* GetModuleName() override { return "VelmoraMobileMenuBody"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileMenuItemBody; }

 private:
  // Two type parameters let a raw interface pointer be assigned to a smart pointer field. The
  // result is 0 even when the value is unchanged.
  template <class T, class V>
  static int Store(T& field, V value) {
    field = value;
    return 0;
  }
  int m_enabled = 1;
  VUString m_name;
  VUString m_shortKey;
  VVelmoraDIB m_image;
  // Belongs to whoever fills the item; this class only keeps it and gives it back. LoadFromTag
  // does not set it, nor the picture or the ID.
  VVelmoraObject m_parameter;
  int m_checked = 0;
  int m_radio = 0;
  unsigned int m_id = 0;
};

// Has no fields of its own, so nothing distinguishes one use from another and a single object can
// stand in several menus.
class CVelmoraMobileMenuSeparator
    : public CImplements2<IVelmoraMobileMenuSeparator, CVIDTemplate<GID_IVelmoraMobileMenuSeparator>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CSimpleVelmoraObject> {
 public:
  // Returns this object under a new reference instead of a copy. A field added to this class would
  // therefore be shared by every cloned menu.
  VVelmoraMobileMenuItem Clone() override { return VVelmoraMobileMenuItem(this); }
  int IsEnabled() override { return 0; }
  // The value is ignored and the answer is 1, where the other two classes store it and answer 0.
  int SetEnabled(int) override { return 1; }
  unsigned int GetItemType() override { return GID_IVelmoraMobileMenuSeparator; }
  const char* GetModuleName() override { return "VelmoraMobileMenuSeparator"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileMenuSeparator; }
  int GetModuleHeaping() override { return 1; }
};
