/*
 * Builds prototype glyphs from a skin document. LoadSkin prepares working banks, hands them to the
 * style server base and starts a recursive walk in which LoadTag dispatches each element and
 * LoadControl calls LoadTag again for nested controls. Names resolve only against what was defined
 * earlier in the walk, so document order matters. When the walk ends, the special styles are
 * looked up and the working banks are dropped; the stored styles, the images and the found styles
 * remain for the getters. Errors travel as negative results, with the message kept in the base
 * until LoadSkin copies it out.
 */
#include "Engine/Velmora2Mobile/Skin/MobileSkin.h"

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraDDB.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Core/VelmoraStringComparator.h"
#include "Engine/Velmora2Mobile/Skin/SkinText.h"

namespace {

typedef Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> VUStringComparator;

void Log(IUString* line) {
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) log->AddLogString(line);
}
void Log(const char16_t* line) { Log(UStr(line)); }

bool Is(IUString* text, const char16_t* literal) { return SkinTextIs(text, literal); }

bool HasChildElements(IVelmoraXMLTag* element) {
  VVelmoraEnumerator e = element->EnumerateTags();
  return e && e->Next();
}

// Lookups pass newly built string objects as keys, so the banks need a comparator that matches
// strings by their text.
template <class B>
void Compare(B& bank) {
  VUStringComparator comparator(VelmoraCreate);
  if (bank) bank->SetKeyComparator(comparator);
}

}  // namespace

CMobileSkin::CMobileSkin() = default;
CMobileSkin::~CMobileSkin() = default;

VVelmoraDIB CMobileSkin::GetImage(const char16_t* name) {
  return m_images && name ? m_images->GetBitmap(UStr(name), nullptr, 1) : VVelmoraDIB();
}

// Creates the image bank on demand, so images can be set before a skin is loaded. LoadSkin keeps a
// bank that already exists. Returns -1 for a null name.
int CMobileSkin::SetImage(const char16_t* name, IVelmoraDIB* bitmap) {
  if (!m_images) m_images = VVelmoraMobileSkinBitmapBank(VelmoraCreate);
  return m_images && name ? m_images->SetBitmap(UStr(name), bitmap) : -1;
}

// Finds only styles kept by store="true"; the other named styles are gone once LoadSkin has
// finished.
VVelmoraMobileStyle CMobileSkin::GetStyle(const char16_t* name) {
  if (!m_storedStyles || !name) return VVelmoraMobileStyle();
  return VVelmoraMobileStyle::Query(m_storedStyles->FindBody(UStr(name).Object()));
}

VVelmoraObject CMobileSkin::GetBrowser() {
  CAutoLock lock(m_mutex);
  return m_browser;
}

VVelmoraObject CMobileSkin::GetBrowserPages() {
  CAutoLock lock(m_mutex);
  return m_browserPages;
}

VVelmoraObject CMobileSkin::GetStyle() {
  CAutoLock lock(m_mutex);
  return m_mainRoot;
}

VUString CMobileSkin::GetSkinName() {
  CAutoLock lock(m_mutex);
  return m_name;
}

VUString CMobileSkin::GetSkinVersion() {
  CAutoLock lock(m_mutex);
  return m_version;
}

bool CMobileSkin::IsDefined(IUString* name) { return m_defines && name && m_defines->FindBody(VelmoraToObject(name)); }

// Searches the working bank, which exists only during LoadSkin, so after loading the result is
// empty.
VVelmoraMobileStyle CMobileSkin::FindStyle(IUString* name) {
  if (!m_styles || !name) return VVelmoraMobileStyle();
  return VVelmoraMobileStyle::Query(m_styles->FindBody(VelmoraToObject(name)));
}

int CMobileSkin::LoadSkin(IVelmoraXMLTag* root, IUString* folder, IVelmoraMobileSkinColorBank* colours,
                          IVelmoraMobileSkinBitmapBank* bitmaps, IVelmoraMobilePlayerSettings* player, VUString* error,
                          IVelmoraEventReceiver*, IFolderSourceStream* files, fixpoint<8> scale, ISmartBank* defines,
                          IVelmoraMobileGlyphServices* services, ISmartBank* imageBank, ISmartBank* predefinedStyles) {
  SetScale(scale);
  Log(u"Creating Skin Structures...");
  int result = -1;
  // Runs at most once: a break leads to the common logging and return below. A null root or a
  // refused skin therefore returns -1, and a refusal comes before the name, the banks and the
  // styles of an earlier load are replaced.
  while (root) {
    const int required = root->GetInt(u"requiredVersion", 0);
    VUString platform = root->GetParameter(u"platform");
    // Both checks compare with the player settings; without settings there is nothing a
    // skin could be too new or made for another platform against, and it loads.
    if (player && required > player->GetPlayerVersion()) {
      if (error) *error = SkinTranslate("InvalidSkinVersion", u"Skin requires newer version of the player");
      break;
    }
    if (player && platform && UView(platform) != UView(player->GetPlayerPlatform())) {
      if (error) *error = SkinTranslate("InvalidPlayerPlatform", u"Skin is incompatible with current platform");
      break;
    }
    {
      CAutoLock lock(m_mutex);
      m_name = root->GetParameter(u"name");
      m_version = root->GetParameter(u"version");
    }
    ClearErrorText();
    m_colours = colours;
    m_bitmaps = bitmaps;
    m_player = player;
    m_defines = defines;
    m_services = services;
    // The caller's banks are used when given, otherwise private ones. Unlike these two, m_images
    // survives from one load to the next.
    if (!m_colours) m_colours = VVelmoraMobileSkinColorBank(VelmoraCreate);
    if (!m_bitmaps) m_bitmaps = VVelmoraMobileSkinBitmapBank(VelmoraCreate);
    if (!m_images) m_images = VVelmoraMobileSkinBitmapBank(VelmoraCreate);
    if (m_bitmaps) {
      m_bitmaps->SetScale(scale);
      m_bitmaps->SetColorBank(m_colours);
      m_bitmaps->SetPath(folder, files, imageBank);
    }
    m_storedStyles = VSmartBank(VelmoraCreate);
    m_styles = VSmartSimpleBank(VelmoraCreate);
    Compare(m_storedStyles);
    Compare(m_styles);
    // Predefined styles enter before the walk so that elements can refer to them by name. The two
    // enumerators advance together, pairing each key with the body at the same position.
    if (predefinedStyles && m_styles) {
      VVelmoraEnumerator keys = predefinedStyles->EnumerateKeys(false), bodies = predefinedStyles->EnumerateBodies(false);
      while (keys && bodies && keys->Next() && bodies->Next()) m_styles->AddRecord(keys->GetCurrent(), bodies->GetCurrent());
    }
    m_prototypes = VSmartArray(VelmoraCreate);
    m_tagIndex = VSmartBank(VelmoraCreate);
    m_fonts = VSmartSimpleBank(VelmoraCreate);
    Compare(m_tagIndex);
    Compare(m_fonts);
    if (!m_colours || !m_bitmaps || !m_images || !m_storedStyles || !m_styles || !m_prototypes || !m_tagIndex ||
        !m_fonts)
      break;
    // The registered skin controls, in registry order; rows not built are skipped.
    const int n = g_pGlobal ? g_pGlobal->GetNModules(GID_IVelmoraMobileStyle) : 0;
    for (int i = 0; i < n; ++i) {
      VVelmoraMobileStyle prototype = g_pGlobal->GetModule<VVelmoraMobileStyle>(i);
      if (!prototype) continue;
      prototype->SetServices(services, false);
      m_prototypes->Add(prototype.Object());
      VVelmoraInt index(VelmoraCreate);
      if (!index) continue;
      // This is the registry index, not the position in m_prototypes, because LoadControl passes
      // it to GetModule. If row 1 of 0, 1 and 2 isn't built, the last tag still maps to 2 although
      // the array holds two entries.
      index->SetValue(i);
      if (const char16_t* tag = prototype->GetTagName()) m_tagIndex->AddRecord(UStr(tag).Object(), index.Object());
    }
    SetBanks(m_colours, m_bitmaps, m_styles, m_fonts, m_defines);
    Log(u"Skin: Parsing Tags...");
    // A caller's image bank switches on reload mode, in which a failing bitmap is passed over and
    // a named style replaces an earlier one of the same name.
    result = LoadTag(root, Walk{nullptr, imageBank != nullptr});
    Log(u"Skin: Cleanup...");

    // These lookups need m_styles, so they must come before the cleanup below. They run whatever
    // the result of the walk was.
    VVelmoraMobileStyle main = FindStyle(UStr(u"main"));
    {
      CAutoLock lock(m_mutex);
      m_main = main;
      m_mainRoot = nullptr;
      m_browserPages = nullptr;
      m_browser = nullptr;
      if (main) {
        m_mainRoot = VVelmoraObject(main.Object()->QueryInterfaceID(GID_IVelmoraMobileSkinTranslator));
        if (VVelmoraMobileGlyph pages = main->FindGlyph(UStr(u"ControlBrowserPages_mainBrowser"), false))
          m_browserPages = VVelmoraObject(pages.Object()->QueryInterfaceID(GID_IVelmoraMobileBrowserPages));
        // The single browser is looked for only when no pages glyph was found, so at most one of
        // the two members is set.
        if (!m_browserPages)
          if (VVelmoraMobileGlyph browser = main->FindGlyph(UStr(u"mainBrowser"), false))
            m_browser = VVelmoraObject(browser.Object()->QueryInterfaceID(GID_IVelmoraMobileBrowser));
      }
    }
    m_contextMenu = FindStyle(UStr(u"contextMenu"));
    m_sortMenu = FindStyle(UStr(u"sortMenu"));
    m_treeMenu = FindStyle(UStr(u"treeMenu"));

    // Only the walk needs these banks. FindStyle and IsDefined find nothing from here on.
    ReleaseBanks();
    m_colours = nullptr;
    m_bitmaps = nullptr;
    m_styles = nullptr;
    m_prototypes = nullptr;
    m_tagIndex = nullptr;
    m_fonts = nullptr;
    m_defines = nullptr;
    if (error && GetErrorText().Length() > 0) *error = GetErrorText();
    ClearErrorText();
    break;
  }
  Log(CStringOperator::FromI32(result));
  return result;
}

// The built-in tag names are tested before the registered controls, so a control registered under
// one of them is not reached. An unknown element leaves the result as it was, and an element
// without children gives 0.
int CMobileSkin::LoadTag(IVelmoraXMLTag* element, const Walk& walk) {
  int result = 0;
  VVelmoraTypedEnumerator<VVelmoraXMLTag> children = element->TEnumerateTags();
  while (result >= 0 && children && children->Next()) {
    VVelmoraXMLTag child = children->TGetCurrent();
    const bool store = Is(child->GetParameter(u"store"), u"true");
    VUString tag = child->GetName();
    if (Is(tag, u"if")) {
      result = LoadCondition(child, walk);
    } else if (Is(tag, u"color")) {
      VUString message;
      result = m_colours->LoadColor(child, &message);
      SetErrorOnce(message);
    } else if (Is(tag, u"alphamask") || Is(tag, u"alphabrightness") || Is(tag, u"image") || Is(tag, u"changehue") ||
               Is(tag, u"replacecolor")) {
      VUString message;
      const int r = m_bitmaps->LoadBitmap(child, &message, m_images, store);
      SetErrorOnce(message);
      result = walk.reload ? 0 : r;
    } else if (Is(tag, u"font")) {
      result = LoadFont(child);
    } else if (VVelmoraInt index = tag ? VVelmoraInt::Query(m_tagIndex->FindBody(tag.Object())) : VVelmoraInt()) {
      result = LoadControl(element, child, index->GetValue(), store, walk);
    }
  }
  return result;
}

// Splits the children at the first "else" into two temporary elements and walks one of them with
// the same Walk, so controls inside join the same parent list as the siblings of the "if".
int CMobileSkin::LoadCondition(IVelmoraXMLTag* element, const Walk& walk) {
  if (!m_defines) return 0;
  const bool value = ResolveCondition(element->GetParameter(u"condition"), true);
  VVelmoraXMLTag thenGroup(VelmoraCreate), elseGroup(VelmoraCreate);
  if (!thenGroup || !elseGroup) return -1;
  bool inElse = false;
  VVelmoraTypedEnumerator<VVelmoraXMLTag> children = element->TEnumerateTags();
  while (children && children->Next()) {
    VVelmoraXMLTag child = children->TGetCurrent();
    // Later "else" elements go into elseGroup unchanged and are split by the recursion. For x,
    // else B, y, else, z with a false first condition, elseGroup holds condition B and y, else, z;
    // if B is false too, the next round is left with z.
    if (!inElse && Is(child->GetName(), u"else")) {
      inElse = true;
      if (VUString condition = child->GetParameter(u"condition")) elseGroup->SetParameter(u"condition", condition);
      continue;
    }
    (inElse ? elseGroup : thenGroup)->Add(child.Object());
  }
  if (value) return LoadTag(thenGroup, walk);
  return inElse ? LoadCondition(elseGroup, walk) : 0;
}

int CMobileSkin::LoadFont(IVelmoraXMLTag* element) {
  XRESULT result;
  VUString name = Server()->GetParameter(element, u"name", &result);
  VUString face = Server()->GetParameter(element, u"font", &result);
  VUString heightText = Server()->GetParameter(element, u"fontHeight", &result);
  const bool bold = Is(element->GetParameter(u"fontBold"), u"true");
  const bool italic = Is(element->GetParameter(u"fontItalic"), u"true");
  VUString quality = element->GetParameter(u"fontQuality");
  if (result < 0) return result;
  // The scale has 8 fraction bits, so raw 256 is 1.0. Height 13 at raw 384 (1.5) gives 4992 / 256
  // = 19, the fraction being cut off; a missing height gives 0.
  const long long height = (long long)(heightText ? CStringOperator::ToI32(heightText->m_pText) : 0) * GetScale().raw / 256;
  // A missing or unknown quality text counts as 1.
  const int q = !quality ? 1 : Is(quality, u"bit") ? 0 : Is(quality, u"cleartype") ? 2 : 1;
  IVelmoraDDBCanvas* fonts = GetFontServer();
  VVelmoraFont font = fonts ? fonts->CreateNewFont(face, int(height), 1, bold, italic, 0, EFontQuality(q)) : VVelmoraFont();
  if (!font) {
    SetErrorOnce(SkinMessage("CantCreateFont", u"Can't create font", u": <", face, u">"));
    return -1;
  }
  if (m_fonts->FindBody(name.Object())) {
    SetErrorOnce(SkinMessage("FontAlreadyDefined", u"Font is already defined", u": <", name, u">"));
    return -1;
  }
  return m_fonts->AddRecord(name.Object(), font.Object());
}

int CMobileSkin::LoadControl(IVelmoraXMLTag* parent, IVelmoraXMLTag* element, int index, bool store,
                             const Walk& walk) {
  int result = 0;
  VUString style = element->GetParameter(u"style");
  VUString name = element->GetParameter(u"name");
  VUString use = element->GetParameter(u"use");
  VUString base = use ? use : style;
  VVelmoraMobileStyle glyph;
  // "use" wins when both attributes are present. This branch reads neither children nor style
  // attributes, only the position at the end.
  if (base) {
    // When a style is first placed in a parent, the count is 2 and the glyph itself is used. The
    // parent's list then holds it too, so the next "style" placement sees 3 and gets a clone with
    // its own position.
    VVelmoraMobileStyle found = FindStyle(base);
    if (!found) {
      SetErrorOnce(SkinMessage("StyleNotDefined", u"Style isn't defined", u"< ", base, u">"));
      return -1;
    }
    // Held by the bank and by `found`: more than that means in use elsewhere.
    glyph = use || found->GetRC()->m_iRC.load() < 3 ? found : found->CloneStyle();
    if (!glyph) return -1;
  } else {
    // A parameter defines a style and points the parent's attribute at it: parameter="back" sets
    // back="back" on the parent and registers this glyph as "back". The parent reads its
    // attributes after its children, so it finds both. A return other than 5 is reported as a
    // duplicate.
    if (VUString parameter = element->GetParameter(u"parameter")) {
      name = parameter;
      if (parent->SetParameter(parameter, parameter) != 5) {
        SetErrorOnce(SkinMessage("ParameterAlreadyDefined", u"parameter is already defined", u"< ", parameter, u">"));
        result = -1;
      }
    }
    if (result < 0) return result;
    glyph = g_pGlobal->GetModule<VVelmoraMobileStyle>(index);
    if (!glyph) return -1;
    glyph->SetServices(m_services, false);
    if (HasChildElements(element)) {
      // The marks are undone only after LoadGlyphStyle, since the attributes may name fonts,
      // colours, bitmaps and styles defined by the children. They are undone on failure as well.
      const int colourMark = m_colours->CreateMark(), bitmapMark = m_bitmaps->CreateMark();
      const int styleMark = m_styles->CreateMark(), fontMark = m_fonts->CreateMark();
      VSmartArray children(VelmoraCreate);
      if (!children) return -1;
      result = LoadTag(element, Walk{children, walk.reload});
      // Must follow LoadTag: nested controls set and clear the same list in the server during the
      // walk and would wipe out one set earlier.
      SetChilds(children);
      if (result >= 0) result = glyph->LoadGlyphStyle(element, Server());
      SetChilds(nullptr);
      m_colours->BackToMark(colourMark);
      m_bitmaps->BackToMark(bitmapMark);
      m_styles->BackToMark(styleMark);
      m_fonts->BackToMark(fontMark);
    } else {
      result = glyph->LoadGlyphStyle(element, Server());
    }
    if (result >= 0 && name) {
      // On a reload the new definition replaces the old; otherwise a second definition of the name
      // is an error.
      if (walk.reload) m_styles->DeleteRecord(name.Object());
      if (m_styles->FindBody(name.Object())) {
        SetErrorOnce(SkinMessage("StyleAlreadyDefined", u"Style is already defined", u"< ", name, u">"));
        return -1;
      }
      result = m_styles->AddRecord(name.Object(), glyph.Object());
      // m_storedStyles takes no part in the marks, so a stored style defined inside a control
      // outlives it. The first one stored under a name stays. Named glyphs return here without a
      // position and without joining the parent list.
      if (store && !m_storedStyles->FindBody(name.Object())) m_storedStyles->AddRecord(name.Object(), glyph.Object());
      return result;
    }
    if (result < 0) return result;
  }
  result = glyph->LoadGlyphPosition(element, Server());
  // The glyph joins its parent only once its position has loaded. At the top level there is no
  // list, and an unnamed glyph is not kept.
  if (result >= 0 && walk.parentList) walk.parentList->Add(glyph.Object());
  return result;
}
