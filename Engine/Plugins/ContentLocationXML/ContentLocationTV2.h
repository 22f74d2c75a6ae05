// CContentLocationTV2: the service's TV channel playlist (registered location 0, module
// "ContentLocationTV2") and the class of every entry of it; CContentLocationTV3: the
// service's video-on-demand catalog (registered location 1, "ContentLocationTV3"), the
// same with a request that names a catalog by its base.
//
// The service is configuration, never code: the request goes to the service base the
// helper carries (data setting "service.base", an http or https URL), the Part's four
// servers being that base four times. Without it these locations list nothing and
// contact nobody. The request carries the device's description, the programme time
// window and, for TV3, the catalog id; the query is never logged.
//
// The playlist's control elements (login required, program version, rm1) become events
// delivered through the helper: 776 (older than required), 777 (newer offered), 778
// (login URL), 802 (rm1), 803 (an entry's own document came), 805 (required, to be
// installed by hand). The player URL of 776/777/805 is only data here. The playlist
// itself (the "tv2" root) also reports its loads: kLocationEventListFailed after each
// failed one, kLocationEventListRestored after the first that worked again.
//
// Threads: as CContentLocationXML. The helper is kept only while a listing runs.
#pragma once

#include <string>
#include <vector>

#include "Engine/Plugins/ContentLocationXML/ContentLocationXML.h"

// Event ids delivered through the helper.
inline constexpr unsigned int kTVEventVersionRequired = 776;
inline constexpr unsigned int kTVEventVersionOffered = 777;
inline constexpr unsigned int kTVEventLogin = 778;
inline constexpr unsigned int kTVEventRm1 = 802;
inline constexpr unsigned int kTVEventEntryDownload = 803;
inline constexpr unsigned int kTVEventVersionManual = 805;
// What OnXMLAction answers.
inline constexpr int kTVActionResult = 13;

class CContentLocationTV2 : public CContentLocationXML {
 public:
  CContentLocationTV2();

  const char16_t* GetLocationTypeID() override { return u"tv2"; }
  VUString GetCatalogName() override;
  VVelmoraImage GetCatalogLogo(IVelmoraContentLocationHelper* helper) override;
  int CacheOrder() override { return 1; }
  VUString SignURL(IUString* url) override { return VUString(url); }
  VVelmoraContentLocation CreateNewElement(const SNewElementParams& params) override;
  VSmartArray GetCatalogXML() override;
  using CContentLocation::GetBase;
  // Fills the four request URLs from the configured servers and the parameter text.
  virtual void GetBase(VUString out[4], const std::u16string& params);
  void NotifyCatalogDownload() override;
  void OnCatalogLoaded(bool ok, IUString* why, IVelmoraContentLocationHelper* helper) override;
  int OnXMLLoaded(IUString* url, IVelmoraXMLTag* root, IVelmoraContentLocationHelper* helper) override;
  int OnXMLAction(IVelmoraXMLTag* action, IVelmoraContentLocationHelper* helper) override;
  VVelmoraEnumerator GetSubLocations(IUString* mask, bool useCache, IVelmoraContentLocationHelper* helper) override;
  const char* GetModuleName() override { return "ContentLocationTV2"; }

  // The request's parameter text ("?fastVideo=...&netstatus=..."), in the Part's order.
  std::u16string RequestParameters();
  // The caption directives "{vod:U}" and "{catalog:C}" applied to an entry's record.
  static void ApplyCaptionDirectives(SNewElementParams& params, VUString* fullURL);
  // The configured servers (for tests; normally read from the helper while listing).
  void SetServers(std::vector<std::u16string> servers);

 protected:
  // The configured servers, four of them (the list repeated); empty without a service.
  std::vector<std::u16string> Servers();
  void PostEvent(IVelmoraContentLocationHelper* helper, unsigned int id, IVelmoraObject* data, bool sign);

 private:
  std::vector<std::u16string> m_servers;
  IVelmoraContentLocationHelper* m_helper = nullptr;  // only while a listing runs
  VUString m_deviceInfo;
  bool m_deviceInfoMade = false;
  bool m_listFailed = false;  // the playlist's last load failed
};

class CContentLocationTV3 : public CContentLocationTV2 {
 public:
  const char16_t* GetLocationTypeID() override { return u"tv3"; }
  VUString GetCatalogName() override;
  void SetBase(IUString* base) override;
  void SetBaseLocation(IVelmoraContentLocation* location) override;
  VUString GetBase() override;
  void GetBase(VUString out[4], const std::u16string& params) override;
  const char* GetModuleName() override { return "ContentLocationTV3"; }

 private:
  VUString m_base;
};
