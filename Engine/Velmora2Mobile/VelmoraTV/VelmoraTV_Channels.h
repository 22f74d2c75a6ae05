// CVelmoraTV_Channels: the model behind a channel list (mode 5, the TV playlist) or the
// video-on-demand catalog (mode 6). It holds one root content location, has its entries
// and their details loaded on the threads of a browser thumbnail loader (381), and turns
// every entry into a browser item (398) the pages show: name, programme lines with
// progress, colours, capability bits and composed icons.
//
// Requests and signs: every request takes a new sign of its kind (index 0 location
// updates, index 1 entry lists) and stamps the loader's replies with it; a reply whose
// sign is no longer the counter's is stale and changes nothing. The counters start at
// mode x 134,217,727 so that the signs of the two models lie far apart.
//
// Entry lists are compared with the list shown (location ids in order, then capability
// bits); an unchanged list keeps its items and icons, its locations only take over the
// new addresses. A playlist whose load failed says so through the helper
// (kLocationEventListFailed, seen here on its way) before its empty list arrives: the items
// shown stay, and after Refresh the model awaits a list that was really loaded.
//
// Threads: configuration, requests, queries and SendEvent run on the main thread; the
// loader's replies reach SendEvent through the callback receiver (the host's event
// dispatcher). The helper facet (IVelmoraContentLocationHelper) is called by locations on
// the loader's threads as well:
//   SetSetting, SetDataSetting, GetDataSetting   the settings bank, which locks itself;
//                                                the service values (names "service.")
//                                                stay in a bank of the model's own that
//                                                is never saved
//   GetIcon, GetDefaultThumbGenerator            read fields set during configuration
//   GetIconByDIB, GetIconByName, GetFormat       touch nothing
//   DelegateEvent                                posts to the callback receiver only
// The fields these read are guarded by a small lock of their own, which nothing holds
// while calling out. The loader is given a stand-in for the facet that lets go of the
// model when the model goes (the loader's reference would otherwise keep the model and
// with it the loader alive); the model's destructor waits for helper calls in progress.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraContentLocation.h"
#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraMobileBrowser.h"
#include "Engine/API/IVelmoraMobileBrowserItem.h"
#include "Engine/API/IVelmoraMobileBrowserThumbLoader.h"
#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/API/IVelmoraPictures.h"
#include "Engine/API/IVelmoraThumbnails.h"
#include "Engine/API/IVelmoraToStringConverter.h"
#include "Engine/API/ISystemDateTime.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraTV_Common;
class CVelmoraTV_ChannelsHelper;

// Item capability bits the builder sets.
inline constexpr uint32_t kChannelItemCapsInfo = 0x1;      // the location offers information (0x40)
inline constexpr uint32_t kChannelItemCapsAlways = 0x2;
inline constexpr uint32_t kChannelItemCapsPlayable = 0x10;  // the location has a full URL

// Progress of an item with no programme running.
inline constexpr int32_t kChannelNoProgress = int32_t(0xFFFF0000u);

// Row colours (0xAARRGGBB): the programme on air, its neighbour, and "the skin's own".
inline constexpr uint32_t kChannelColorOnAir = 0xFFFFFFFFu;
inline constexpr uint32_t kChannelColorNeighbour = 0xFFD0D0D0u;
inline constexpr uint32_t kChannelColorSkin = 0x00FFFFFFu;

class CVelmoraTV_Channels
    : public CImplements2<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>,
                          IVelmoraContentLocationHelper, CVIDTemplate<GID_IVelmoraContentLocationHelper>,
                          CVelmoraObject> {
 public:
  static constexpr int kModeTV = 5;
  static constexpr int kModeVOD = 6;
  static constexpr int32_t kSignSpacing = 134217727;  // 0x7FFFFFF
  static constexpr int kSignLocation = 0;
  static constexpr int kSignList = 1;
  static constexpr int kLockImages = 5;

  explicit CVelmoraTV_Channels(int mode = kModeTV);
  ~CVelmoraTV_Channels() override;

  int GetMode() const { return m_iMode; }

  // ---- configuration (main thread) ----
  void SetVODMode(bool vod);
  bool IsVODMode() const { return m_bVODMode; }
  void SetCommon(CVelmoraTV_Common* common);
  // Also hands the service values to the locations' settings (ApplyServiceSettings).
  void SetSettingsBank(ISmartBank* bank);
  void SetBrowser(IVelmoraMobileBrowser* browser);
  void SetCallback(IVelmoraEventReceiver* receiver);
  void SetLocation(IVelmoraContentLocation* location);
  void SetSkin(IVelmoraMobileSkin* skin);
  void SetList(ISmartArray* locations);
  void SetPreloaderPriority(bool high);
  bool IsLoading();

  // ---- queries ----
  VVelmoraContentLocation GetLocation();
  // onlyPlayable: a new array of the items whose location has type 2 or 3; otherwise the
  // model's own array (shared).
  VSmartTArray<VVelmoraMobileBrowserItem> GetChannels(bool onlyPlayable);
  VVelmoraDIB ProcessThumbnail(IVelmoraImage* image);

  // ---- signs and requests ----
  // A new sign of the index (0 or 1); every earlier one of that index is stale.
  VVelmoraObject GetSign(int index);
  bool CheckSign(PVelmoraObject sign, int index);
  int AsyncUpdateList(bool force);
  int AsyncUpdateAuto(EContentLocationGeneration maxLevel, EContentLocationGeneration skippedLevel);
  // 1 for an item without a location (no sign taken).
  int AsyncUpdate(IVelmoraMobileBrowserItem* item, EContentLocationGeneration maxLevel,
                  EContentLocationGeneration skippedLevel);
  int AsyncStop();

  // ---- maintenance ----
  // Whether the root's notifier reports changes; full becomes true when everything did
  // (the notifier is then dropped until the next list brings a new one).
  bool CheckForUpdates(bool& full);
  // Back to the state before the first list; full also forgets the root's stored
  // catalog and compresses the root.
  void Clear(bool full);
  // The list is to be loaded anew (the caller asks for it): until one that was loaded
  // arrives, AwaitingList is true; the items shown stay.
  void Refresh() { m_bAwaitingList = true; }
  bool AwaitingList() const { return m_bAwaitingList; }
  // Every entry's location drops what it loaded (pictures, guide), but `keep`'s.
  void CompressLocations(IVelmoraContentLocation* keep = nullptr);

  // ---- item builder ----
  void UpdateItem(IVelmoraMobileBrowserItem* item, IVelmoraContentLocation* location, int64_t nowMs,
                  bool twelveHour);
  // ---- catalog skin views (video-on-demand mode) ----
  // build: builds the style of one row (null: the header row) from its view and records
  // which images the style uses; view is used only for a row without a location (the
  // separator and entry prototypes). Without build: every row whose images changed since
  // the last time gets its style again and is redrawn.
  void UpdateUserDefined(IVelmoraMobileBrowserItem* item, bool build, IVelmoraXMLTag* view);

  // The icon of an entry; thumbnail (may be null) receives the location's thumbnail.
  VVelmoraImage GetIconUI(IVelmoraContentLocation* location, VVelmoraImage* thumbnail);
  // The start time of day (local, twelve-hour form when asked), a blank and the title.
  VUString GetProgramText(IUString* title, int64_t startMs, bool twelveHour);

  // ---- IVelmoraEventReceiver: 0 when what the pages show changed, else 1 ----
  int SendEvent(IVelmoraEvent* event) override;

  // ---- IVelmoraContentLocationHelper ----
  int DelegateEvent(IVelmoraEvent* event) override;
  VVelmoraObject GetDefaultThumbGenerator() override;
  VVelmoraImage GetIcon(ELocationHelperIcon kind, IVelmoraImage* picture) override;
  VVelmoraImage GetIconByName(const char16_t* name) override;
  VVelmoraImage GetIconByDIB(IVelmoraDIB* dib) override;
  VUString GetFormat(IUString* extension) override;
  int SetSetting(IUString* name, IUString* value) override;
  int SetDataSetting(IUString* name, IVelmoraObject* value) override;
  VVelmoraObject GetDataSetting(IUString* name) override;

 private:
  // What an item's images were last composed from; the same three again compose nothing.
  struct SComposed {
    VVelmoraMobileBrowserItem item;  // keeps the key's address taken
    VVelmoraObject icon;
    int type = 0;
    int lock = 0;
  };

  int OnEntryList(IVelmoraEvent* event);
  int OnLocationLoaded(IVelmoraEvent* event);
  // The list test of an arriving entry list; unchanged locations take the new addresses.
  bool ListChanged(ISmartArray* entries);
  // Rebuilds the items of the entry list; a catalog is grouped (RebuildCatalog).
  void RebuildItems(ISmartArray* entries, int64_t nowMs, bool twelveHour);
  // The catalog's rows: an optional header, then per link order number an optional
  // separator and the entries (VelmoraTV_CatalogViews.cpp).
  void RebuildCatalog(ISmartArray* entries, int64_t nowMs, bool twelveHour);
  VVelmoraMobileStyle LoadViewStyle(IVelmoraXMLTag* view, ISmartBank* images, ISmartBank* variables);
  void ComposeIcons(IVelmoraMobileBrowserItem* item, IVelmoraImage* icon, int type, int lock);
  bool TwelveHour();
  int64_t Now();
  void Log(const VUString& text);
  // The bank a setting name belongs to: the model's own for the service values.
  VSmartBank SettingsFor(IUString* name);

  const int m_iMode;
  Var<CVelmoraTV_ChannelsHelper> m_pHelper;

  VFolderNotificator m_pNotificator;
  VVelmoraContentLocation m_pLocation;
  VVelmoraMobileBrowserThumbLoader m_pLoader;
  VSmartHash m_pListParams;
  Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> m_pDateTime;
  VVelmoraMobileBrowser m_pBrowser;
  Var<CVelmoraTV_Common> m_pCommon;
  VVelmoraToStringConverter m_pConverter;
  VSmartBank m_pImageBank;
  VVelmoraCanvas m_pCanvas;
  bool m_bVODMode = false;
  int32_t m_anSigns[2];
  VSmartTArray<VVelmoraContentLocation> m_pSublocations{nullptr};
  VSmartTArray<VVelmoraMobileBrowserItem> m_pItems{nullptr};
  std::map<IVelmoraMobileBrowserItem*, SComposed> m_composed;
  // The catalog's row prototypes whose styles the browser uses for separators and entries.
  VVelmoraMobileBrowserItem m_pSeparatorPrototype;
  VVelmoraMobileBrowserItem m_pItemPrototype;

  // Read by the helper facet on the loader's threads.
  std::mutex m_helperLock;
  VVelmoraEventReceiver m_pCallback;
  VVelmoraDIB m_pDefaultLogo;
  VVelmoraDIB m_apLockImages[kLockImages];
  VVelmoraThumbGenerator m_pThumbGenerator;
  VVelmoraPictureDecoderManager m_pDecoders;
  VSmartBank m_pSettings;
  VSmartBank m_pServiceSettings;
  bool m_bListFailed = false;  // the playlist's last load failed (written on the loader's threads)

  bool m_bAwaitingList = false;  // main thread
};
