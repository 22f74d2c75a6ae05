// The first entry of a URL list as a recording controller notes it: UTF-8 text, or
// "(none)" when the list is empty or its first entry is no text.
#pragma once

#include <string>

#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraString.h"
#include "tests/support/TestText.h"

namespace velmora::test {

inline std::string FirstUrl(ISmartArray* urls) {
  VVelmoraObject first = urls && urls->Count() > 0 ? urls->GetIndexed(0) : VVelmoraObject();
  IVelmoraObject* text = first ? first->QueryInterfaceID(GID_IUString) : nullptr;
  return text ? u8(UView(VelmoraFromObject<IUString>(text))) : std::string("(none)");
}

}  // namespace velmora::test
