/*
 * Turns a catalog entry's preview URL into the address to open: the scheme is checked first, then
 * the URL module adds the parameters, and each failure after the check falls back to the plain
 * URL.
 */
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_PreviewURL.h"

#include "Engine/API/IVelmoraMobileTVDeviceClass.h"
#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/API/VelmoraGlobal.h"

namespace velmora::tv {

namespace {

typedef Var<IVelmoraSystemInfoUtils, CVIDTemplate<GID_IVelmoraSystemInfoUtils>> VSystemInfoUtils;

// Folds only ASCII capitals of the scheme, so name must be given in lower case; "HTTP" matches
// "http".
bool SchemeIs(std::u16string_view scheme, std::string_view name) {
  if (scheme.size() != name.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    char16_t c = scheme[i];
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    if (c != char16_t(name[i])) return false;
  }
  return true;
}

}  // namespace

bool IsPreviewURL(std::u16string_view url) {
  if (url.find(u"::") != std::u16string_view::npos) return false;
  const size_t end = url.find(u"://");
  // Position 0 means an empty scheme, as in "://host".
  if (end == std::u16string_view::npos || end == 0) return false;
  const std::u16string_view scheme = url.substr(0, end);
  for (const char* allowed : {"http", "https", "rtsp", "xttp", "xttpt", "xttpo", "xttpu"})
    if (SchemeIs(scheme, allowed)) return true;
  return false;
}

SPreviewAddress DecoratePreviewURL(IUString* url, const char16_t* view) {
  SPreviewAddress out;
  if (!url || !IsPreviewURL(UView(url))) return out;
  // Set before the parsing, so the early returns below still open the original URL, with parsed
  // left false.
  out.open = VUString(url);
  VInetURL inet = g_pGlobal ? VInetURL::Query(g_pGlobal->GetModuleByName<VVelmoraURL>("InetURL").Object())
                            : VInetURL();
  if (!inet || inet->LoadFromString(url) < 0) return out;
  VVelmoraMobileTVDeviceClass device(VelmoraCreate);
  VSystemInfoUtils system(VelmoraCreate);
  VUString info = system ? system->PrintSystemInfo(false) : VUString();
  VUString comment = UStr(view ? view : u"");
  // System information is optional; without it the comment holds just the view's text.
  if (info) comment = comment + info;
  inet->SetParameter(UStr(u"brand"), UStr(kPreviewBrand));
  inet->SetParameter(UStr(u"platformid"), CStringOperator::FromI32(device ? device->GetPlatformClass() : 0));
  inet->SetParameter(UStr(u"comment"), comment);
  VUString saved = inet->SaveToString();
  if (!saved) return out;
  out.open = saved;
  // Set only once the decorated URL was saved.
  out.parsed = true;
  return out;
}

}  // namespace velmora::tv
