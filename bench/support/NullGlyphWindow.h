// A window for controls that nobody looks at: every glyph callback does nothing, and a
// scrolled area is to be repainted (MoveRect answers 1). For benches that time a
// control's own work.
#pragma once

#include "Engine/API/IVelmoraMobileGlyph.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Common/VelmoraObjectBase.h"

class NullGlyphWindow : public CImplements1<IVelmoraMobileGlyphCallback, CVIDTemplate<GID_IVelmoraMobileGlyphCallback>,
                                            CSimpleVelmoraObject> {
 public:
  int Invalidate(IVelmoraMobileGlyph*, const SRect*) override { return 0; }
  int InvalidateNoPaint(IVelmoraMobileGlyph*, const SRect&) override { return 0; }
  int UpdateBound(IVelmoraMobileGlyph*) override { return 0; }
  int Update(IVelmoraMobileGlyph*) override { return 0; }
  int MoveRect(IVelmoraMobileGlyph*, const SRect&, const SPoint&) override { return 1; }
  int ListenProperty(IVelmoraMobilePropertyListener*, IUString*) override { return 0; }
  int UnlistenProperty(IVelmoraMobilePropertyListener*, IUString*) override { return 0; }
  VVelmoraObject GetProperty(IVelmoraMobilePropertyListener*, IUString*) override { return VVelmoraObject(); }
  int SetProperty(IVelmoraMobilePropertyListener*, IUString*, IVelmoraObject*) override { return 0; }
  int PostProperty(IVelmoraMobilePropertyListener*, IUString*, IVelmoraObject*) override { return 0; }
};
