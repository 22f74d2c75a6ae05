// Catalog views as the catalog model loads them: the document's "skin" children named
// header, separator, item and view become the catalog's views and one entry's own view
// (the document itself is the header view when it has none of them). The model groups
// three entries, builds the views' styles through the skin loader with a picture bank of
// their own, records the pictures they use, then every picture arrives (two records share
// one bitmap) and the rows are refreshed twice. Nothing may crash, hang or leak, and no
// record may carry a picture before one arrived.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraStreams.h"
#include "tests/support/StubLocation.h"
#include "Engine/Plugins/ContentLocation/ContentLocationXMLData.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV.h"
#include "fuzz/support/FuzzServices.h"

namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

VVelmoraXMLTag Load(const uint8_t* bytes, size_t size) {
  VDataBuffer buffer(VelmoraCreate);
  VVelmoraXMLTag tag(VelmoraCreate);
  if (!buffer || !tag || buffer->InitFromBuffer(bytes, int(size)) != 0) __builtin_trap();
  IVelmoraObject* s = buffer.Object()->QueryInterfaceID(GID_IVelmoraSourceStream);
  if (tag->Load(VelmoraFromObject<IVelmoraSourceStream>(s), nullptr) != 0) return nullptr;
  return tag;
}

class Root : public StubLocation {
 public:
  VUString GetLocationID() override { return UStr(u"vod"); }
  VUString GetLocationName() override { return UStr(u"Catalog"); }
  const char16_t* GetLocationTypeID() override { return u"fuzz"; }
  const char* GetModuleName() override { return "FuzzCatalogRoot"; }
  void SetXMLViewData(ISmartBank* data) override { viewData = data; }
  VVelmoraXMLTag GetXMLView(EXMLView view, VSmartBank* data, VSmartBank* strings) override {
    if (data) *data = viewData;
    if (strings) *strings = VSmartBank(nullptr);
    auto it = views.find(view == eXMLViewOwnAlt ? eXMLViewOwn : view);
    return it == views.end() ? VVelmoraXMLTag() : it->second;
  }
  VUString GetString(IUString* text, bool) override { return UStr(u"http://127.0.0.1:9/") + text; }
  std::map<int, VVelmoraXMLTag> views;
  VSmartBank viewData{nullptr};
};

class Entry : public StubLocation {
 public:
  VUString GetLocationID() override { return id; }
  VUString GetLocationName() override { return id; }
  const char16_t* GetLocationTypeID() override { return u"fuzz"; }
  const char* GetModuleName() override { return "FuzzCatalogEntry"; }
  int GetLocationType() override { return 2; }
  VVelmoraXMLTag GetXMLView(EXMLView view, VSmartBank*, VSmartBank*) override {
    return view == eXMLViewOwn ? own : VVelmoraXMLTag();
  }
  void GetLink(SLocationLink* l) override {
    if (l) *l = link;
  }
  VUString id;
  VVelmoraXMLTag own;
  SLocationLink link;
};

// The application's fragment loader as CVelmoraTV runs it, without a loaded skin.
class FuzzTV : public CVelmoraTV {
 public:
  VVelmoraMobileStyle LoadSkin(IVelmoraXMLTag* tag, ISmartBank* bitmaps, ISmartBank* texts) override {
    VVelmoraMobileSkinSettings settings(VelmoraCreate);
    VVelmoraMobilePlayerSettings player(VelmoraCreate);
    VUString error;
    VVelmoraMobileSkin skin =
        settings ? settings->LoadSkin(nullptr, player, &error, nullptr, nullptr, tag, bitmaps, texts, nullptr)
                 : VVelmoraMobileSkin();
    return skin ? VVelmoraMobileStyle::Query(skin->GetStyle()) : VVelmoraMobileStyle();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  EnsureFuzzServices();
  static Var<FuzzTV> tv(VelmoraNew<FuzzTV>());
  static Var<CVelmoraTV_Channels> model = [] {
    Var<CVelmoraTV_Channels> m(VelmoraNew<CVelmoraTV_Channels>(CVelmoraTV_Channels::kModeVOD));
    m->SetVODMode(true);
    m->SetCommon(tv);
    return m;
  }();
  VVelmoraXMLTag document = Load(data, size);
  if (!document) return 0;

  Var<Root> root(VelmoraNew<Root>());
  VVelmoraXMLTag own;
  VVelmoraEnumerator children = document->EnumerateTags();
  while (children && children->Next()) {
    VVelmoraXMLTag child = VVelmoraXMLTag::Query(children->GetCurrent());
    VUString tag = child ? child->GetName() : VUString();
    VUString name = child ? child->GetParameter(u"name", -1) : VUString();
    if (!tag || UView(tag) != u"skin" || !name) continue;
    const std::u16string_view n = UView(name);
    if (n == u"header") root->views[eXMLViewOwn] = child;
    else if (n == u"separator") root->views[eXMLViewSeparator] = child;
    else if (n == u"item") root->views[eXMLViewItem] = child;
    else if (n == u"view") own = child;
  }
  if (root->views.empty() && !own) root->views[eXMLViewOwn] = document;
  model->SetLocation(root);

  VSmartArray list(VelmoraCreate);
  const char16_t* types[] = {u"A", u"", u"B"};
  for (int i = 0; i < 3; ++i) {
    Var<Entry> e(VelmoraNew<Entry>());
    e->id = CStringOperator::FromI32(i);
    e->link.order = i == 1 ? 1 : 2;
    e->link.type = UStr(types[i]);
    if (i == 0) e->own = own;
    VVelmoraMobileBrowserItem item(VelmoraCreate);
    item->SetLocation(e);
    list->Add(item.Object());
  }
  VVelmoraMediaEventFactory factory(VelmoraCreate);
  VVelmoraEvent loaded(factory->CreateEvent_GetSublocationsLoaded(list).get());
  model->SendEvent(loaded->ChangeSign(model->GetSign(CVelmoraTV_Channels::kSignList)));

  if (root->viewData) {
    VVelmoraDIB shared(VelmoraCreate);
    if (!shared || shared->Init(2, 2, 1, nullptr, 0) != 0) __builtin_trap();
    int k = 0;
    VVelmoraEnumerator e = root->viewData->EnumerateBodies(false);
    while (e && e->Next()) {
      auto* record = dynamic_cast<CContentLocationXMLData*>(e->GetCurrent());
      if (!record) continue;
      CAutoLock lock(record->Lock());
      if (record->image) __builtin_trap();
      VVelmoraDIB own2(VelmoraCreate);
      if (k++ % 2 == 0 && own2 && own2->Init(1, 1, 1, nullptr, 0) == 0)
        record->image = VVelmoraImage(own2.get());
      else
        record->image = VVelmoraImage(shared.get());
    }
    model->UpdateUserDefined(nullptr, false, nullptr);
    model->UpdateUserDefined(nullptr, false, nullptr);
  }
  // The next input starts from an empty catalog.
  VVelmoraEvent empty(factory->CreateEvent_GetSublocationsLoaded(VSmartArray(VelmoraCreate)).get());
  model->SendEvent(empty->ChangeSign(model->GetSign(CVelmoraTV_Channels::kSignList)));
  model->SetLocation(nullptr);
  return 0;
}
