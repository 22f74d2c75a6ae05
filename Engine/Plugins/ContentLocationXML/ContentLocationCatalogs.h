// The fixed-address catalog locations (registered locations 4, 5, 6 and 8):
// CContentLocationTV (a TV catalog), CContentLocationCatalog (the online video catalog),
// CContentLocationTavoTV (a partner's channel list) and CContentLocationTVQel (an
// operator's IPTV catalog). Each reads one XML catalog and makes its entries of its own
// class.
//
// Their addresses are configuration, never code: the complete document URL of each is
// the helper's data setting "service.catalog1" to "service.catalog4" (in the order
// above), or else the application's service settings. An unconfigured catalog is not
// valid (IsValid -1), lists nothing and contacts nobody. The operator's display name and
// icon name are configuration too. The partner's credentials, when configured, are put
// into the URL of the partner's entries, and only of https ones; no credential is in the
// code, and log lines never show user information.
#pragma once

#include <string>

#include "Engine/Plugins/ContentLocationXML/ContentLocationXML.h"

class CContentLocationFixedCatalog : public CContentLocationXML {
 public:
  VSmartArray GetCatalogXML() override;
  VUString SignURL(IUString* url) override { return VUString(url); }
  int IsValid() override;
  VVelmoraEnumerator GetSubLocations(IUString* mask, bool useCache, IVelmoraContentLocationHelper* helper) override;

 protected:
  // 0 to 3: which configured catalog address this location reads.
  virtual int CatalogIndex() = 0;
  // A configured value: the helper's setting seen last, else the application's settings.
  std::u16string Configured(const char16_t* setting);

 private:
  IVelmoraContentLocationHelper* m_helper = nullptr;  // only while a listing runs
};

class CContentLocationTV : public CContentLocationFixedCatalog {
 public:
  CContentLocationTV();
  const char16_t* GetLocationTypeID() override { return u"tv"; }
  VUString GetCatalogName() override;
  VVelmoraImage GetCatalogLogo(IVelmoraContentLocationHelper* helper) override;
  VVelmoraContentLocation CreateNewElement(const SNewElementParams& params) override;
  const char* GetModuleName() override { return "ContentLocationTV"; }

 protected:
  int CatalogIndex() override { return 0; }
};

class CContentLocationCatalog : public CContentLocationFixedCatalog {
 public:
  CContentLocationCatalog();
  const char16_t* GetLocationTypeID() override { return u"catalog"; }
  VUString GetCatalogName() override;
  VVelmoraImage GetCatalogLogo(IVelmoraContentLocationHelper* helper) override;
  VVelmoraContentLocation CreateNewElement(const SNewElementParams& params) override;
  int GetCAPS() override { return CContentLocationFixedCatalog::GetCAPS() | kLocationCapsOnline; }
  const char* GetModuleName() override { return "ContentLocationCatalog"; }

 protected:
  int CatalogIndex() override { return 1; }
};

class CContentLocationTavoTV : public CContentLocationFixedCatalog {
 public:
  CContentLocationTavoTV();
  const char16_t* GetLocationTypeID() override { return u"tavotv"; }
  VUString GetCatalogName() override { return UStr(u"Tavo TV"); }
  VVelmoraImage GetCatalogLogo(IVelmoraContentLocationHelper* helper) override;
  // The configured partner credentials on an https URL that names no user; the URL in
  // its written form otherwise; null for a text that is not a network URL.
  VUString SignURL(IUString* url) override;
  VVelmoraContentLocation CreateNewElement(const SNewElementParams& params) override;
  const char* GetModuleName() override { return "ContentLocationTavoTV"; }

 protected:
  int CatalogIndex() override { return 2; }
};

class CContentLocationTVQel : public CContentLocationFixedCatalog {
 public:
  CContentLocationTVQel();
  const char16_t* GetLocationTypeID() override { return u"tv_qel"; }
  // The operator's configured name followed by " TV".
  VUString GetCatalogName() override;
  // The helper's icon of the operator's configured icon name.
  VVelmoraImage GetCatalogLogo(IVelmoraContentLocationHelper* helper) override;
  VVelmoraContentLocation CreateNewElement(const SNewElementParams& params) override;
  const char* GetModuleName() override { return "ContentLocationTVQel"; }

 protected:
  int CatalogIndex() override { return 3; }
};
