// CMobileSkin (IVelmoraMobileSkin 389, style server 619, module "MobileSkin"): turns a
// parsed skin document into prototype glyphs (contract in Engine/API/IVelmoraMobileSkin.h;
// the value syntax is the style server's, MobileStyleServer.h).
//
// The walk (LoadTag) takes the children of an element in order and stops at the first one
// after which the result is negative: "if" selects a part by the defines (none at all:
// the whole "if" is skipped), "color" and the bitmap elements go to the banks (with the
// caller's image bank a failing bitmap does not stop the load), "font" defines a font, an
// element whose tag is a registered skin control becomes a glyph, anything else is
// ignored. A control element with `style` or `use` places a named style (`use` always
// shares it; `style` shares it until it is held elsewhere, then clones it); without one
// it makes a new glyph, reads its children first (between marks of every bank, so that
// definitions made inside end with it) and then its attributes; a named element becomes
// a style, an unnamed one a child of the element being walked. Top-level elements are
// only styles.
//
// Registered skin controls are the implementations of IVelmoraMobileStyle (618) in
// registry order; rows whose class is not built are skipped.
//
// Locks: LoadSkin runs on the loading thread without the lock; the name, version, scale,
// main root and browser getters read under the object's mutex.
#pragma once

#include "Engine/API/IVelmoraMobileGlyph.h"
#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/Velmora2Mobile/Skin/MobileStyleServer.h"

typedef CExtends2<CMobileStyleServer, IVelmoraMobileSkin, CVIDTemplate<GID_IVelmoraMobileSkin>, IVelmoraModule,
                  CVIDTemplate<GID_IVelmoraModule>>
    TMobileSkinBase;

class CMobileSkin : public TMobileSkinBase {
 public:
  CMobileSkin();
  ~CMobileSkin() override;

  int LoadSkin(IVelmoraXMLTag* root, IUString* folder, IVelmoraMobileSkinColorBank* colours,
               IVelmoraMobileSkinBitmapBank* bitmaps, IVelmoraMobilePlayerSettings* player, VUString* error,
               IVelmoraEventReceiver* events, IFolderSourceStream* files, fixpoint<8> scale, ISmartBank* defines,
               IVelmoraMobileGlyphServices* services, ISmartBank* imageBank, ISmartBank* predefinedStyles) override;
  VVelmoraDIB GetImage(const char16_t* name) override;
  VSmartBank GetStyleBank() override { return m_storedStyles; }
  int SetImage(const char16_t* name, IVelmoraDIB* bitmap) override;
  VVelmoraMobileStyle GetStyle(const char16_t* name) override;
  VVelmoraObject GetBrowser() override;
  VVelmoraObject GetBrowserPages() override;
  VVelmoraObject GetStyle() override;
  VVelmoraMobileStyle GetContextMenuStyle() override { return m_contextMenu; }
  VVelmoraMobileStyle GetSortMenuStyle() override { return m_sortMenu; }
  VVelmoraMobileStyle GetTreeMenuStyle() override { return m_treeMenu; }
  VUString GetSkinName() override;
  VUString GetSkinVersion() override;
  using CMobileStyleServer::GetStyle;

  const char* GetModuleName() override { return "MobileSkin"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileSkin; }

 private:
  struct Walk {
    ISmartArray* parentList;  // null at the top level
    bool reload;
  };
  int LoadTag(IVelmoraXMLTag* element, const Walk& walk);
  int LoadCondition(IVelmoraXMLTag* element, const Walk& walk);
  int LoadFont(IVelmoraXMLTag* element);
  int LoadControl(IVelmoraXMLTag* parent, IVelmoraXMLTag* element, int index, bool store, const Walk& walk);
  bool IsDefined(IUString* name);
  VVelmoraMobileStyle FindStyle(IUString* name);
  IVelmoraMobileStyleServer* Server() { return static_cast<IVelmoraMobileStyleServer*>(this); }

  VUString m_name;
  VUString m_version;
  VVelmoraMobileSkinColorBank m_colours;
  VVelmoraMobileSkinBitmapBank m_images;
  VVelmoraMobileSkinBitmapBank m_bitmaps;
  VSmartSimpleBank m_styles;
  VSmartBank m_storedStyles;
  VSmartArray m_prototypes;
  VSmartBank m_tagIndex;
  VSmartBank m_defines;
  VSmartSimpleBank m_fonts;
  VVelmoraMobileStyle m_main;
  VVelmoraObject m_mainRoot;
  VVelmoraObject m_browserPages;
  VVelmoraObject m_browser;
  VVelmoraMobileStyle m_contextMenu;
  VVelmoraMobileStyle m_sortMenu;
  VVelmoraMobileStyle m_treeMenu;
  VVelmoraMobilePlayerSettings m_player;
  VVelmoraMobileGlyphServices m_services;
};
