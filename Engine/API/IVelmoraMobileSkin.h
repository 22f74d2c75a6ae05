// A loaded skin and how an application loads one.
//
//   IVelmoraMobileSkin (389, module "MobileSkin"): the prototypes of a skin document. Its
//     LoadSkin walks the document once: colours and bitmaps go to the load's banks, fonts
//     to a font bank, every element whose tag is a registered skin control becomes a
//     prototype glyph that reads its attributes through the skin's style server facet
//     (619); named elements become styles, the others children of their element; "if" and
//     "else" select parts of the document by defines. Afterwards the skin keeps its name,
//     version, the stored styles and images, the window root (style "main") and the menu
//     styles; the load-time banks are released. The first error message of a load is
//     handed to the caller's error text (also when the load succeeded with a message).
//   IVelmoraMobileSkinSettings (387, module "VelmoraMobileSkinSettings"): the
//     application's entry point: a forced base colour, a scale and defines that apply to
//     every load; LoadSkin reads the skin XML file (unless a parsed root is given), makes
//     the banks, puts "baseColor" into the colour bank and returns the loaded skin, or null
//     with the first message ("Cannot create reader <path>", "Cannot parse xml" or the
//     loader's).
//   IVelmoraMobilePlayerSettings (388, Engine/API/IVelmoraMobilePlayerSettings.h): the
//     settings bank, of which a load asks the player's version (a skin's requiredVersion
//     must not be greater), its platform name (a skin's platform must equal it exactly)
//     and its base colour.
//
// Results: 0 or more success, negative failure. Objects returned in a Var carry one
// reference for the caller. A skin is loaded on one thread (the application's worker) and
// read afterwards on the user-interface thread.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraMobileGlyph.h"
#include "Engine/API/IVelmoraMobileGlyphServices.h"
#include "Engine/API/IVelmoraMobilePlayerSettings.h"
#include "Engine/API/IVelmoraMobileSkinBanks.h"
#include "Engine/API/IVelmoraMobileStyleServer.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraFixpoint.h"

class IVelmoraMobileSkin : public CInherits0 {
 public:
  // colours and bitmaps may be null (the skin makes its own); error, folder stream,
  // defines (string to string), image bank (name to IVelmoraDIB: pictures come only from
  // it, and a failing bitmap element does not stop the load) and predefined styles (name
  // to IVelmoraMobileStyle) may be null.
  virtual int LoadSkin(IVelmoraXMLTag* root, IUString* folder, IVelmoraMobileSkinColorBank* colours,
                       IVelmoraMobileSkinBitmapBank* bitmaps, IVelmoraMobilePlayerSettings* player, VUString* error,
                       IVelmoraEventReceiver* events, IFolderSourceStream* files, fixpoint<8> scale,
                       ISmartBank* defines, IVelmoraMobileGlyphServices* services, ISmartBank* imageBank,
                       ISmartBank* predefinedStyles) = 0;
  // A bitmap kept by the skin (store="true" or SetImage), unscaled; null when absent.
  virtual VVelmoraDIB GetImage(const char16_t* name) = 0;
  // The stored styles (name to IVelmoraMobileStyle).
  virtual VSmartBank GetStyleBank() = 0;
  virtual int SetImage(const char16_t* name, IVelmoraDIB* bitmap) = 0;
  // A stored style; null when absent.
  virtual VVelmoraMobileStyle GetStyle(const char16_t* name) = 0;
  // The browser (399) and browser pages (400) found in style "main"; null when none.
  virtual VVelmoraObject GetBrowser() = 0;
  virtual VVelmoraObject GetBrowserPages() = 0;
  // The window root: the translator facet (404) of style "main"; null when none.
  virtual VVelmoraObject GetStyle() = 0;
  virtual VVelmoraMobileStyle GetContextMenuStyle() = 0;
  virtual VVelmoraMobileStyle GetSortMenuStyle() = 0;
  virtual VVelmoraMobileStyle GetTreeMenuStyle() = 0;
  virtual VUString GetSkinName() = 0;
  virtual VUString GetSkinVersion() = 0;
};
typedef Var<IVelmoraMobileSkin, CVIDTemplate<GID_IVelmoraMobileSkin>> VVelmoraMobileSkin;

class IVelmoraMobileSkinSettings : public CInherits0 {
 public:
  // root: a parsed document (then the skin has no folder: pictures come only from the
  // image bank); defines given here join the settings' own for good.
  virtual VVelmoraMobileSkin LoadSkin(IUString* path, IVelmoraMobilePlayerSettings* player, VUString* error,
                                      IVelmoraEventReceiver* events, IVelmoraMobileGlyphServices* services,
                                      IVelmoraXMLTag* root, ISmartBank* imageBank, ISmartBank* defines,
                                      ISmartBank* predefinedStyles) = 0;
  // Opaque black (0xFF000000, the initial value) forces nothing.
  virtual int ForceBaseColor(SRGBColor colour) = 0;
  virtual int ForceScale(fixpoint<8> scale) = 0;
  // A define whose value is the name itself.
  virtual int AddDefine(IUString* name) = 0;
};
typedef Var<IVelmoraMobileSkinSettings, CVIDTemplate<GID_IVelmoraMobileSkinSettings>> VVelmoraMobileSkinSettings;
