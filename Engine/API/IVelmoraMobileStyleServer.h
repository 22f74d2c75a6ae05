// The style server: how a skin glyph reads its own attributes while a skin document is
// loaded. The skin loader implements it; glyphs and controls receive it as the second
// argument of LoadGlyphStyle and LoadGlyphPosition and may be tried against any server.
//
// Result records. Every operation that takes an XRESULT* accepts null. With a record
// whose code is already negative an operation does nothing and returns its zero value or
// the caller's default (GetSize and SetError are the exceptions, see below). Otherwise it
// leaves the record alone on success and writes -1 on failure, so the first failure of a
// series of reads sticks and a glyph tests the record once at the end. A failed read
// always leaves a defined value (zero or the default), so a caller that ignores the
// record still gets one.
//
// Required and optional attributes: passing a record to an element-based read (the ones
// taking an IVelmoraXMLTag*) makes the attribute required (missing fails, with a
// message); passing null makes it optional (missing gives the default, no error).
//
// Error text: the load keeps one error text; the first message wins. SetError replaces
// it; GetColor, GetBitmap and GetPercent copy the colour or bitmap bank's text into it.
//
// Lifetime: the bank-based operations (GetColor, GetBitmap, GetStyle, GetFont,
// GetPercent, Translate) answer only while the loader's LoadSkin runs; GetScale,
// GetFontServer and GetChilds stay usable afterwards. A server is used on the thread
// that loads the skin only; GetScale alone takes the loader's lock.
//
// Result objects returned in a Var carry one reference for the caller; the font server
// is borrowed from the server.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraDDB.h"
#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraFixpoint.h"
#include "Engine/Common/VelmoraGeometry.h"

// Where a glyph edge lies in its parent: a pixel offset plus a fraction of the parent's
// width and height in 1/256 (0 left or top, 128 middle, 256 right or bottom; other values
// are allowed, -1 marks an "X" anchor letter).
struct SAnchorPoint {
  int32_t x = 0;   // pixel offset x
  int32_t y = 0;   // pixel offset y
  int32_t fx = 0;  // fraction x
  int32_t fy = 0;  // fraction y

  friend bool operator==(const SAnchorPoint&, const SAnchorPoint&) = default;
};

// How positions and bitmaps follow the skin scale.
enum EStyleScaleMode : int {
  eStyleScale = 0,         // by the skin scale (also every value other than 1 and 2)
  eStyleScaleNone = 1,     // never scaled
  eStyleScaleRounded = 2,  // by the skin scale rounded down to 256 / 2^k (BaseArrange2Round)
};

// A skin glyph prototype (declared with the glyph classes).
class IVelmoraMobileStyle;
typedef Var<IVelmoraMobileStyle, CVIDTemplate<GID_IVelmoraMobileStyle>> VVelmoraMobileStyle;

class IVelmoraMobileStyleServer : public CInherits0 {
 public:
  // The attribute's text as written (no substitution, no trimming); null when absent.
  // Missing with a record: -1 and "Undefined parameter: <name>".
  virtual VUString GetParameter(IVelmoraXMLTag* element, const char16_t* name, XRESULT* result) = 0;
  // A colour literal ("#RRGGBB", "#AARRGGBB", "(red)" ...) or a colour name of the
  // colour bank; all zero when the text resolves to nothing.
  virtual SRGB16Color GetColor(IUString* text, XRESULT* result) = 0;
  // "w,h", both scaled; runs even with a negative record and then keeps its code.
  virtual SSize GetSize(IUString* text, XRESULT* result) = 0;
  // The named skin bitmap at the skin scale (mode: EStyleScaleMode).
  virtual VVelmoraDIB GetBitmap(IUString* name, XRESULT* result, int mode) = 0;
  // A named prototype style; with clone set and the prototype already in use, a clone.
  virtual VVelmoraMobileStyle GetStyle(IUString* name, XRESULT* result, bool clone) = 0;
  // A two-letter anchor and its offset group, e.g. "TL(1, 2)", "XX(0, 0)(50, 25)".
  virtual SAnchorPoint GetPointGrid(IUString* text, XRESULT* result, int mode) = 0;
  // A named skin font.
  virtual VVelmoraFont GetFont(IUString* name, XRESULT* result) = 0;
  // Creates fonts, measures and prints text; borrowed, valid while the server lives.
  virtual IVelmoraDDBCanvas* GetFontServer() = 0;
  // Records the caller's own message as the load error and returns -1; with a negative
  // record nothing changes and that code is returned.
  virtual int SetError(IUString* message, XRESULT* result) = 0;
  // A decimal attribute, scaled when asked; missing: the default.
  virtual int GetInt(IVelmoraXMLTag* element, const char16_t* name, int defaultValue, XRESULT* result,
                     bool scaled) = 0;
  // "true", "false" or a define name, each optionally negated by a leading "!".
  virtual bool GetBool(IVelmoraXMLTag* element, const char16_t* name, bool defaultValue, XRESULT* result) = 0;
  // "%N" on the 256 = 100 % scale (N * 256 / 100, truncated).
  virtual int GetPercent(IVelmoraXMLTag* element, const char16_t* name, int defaultValue, XRESULT* result) = 0;
  // The skin scale (256 = 100 %).
  virtual fixpoint<8> GetScale() = 0;
  // The text with %name% (and, with both set, first $name$) references replaced by
  // define values; null for a null text. At most 64 replacements and 64 Ki units per call.
  virtual VUString Translate(IUString* text, bool both) = 0;
  // The child prototypes of the element whose LoadGlyphStyle runs; null at any other time.
  virtual VSmartTArray<VVelmoraMobileStyle> GetChilds() = 0;
};
typedef Var<IVelmoraMobileStyleServer, CVIDTemplate<GID_IVelmoraMobileStyleServer>> VVelmoraMobileStyleServer;
