// Types and streams for the rendering tests.
//
//   PlanarType(w, h, ax, ay, visible)  the engine's planar 4:2:0 picture type (aspect
//                             ax:ay, 0:0 for square pixels; visible: the part shown, empty
//                             for the whole)
//   TextType()                a "txts" record type (no renderer takes it)
//   StreamOf(type)            a FakeStream offering that one type
//   Text(s)                   a 16-bit string as UTF-8 ("" for null)
//   Record(l, t, r, b)        a window record with that picture rectangle (video area the
//                             same), other fields at their defaults
#pragma once

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/API/VelmoraText.h"
#include "tests/support/MediaKit.h"

namespace velmora::test {

inline VVelmoraMediaType PlanarType(int width, int height, int aspectX = 0, int aspectY = 0,
                                    const SRect& visible = SRect{}) {
  VVelmoraMediaOps ops(VelmoraCreate);
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  if (!ops || !types) return nullptr;
  SVelmoraYUVVideo v;
  ops->ConvertResolutionToYUVVideo(&v, SSize{width, height}, SSize{aspectX, aspectY}, 0, false);
  v.visible = visible;
  VVelmoraVideoType t = types->VideoType(&v);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

inline VVelmoraMediaType TextType() {
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  VVelmoraDShowType t = records ? records->CreateDShowTextType(SGUID{}, 0) : nullptr;
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

inline Var<FakeStream> StreamOf(IVelmoraMediaType* type) {
  Var<FakeStream> s(VelmoraNew<FakeStream>());
  s->current = type;
  s->supported.push_back(type);
  return s;
}

inline std::string Text(IUString* s) {
  return s ? U16ToUtf8ForPrint(std::u16string_view(s->GetText(), size_t(s->GetLength()))) : std::string();
}

inline SVideoRendererHWNDInit Record(int left, int top, int right, int bottom) {
  SVideoRendererHWNDInit r{};
  r.picture = SRect{left, top, right, bottom};
  r.video = r.picture;
  return r;
}

}  // namespace velmora::test
