// CContentLocationXML: the content location behind every service catalog and playlist.
// One object is either the root of a catalog (a registered location) or one entry of a
// catalog (a folder, podcast or channel made by its parent while the parent reads the
// catalog document). Abstract: subclasses give the catalog name, its URLs, URL signing
// and the making of entries of their own class (CreateNewElement).
//
// A listing whose load failed is asked for again in the background only as CCatalogRetry
// allows (its notificator says when); the log says why the download failed.
//
// LoadTag reads a catalog document into entries: two passes over the root's children
// (settings, name, caption and preview first; then macros, views, URLs, the balancer
// port, the entries and the optional virtual node). Texts go through the catalog's
// macros (XMLMacros.h, bounded); URLs are kept as text and never fetched here. What the
// catalog says about the location, the user and tasks is handed to the helper as data
// settings only.
//
// Locking: every operation holds the object's recursive lock (m_mutex) while it reads or
// writes fields; LoadTag holds it while it touches this object's own fields and calls the
// helper outside it. Entries are made complete before they are handed out.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraContentLocation.h"
#include "Engine/Plugins/ContentLocation/ContentLocation.h"
#include "Engine/Plugins/ContentLocationXML/CatalogRetry.h"

// What a parent fills for each entry and hands to CreateNewElement.
struct SNewElementParams {
  VUString locationId;
  VUString elementId;
  VUString url;
  VUString name;
  VUString logoURL;
  VUString thumbnailURL;
  VUString previewURL;
  VUString hqPreviewURL;
  VUString guideURL;
  VUString caption;
  SLocationLink link;
  VVelmoraXMLTag view;
  bool live = true;
  bool autoThumbnail = false;
  bool decorator = false;
  SXMLActionButtons buttons;
  SLocationLayout layout;
  int64_t lifetimes[6] = {0, 0, 0, 0, 0, 0};  // seconds
  SLocationSettings settings;
  VVelmoraMobileTVProgramDay programDay;
  VUString lastGoodURL;
  int32_t locationType = 0;
};

// Location types of the XML locations.
inline constexpr int32_t kXMLLocationRoot = 0;
inline constexpr int32_t kXMLLocationCatalogLink = 1;
inline constexpr int32_t kXMLLocationChannel = 2;
inline constexpr int32_t kXMLLocationPodcast = 3;
inline constexpr int32_t kXMLLocationFolder = 4;

// The bytes a catalog view's decoded pictures take together: a view whose pictures pass
// it keeps those it has and is refused the rest, each named in the log.
inline constexpr int64_t kXMLViewPictureBudget = int64_t(64) << 20;

class CContentLocationXML : public CContentLocation {
 public:
  CContentLocationXML();

  // ---- IVelmoraContentLocation ----
  VUString GetFullURL() override;
  VUString GetPreviewURL(bool highQuality) override;
  VUString GetLocationID() override;
  VUString GetLocationName() override;
  VUString GetLocationFormat() override;
  VUString GetLocationCaption() override;
  void UpdateURLs(IVelmoraContentLocation* from) override;
  int64_t GetLocationDuration() override;
  int64_t GetLocationSize() override;
  int GetLock() override;
  void SetXMLPost(IVelmoraXMLTag* data) override;
  void SetXMLViewData(ISmartBank* viewData) override;
  void SetXMLView(EXMLView view, IVelmoraXMLTag* tag) override;
  VVelmoraXMLTag GetXMLView(EXMLView view, VSmartBank* viewData, VSmartBank* strings) override;
  VVelmoraXMLTag GetXMLAction() override;
  int OnXMLAction(IVelmoraXMLTag* action, IVelmoraContentLocationHelper* helper) override;
  VUString GetString(IUString* text, bool dollar) override;
  int GetLocationType() override;
  VVelmoraImage GetThumbnail(IVelmoraContentLocationHelper* helper) override;
  VVelmoraImage GetLogo(IVelmoraContentLocationHelper* helper) override;
  VVelmoraImage GetCombiLogo(IVelmoraContentLocationHelper* helper) override;
  void SetThumbnail(IVelmoraDIB* bitmap, bool store) override;
  VVelmoraMobileTVProgram GetProgram() override;
  VVelmoraMobileTVProgramDay GetCurrentProgram() override;
  void GetLayout(SLocationLayout* layout) override;
  EContentLocationGeneration TranslateGeneration(int generation) override;
  int GetCAPS() override;
  int GetReaction(EContentLocationField field) override;
  void SetLocationSettings(const SLocationSettings* settings) override;
  void GetLink(SLocationLink* link) override;
  int IsValid() override;
  // Listing, finding and preparing (ContentLocationXMLLoad.cpp, ContentLocationXMLPreload.cpp).
  VFolderNotificator GetNotificator() override;
  VVelmoraEnumerator GetSubLocations(IUString* mask, bool useCache, IVelmoraContentLocationHelper* helper) override;
  int CancelGetSubLocations() override;
  VSmartArray LoadID(IUString* path, IVelmoraContentLocationHelper* helper) override;
  int Preload(int step, bool* done, IVelmoraContentLocationHelper* helper) override;
  int CancelPreload(IVelmoraContentLocationHelper* helper) override;
  void Compress(uint32_t mask) override;

  // ---- the class's own operations ----
  // Non-zero makes the loader try the last good server first.
  virtual int CacheOrder();
  // A negative result rejects a downloaded document.
  virtual int OnXMLLoaded(IUString* url, IVelmoraXMLTag* root, IVelmoraContentLocationHelper* helper);
  virtual VVelmoraImage GetCatalogFolder(IVelmoraContentLocationHelper* helper);
  virtual VVelmoraImage GetCatalogLogo(IVelmoraContentLocationHelper* helper);
  virtual VUString GetCatalogName() = 0;
  // The URLs to try for the catalog document (IUString each).
  virtual VSmartArray GetCatalogXML() = 0;
  virtual VUString SignURL(IUString* url) = 0;
  // A new entry of the subclass's own class made from params (Init), or null.
  virtual VVelmoraContentLocation CreateNewElement(const SNewElementParams& params) = 0;

  // Called after each successful catalog download: the post data is sent once.
  virtual void NotifyCatalogDownload();
  // Told by GetSubLocations after each load that was not cancelled: whether it brought
  // the catalog, and when not, why (the download's failure text, for people; empty when
  // a document came and was refused). The base does nothing.
  virtual void OnCatalogLoaded(bool ok, IUString* why, IVelmoraContentLocationHelper* helper);
  // When the failed catalog is to be read again in the background (the notificator says
  // so when it is due).
  CCatalogRetry GetRetry();

  // The catalog's entries from the store or the servers (urls: IUString each, tried in
  // turn with their network-mode and port variants, an address already tried in this
  // load not again); null when there is no usable document, and then *why (when given)
  // says why the download failed (left empty when a document came and was refused). The
  // stored document is used only when it came from the origin of one of urls (scheme,
  // host and port): a service that moved gets a fresh download. A downloaded document
  // replaces the stored one only once it has passed OnXMLLoaded and the root checks.
  VSmartArray Load(ISmartArray* urls, IVelmoraContentLocationHelper* helper, bool useCache, VUString* why = nullptr);
  // The URL with the post data as the parameter "rm1" (Base64 of its UTF-8 XML); the URL
  // unchanged without post data, when it does not parse or without a Base64 service.
  VUString AddPost(IUString* url);
  // The whole resource in memory, rewound, or null: failed, cancelled, over `cap` bytes
  // (stopped as soon as the body outgrows it) or over the download time limit; then *why
  // (when given) says why for people (left as it was after a cancel). Every download of
  // the class goes through here. A download capped at kXMLPictureCap is a picture: it
  // has a shorter time limit (kXMLPictureTimeLimitMs). No download follows a redirect
  // from https to another scheme. A URL refused for its size is not asked for again
  // before the list's next scheduled refresh (its update interval).
  virtual Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> DownloadData(IUString* url, int cap,
                                                                                    VUString* why = nullptr);
  // DownloadData of a URL that the service's documents name (a logo, guide, thumbnail,
  // view picture, the about document), `service` being the address the catalog came
  // from: every redirect hop must pass the rule its first address passed
  // (XMLURLPolicy.h, DocumentRedirectCheck). The first address is the caller's to check.
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> DownloadNamed(IUString* url, int cap,
                                                                             IUString* service);
  // Same entry as other: flags, names and every URL equal, the same view element.
  bool CheckNoChanges(CContentLocationXML* other);
  // True when the live entry's thumbnail is older than the refresh interval at now (ms
  // since 1970); the generation then goes back to at most 4.
  bool CheckChange(int64_t now);
  // The URL the catalog document last came from (before any "::" member).
  VUString GetLastGoodURL();
  // Lifetime i (seconds) of the table: 0 catalog, 1 update interval, 2 thumbnail,
  // 3 thumbnail refresh, 4 static, 5 static picture.
  int64_t GetLifetime(int i);
  // The longest a download may take, in ms (30 s by default).
  void SetDownloadTimeLimit(int ms);

  // Reads the document under root into entries (new locations in document order), fills
  // macros (a bank VUString -> VUString, given names compared as text, kept as this
  // location's macro bank) and passes
  // settings to helper. Empty while the stop flag is set; null only without memory.
  VSmartArray LoadTag(IVelmoraXMLTag* root, ISmartBank* macros, IVelmoraContentLocationHelper* helper);

  // The service demands a newer program: from now on no entries are read.
  void SetStopFlag();
  // The entry's location id, or null for a root (test and subclass access).
  VUString GetOwnLocationID();
  VUString GetGuideURL();
  VUString GetThumbnailURL();
  VUString GetLogoURL();
  VUString GetAboutURL();
  // live, auto and decorator flags of the thumbnail (bits 1, 2, 4).
  int GetThumbnailFlags();
  SXMLActionButtons GetButtons();
  VVelmoraDIB GetThumbnailBitmap();
  void SetLogoImage(IVelmoraImage* logo);
  // The bytes a view's pictures may take together (tests lower it).
  void SetViewPictureBudget(int64_t bytes);

 protected:
  // Copies params into this new object (made by CreateNewElement).
  void Init(const SNewElementParams& params);
  // Subclasses (Part of the catalog downloads) override the URL with a full one.
  void SetFullURLOverride(IUString* url);
  // The second line of text (the registered playlist's own caption).
  void SetCaptionText(IUString* caption);

 private:
  struct SEntryBuild;
  void ReadEntry(IVelmoraXMLTag* element, int32_t type, ISmartBank* macros, SNewElementParams& parent,
                 VSmartArray& out, int& views);

  VUString m_locationId;
  VUString m_elementId;
  VUString m_url;
  VUString m_fullURLOverride;
  VUString m_name;
  VUString m_caption;
  VUString m_logoURL;
  VUString m_thumbnailURL;
  VUString m_previewURL;
  VUString m_hqPreviewURL;
  VUString m_guideURL;
  VUString m_aboutURL;
  VVelmoraXMLTag m_post;
  VSmartBank m_macros{nullptr};
  VVelmoraXMLTag m_ownView;
  VVelmoraXMLTag m_separatorView;
  VVelmoraXMLTag m_itemView;
  VSmartBank m_strings{nullptr};
  VSmartBank m_viewData{nullptr};
  VVelmoraMobileTVProgramDay m_currentProgram;
  VVelmoraMobileTVProgram m_program;
  SLocationLayout m_layout;
  int32_t m_locationType = kXMLLocationRoot;
  SXMLActionButtons m_buttons;
  SLocationLink m_link;
  SLocationSettings m_settings;
  bool m_live = true;
  bool m_auto = false;
  bool m_decorator = false;
  VVelmoraImage m_logo;
  VVelmoraDIB m_thumbnail;
  int64_t m_thumbnailTime = -1;
  int64_t m_duration = -1;
  bool m_stop = false;
  int64_t m_lifetimes[6] = {0, 0, 0, 0, 0, 0};
  VUString m_lastGoodURL;

  // Download, store and preparation state (guarded by m_mutex).
  bool m_cancel = false;
  int64_t m_viewPictureBudget = kXMLViewPictureBudget;
  Var<IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>> m_running;  // the download under way
  VSmartArray m_subLocations{nullptr};
  VFolderNotificator m_notificator;
  int m_downloadLimitMs = 30000;
  CCatalogRetry m_retry;

  bool Cancelled();
  // The size refusals (process-wide, by redacted URL; times on the wall clock).
  bool RefusedForSize(IUString* url);
  void RememberTooLarge(IUString* url);
  void PreloadViewData(int step, bool* done, ISmartBank* viewData);
  void PreloadEntry(int step, bool* done, IVelmoraContentLocationHelper* helper);
  // The catalog document from the first server that gives one: the URL it came from in
  // *from, the catalog's own URL that led there in *listed; or null and why the last
  // download failed in *why.
  VVelmoraXMLTag DownloadCatalog(ISmartArray* urls, IVelmoraContentLocationHelper* helper, VUString* from,
                                 VUString* listed, VUString* why);
};

// Catalog defaults of the six lifetimes (seconds).
inline constexpr int64_t kXMLDefaultLifetimes[6] = {600, 60, 300, 10, 2700, 604800};
// Download caps: documents and guides, pictures.
inline constexpr int kXMLDocumentCap = 16 << 20;
inline constexpr int kXMLPictureCap = 8 << 20;
// The longest a picture download may take: a stalled picture must not hold the entry's
// other preparation (its guide) for the whole document limit.
inline constexpr int kXMLPictureTimeLimitMs = 8000;
