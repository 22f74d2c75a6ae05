// Menu XML: any document loads into a submenu or fails with -1 without a crash or a
// leak, and a clone of what was read has the same shape.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/API/IVelmoraMobileMenu.h"
#include "Engine/API/IVelmoraStreams.h"
#include "fuzz/support/FuzzServices.h"

namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

VVelmoraXMLTag Load(const uint8_t* bytes, size_t size) {
  VDataBuffer buffer(VelmoraCreate);
  VVelmoraXMLTag tag(VelmoraCreate);
  if (!buffer || !tag || buffer->InitFromBuffer(bytes, int(size)) != 0) __builtin_trap();
  IVelmoraObject* s = buffer.Object()->QueryInterfaceID(GID_IVelmoraSourceStream);
  if (tag->Load(VelmoraFromObject<IVelmoraSourceStream>(s), nullptr) != 0) return nullptr;
  return tag;
}

// The number of items in the tree.
int Count(IVelmoraMobileMenuItem* item, int depth) {
  if (!item || depth > 1000) return 0;
  IVelmoraObject* s = VelmoraToObject(item)->QueryInterfaceID(GID_IVelmoraMobileMenuItemSubmenu);
  if (!s) return 1;
  VSmartArray children = VelmoraFromObject<IVelmoraMobileMenuItemSubmenu>(s)->GetChilds();
  int n = 1;
  for (int i = 0; children && i < children->Count(); ++i) {
    VVelmoraObject o = children->GetIndexed(i);
    IVelmoraObject* c = o ? o->QueryInterfaceID(GID_IVelmoraMobileMenuItem) : nullptr;
    n += Count(c ? VelmoraFromObject<IVelmoraMobileMenuItem>(c) : nullptr, depth + 1);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  EnsureFuzzServices();
  VVelmoraXMLTag root = Load(data, size);
  VVelmoraMobileMenuItemSubmenu menu(VelmoraCreate);
  if (!menu) __builtin_trap();
  const int r = menu->LoadFromTag(root);
  if (r < -1) __builtin_trap();
  VVelmoraMobileMenuItem copy = menu->Clone();
  if (!copy || Count(copy, 0) != Count(menu, 0)) __builtin_trap();
  return 0;
}
