/*
 * Builds a container's children from the style server's list once the common attributes have
 * loaded, and arranges them all again on a resize, whatever the two rectangles passed in.
 */
#include "Engine/Velmora2Mobile/Skin/ControlBody.h"

VVelmoraMobileStyle CControlBody::CloneStyle() { return VVelmoraMobileStyle(VelmoraNew<CControlBody>(this)); }

int CControlBody::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int result = CMobileGlyphParent::LoadGlyphStyle(element, server);
  if (result < 0 || !server) return result;
  VSmartTArray<VVelmoraMobileStyle> childs = server->GetChilds();
  if (childs) Clone(childs);
  return result;
}

void CControlBody::Resize(const SRect&, const SRect&) {
  for (const VVelmoraMobileGlyph& child : Children()) ArrangeGlyph(child.get());
}
