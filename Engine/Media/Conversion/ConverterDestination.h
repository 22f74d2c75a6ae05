// What the single-type video converters share about their destination: the list of the
// one type they offer, the size of a packed destination frame, and whether a destination
// record's source rectangle asks for a crop.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMedia.h"

// The offered type as a one-entry list; empty while none is made.
inline VSmartTArray<VVelmoraMediaType> OfferedTypeList(const VVelmoraMediaType& offered) {
  VSmartTArray<VVelmoraMediaType> types;
  if (types && offered) types->Add(offered.Object());
  return types;
}

// Bytes of a packed destination frame: every row at the header's pitch; 0 without a type.
inline int PackedDestBytes(const VVelmoraMediaType& type, const SVelmoraBIH& header) {
  const int64_t rows = header.height < 0 ? -int64_t(header.height) : int64_t(header.height);
  return type ? int(int64_t(header.pitch) * rows) : 0;
}

// True when the record names a source rectangle other than nothing or its whole frame
// (the whole frame's bottom may be signed like the frame's height).
inline bool DestAsksForCrop(const SVelmoraBIH& d) {
  const int bottom = d.source.bottom < 0 ? -d.source.bottom : d.source.bottom;
  const int height = d.height < 0 ? -d.height : d.height;
  const bool whole = d.source.left == 0 && d.source.top == 0 && d.source.right == d.width && bottom == height;
  return !whole && (d.source.left || d.source.top || d.source.right || d.source.bottom);
}
