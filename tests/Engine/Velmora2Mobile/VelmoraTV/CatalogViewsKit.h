// Test kit of the catalog views tests:
//
//   ViewsTV   the application's fragment loader as CVelmoraTV runs it (the skin
//             settings' loader with the view's own picture bank and text bank), each
//             load counted and its error message kept; FindBrowserItem by location id
#pragma once

#include <string>
#include <vector>

#include "Engine/Velmora2Mobile/VelmoraMobilePlayerSettings/VelmoraMobilePlayerSettings.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV.h"
#include "tests/support/TestText.h"

namespace velmora::test {

class ViewsTV : public CVelmoraTV {
 public:
  VVelmoraMobileStyle LoadSkin(IVelmoraXMLTag* tag, ISmartBank* bitmaps, ISmartBank* texts) override {
    ++loads;
    VVelmoraMobileSkinSettings settings(VelmoraCreate);
    VVelmoraMobilePlayerSettings player(VelmoraCreate);
    VUString error;
    VVelmoraMobileSkin skin =
        settings ? settings->LoadSkin(nullptr, player, &error, nullptr, nullptr, tag, bitmaps, texts, nullptr)
                 : VVelmoraMobileSkin();
    errors.push_back(error ? u8(UView(error)) : "");
    return skin ? VVelmoraMobileStyle::Query(skin->GetStyle()) : VVelmoraMobileStyle();
  }
  int FindBrowserItem(VSmartTArray<VVelmoraMobileBrowserItem> items, IUString* id) override {
    for (int i = 0; items && id && i < items->Count(); ++i) {
      VVelmoraMobileBrowserItem item = items->TGetIndexed(i);
      VVelmoraContentLocation l = item ? item->GetLocation() : VVelmoraContentLocation();
      VUString lid = l ? l->GetLocationID() : VUString();
      if (lid && UView(lid) == UView(id)) return i;
    }
    return -1;
  }
  int loads = 0;
  std::vector<std::string> errors;
};

}  // namespace velmora::test
