// Text on pictures: a platform font, the platform bitmap that renders characters into its
// own pixels, and the shared glyph cache through which all text reaches engine bitmaps.
//
// The platform renders white on black off screen; the glyph cache reads the result back
// as 8-bit coverage (see EDDBFormat) and paints it into bitmaps with two colours.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraGeometry.h"

// The native pixel layout of a platform bitmap, and where its coverage byte is:
// 0 = 32 bits a pixel (the first byte in memory), 1 = 5-6-5 in 16 bits ((pixel >> 3) &
// 0xFC, the green bits), 2 = 8 bits a pixel (the byte itself).
enum EDDBFormat : int { eDDBFormat32 = 0, eDDBFormat565 = 1, eDDBFormat8 = 2 };

// Rendering quality asked of a font: 0 bi-level, 1 antialiased (the default), 2 subpixel.
// This platform renders every font antialiased.
enum EFontQuality : int { eFontQualityBit = 0, eFontQualityNormal = 1, eFontQualityClearType = 2 };

// A platform font. Two fonts are equal when their names compare equal and all six integers
// are equal.
class IVelmoraFont : public CInherits0 {
 public:
  // The name given at creation (a face the platform does not know keeps its fallback
  // name), or null.
  virtual VUString GetName() = 0;
  // Line height in pixels: ascent + descent + leading, to the nearest integer.
  virtual int GetHeight() = 0;
  virtual int GetBold() = 0;
  virtual int GetItalic() = 0;
  virtual int GetUnderline() = 0;
  // The size given at creation.
  virtual int GetFontSize() = 0;
  virtual int GetFontQuality() = 0;
};
typedef Var<IVelmoraFont, CVIDTemplate<GID_IVelmoraFont>> VVelmoraFont;

// The text operations of anything text can be drawn on (the platform bitmap, the canvas).
class IVelmoraDDBCanvas : public CInherits0 {
 public:
  // name, size, an integer the platform does not use, bold, italic, underline, quality.
  // Null when no font can be made.
  virtual VVelmoraFont CreateNewFont(IUString* name, int size, int unused, int bold, int italic, int underline,
                                     EFontQuality quality) = 0;
  // The advance of the text in pixels.
  virtual int GetTextWidth(IVelmoraFont* font, IUString* text) = 0;
  // Draws the text with its line's top-left at the point, on a transparent ground.
  virtual int PrintText(SPoint at, IVelmoraFont* font, IUString* text, SRGBColor fore, SRect* clip) = 0;
  // The same on the ground colour.
  virtual int PrintTextGround(SPoint at, IVelmoraFont* font, IUString* text, SRGBColor fore, SRGBColor ground,
                              SRect* clip) = 0;
};

// The platform bitmap that renders characters (created by id, one per user).
class IVelmoraDDB : public CInherits2<IVelmoraImage, CVIDTemplate<GID_IVelmoraImage>, IVelmoraDDBCanvas,
                                      CVIDTemplate<GID_IVelmoraDDBCanvas>> {
 public:
  // Re-creates the bitmap at exactly this size (old pixels are lost).
  virtual int Init(int width, int height) = 0;
  // Fills the whole bitmap with opaque black (the size is not used).
  virtual int Clear(SSize size) = 0;
  virtual EDDBFormat GetNativeFormat() = 0;
  // The address of the rectangle's top-left pixel and the bytes per row; -1 when the
  // rectangle is not inside the bitmap.
  virtual int Lock(const SRect& rect, void** memory, int* pitch) = 0;
  virtual int Unlock() = 0;
};
typedef Var<IVelmoraDDB, CVIDTemplate<GID_IVelmoraDDB>> VVelmoraDDB;

// The shared glyph cache: renders each (character, font) once through a platform bitmap
// and paints the kept coverage into engine bitmaps.
class IVelmoraDDBServer : public CInherits0 {
 public:
  // Draws text with the cells' top-left at `at`, clipped to the bitmap and to *clip when
  // given: with an opaque ground the whole cells are painted, with a transparent one the
  // coverage mixes fore into the pixels. 0, or -1 for a null bitmap, font or text.
  virtual int PrintText(IVelmoraDIB* bitmap, SPoint at, IVelmoraFont* font, IUString* text, SRGBColor fore,
                        SRGBColor ground, SRect* clip) = 0;
  virtual VVelmoraFont CreateNewFont(IUString* name, int size, int unused, int bold, int italic, int underline,
                                     EFontQuality quality) = 0;
  // The sum of the characters' advances up to the terminating zero; 0 for a null font or
  // text.
  virtual int GetTextWidth(IVelmoraFont* font, const char16_t* text) = 0;
  // "Hit: <n>, Miss: <n>, Pixels: <n>".
  virtual VUString GetStatistics() = 0;
};
typedef Var<IVelmoraDDBServer, CVIDTemplate<GID_IVelmoraDDBServer>> VVelmoraDDBServer;
