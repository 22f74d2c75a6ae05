/*
 * Lists catalogs whose document address comes from a named setting. Configured looks the name up
 * in the helper of the running listing and falls back to the application's settings; GetCatalogXML
 * and IsValid rest on it through CatalogIndex, and the partner and operator classes use it for
 * credentials, name and icon. GetSubLocations stores the helper before the base listing and clears
 * it afterwards, so outside a listing the application's settings answer alone.
 */
#include "Engine/Plugins/ContentLocationXML/ContentLocationCatalogs.h"

#include "Engine/Plugins/ContentLocationXML/XMLURLPolicy.h"
#include "Engine/Velmora2Mobile/Locations/ServiceSettings.h"

namespace {

constexpr const char16_t* kCatalogSettings[4] = {velmora::tv::kSettingCatalog1, velmora::tv::kSettingCatalog2,
                                                 velmora::tv::kSettingCatalog3, velmora::tv::kSettingCatalog4};

// The application's value of a setting, by its name.
std::u16string FromApplication(std::u16string_view setting) {
  // The settings are fetched once per lookup. Names are compared by content, so an equal text at
  // another address matches; an unknown name gives an empty string.
  const velmora::tv::SServiceSettings s = velmora::tv::GetServiceSettings();
  for (int i = 0; i < 4; ++i)
    if (setting == kCatalogSettings[i]) return s.catalogs[i];
  if (setting == velmora::tv::kSettingOperatorName) return s.operatorName;
  if (setting == velmora::tv::kSettingOperatorIcon) return s.operatorIcon;
  if (setting == velmora::tv::kSettingPartnerUser) return s.partnerUser;
  if (setting == velmora::tv::kSettingPartnerPassword) return s.partnerPassword;
  return std::u16string();
}

}  // namespace

std::u16string CContentLocationFixedCatalog::Configured(const char16_t* setting) {
  IVelmoraContentLocationHelper* helper;
  {
    // The pointer is copied under the lock and the helper is called after its release, so m_mutex
    // is not held during that call.
    CAutoLock lock(m_mutex);
    helper = m_helper;
  }
  VUString v = helper ? helper->GetSetting(UStr(setting)) : VUString();
  // An empty helper setting counts as missing, so it cannot blank out a value the application has.
  if (v && v.Length() > 0) return std::u16string(UView(v.get()));
  return FromApplication(setting);
}

VSmartArray CContentLocationFixedCatalog::GetCatalogXML() {
  VSmartArray list(VelmoraCreate);
  // CatalogIndex picks the setting: CContentLocationTavoTV answers 2 and so reads
  // kSettingCatalog3. A value that IsServiceURL refuses leaves the list empty.
  const std::u16string url = Configured(kCatalogSettings[CatalogIndex()]);
  if (list && velmora::tv::IsServiceURL(url)) list->Add(UFromView(url).Object());
  return list;
}

int CContentLocationFixedCatalog::IsValid() {
  // The setting is looked up on each call, so the answer can change while a listing runs and the
  // helper's value takes precedence.
  return velmora::tv::IsServiceURL(Configured(kCatalogSettings[CatalogIndex()])) ? 0 : -1;
}

VVelmoraEnumerator CContentLocationFixedCatalog::GetSubLocations(IUString* mask, bool useCache,
                                                                 IVelmoraContentLocationHelper* helper) {
  {
    CAutoLock lock(m_mutex);
    m_helper = helper;
  }
  // Runs without the lock, because Configured locks m_mutex itself when a setting is asked for
  // during the listing.
  VVelmoraEnumerator result = CContentLocationXML::GetSubLocations(mask, useCache, helper);
  CAutoLock lock(m_mutex);
  m_helper = nullptr;
  return result;
}

// ---- the four catalogs ----

CContentLocationTV::CContentLocationTV() { SetCaptionText(BaseTranslateDef("TVCaption", u"TVCaption")); }
VUString CContentLocationTV::GetCatalogName() { return BaseTranslateDef("TVSet", u"TVSet"); }
VVelmoraImage CContentLocationTV::GetCatalogLogo(IVelmoraContentLocationHelper* helper) {
  return helper ? helper->GetIconByName(u"file_tv_folder") : VVelmoraImage();
}
VVelmoraContentLocation CContentLocationTV::CreateNewElement(const SNewElementParams& p) {
  CContentLocationTV* e = VelmoraNew<CContentLocationTV>();
  // A failed allocation gives an empty location, which ReadEntry leaves out of its list.
  if (!e) return VVelmoraContentLocation();
  VVelmoraContentLocation held(e);
  e->Init(p);
  return held;
}

CContentLocationCatalog::CContentLocationCatalog() {
  SetCaptionText(BaseTranslateDef("online_videos", u"online_videos"));
}
VUString CContentLocationCatalog::GetCatalogName() { return BaseTranslateDef("catalog_name", u"catalog_name"); }
VVelmoraImage CContentLocationCatalog::GetCatalogLogo(IVelmoraContentLocationHelper* helper) {
  return helper ? helper->GetIconByName(u"catalog") : VVelmoraImage();
}
VVelmoraContentLocation CContentLocationCatalog::CreateNewElement(const SNewElementParams& p) {
  CContentLocationCatalog* e = VelmoraNew<CContentLocationCatalog>();
  if (!e) return VVelmoraContentLocation();
  VVelmoraContentLocation held(e);
  e->Init(p);
  return held;
}

CContentLocationTavoTV::CContentLocationTavoTV() {
  SetCaptionText(BaseTranslateDef("TavoTVCaption", u"TavoTVCaption"));
}
VVelmoraImage CContentLocationTavoTV::GetCatalogLogo(IVelmoraContentLocationHelper* helper) {
  return helper ? helper->GetIconByName(u"file_tavotv_folder") : VVelmoraImage();
}
VVelmoraContentLocation CContentLocationTavoTV::CreateNewElement(const SNewElementParams& p) {
  // Entries are of this class so that GetFullURL on them goes through the SignURL below and can
  // add the partner's credentials.
  CContentLocationTavoTV* e = VelmoraNew<CContentLocationTavoTV>();
  if (!e) return VVelmoraContentLocation();
  VVelmoraContentLocation held(e);
  e->Init(p);
  return held;
}

VUString CContentLocationTavoTV::SignURL(IUString* url) {
  VInetURL inet = velmora::locations::NewInetURL();
  if (!inet || !url || inet->LoadFromString(url) < 0) return VUString();
  VUString user = inet->GetUsername();
  const std::u16string name = Configured(velmora::tv::kSettingPartnerUser);
  const std::u16string password = Configured(velmora::tv::kSettingPartnerPassword);
  // Credentials travel only over https, and only when configured.
  if ((!user || user.Length() == 0) && !name.empty() && velmora::locations::IsSecureURL(UView(url))) {
    // A user name already in the URL is kept and blocks both values. A password configured without
    // a name is not used, since the name is tested first.
    inet->SetUsername(UFromView(name));
    if (!password.empty()) inet->SetPassword(UFromView(password));
  }
  // The text is rebuilt from the parsed URL even when nothing was added.
  return inet->SaveToString();
}

CContentLocationTVQel::CContentLocationTVQel() { SetCaptionText(BaseTranslateDef("TVCaption", u"TVCaption")); }
VUString CContentLocationTVQel::GetCatalogName() {
  const std::u16string brand = Configured(velmora::tv::kSettingOperatorName);
  // A configured name "North" gives "North TV"; without one the plain "TV" remains.
  return brand.empty() ? UStr(u"TV") : UFromView(brand + u" TV");
}
VVelmoraImage CContentLocationTVQel::GetCatalogLogo(IVelmoraContentLocationHelper* helper) {
  const std::u16string icon = Configured(velmora::tv::kSettingOperatorIcon);
  // Without a configured icon name the helper is not asked and the image stays empty.
  return helper && !icon.empty() ? helper->GetIconByName(icon.c_str()) : VVelmoraImage();
}
VVelmoraContentLocation CContentLocationTVQel::CreateNewElement(const SNewElementParams& p) {
  CContentLocationTVQel* e = VelmoraNew<CContentLocationTVQel>();
  if (!e) return VVelmoraContentLocation();
  VVelmoraContentLocation held(e);
  e->Init(p);
  return held;
}
