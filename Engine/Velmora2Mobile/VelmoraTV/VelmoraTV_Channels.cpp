// The channel model: configuration, signs and requests, the list and location events,
// maintenance and the helper facet. The item builder is in VelmoraTV_ChannelItem.cpp.
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Channels.h"

#include <shared_mutex>
#include <string_view>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraModuleSettingsManager.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Core/VelmoraStringComparator.h"
#include "Engine/Velmora2Mobile/Locations/ServiceSettings.h"
#include "Engine/Velmora2Mobile/VelmoraTV/SessionStore.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Common.h"

namespace {

typedef Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> VUStringComparator;

// The names of the service values (ServiceSettings.h); they stay in memory.
constexpr std::u16string_view kServicePrefix = u"service.";

// The root object of an interface pointer, for identity tests.
IVelmoraObject* Root(IVelmoraObject* o) { return o ? o->QueryInterfaceID(GID_IVelmoraObject) : nullptr; }

// Two nulls count as equal, but a null and an empty string do not. Everything else is compared by
// content, not by object.
bool SameText(IUString* a, IUString* b) {
  if (!a || !b) return !a && !b;
  return UView(a) == UView(b);
}

// The comparator makes keys match by text, so a name can be looked up with a different string
// object than the one it was stored under. A null bank is tolerated later: the setting methods
// then store nothing and find nothing.
VSmartBank NewStringBank() {
  VSmartBank bank(VelmoraCreate);
  VUStringComparator comparator(VelmoraCreate);
  if (bank && comparator) bank->SetKeyComparator(comparator);
  return bank;
}

}  // namespace

// The helper facet as the loader holds it: forwards to the model until Detach.
class CVelmoraTV_ChannelsHelper
    : public CImplements1<IVelmoraContentLocationHelper, CVIDTemplate<GID_IVelmoraContentLocationHelper>,
                          CVelmoraObject> {
 public:
  // The model holds this helper by a counted reference, so the way back is a plain pointer. A
  // counted one would form a cycle and neither object would ever be released.
  explicit CVelmoraTV_ChannelsHelper(CVelmoraTV_Channels* model) : m_model(model) {}
  // Returns once no call is in the model any more; later calls get neutral answers.
  void Detach() {
    // The exclusive lock waits for the forwarding methods, which hold the shared lock during their
    // whole call into the model. So Detach must not be called from inside a forwarded call: that
    // thread would wait for itself.
    std::unique_lock<std::shared_mutex> g(m_lock);
    m_model = nullptr;
  }

  int DelegateEvent(IVelmoraEvent* event) override {
    // A shared lock lets several threads forward at once. It also stays held while the model
    // passes the event to its receiver, so the receiver must not destroy the model from there.
    std::shared_lock<std::shared_mutex> g(m_lock);
    return m_model ? m_model->DelegateEvent(event) : 0;
  }
  VVelmoraObject GetDefaultThumbGenerator() override {
    std::shared_lock<std::shared_mutex> g(m_lock);
    return m_model ? m_model->GetDefaultThumbGenerator() : VVelmoraObject();
  }
  VVelmoraImage GetIcon(ELocationHelperIcon kind, IVelmoraImage* picture) override {
    std::shared_lock<std::shared_mutex> g(m_lock);
    return m_model ? m_model->GetIcon(kind, picture) : VVelmoraImage();
  }
  VVelmoraImage GetIconByName(const char16_t* name) override {
    std::shared_lock<std::shared_mutex> g(m_lock);
    return m_model ? m_model->GetIconByName(name) : VVelmoraImage();
  }
  VVelmoraImage GetIconByDIB(IVelmoraDIB* dib) override {
    std::shared_lock<std::shared_mutex> g(m_lock);
    return m_model ? m_model->GetIconByDIB(dib) : VVelmoraImage();
  }
  VUString GetFormat(IUString* extension) override {
    std::shared_lock<std::shared_mutex> g(m_lock);
    return m_model ? m_model->GetFormat(extension) : VUString();
  }
  int SetSetting(IUString* name, IUString* value) override {
    std::shared_lock<std::shared_mutex> g(m_lock);
    return m_model ? m_model->SetSetting(name, value) : 0;
  }
  int SetDataSetting(IUString* name, IVelmoraObject* value) override {
    std::shared_lock<std::shared_mutex> g(m_lock);
    return m_model ? m_model->SetDataSetting(name, value) : 0;
  }
  VVelmoraObject GetDataSetting(IUString* name) override {
    std::shared_lock<std::shared_mutex> g(m_lock);
    return m_model ? m_model->GetDataSetting(name) : VVelmoraObject();
  }

 private:
  std::shared_mutex m_lock;
  // Guarded by m_lock; null once detached, and it is not set again.
  CVelmoraTV_Channels* m_model;
};

CVelmoraTV_Channels::CVelmoraTV_Channels(int mode) : m_iMode(mode) {
  m_pHelper = VelmoraNew<CVelmoraTV_ChannelsHelper>(this);
  m_pDateTime = Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>>(VelmoraCreate);
  m_pConverter = VVelmoraToStringConverter(VelmoraCreate);
  m_pImageBank = NewStringBank();
  m_pLoader = VVelmoraMobileBrowserThumbLoader(VelmoraCreate);
  m_pListParams = VSmartHash(VelmoraCreate);
  m_pItems = VSmartTArray<VVelmoraMobileBrowserItem>();
  m_pThumbGenerator = VVelmoraThumbGenerator(VelmoraCreate);
  m_pDecoders = VVelmoraPictureDecoderManager(VelmoraCreate);
  m_pServiceSettings = NewStringBank();
  // Both counters start at a range of their own per mode, so a reply meant for a model of one mode
  // does not match the signs of another. Mode 2, for example, starts at 2 * kSignSpacing and hands
  // out that value plus 1 first. The product is taken in 64 bits, because a signed 32-bit overflow
  // would be undefined.
  m_anSigns[0] = m_anSigns[1] = int32_t(int64_t(mode) * kSignSpacing);
}

CVelmoraTV_Channels::~CVelmoraTV_Channels() {
  // This comes first: the loader's threads may be in the model through the helper, and the members
  // they use are destroyed after this body. After Detach a late call gets a neutral answer
  // instead.
  if (m_pHelper) m_pHelper->Detach();
  if (m_pLoader) {
    // Its threads may still run a job; it goes once they end.
    m_pLoader->SetCallback(nullptr);
    m_pLoader->SetContentLocationHelper(nullptr);
    m_pLoader->StopPreloading();
    m_pLoader->Die();
  }
}

// ---- configuration ----

void CVelmoraTV_Channels::SetVODMode(bool vod) { m_bVODMode = vod; }

void CVelmoraTV_Channels::SetCommon(CVelmoraTV_Common* common) { m_pCommon = common; }

void CVelmoraTV_Channels::SetSettingsBank(ISmartBank* bank) {
  {
    // The inner block releases the lock before ApplyServiceSettings gets this model. The setting
    // methods take the same mutex, which is not recursive, so calling them with it held would
    // deadlock.
    std::lock_guard<std::mutex> g(m_helperLock);
    m_pSettings = bank;
  }
  velmora::tv::ApplyServiceSettings(this);
}

void CVelmoraTV_Channels::SetBrowser(IVelmoraMobileBrowser* browser) {
  m_pBrowser = browser;
  if (m_pLoader) m_pLoader->SetBrowser(browser);
}

void CVelmoraTV_Channels::SetCallback(IVelmoraEventReceiver* receiver) {
  {
    std::lock_guard<std::mutex> g(m_helperLock);
    m_pCallback = receiver;
  }
  if (!m_pLoader) return;
  // A null receiver withdraws the helper from the loader as well as the callback, so one call with
  // null disconnects both.
  m_pLoader->SetContentLocationHelper(receiver ? m_pHelper.get() : nullptr);
  m_pLoader->SetCallback(receiver);
}

void CVelmoraTV_Channels::SetLocation(IVelmoraContentLocation* location) {
  // The old notificator watches the previous root. Until a list of the new location is accepted
  // and brings its own, CheckForUpdates reports no change.
  m_pNotificator.Release();
  m_pLocation = location;
}

void CVelmoraTV_Channels::SetSkin(IVelmoraMobileSkin* skin) {
  // The images are fetched into locals first and exchanged under the lock afterwards, so helper
  // calls do not wait for the skin. A null skin leaves the locals empty and thereby clears the
  // logo and all lock images.
  VVelmoraDIB logo = skin ? skin->GetImage(u"default-logo") : VVelmoraDIB();
  VVelmoraDIB locks[kLockImages];
  for (int i = 0; i < kLockImages; ++i) {
    // The name is built with a single digit: i = 3 gives "lock-image3". This holds for at most ten
    // images, since the character after '9' is not a digit.
    const char16_t name[] = {u'l', u'o', u'c', u'k', u'-', u'i', u'm', u'a', u'g', u'e', char16_t(u'0' + i), 0};
    if (skin) locks[i] = skin->GetImage(name);
  }
  std::lock_guard<std::mutex> g(m_helperLock);
  m_pDefaultLogo = logo;
  for (int i = 0; i < kLockImages; ++i) m_apLockImages[i] = locks[i];
}

void CVelmoraTV_Channels::SetList(ISmartArray* locations) {
  if (m_pLoader) m_pLoader->SetList(locations);
}

void CVelmoraTV_Channels::SetPreloaderPriority(bool high) {
  if (m_pLoader) m_pLoader->SetHighPriority(high);
}

bool CVelmoraTV_Channels::IsLoading() { return m_pLoader && m_pLoader->IsPreloading(true, true); }

// ---- queries ----

VVelmoraContentLocation CVelmoraTV_Channels::GetLocation() { return m_pLocation; }

// Without the filter the model's own array is returned, entries without a location included. With
// it a new array is built in the same order, whose indexes differ from those of m_pItems: of types
// 2, 1, 3 the third entry moves to index 1.
VSmartTArray<VVelmoraMobileBrowserItem> CVelmoraTV_Channels::GetChannels(bool onlyPlayable) {
  if (!onlyPlayable) return m_pItems;
  VSmartTArray<VVelmoraMobileBrowserItem> playable;
  if (!playable || !m_pItems) return playable;
  const int n = m_pItems->Count();
  for (int i = 0; i < n; ++i) {
    VVelmoraMobileBrowserItem item = m_pItems->TGetIndexed(i);
    VVelmoraContentLocation location = item ? item->GetLocation() : VVelmoraContentLocation();
    if (!location) continue;
    const int type = location->GetLocationType();
    if (type == 2 || type == 3) playable->Add(item.Object());
  }
  return playable;
}

VVelmoraDIB CVelmoraTV_Channels::ProcessThumbnail(IVelmoraImage* image) {
  VVelmoraPictureDecoderManager decoders;
  {
    // The lock covers just taking the reference. Decoding runs outside it, so a slow picture does
    // not hold up other helper calls.
    std::lock_guard<std::mutex> g(m_helperLock);
    decoders = m_pDecoders;
  }
  return decoders && image ? decoders->Decode(image) : VVelmoraDIB();
}

// ---- signs and requests ----

VVelmoraObject CVelmoraTV_Channels::GetSign(int index) {
  // Drawing a sign makes the previous one of the same index stale, even when the caller ignores
  // the result. AsyncStop and the event handlers use it in just that way.
  if (index < 0 || index > 1) return VVelmoraObject();
  // Wraps like the 32-bit counter it is, without signed overflow.
  m_anSigns[index] = int32_t(uint32_t(m_anSigns[index]) + 1u);
  VVelmoraInt sign(VelmoraCreate);
  // The counter has already moved on here, so older replies are stale even if no sign object can
  // be made.
  if (!sign) return VVelmoraObject();
  sign->SetValue(m_anSigns[index]);
  return sign.Object();
}

bool CVelmoraTV_Channels::CheckSign(PVelmoraObject sign, int index) {
  if (!sign || index < 0 || index > 1) return false;
  VVelmoraInt value = VVelmoraInt::Query(sign);
  // Equality with the latest value is required, not an order. If sign 101 went out with a request
  // and 102 was drawn since, the reply carrying 101 fails. A missing sign fails too.
  return value && value->GetValue() == m_anSigns[index];
}

int CVelmoraTV_Channels::AsyncUpdateList(bool force) {
  // The sign is drawn before the loader is checked and set before the request starts, so the reply
  // carries it and an earlier list request is stale from here on.
  VVelmoraObject sign = GetSign(kSignList);
  if (!m_pLoader) return -1;
  m_pLoader->SetEventSign(sign, kSignList);
  // The stored playlist is not offered before a session restored at start has been
  // taken by the service: the first list is the service's answer (the page shows that it
  // loads meanwhile), and a refused session never shows the old one.
  bool useStored = force;
  // A forced request is the one that may offer the stored list; an unforced one passes false. The
  // session check comes last in the condition, so it is not called for unforced requests or other
  // modes.
  if (useStored && m_iMode == kModeTV && velmora::tv::TakeSessionCheck()) useStored = false;
  return m_pLoader->StartGetSublocations(m_pLocation, m_pListParams, useStored);
}

int CVelmoraTV_Channels::AsyncUpdateAuto(EContentLocationGeneration maxLevel, EContentLocationGeneration skippedLevel) {
  // This request and the single-entry one in AsyncUpdate share the location counter. Starting
  // either makes the reply of the other stale.
  VVelmoraObject sign = GetSign(kSignLocation);
  if (!m_pLoader) return -1;
  m_pLoader->SetEventSign(sign, kSignLocation);
  return m_pLoader->StartAutoPreloading(maxLevel, skippedLevel);
}

int CVelmoraTV_Channels::AsyncUpdate(IVelmoraMobileBrowserItem* item, EContentLocationGeneration maxLevel,
                                     EContentLocationGeneration skippedLevel) {
  VVelmoraContentLocation location = item ? item->GetLocation() : VVelmoraContentLocation();
  // This return comes before a sign is drawn, so a call without an entry or location leaves a
  // running request valid. The result 1 tells this case from -1, a missing loader.
  if (!location) return 1;
  VVelmoraObject sign = GetSign(kSignLocation);
  if (!m_pLoader) return -1;
  m_pLoader->SetEventSign(sign, kSignLocation);
  return m_pLoader->StartAutoPreloadingItem(location, maxLevel, skippedLevel);
}

int CVelmoraTV_Channels::AsyncStop() {
  // Both signs move on before the loader is told to stop, so a reply already on its way no longer
  // passes CheckSign.
  GetSign(kSignLocation);
  GetSign(kSignList);
  return m_pLoader ? m_pLoader->StopPreloading() : -1;
}

// ---- maintenance ----

bool CVelmoraTV_Channels::CheckForUpdates(bool& full) {
  if (!m_pNotificator) return false;
  VSmartArray changes = m_pNotificator->CheckChanges();
  if (!changes) return false;
  // An empty change array stands for the whole list; a filled one leaves full untouched. As full
  // is never set to false here, the caller has to initialise it.
  if (changes->Count() == 0) {
    full = true;
    // It has said its piece: the list it asks for brings the next notificator. Asked
    // again meanwhile, it would ask for a second list right after the first.
    m_pNotificator.Release();
  }
  return true;
}

void CVelmoraTV_Channels::Clear(bool full) {
  // A full clear also deletes the root's stored settings and compresses the root; both need a
  // location. The rows are emptied either way.
  m_bAwaitingList = false;
  if (full && m_pLocation) {
    VVelmoraModuleSettingsManager store(VelmoraCreate);
    if (store) store->DeleteXMLSettings(m_pLocation->GetLocationTypeIDBase());
    m_pLocation->Compress(8);
  }
  if (m_pItems) m_pItems->Clean();
  // A null array, unlike an empty one, makes ListChanged report the next list as changed even if
  // it has the same entries.
  m_pSublocations = VSmartTArray<VVelmoraContentLocation>(nullptr);
  m_composed.clear();
}

void CVelmoraTV_Channels::CompressLocations(IVelmoraContentLocation* keep) {
  if (!m_pItems) return;
  const int n = m_pItems->Count();
  for (int i = 0; i < n; ++i) {
    VVelmoraMobileBrowserItem item = m_pItems->TGetIndexed(i);
    VVelmoraContentLocation location = item ? item->GetLocation() : VVelmoraContentLocation();
    // The location to keep is recognised by its pointer, so it must be the one an item's
    // GetLocation returns. With null every location is compressed.
    if (location && location.get() != keep) location->Compress(0xFFFFFFFFu);
  }
}

// ---- events ----

int CVelmoraTV_Channels::SendEvent(IVelmoraEvent* event) {
  if (!event) return 1;
  switch (event->GetEventID()) {
    case GID_IVelmoraMediaEvent_GetSublocationsLoaded:
      return OnEntryList(event);
    case GID_IVelmoraMediaEvent_LocationLoaded:
    case GID_IVelmoraMediaEvent_LocationLoadedNC:
      return OnLocationLoaded(event);
    default:
      return 1;
  }
}

int CVelmoraTV_Channels::OnEntryList(IVelmoraEvent* event) {
  if (!CheckSign(event->GetSign(), kSignList)) return 1;
  // Moving the sign on uses it up: a second event with the same sign is dropped, so one request
  // yields at most one accepted list.
  GetSign(kSignList);
  bool failed;
  {
    // The flag is set in DelegateEvent, which the loader reaches through the helper, hence the
    // lock.
    std::lock_guard<std::mutex> g(m_helperLock);
    failed = m_bListFailed;
  }
  if (!failed) m_bAwaitingList = false;
  const int64_t now = Now();
  const bool twelveHour = TwelveHour();

  VVelmoraMediaEvent_GetSublocationsLoaded list = VVelmoraMediaEvent_GetSublocationsLoaded::Query(event);
  VSmartArray entries = list ? VSmartArray(list->GetParam()) : VSmartArray(nullptr);
  // A reply without an array is treated as an empty list. Unless the load failed while a list was
  // shown, it goes through the comparison and can empty the rows.
  if (!entries) entries = VSmartArray(VelmoraCreate);
  if (!entries) return 1;
  VUString rootName = m_pLocation ? m_pLocation->GetLocationName() : VUString();
  if (!rootName) rootName = UStr(u"");
  Log(UStr(u"VVelmoraMediaEvent_GetSublocationsLoaded (Channels): ") + rootName + UStr(u" n: ") +
      entries->Count());

  // The playlist did not load: what is shown stays (the user keeps the channels he had).
  if (failed && m_pSublocations && entries->Count() == 0) {
    Log(UStr(u"VVelmoraMediaEvent_GetSublocationsLoaded (Channels): the list did not load; kept"));
    // A new notificator is needed even though the list is kept. CheckForUpdates may have released
    // the old one, and without another no later change would be noticed.
    if (m_pLocation) m_pNotificator = m_pLocation->GetNotificator();
    return 1;
  }
  const bool changed = ListChanged(entries);
  if (changed) {
    Log(UStr(u"VVelmoraMediaEvent_GetSublocationsLoaded (Channels Update): ") + rootName);
    RebuildItems(entries, now, twelveHour);
  }
  if (m_pLocation) m_pNotificator = m_pLocation->GetNotificator();
  // 0 tells the caller that the items were rebuilt and must be taken again; 1 that they are as
  // before. A stale event also gives 1.
  return changed ? 0 : 1;
}

bool CVelmoraTV_Channels::ListChanged(ISmartArray* entries) {
  // No list so far: the first one counts as changed even when it is empty, so the page hears of
  // it. The array created here marks that a list has arrived.
  if (!m_pSublocations) {
    m_pSublocations = VSmartTArray<VVelmoraContentLocation>();
    return true;
  }
  const int n = entries->Count();
  // Entries are compared by position. With equal counts, A, B against B, A differs at index 0 and
  // leads to a rebuild.
  if (m_pSublocations->Count() != n) return true;
  for (int i = 0; i < n; ++i) {
    VVelmoraContentLocation old = m_pSublocations->TGetIndexed(i);
    VVelmoraMobileBrowserItem entry(VVelmoraMobileBrowserItem::Query(entries->GetIndexed(i).get()));
    VVelmoraContentLocation fresh = entry ? entry->GetLocation() : VVelmoraContentLocation();
    if (!old && !fresh) continue;
    if (!old || !fresh) return true;
    // The same object arrived again, so there are no URLs to carry over.
    if (Root(old.Object()) == Root(fresh.Object())) continue;
    VUString oldId = old->GetLocationID(), newId = fresh->GetLocationID();
    if (!SameText(oldId, newId)) return true;
    if (old->GetCAPS() != fresh->GetCAPS()) return true;
    // An unchanged entry keeps its old location object, which the rows refer to, and takes over
    // the new URLs. Should a later entry differ, the rebuild replaces the objects anyway.
    old->UpdateURLs(fresh);
  }
  return false;
}

void CVelmoraTV_Channels::RebuildItems(ISmartArray* entries, int64_t nowMs, bool twelveHour) {
  if (m_bVODMode) return RebuildCatalog(entries, nowMs, twelveHour);
  if (m_pItems) m_pItems->Clean();
  // The array is made anew, not set to null, since null would mean that no list has arrived yet.
  m_pSublocations = VSmartTArray<VVelmoraContentLocation>();
  m_composed.clear();
  if (!m_pItems || !m_pSublocations) return;
  const int n = entries->Count();
  for (int i = 0; i < n; ++i) {
    VVelmoraMobileBrowserItem entry(VVelmoraMobileBrowserItem::Query(entries->GetIndexed(i).get()));
    VVelmoraContentLocation location = entry ? entry->GetLocation() : VVelmoraContentLocation();
    VVelmoraMobileBrowserItem item(VelmoraCreate);
    // Skipping here leaves the entry out of both arrays, so an index means the same entry in
    // m_pItems and m_pSublocations.
    if (!item) continue;
    UpdateItem(item, location, nowMs, twelveHour);
    m_pItems->Add(item.Object());
    // A null location is added as well. It keeps the count equal to the list's, and ListChanged
    // accepts null against null as unchanged.
    m_pSublocations->Add(location.Object());
  }
}

int CVelmoraTV_Channels::OnLocationLoaded(IVelmoraEvent* event) {
  if (!CheckSign(event->GetSign(), kSignLocation)) return 1;
  // The request is used up before the content is looked at, so every return below it is 0: the
  // event was accepted even if no row changed.
  GetSign(kSignLocation);
  // The NC variant ends the request without refreshing a row.
  if (event->GetEventID() != GID_IVelmoraMediaEvent_LocationLoaded) return 0;
  VVelmoraMediaEvent_LocationLoaded loaded = VVelmoraMediaEvent_LocationLoaded::Query(event);
  VVelmoraContentLocation location = loaded ? loaded->GetParam() : VVelmoraContentLocation();
  if (!location) return 0;
  if (m_pLocation && Root(location.Object()) == Root(m_pLocation.Object())) {
    // The catalog root brings the pictures of its views.
    Log(UStr(u"LocationUpdate: host"));
    if (m_bVODMode) UpdateUserDefined(nullptr, false, nullptr);
    return 0;
  }
  if (!m_pItems) return 0;
  const int n = m_pItems->Count();
  for (int i = 0; i < n; ++i) {
    VVelmoraMobileBrowserItem item = m_pItems->TGetIndexed(i);
    VVelmoraContentLocation shown = item ? item->GetLocation() : VVelmoraContentLocation();
    // Rows are matched by object identity, not by ID, and the first match ends the search. A
    // location that no row shows is ignored.
    if (shown && Root(shown.Object()) == Root(location.Object())) {
      UpdateItem(item, location, Now(), TwelveHour());
      break;
    }
  }
  return 0;
}

bool CVelmoraTV_Channels::TwelveHour() {
  // Without a common object, or with the value unset, the 24-hour form is used.
  return m_pCommon && m_pCommon->GetValue(static_cast<const char16_t*>(u"timeFormat"), 0) != 0;
}

int64_t CVelmoraTV_Channels::Now() { return m_pDateTime ? m_pDateTime->GetSystemTimeMilliseconds(nullptr) : 0; }

void CVelmoraTV_Channels::Log(const VUString& text) {
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) log->AddLogString(text);
}

// ---- helper facet ----

int CVelmoraTV_Channels::DelegateEvent(IVelmoraEvent* event) {
  VVelmoraEventReceiver callback;
  // Events that are not OnID commands get id 0 here and are simply passed on.
  VVelmoraMediaEvent_OnID command = event ? VVelmoraMediaEvent_OnID::Query(event) : VVelmoraMediaEvent_OnID();
  const unsigned id = command ? command->GetID() : 0;
  {
    std::lock_guard<std::mutex> g(m_helperLock);
    // The receiver is copied under the lock and called after its release. It may therefore call
    // SetCallback or the setting methods, which take the same mutex, without blocking itself.
    callback = m_pCallback;
    // Told before the list this load brings, which the loader posts after it.
    if (id == kLocationEventListFailed) m_bListFailed = true;
    if (id == kLocationEventListRestored) m_bListFailed = false;
  }
  if (callback && event) callback->SendEvent(event);
  return 0;
}

VVelmoraObject CVelmoraTV_Channels::GetDefaultThumbGenerator() {
  std::lock_guard<std::mutex> g(m_helperLock);
  return m_pThumbGenerator.Object();
}

VVelmoraImage CVelmoraTV_Channels::GetIcon(ELocationHelperIcon kind, IVelmoraImage* picture) {
  if (kind == eIconFramedPicture) {
    // ProcessThumbnail takes m_helperLock itself, so this branch must stay outside the lock. A
    // picture that does not decode gives an empty image.
    VVelmoraDIB decoded = ProcessThumbnail(picture);
    return decoded ? VVelmoraImage(decoded.get()) : VVelmoraImage();
  }
  if (kind == eIconDefaultLogo) {
    std::lock_guard<std::mutex> g(m_helperLock);
    return m_pDefaultLogo ? VVelmoraImage(m_pDefaultLogo.get()) : VVelmoraImage();
  }
  return VVelmoraImage();
}

VVelmoraImage CVelmoraTV_Channels::GetIconByName(const char16_t*) { return VVelmoraImage(); }

VVelmoraImage CVelmoraTV_Channels::GetIconByDIB(IVelmoraDIB* dib) { return VVelmoraImage(dib); }

VUString CVelmoraTV_Channels::GetFormat(IUString*) { return VUString(); }

VSmartBank CVelmoraTV_Channels::SettingsFor(IUString* name) {
  std::lock_guard<std::mutex> g(m_helperLock);
  // The prefix decides the bank: "service.x" goes to the model's own bank, which exists from
  // construction, "x" to the page's bank, which is null until SetSettingsBank. A null name ends in
  // the second case and is rejected by the callers.
  if (name && UView(name).starts_with(kServicePrefix)) return m_pServiceSettings;
  return m_pSettings;
}

int CVelmoraTV_Channels::SetSetting(IUString* name, IUString* value) {
  // A null value is stored as a record with a null body; it does not remove the name.
  return SetDataSetting(name, value ? VUString(value).Object() : nullptr);
}

int CVelmoraTV_Channels::SetDataSetting(IUString* name, IVelmoraObject* value) {
  VSmartBank bank = SettingsFor(name);
  if (!bank || !name) return 0;
  VVelmoraObject key = VUString(name).Object();
  // Deleting first makes this a replacement: after setting a name twice, the lookup finds the
  // second value.
  bank->DeleteRecord(key);
  bank->AddRecord(key, value);
  return 0;
}

VVelmoraObject CVelmoraTV_Channels::GetDataSetting(IUString* name) {
  VSmartBank bank = SettingsFor(name);
  if (!bank || !name) return VVelmoraObject();
  // A missing bank, a null name and a record holding null all give a null object, so the caller
  // cannot tell them apart.
  return bank->FindBody(VUString(name).Object());
}
