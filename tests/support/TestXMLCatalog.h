// A catalog of type "tv2" named "TestCatalog" whose entries are of its own class, and a
// reader of XML text into a tag, for the tests, benches and fuzz targets of the XML
// content location. With Signing, SignURL puts "signed:" in front of a URL; without it,
// URLs pass unsigned.
#pragma once

#include <string>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationXML.h"

namespace velmora::test {

template <bool Signing>
class TestXMLCatalogOf : public CContentLocationXML {
 public:
  const char16_t* GetLocationTypeID() override { return u"tv2"; }
  VUString GetCatalogName() override { return UStr(u"TestCatalog"); }
  VSmartArray GetCatalogXML() override { return VSmartArray(nullptr); }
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
  VFolderNotificator GetNotificator() override { return VFolderNotificator(); }
  VVelmoraEnumerator GetSubLocations(IUString*, bool, IVelmoraContentLocationHelper*) override {
    return VVelmoraEnumerator();
  }
  VSmartArray LoadID(IUString*, IVelmoraContentLocationHelper*) override { return VSmartArray(nullptr); }
  const char* GetModuleName() override { return "TestCatalog"; }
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
