// The value syntax of skin attributes, as pure functions over text: anchor points,
// sizes, the skin scale's rounding, conditions and the expansion of define references.
// The style server (MobileStyleServer.h) reads attributes through these; they keep no
// state, take no lock and may run on any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "Engine/API/IVelmoraMobileStyleServer.h"
#include "Engine/Common/VelmoraFixpoint.h"
#include "Engine/Common/VelmoraGeometry.h"

namespace velmora::skin {

// Bounds of one define expansion (one Translate call).
inline constexpr int kMaxReplacements = 64;
inline constexpr int kMaxTranslatedUnits = 65536;

// v * scale / 256, rounded half away from zero (64-bit product, then narrowed).
int ScaleSkinValue(int v, fixpoint<8> scale);

// "AB(dx, dy)" or "XX(dx, dy)(h, v)": the anchor (two letters before the first "(",
// compared without case) gives the fractions (first letter T 0, M 128, B 256, X -1
// vertically; second L, C, R, X horizontally; "XX" takes h * 256 / 100 and v * 256 /
// 100 from its second group), the offset group exactly two decimal numbers. Offsets are
// not scaled here. False on any syntax error, `point` then untouched.
bool ParseAnchorPoint(std::u16string_view text, SAnchorPoint* point);

// "w,h": the decimal values before and after the first ",", unscaled and read without
// error check; false without a ",".
bool ParseSkinSize(std::u16string_view text, SSize* size);

// "true", "false" or a define name, optionally negated by one leading "!".
bool ResolveSkinCondition(std::u16string_view text, const std::function<bool(std::u16string_view)>& isDefined);

// Replaces define references in place: with both, first "$name$" and then "%name%",
// otherwise only "%name%". "name[n]" takes the n-th comma-separated item of the value (the
// last when there are fewer). A pass ends at the first reference whose name is not
// defined. Each replacement restarts its pass at the beginning. At most kMaxReplacements
// replacements and never more than kMaxTranslatedUnits units: false when a bound stopped
// the expansion (the rest stays as written).
using DefineLookup = std::function<bool(std::u16string_view name, std::u16string* value)>;
bool ExpandSkinDefines(std::u16string& text, bool both, const DefineLookup& lookup);

}  // namespace velmora::skin
