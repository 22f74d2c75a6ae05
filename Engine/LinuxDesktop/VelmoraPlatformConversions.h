// Conversions between engine values and the desktop layer's values: floating-point
// rectangles, points and sizes (as window systems and SDL give them), colours as four
// 0..1 channels, POSIX times as calendar records, and two debug printers to the
// standard error stream. Engine text stays UTF-16 on both sides, so strings need no
// conversion here. All functions are pure (the printers only write to stderr).
#pragma once

#include <ctime>
#include <cstdint>

#include "Engine/API/ISystemDateTime.h"
#include "Engine/Common/VelmoraGeometry.h"

class IString;
class IUString;

namespace velmora {

struct SFloatPoint {
  float x = 0, y = 0;
};
struct SFloatSize {
  float width = 0, height = 0;
};
struct SFloatRect {
  SFloatPoint origin;
  SFloatSize size;
};
struct SFloatColor {
  float red = 0, green = 0, blue = 0, alpha = 0;
};

// Origin (left, top), size (right - left, bottom - top).
SFloatRect FloatRectFromSRect(const SRect& r);
// left = x, top = y, right = width + x, bottom = height + y, each of x, y, width and
// height truncated toward zero on its own first.
SRect SRectFromFloatRect(const SFloatRect& r);
// An engine rectangle (origin top left) inside a view of the given height as a view
// rectangle (origin bottom left): x = left, y = height - bottom, width = right - left,
// height = bottom - top.
SFloatRect SRectToInvertedFloatRect(const SRect& r, int height);
SFloatPoint FloatPointFromSPoint(const SPoint& p);
SFloatSize FloatSizeFromSSize(const SSize& s);
SPoint SPointFromFloatPoint(const SFloatPoint& p);  // truncated toward zero
SSize SSizeFromFloatSize(const SFloatSize& s);      // truncated toward zero
// Red bits 16-23, green 8-15, blue 0-7, alpha 24-31 of the 32-bit colour, each / 255.
SFloatColor FloatColorFromRGBColor(uint32_t argb);
// The time in UTC; the last field receives the nanoseconds / 1000.
SSystemDateTime SSystemDateTimeFromTimeSpec(const timespec& t);
// The text, or "NULL" for null, on stderr (16-bit text as UTF-8).
void PrintString(IString* s);
void PrintUString(IUString* s);

}  // namespace velmora
