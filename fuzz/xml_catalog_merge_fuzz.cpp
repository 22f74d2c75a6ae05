// A stored catalog and a newly downloaded document, through the checks and the merge:
// the input is the stored document, a line "--NEXT--", and the new one. Whatever the
// bytes, nothing crashes or hangs; a new document that is refused leaves the stored one
// in place (the very same element) and the listing from the store unchanged; an entry
// object kept across the reload is one whose fields did not change; every entry's id is
// under the root's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/API/IVelmoraModuleSettingsManager.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationXML.h"
#include "fuzz/support/FuzzServices.h"
#include "tests/support/FakeLocationHelper.h"
#include "tests/support/TestXMLCatalog.h"

namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

// Every download answers the new document.
class OfflineCatalog : public velmora::test::TestXMLCatalog {
 public:
  VDataBuffer DownloadData(IUString*, int cap, VUString*) override {
    if (int(next.size()) > cap) return VDataBuffer();
    VDataBuffer b(VelmoraCreate);
    if (!b || b->InitFromBuffer(next.data(), int(next.size())) != 0) return VDataBuffer();
    return b;
  }
  std::string next;
};

std::vector<VVelmoraContentLocation> List(IVelmoraContentLocation* l, bool useCache, IVelmoraContentLocationHelper* h) {
  std::vector<VVelmoraContentLocation> out;
  VVelmoraEnumerator e = l->GetSubLocations(UStr(u"*.*"), useCache, h);
  while (e && e->Next()) out.emplace_back(VVelmoraContentLocation::Query(e->GetCurrent()));
  return out;
}

VVelmoraXMLTag Stored(IVelmoraModuleSettingsManager* store) {
  bool created = false;
  VVelmoraXMLTag record = store->GetXMLSettings(UStr(u"tv2"), false, &created);
  if (!record) return VVelmoraXMLTag();
  VVelmoraTypedEnumerator<VVelmoraXMLTag> e = record->TEnumerateTags();
  return e && e->Next() ? VVelmoraXMLTag(e->GetCurrent()) : VVelmoraXMLTag();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  EnsureFuzzServices();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find("\n--NEXT--\n");
  if (cut == std::string_view::npos) return 0;
  VVelmoraXMLTag first = velmora::test::ParseXMLDocument(input.data(), cut);
  if (!first) return 0;

  VVelmoraModuleSettingsManager store(VelmoraCreate);
  if (!store) return 0;
  store->SetSettingsStorage(nullptr);
  bool created = false;
  VVelmoraXMLTag record = store->GetXMLSettings(UStr(u"tv2"), true, &created);
  record->Add(first.Object());
  store->SetTimeout(UStr(u"tv2"), 600);

  Var<OfflineCatalog> catalog(VelmoraNew<OfflineCatalog>());
  Var<velmora::test::FakeLocationHelper> helper(VelmoraNew<velmora::test::FakeLocationHelper>());
  catalog->catalogURLs = {u"http://catalog.invalid/cat.xml"};
  catalog->next = std::string(input.substr(cut + 10));
  const std::vector<VVelmoraContentLocation> before = List(catalog, true, helper);
  const std::vector<VVelmoraContentLocation> after = List(catalog, false, helper);

  // The new document is taken when it parses, its root is "channels" and it has a child
  // element; otherwise the stored one stays, the very same element.
  VVelmoraXMLTag fresh = velmora::test::ParseXMLDocument(catalog->next);
  VUString freshName = fresh ? fresh->GetName() : VUString();
  bool hasChild = false;
  if (fresh) {
    VVelmoraTypedEnumerator<VVelmoraXMLTag> c = fresh->TEnumerateTags();
    hasChild = c && c->Next();
  }
  const bool taken = freshName && UView(freshName.get()) == u"channels" && hasChild;
  // A balancer that moved the port reloads from the servers on its own: no store rule then.
  bool moved = false;
  for (const std::string& call : helper->Calls()) moved = moved || call == "SetDataSetting TestCatalog.port";
  VVelmoraXMLTag now = Stored(store);
  if (moved) return 0;
  if (!taken && now.get() != first.get()) __builtin_trap();
  if (taken && now.get() == first.get()) __builtin_trap();
  if (!taken && List(catalog, true, helper).size() != before.size()) __builtin_trap();
  for (const VVelmoraContentLocation& e : after) {
    if (!e) __builtin_trap();
    VUString id = e->GetLocationID();
    if (!id || UView(id.get()).substr(0, 4) != u"tv2\\") __builtin_trap();
    for (const VVelmoraContentLocation& old : before) {
      if (old.get() != e.get()) continue;
      auto* a = dynamic_cast<CContentLocationXML*>(e.get());
      if (!a || !a->CheckNoChanges(dynamic_cast<CContentLocationXML*>(old.get()))) __builtin_trap();
    }
  }
  store->SetSettingsStorage(nullptr);
  return 0;
}
