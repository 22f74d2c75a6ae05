#include "Engine/Velmora2Mobile/Skin/VelmoraMobileSkinSettings.h"

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/Core/VelmoraStringComparator.h"

namespace {

void Log(const char16_t* line) {
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) log->AddLogString(UStr(line));
}

// The path without its file name, or null.
VUString FolderOf(IUString* path) {
  VURLManager url(VelmoraCreate);
  if (!url || url->LoadFromString(path) < 0 || url->RemoveName() < 0) return VUString();
  return url->SaveToString();
}

}  // namespace

CVelmoraMobileSkinSettings::CVelmoraMobileSkinSettings() : m_defines(VelmoraCreate) {
  Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> comparator(VelmoraCreate);
  if (m_defines) m_defines->SetKeyComparator(comparator);
}

int CVelmoraMobileSkinSettings::ForceBaseColor(SRGBColor colour) {
  m_baseColor = colour;
  return 0;
}

int CVelmoraMobileSkinSettings::ForceScale(fixpoint<8> scale) {
  m_scale = scale;
  return 0;
}

int CVelmoraMobileSkinSettings::AddDefine(IUString* name) {
  if (!m_defines || !name) return -1;
  return m_defines->AddRecord(VelmoraToObject(name), VelmoraToObject(name));
}

VVelmoraMobileSkin CVelmoraMobileSkinSettings::LoadSkin(IUString* path, IVelmoraMobilePlayerSettings* player,
                                                       VUString* error, IVelmoraEventReceiver* events,
                                                       IVelmoraMobileGlyphServices* services, IVelmoraXMLTag* parsed,
                                                       ISmartBank* imageBank, ISmartBank* defines,
                                                       ISmartBank* predefinedStyles) {
  if (defines && m_defines) {
    VVelmoraEnumerator keys = defines->EnumerateKeys(false), values = defines->EnumerateBodies(false);
    while (keys && values && keys->Next() && values->Next()) m_defines->AddRecord(keys->GetCurrent(), values->GetCurrent());
  }
  VVelmoraXMLTag root(parsed);
  VUString folder;
  if (!root) {
    folder = FolderOf(path);
    Log(u"Loading Skin XML...");
    VFileSystem files(VelmoraCreate);
    Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> reader =
        files && path ? files->CreateReader(path, 0) : nullptr;
    if (reader) {
      VVelmoraXMLTag document(VelmoraCreate);
      if (document && document->Load(reader, error) >= 0) {
        root = document;
      } else if (error) {
        *error = UStr(u"Cannot parse xml");
      }
    } else if (error) {
      *error = UStr(u"Cannot create reader ") + path;
    }
  }
  if (!root) return VVelmoraMobileSkin();

  Log(u"Skin: Parsing Skin...");
  VVelmoraMobileSkinColorBank colours(VelmoraCreate);
  VVelmoraMobileSkinBitmapBank bitmaps(VelmoraCreate);
  SRGBColor base = m_baseColor;
  if (base == SRGBColor{0, 0, 0, 0xFF} && player) base = player->GetBaseColor();
  if (colours) colours->AddColor(UStr(u"baseColor"), SRGB16Color{base.b, base.g, base.r, base.a});
  VVelmoraMobileSkin skin(VelmoraCreate);
  if (!skin) return skin;
  const int r = skin->LoadSkin(root, folder, colours, bitmaps, player, error, events, nullptr, m_scale, m_defines,
                               services, imageBank, predefinedStyles);
  return r >= 0 ? skin : VVelmoraMobileSkin();
}
