/*
 * Splits names at their last dot and joins them again; the two free functions return views into
 * the caller's text, which must outlive them.
 */
#include "Engine/Folders/ExtensionParser.h"

#include <string>

namespace velmora {

std::u16string_view FileExtension(std::u16string_view name) {
  size_t end = name.size();
  for (size_t i = name.size(); i-- > 0;) {
    // Scanning backwards, each "?" lowers end, so the one nearest the dot wins: "a.b?c?d" gives
    // "b".
    if (name[i] == u'?') end = i;  // a query after the last dot is not part of it
    if (name[i] == u'.') return name.substr(i + 1, end - i - 1);
  }
  return std::u16string_view();
}

std::u16string_view FileFace(std::u16string_view name) {
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string_view::npos ? name : name.substr(0, dot);
}

}  // namespace velmora

using namespace velmora;

VUString CExtensionParser::GetExtension(IUString* name) {
  if (!name) return VUString();
  return UFromView(FileExtension(UView(name)));
}

VUString CExtensionParser::GetFace(IUString* name) {
  if (!name) return VUString();
  const std::u16string_view face = FileFace(UView(name));
  // Equal length means there was no dot, so name itself is used.
  return face.size() == size_t(name->m_iLength) ? VUString(name) : UFromView(face);
}

VUString CExtensionParser::GetFileName(IUString* face, IUString* extension) {
  if (!face || !extension) return VUString();
  std::u16string out(UView(face));
  // The dot is added even before an empty extension: "clip" gives "clip.".
  out.push_back(u'.');
  out += UView(extension);
  return UFromView(out);
}
