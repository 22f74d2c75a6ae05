// Test kit of the catalog views tests:
//
//   ViewsTV      the application's fragment loader as CVelmoraTV runs it (the skin
//                settings' loader with the view's own picture bank and text bank), each
//                load counted and its error message kept; FindBrowserItem by location id
//   XdgOpenStub  a recording "xdg-open" first on PATH while it lives: Calls() are the
//                arguments it was started with, one a line
//   CatalogRows  a catalog model's rows as text: "H" the header, "-Title" a separator,
//                an entry's id (after its last backslash); "*" after a row with a style
//                of its own
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Velmora2Mobile/VelmoraMobilePlayerSettings/VelmoraMobilePlayerSettings.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV.h"
#include "tests/support/TestData.h"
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
  int loads = 0;
  std::vector<std::string> errors;
};

class XdgOpenStub {
 public:
  XdgOpenStub() {
    const char* path = std::getenv("PATH");
    m_oldPath = path ? path : "";
    const std::string stub = m_scratch.file("xdg-open");
    m_ready = WriteFileBytes(stub, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + m_scratch.file("argv.log") + "'\nexit 0\n") &&
              chmod(stub.c_str(), 0700) == 0;
    setenv("PATH", (m_scratch.path() + ":" + m_oldPath).c_str(), 1);
  }
  ~XdgOpenStub() { setenv("PATH", m_oldPath.c_str(), 1); }
  XdgOpenStub(const XdgOpenStub&) = delete;
  XdgOpenStub& operator=(const XdgOpenStub&) = delete;
  bool Ready() const { return m_ready; }
  std::string Calls() const { return ReadFileBytes(m_scratch.file("argv.log")); }

 private:
  ScratchDir m_scratch;
  std::string m_oldPath;
  bool m_ready = false;
};

inline std::string CatalogRows(VSmartTArray<VVelmoraMobileBrowserItem> items) {
  std::string out;
  for (int i = 0; items && i < items->Count(); ++i) {
    VVelmoraMobileBrowserItem item = items->TGetIndexed(i);
    if (i) out += " ";
    if (item->GetType() == 3) {
      out += "H";
    } else if (item->GetType() == 2) {
      VUString title = item->GetMainText();
      out += "-" + (title ? u8(UView(title)) : std::string());
    } else {
      VVelmoraContentLocation location = item->GetLocation();
      VUString id = location ? location->GetLocationID() : VUString();
      const std::string text = id ? u8(UView(id)) : std::string("(null)");
      out += text.substr(text.rfind('\\') + 1);
    }
    if (item->GetUserDefined()) out += "*";
  }
  return out;
}

}  // namespace velmora::test
