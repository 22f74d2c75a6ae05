// The channel model in video-on-demand mode: the catalog's rows grouped by the link
// order number of each entry, and the catalog's own skin views.
//
// Views are skin XML sent by the catalog's service. They load through the application's
// fragment loader (LoadSkin) with a bank of pictures of their own: a view never reads a
// picture from the skin's files or the disk; every picture name it uses becomes a record
// here whose address is the catalog's expansion of the name, and the catalog location
// fetches only the network addresses of its own document (XMLURLPolicy.h). The fragment
// loader keeps its own bounds (picture names, define expansion, sizes).
//
// Locations are named in the log by an integer identity, never by a pointer cut short.
#include <cstdint>
#include <map>
#include <vector>

#include "Engine/API/IVelmoraMobileGlyphServices.h"
#include "Engine/API/IVelmoraPictures.h"
#include "Engine/Core/VelmoraStringComparator.h"
#include "Engine/Plugins/ContentLocation/ContentLocationXMLData.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Channels.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Common.h"

namespace {

typedef Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> VUStringComparator;

// Row kinds of the catalog.
constexpr EBrowserItemType kRowEntry = 1;
constexpr EBrowserItemType kRowSeparator = 2;
constexpr EBrowserItemType kRowHeader = 3;
// The header row's own style is the browser's user-defined one.
constexpr uint32_t kItemCapsUserStyle = 0x2;
constexpr EVelmoraMobileGlyphService kServiceRelayout = EVelmoraMobileGlyphService(4);

IVelmoraObject* Root(IVelmoraObject* o) { return o ? o->QueryInterfaceID(GID_IVelmoraObject) : nullptr; }

VSmartBank NewStringBank() {
  VSmartBank bank(VelmoraCreate);
  VUStringComparator comparator(VelmoraCreate);
  if (bank && comparator) bank->SetKeyComparator(comparator);
  return bank;
}

VUString Identity(IVelmoraContentLocation* location) {
  return CStringOperator::FromU64(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(Root(VelmoraToObject(location)))));
}

// One group of the catalog: the entries sharing a link order number, in arrival order,
// under the link of the first of them.
struct SCatalogGroup {
  std::vector<VVelmoraMobileBrowserItem> entries;
  SLocationLink link;
};

// A view picture record: the location's record (name, address, picture) with the rows
// whose styles use the picture. The owners are the application's alone.
class CVelmoraTV_CatalogImage : public CContentLocationXMLData {
 public:
  VUString imageKey;
  std::vector<VVelmoraMobileBrowserItem> owners;  // a null entry is the header row
};

CVelmoraTV_CatalogImage* ImageRecord(IVelmoraObject* o) {
  return o ? dynamic_cast<CVelmoraTV_CatalogImage*>(o) : nullptr;
}

// The bitmap of a record's picture, or null.
VVelmoraDIB BitmapOf(CVelmoraTV_CatalogImage* record) {
  VVelmoraImage image;
  {
    CAutoLock lock(record->Lock());
    image = record->image;
  }
  if (!image) return VVelmoraDIB();
  if (VVelmoraDIB dib = VVelmoraDIB::Query(image.Object())) return dib;
  VVelmoraPictureDecoderManager decoders(VelmoraCreate);
  return decoders ? decoders->Decode(image) : VVelmoraDIB();
}

}  // namespace

VVelmoraMobileStyle CVelmoraTV_Channels::LoadViewStyle(IVelmoraXMLTag* view, ISmartBank* images,
                                                        ISmartBank* variables) {
  if (!view || !m_pCommon) return VVelmoraMobileStyle();
  return m_pCommon->LoadSkin(view, images, variables);
}

void CVelmoraTV_Channels::RebuildCatalog(ISmartArray* entries, int64_t nowMs, bool twelveHour) {
  IVelmoraContentLocation* root = m_pLocation.get();
  // 1. Reset.
  if (root) root->SetXMLViewData(nullptr);
  if (m_pImageBank) m_pImageBank->Clean();
  if (m_pItems) m_pItems->Clean();
  m_pSublocations = VSmartTArray<VVelmoraContentLocation>();
  m_composed.clear();
  m_pSeparatorPrototype.Release();
  if (!m_pItems || !m_pSublocations) return;

  // 2. Groups by link order number, ascending.
  std::map<int32_t, SCatalogGroup> groups;
  bool skinned = false;
  const int n = entries ? entries->Count() : 0;
  for (int i = 0; i < n; ++i) {
    VVelmoraMobileBrowserItem entry(VVelmoraMobileBrowserItem::Query(entries->GetIndexed(i).get()));
    VVelmoraContentLocation location = entry ? entry->GetLocation() : VVelmoraContentLocation();
    if (!location) continue;
    m_pSublocations->Add(location.Object());
    const bool own = static_cast<bool>(location->GetXMLView(eXMLViewOwn, nullptr, nullptr));
    skinned = skinned || own;
    Log(UStr(own ? u"Location: local view (" : u"Location: local (") + location->GetLocationID() + UStr(u") this: ") +
        Identity(location));
    SLocationLink link;
    location->GetLink(&link);
    auto [it, fresh] = groups.try_emplace(link.order);
    if (fresh) it->second.link = link;
    it->second.entries.push_back(entry);
  }

  // 3. The catalog's views.
  VVelmoraXMLTag itemView = root ? root->GetXMLView(eXMLViewItem, nullptr, nullptr) : VVelmoraXMLTag();
  VVelmoraXMLTag separatorView = root ? root->GetXMLView(eXMLViewSeparator, nullptr, nullptr) : VVelmoraXMLTag();
  VSmartBank viewData(nullptr), variables(nullptr);
  VVelmoraXMLTag headerView = root ? root->GetXMLView(eXMLViewOwnAlt, &viewData, &variables) : VVelmoraXMLTag();
  if (headerView) Log(UStr(u"Location: view"));
  if (itemView) Log(UStr(u"Location: viewI"));
  if (separatorView) Log(UStr(u"Location: viewS"));

  // 4. The header row.
  if (headerView || itemView || separatorView || skinned) {
    VVelmoraMobileBrowserItem header(VelmoraCreate);
    if (header) {
      header->SetType(kRowHeader);
      header->SetUserDefined(nullptr);
      header->SetLocation(root);
      if (root) root->SetGeneration(0);
      m_pItems->Add(header.Object());
      UpdateUserDefined(nullptr, true, nullptr);
      Log(UStr(u"Location: Skinable"));
    }
  }

  // 5. and 6. The prototypes whose styles the browser uses for separators and entries.
  auto prototype = [&](IVelmoraXMLTag* view, EBrowserItemType type, EBrowserStyle kind, VVelmoraMobileBrowserItem& slot,
                       const char16_t* log) {
    VVelmoraMobileStyle style;
    if (view) {
      VVelmoraMobileBrowserItem proto(VelmoraCreate);
      if (proto) {
        proto->SetType(type);
        proto->SetUserDefined(nullptr);
        slot = proto;
        UpdateUserDefined(proto, true, view);
        style = proto->GetUserDefined();
        Log(UStr(log));
      }
    }
    if (m_pBrowser) m_pBrowser->SetStyle(kind, style);
  };
  prototype(separatorView, kRowSeparator, kBrowserSeparatorStyle, m_pSeparatorPrototype, u"Location: viewS");
  prototype(itemView, kRowEntry, kBrowserItemStyle, m_pItemPrototype, u"Location: viewI");

  // 7. The rows.
  for (auto& [order, group] : groups) {
    (void)order;
    if (group.link.type && group.link.type->m_iLength > 0) {
      VVelmoraMobileBrowserItem separator(VelmoraCreate);
      if (separator) {
        separator->SetType(kRowSeparator);
        separator->SetMainText(group.link.type);
        m_pItems->Add(separator.Object());
      }
    }
    for (const VVelmoraMobileBrowserItem& entry : group.entries) {
      VVelmoraContentLocation location = entry->GetLocation();
      VVelmoraMobileBrowserItem item(VelmoraCreate);
      if (!item) continue;
      UpdateItem(item, location, nowMs, twelveHour);
      if (location && location->GetXMLView(eXMLViewOwn, nullptr, nullptr)) UpdateUserDefined(item, true, nullptr);
      m_pItems->Add(item.Object());
    }
  }
}

void CVelmoraTV_Channels::UpdateUserDefined(IVelmoraMobileBrowserItem* item, bool build, IVelmoraXMLTag* view) {
  IVelmoraContentLocation* root = m_pLocation.get();
  if (!root || !m_pItems) return;
  // Common start.
  VVelmoraMobileBrowserItem head;
  if (m_pItems->Count() > 0) {
    VVelmoraMobileBrowserItem first = m_pItems->TGetIndexed(0);
    if (first && first->GetType() == kRowHeader) head = first;
  }
  VSmartBank viewData(nullptr), variables(nullptr);
  VVelmoraXMLTag headerView = root->GetXMLView(eXMLViewOwnAlt, &viewData, &variables);
  if (!m_pCommon) return;
  if (!viewData) viewData = NewStringBank();
  VSmartBank images = NewStringBank();
  if (!viewData || !images) return;

  if (build) {
    VVelmoraContentLocation location = item ? item->GetLocation() : VVelmoraContentLocation();
    VVelmoraXMLTag own;
    if (!item)
      own = headerView;
    else if (location)
      own = location->GetXMLView(eXMLViewOwn, nullptr, nullptr);
    else
      own = VVelmoraXMLTag(view);
    if (own) {
      Log(UStr(u"UpdateUserDefined: LoadSkin.."));
      if (VVelmoraMobileStyle style = LoadViewStyle(own, images, variables)) {
        if (item) {
          item->SetUserDefined(style);
        } else if (head) {
          head->SetUserDefined(style);
          head->SetCAPS(head->GetCAPS() | kItemCapsUserStyle);
        }
      }
    }
    // Every picture name the view used (also when it gave no style).
    VVelmoraEnumerator names = images->EnumerateKeys(false);
    while (names && names->Next()) {
      VUString name = VUString::Query(names->GetCurrent());
      if (!name) continue;
      CVelmoraTV_CatalogImage* record = ImageRecord(viewData->FindBody(name.Object()).get());
      if (!record) {
        Log(UStr(u"UpdateUserDefined: new image: ") + name);
        Var<CVelmoraTV_CatalogImage> fresh(VelmoraNew<CVelmoraTV_CatalogImage>());
        fresh->name = name;
        fresh->imageKey = name;
        fresh->pictureURL = root->GetString(name, true);
        viewData->AddRecord(name.Object(), VelmoraToObject(fresh.get()));
        record = fresh.get();
      }
      record->owners.emplace_back(item);
    }
    root->SetXMLViewData(viewData);
    return;
  }

  // Refresh: the rows of every picture that changed, each once, in order of the records.
  std::vector<VVelmoraMobileBrowserItem> changed;
  auto noted = [&](IVelmoraMobileBrowserItem* owner) {
    for (const VVelmoraMobileBrowserItem& c : changed)
      if (c.get() == owner) return true;
    return false;
  };
  VVelmoraEnumerator bodies = viewData->EnumerateBodies(false);
  while (bodies && bodies->Next()) {
    CVelmoraTV_CatalogImage* record = ImageRecord(bodies->GetCurrent());
    if (!record || !record->name) continue;
    VVelmoraDIB bitmap = BitmapOf(record);
    images->AddRecord(record->name.Object(), VelmoraToObject(bitmap.get()));
    VVelmoraObject shown = m_pImageBank && record->imageKey ? m_pImageBank->FindBody(record->imageKey.Object())
                                                             : VVelmoraObject();
    if (Root(shown.get()) == Root(VelmoraToObject(bitmap.get())) && shown) continue;
    if (!bitmap && !shown) continue;
    Log(UStr(u"UpdateUserDefined: image:") + record->name);
    if (m_pImageBank && record->imageKey) m_pImageBank->AddRecord(record->imageKey.Object(), VelmoraToObject(bitmap.get()));
    for (const VVelmoraMobileBrowserItem& owner : record->owners)
      if (!noted(owner.get())) changed.push_back(owner);
  }

  for (const VVelmoraMobileBrowserItem& owner : changed) {
    if (!owner) {
      Log(UStr(u"UpdateUserDefined: updateSkin: header"));
      VSmartBank data(nullptr), vars(nullptr);
      VVelmoraXMLTag hv = root->GetXMLView(eXMLViewOwnAlt, &data, &vars);
      VVelmoraMobileStyle style = LoadViewStyle(hv, images, vars);
      if (style && head) {
        head->SetUserDefined(style);
        if (m_pBrowser) m_pBrowser->UpdateItem(0, true);
      }
    } else if (owner.get() == m_pSeparatorPrototype.get()) {
      Log(UStr(u"UpdateUserDefined: updateSkin: separators"));
      VVelmoraMobileStyle style = LoadViewStyle(root->GetXMLView(eXMLViewSeparator, nullptr, nullptr), images, variables);
      owner->SetUserDefined(style);
      if (m_pBrowser) {
        m_pBrowser->SetStyle(kBrowserSeparatorStyle, style);
        for (int i = 0; i < m_pItems->Count(); ++i)
          if (VVelmoraMobileBrowserItem row = m_pItems->TGetIndexed(i); row && row->GetType() == kRowSeparator)
            m_pBrowser->UpdateItem(i, true);
      }
    } else if (owner.get() == m_pItemPrototype.get()) {
      Log(UStr(u"UpdateUserDefined: updateSkin: items"));
      VVelmoraMobileStyle style = LoadViewStyle(root->GetXMLView(eXMLViewItem, nullptr, nullptr), images, variables);
      owner->SetUserDefined(style);
      if (m_pBrowser) {
        m_pBrowser->SetStyle(kBrowserItemStyle, style);
        auto services = Var<IVelmoraMobileGlyphServicesCallback, CVIDTemplate<GID_IVelmoraMobileGlyphServicesCallback>>::Query(
            VelmoraToObject(m_pBrowser.get()));
        if (services) services->OnService(kServiceRelayout);
        for (int i = 1; i < m_pItems->Count(); ++i) {
          VVelmoraMobileBrowserItem row = m_pItems->TGetIndexed(i);
          VVelmoraContentLocation location = row ? row->GetLocation() : VVelmoraContentLocation();
          if (row && row->GetType() != kRowSeparator && location &&
              !location->GetXMLView(eXMLViewOwn, nullptr, nullptr))
            m_pBrowser->UpdateItem(i, false);
        }
      }
    } else {
      VVelmoraContentLocation location = owner->GetLocation();
      Log(UStr(u"UpdateUserDefined: updateSkin: item:") + (location ? location->GetLocationID() : VUString()));
      VVelmoraXMLTag own = location ? location->GetXMLView(eXMLViewOwn, nullptr, nullptr) : VVelmoraXMLTag();
      owner->SetUserDefined(LoadViewStyle(own, images, variables));
      if (m_pBrowser && location) {
        const int index = m_pCommon->FindBrowserItem(m_pItems, location->GetLocationID());
        if (index >= 0) m_pBrowser->UpdateItem(index, true);
      }
    }
  }
}
