/*
 * Turns the entries of an open archive into a flat listing, keeping those whose converted name
 * begins with the prefix and handing out an enumerator over the collected elements.
 */
#include "Engine/Plugins/Zip/ZSearchElement.h"

#include <string>
#include <string_view>

#include "Engine/API/VelmoraCollections.h"

using namespace velmora;

VarBaseShort ListArchive(CZArcContext* archive, IUString* prefix, IUString* head) {
  if (!archive || !archive->IsOpen()) return VarBaseShort();
  VSmartArray list(VelmoraCreate);
  if (!list) return VarBaseShort();
  const std::u16string_view start = UView(prefix);
  for (int i = 0; i < archive->GetEntryCount(); ++i) {
    const ZRootEntry& e = archive->GetEntry(i);
    const std::string& decoded = archive->GetEntryName(i);
    VUString name = CStringOperator::ConvertBuffer(decoded.data(), 0, int(decoded.size()));
    if (!name) continue;
    const std::u16string_view text = UView(name);
    // The substr call stops at the end of a shorter name, so such a name simply compares unequal.
    // The match is exact, letter case included: the prefix "docs/" keeps "docs/a.txt" and drops
    // "Docs/a.txt".
    if (text.substr(0, start.size()) != start) continue;
    const bool folder = !text.empty() && (text.back() == u'/' || text.back() == u'\\');
    VUString path = name;
    if (head) path = UFromView(std::u16string(UView(head)) + u"::" + std::u16string(text));
    Var<IFolderSearchElement, CVIDTemplate<GID_IFolderSearchElement>> element(
        VelmoraNew<CZSearchElement>(path, folder ? EFileType_Folder : EFileType_Regular, int64_t(e.uncompressedSize)));
    // An element or path that could not be created gives no listing at all, not a partial one.
    if (!element || !path) return VarBaseShort();
    list->Add(element.Object());
  }
  VVelmoraEnumerator all = list->Enumerate(false);
  return VarBaseShort(all ? all.Object()->QueryInterfaceID(GID_IVelmoraSimpleEnumerator) : nullptr);
}
