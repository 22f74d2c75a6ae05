/*
 * Turns a skin document into a skin object, taking either a tag tree the caller has parsed or a
 * path that is opened and parsed here. The forced colour, the scale and the defines set earlier
 * are passed to each load, and defines given to one load stay for the next. The loader works on a
 * tracking copy of the tree, so that attributes it did not read can be logged afterwards with
 * their file name. A null result means that the document, the skin object or the load itself
 * failed.
 */
#include "Engine/Velmora2Mobile/Skin/VelmoraMobileSkinSettings.h"

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/Core/VelmoraStringComparator.h"
#include "Engine/Velmora2Mobile/Skin/SkinAttributeCheck.h"

namespace {

void Log(const char16_t* line) {
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) log->AddLogString(UStr(line));
}

// The whole file (up to 16 MB, a skin document's ample limit), for the lines of its
// elements.
std::string ReadSkinText(IFileSystem* files, IUString* path) {
  std::string text;
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> reader =
      files && path ? files->CreateReader(path, 0) : nullptr;
  char block[16384];
  int got = 0;
  // The size is tested before each read, so the text can pass 16 MB by less than one block.
  // Without a reader the loop never runs and the text stays empty.
  while (reader && text.size() < (16u << 20) && reader->ReadData(block, int(sizeof block), &got) >= 0 && got > 0)
    text.append(block, size_t(got));
  return text;
}

// The file name of a path or URL: what follows its last "/".
std::u16string FileNameOf(IUString* path) {
  // "skins/a.xml" gives "a.xml"; a path without a slash is returned whole, and a null path gives
  // an empty name.
  std::u16string_view p = path ? UView(path) : std::u16string_view();
  const size_t slash = p.find_last_of(u'/');
  return std::u16string(slash == std::u16string_view::npos ? p : p.substr(slash + 1));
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
  // Set while the bank is still empty, so that all keys are compared by the same rule from the
  // first record on.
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
  // The name serves as both key and value, since a define made this way carries no value of its
  // own.
  return m_defines->AddRecord(VelmoraToObject(name), VelmoraToObject(name));
}

VVelmoraMobileSkin CVelmoraMobileSkinSettings::LoadSkin(IUString* path, IVelmoraMobilePlayerSettings* player,
                                                       VUString* error, IVelmoraEventReceiver* events,
                                                       IVelmoraMobileGlyphServices* services, IVelmoraXMLTag* parsed,
                                                       ISmartBank* imageBank, ISmartBank* defines,
                                                       ISmartBank* predefinedStyles) {
  if (defines && m_defines) {
    // The two enumerators advance in step to pair each key with its body, and the shorter one ends
    // the copy.
    VVelmoraEnumerator keys = defines->EnumerateKeys(false), values = defines->EnumerateBodies(false);
    while (keys && values && keys->Next() && values->Next()) m_defines->AddRecord(keys->GetCurrent(), values->GetCurrent());
  }
  VVelmoraXMLTag root(parsed);
  VUString folder;
  std::vector<int> lines;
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
        // The parser has already read from the first reader, so the file is opened again for the
        // line numbers. A tree passed in by the caller has none, and its folder stays null.
        const std::string text = ReadSkinText(files, path);
        lines = velmora::skin::StartTagLines(text.data(), text.size());
      } else if (error) {
        *error = UStr(u"Cannot parse xml");
      }
    } else if (error) {
      *error = UStr(u"Cannot create reader ") + path;
    }
  }
  if (!root) return VVelmoraMobileSkin();
  // The skin is read from a copy that notes what the loader asks of each element.
  VVelmoraXMLTag tracked = velmora::skin::TrackAttributeReads(root, lines);
  if (tracked) root = tracked;

  Log(u"Skin: Parsing Skin...");
  VVelmoraMobileSkinColorBank colours(VelmoraCreate);
  VVelmoraMobileSkinBitmapBank bitmaps(VelmoraCreate);
  SRGBColor base = m_baseColor;
  // Opaque black means that no colour is forced; then the player's colour is used, if there is a
  // player.
  if (base == SRGBColor{0, 0, 0, 0xFF} && player) base = player->GetBaseColor();
  if (colours) colours->AddColor(UStr(u"baseColor"), SRGB16Color{base.b, base.g, base.r, base.a});
  VVelmoraMobileSkin skin(VelmoraCreate);
  if (!skin) return skin;
  const int r = skin->LoadSkin(root, folder, colours, bitmaps, player, error, events, nullptr, m_scale, m_defines,
                               services, imageBank, predefinedStyles);
  if (tracked) {
    const std::u16string file = FileNameOf(path);
    // This has to follow LoadSkin, because an attribute counts as unread only once the loader has
    // finished. It also runs when the load failed.
    for (const velmora::skin::UnreadAttribute& unread : velmora::skin::UnreadAttributes(tracked))
      Log(velmora::skin::UnreadAttributeMessage(unread, file).c_str());
  }
  return r >= 0 ? skin : VVelmoraMobileSkin();
}
