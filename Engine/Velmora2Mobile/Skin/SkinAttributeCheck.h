// The skin loader's check for attributes that no one reads: a skin document is copied
// into elements that remember which attribute names were asked for (and the line of the
// skin file each element starts on), the skin is loaded from the copy, and every element
// the loader visited (asked anything of) names the attributes that no element of its tag
// read (a named element, a style, is placed elsewhere: its placing attributes are
// known). An attribute that its element does not know is a silent fault otherwise:
// `<color color="...">` keeps the colour bank's default, for instance, as a colour is
// derived from `base`, `merge` and the like.
//
// Reads are recorded per element under one thread (the skin's loading thread).
#pragma once

#include <string>
#include <vector>

#include "Engine/API/IVelmoraXML.h"

namespace velmora::skin {

// The line (1-based) of every start tag of an XML document in document order: the
// order in which a walk that visits an element before its children meets the
// elements. Comments, declarations, processing instructions and CDATA are skipped.
// Only 8-bit encodings (UTF-8 and ASCII) give lines; other text gives none.
std::vector<int> StartTagLines(const char* text, size_t size);

// A copy of the tree whose elements record the attribute names read from them. lines:
// the document's start tag lines (StartTagLines), given to the copies in document
// order; empty or of another count: no lines (0).
VVelmoraXMLTag TrackAttributeReads(IVelmoraXMLTag* root, const std::vector<int>& lines);

struct UnreadAttribute {
  std::u16string element;
  std::u16string attribute;
  int line = 0;  // 0: not known
};

// The attributes of the copy's visited elements that their tag does not know, in
// document order. A root that is not such a copy gives none.
std::vector<UnreadAttribute> UnreadAttributes(IVelmoraXMLTag* trackedRoot);

// The log line for one: `Skin: <color> does not know the attribute "color" (skin.xml
// line 17)`; without a line, the file alone, without a file, the line alone.
std::u16string UnreadAttributeMessage(const UnreadAttribute& unread, std::u16string_view file);

}  // namespace velmora::skin
