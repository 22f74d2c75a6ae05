// A catalog of type "tv2" named "TestCatalog" whose entries are of its own class, and a
// reader of XML text into a tag, for the tests, benches and fuzz targets of the XML
// content location. With Signing, SignURL puts "signed:" in front of a URL; without it,
// URLs pass unsigned. The catalog's document URLs are `catalogURLs` (none by default);
// `cacheOrder` non-zero tries the last good server first.
#pragma once

#include <string>
#include <vector>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationXML.h"

namespace velmora::test {

template <bool Signing>
class TestXMLCatalogOf : public CContentLocationXML {
 public:
  const char16_t* GetLocationTypeID() override { return u"tv2"; }
  VUString GetCatalogName() override { return UStr(u"TestCatalog"); }
  VSmartArray GetCatalogXML() override {
    VSmartArray list(VelmoraCreate);
    for (const std::u16string& u : catalogURLs)
      if (list) list->Add(UFromView(u).Object());
    return list;
  }
  VUString SignURL(IUString* url) override {
    if (!Signing) return VUString(url);
    return url ? UStr(u"signed:") + url : VUString();
  }
  VVelmoraContentLocation CreateNewElement(const SNewElementParams& p) override {
    TestXMLCatalogOf* e = VelmoraNew<TestXMLCatalogOf>();
    if (!e) return VVelmoraContentLocation();
    VVelmoraContentLocation held(e);
    e->Init(p);
    return held;
  }
  int CacheOrder() override { return cacheOrder; }
  // As if the location's catalog had come from url (the service its documents are from).
  void SetSource(const std::u16string& url) {
    SNewElementParams p;
    p.lastGoodURL = UFromView(url);
    Init(p);
  }
  const char* GetModuleName() override { return "TestCatalog"; }

  std::vector<std::u16string> catalogURLs;
  int cacheOrder = 0;
};
typedef TestXMLCatalogOf<false> TestXMLCatalog;

// The document in `size` bytes read into a tag; null when it is not well-formed XML.
inline VVelmoraXMLTag ParseXMLDocument(const void* data, size_t size) {
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> buffer(VelmoraCreate);
  VVelmoraXMLTag root(VelmoraCreate);
  if (!buffer || !root || buffer->InitFromBuffer(data, int(size)) != 0) return nullptr;
  IVelmoraObject* s = buffer.Object()->QueryInterfaceID(GID_IVelmoraSourceStream);
  return root->Load(VelmoraFromObject<IVelmoraSourceStream>(s), nullptr) == 0 ? root : nullptr;
}
inline VVelmoraXMLTag ParseXMLDocument(const std::string& xml) { return ParseXMLDocument(xml.data(), xml.size()); }

}  // namespace velmora::test
