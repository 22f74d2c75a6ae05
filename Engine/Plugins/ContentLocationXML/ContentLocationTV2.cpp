/*
 * Builds the requests for a service's playlist and its video-on-demand catalog, and turns control
 * elements of the answer into events. GetSubLocations first takes the service base and the helper,
 * then runs the base listing; GetCatalogXML combines Servers, RequestParameters and the virtual
 * GetBase into four addresses in shuffled order. OnXMLLoaded examines a loaded document's root for
 * login and version demands, and PostEvent hands the resulting events to the helper. The servers,
 * the helper and the cached device text are shared under m_mutex, which is released before events
 * are posted.
 */
#include "Engine/Plugins/ContentLocationXML/ContentLocationTV2.h"

#include <string_view>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/ISystemDateTime.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraMobileTVDeviceClass.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/Core/InetURL.h"
#include "Engine/Plugins/ContentLocationXML/XMLURLPolicy.h"

namespace {

typedef Var<IVelmoraSystemInfo, CVIDTemplate<GID_IVelmoraSystemInfo>> VSystemInfo;
typedef Var<IVelmoraSystemInfoUtils, CVIDTemplate<GID_IVelmoraSystemInfoUtils>> VSystemInfoUtils;
typedef Var<IVelmoraVersion, CVIDTemplate<GID_IVelmoraVersion>> VVersion;
typedef Var<IVelmoraRandom, CVIDTemplate<GID_IVelmoraRandom>> VRandom;
typedef Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> VDateTime;

// Half an hour, applied before and after the current time, so the requested window spans one hour.
constexpr int64_t kProgrammeWindowMs = 1800000;
constexpr char16_t kServiceBaseSetting[] = u"service.base";

// A null string equals no text, not even an empty one.
bool Is(IUString* s, std::u16string_view text) { return s && UView(s) == text; }

std::u16string Decimal(int64_t v) {
  VUString s = CStringOperator::FromI64(v);
  return std::u16string(UView(s.get()));
}

// The build number, or -1 without the version module.
int Build() {
  VVersion version(VelmoraCreate);
  return version ? version->GetBuild() : -1;
}

// The base as given, without a trailing "/".
std::u16string ServerOf(std::u16string_view base) {
  while (!base.empty() && base.back() == u'/') base.remove_suffix(1);
  return std::u16string(base);
}

}  // namespace

CContentLocationTV2::CContentLocationTV2() { SetCaptionText(BaseTranslateDef("TVCaption2", u"TVCaption2")); }

VUString CContentLocationTV2::GetCatalogName() { return BaseTranslateDef("TVSet-2", u"TVSet-2"); }

VVelmoraImage CContentLocationTV2::GetCatalogLogo(IVelmoraContentLocationHelper* helper) {
  return helper ? helper->GetIconByName(u"file_tv_folder") : VVelmoraImage();
}

// Walks the brace groups at the start of the caption. Other groups are skipped, and the first
// "vod:" or "catalog:" group ends the walk. The caption itself is left as it was, since the loop
// advances a view over it.
void CContentLocationTV2::ApplyCaptionDirectives(SNewElementParams& p, VUString* fullURL) {
  std::u16string_view text = p.caption ? UView(p.caption.get()) : std::u16string_view();
  while (!text.empty() && text.front() == u'{') {
    const size_t close = text.find(u'}');
    // An opening brace without a closing one is ordinary caption text and ends the walk.
    if (close == std::u16string_view::npos) break;
    const std::u16string_view group = text.substr(1, close - 1);
    if (group.substr(0, 4) == u"vod:") {
      std::u16string url(group.substr(4));
      const std::u16string_view old = p.url ? UView(p.url.get()) : std::u16string_view();
      const size_t query = old.find(u'?');
      if (query != std::u16string_view::npos) url += old.substr(query);
      p.url = UFromView(url);
      return;
    }
    if (group.substr(0, 8) == u"catalog:") {
      *fullURL = UFromView(group.substr(8));
      // The entry becomes a link to another catalog: it has no stream address and its buttons do
      // nothing, while the text after "catalog:" goes back to the caller.
      p.locationType = kXMLLocationCatalogLink;
      p.buttons.playReaction = p.buttons.infoReaction = p.buttons.itemReaction = kReactionNone;
      p.url = nullptr;
      return;
    }
    text = text.substr(close + 1);
  }
}

VVelmoraContentLocation CContentLocationTV2::CreateNewElement(const SNewElementParams& params) {
  CContentLocationTV2* e = VelmoraNew<CContentLocationTV2>();
  if (!e) return VVelmoraContentLocation();
  VVelmoraContentLocation held(e);
  // Works on a copy, because the directives change the record and the caller's must stay as it
  // was.
  SNewElementParams p = params;
  VUString full;
  ApplyCaptionDirectives(p, &full);
  e->Init(p);
  // Init does not touch the override, so it is set separately. GetFullURL then returns it before
  // it looks at m_url, and without SignURL.
  if (full) e->SetFullURLOverride(full);
  return held;
}

void CContentLocationTV2::SetServers(std::vector<std::u16string> servers) {
  CAutoLock lock(m_mutex);
  m_servers = std::move(servers);
}

std::vector<std::u16string> CContentLocationTV2::Servers() {
  CAutoLock lock(m_mutex);
  std::vector<std::u16string> four;
  // No server gives an empty list rather than four empty ones; the callers take that as "no
  // service".
  if (m_servers.empty()) return four;
  // The index wraps round: one server fills the four places, and two give a, b, a, b. Trailing
  // slashes go, so that the paths added later start with exactly one.
  for (size_t i = 0; i < 4; ++i) four.push_back(ServerOf(m_servers[i % m_servers.size()]));
  return four;
}

// Lets a URL object do the escaping: the parameters are set on a placeholder address and the text
// after its leading "/" is returned. Without the URL modules the result is empty.
std::u16string CContentLocationTV2::RequestParameters() {
  // These values are sent as they stand when the device module is absent.
  int deviceClass = 6, platformClass = -1;
  bool fastVideo = false;
  VVelmoraMobileTVDeviceClass device(VelmoraCreate);
  if (device) {
    SVelmoraMobileTVDeviceInfo info;
    if (device->GetInfo(&info) >= 0) fastVideo = info.defaultSpeed == 2;
    deviceClass = device->GetDeviceClass(nullptr);
    platformClass = device->GetPlatformClass();
  }
  VURLManager manager(VelmoraCreate);
  if (!manager || manager->LoadFromString(UStr(u"http://ip/")) < 0) return std::u16string();
  VInetURL url = VInetURL::Query(manager->GetURL().get());
  if (!url) return std::u16string();
  auto set = [&](const char16_t* name, const VUString& value) {
    // A null value leaves its parameter out instead of sending it empty.
    if (value) url->SetParameter(UStr(name), value);
  };
  if (fastVideo) set(u"fastVideo", UStr(u"true"));
  set(u"deviceclass", CStringOperator::FromI32(deviceClass));
  set(u"platformclass", CStringOperator::FromI32(platformClass));
  set(u"brand", UStr(u"Velmora"));
  VSystemInfo system(VelmoraCreate);
  if (system) {
    set(u"system", system->GetSystemNameString());
    set(u"sysVersion", system->GetSystemVersionString());
  }
  const int build = Build();
  // Build answers -1 without the version module, and then no version is sent.
  if (build >= 0) set(u"version", CStringOperator::FromI32(build));
  if (system) set(u"deviceuid", system->GetSystemUniqueString());
  VUString info;
  {
    CAutoLock lock(m_mutex);
    if (!m_deviceInfoMade) {
      // Set before the attempt, so the text is collected once per object even when the modules
      // give nothing; later requests reuse m_deviceInfo.
      m_deviceInfoMade = true;
      VSystemInfoUtils utils(VelmoraCreate);
      if (utils) {
        VUString a = utils->PrintSystemInfo(false), b = utils->PrintAppInfo(false);
        // Either half may be missing and counts as empty. With both missing the text stays null
        // and the parameter is left out.
        if (a || b) m_deviceInfo = (a ? a : CStringOperator::UEmpty()) + (b ? b : CStringOperator::UEmpty());
      }
    }
    info = m_deviceInfo;
  }
  set(u"deviceinfo", info);
  if (system) {
    // A status other than 0, 1 or 2 sends no parameter.
    const int status = system->GetNetworkStatus();
    if (status == 2) set(u"netstatus", UStr(u"cellular"));
    if (status == 1) set(u"netstatus", UStr(u"wifi"));
    if (status == 0) set(u"netstatus", UStr(u"nonetwork"));
  }
  VUString path = url->GetInetPath();
  std::u16string_view text = path ? UView(path.get()) : std::u16string_view();
  return text.empty() ? std::u16string() : std::u16string(text.substr(1));
}

void CContentLocationTV2::GetBase(VUString out[4], const std::u16string& params) {
  std::u16string text = params;
  VDateTime clock(VelmoraCreate);
  if (clock) {
    const int64_t now = clock->GetSystemTimeMilliseconds(nullptr);
    // With a clock of 10000000 the window runs from 8200000 to 11800000. Without a clock module
    // the request goes out with no window.
    text += u"&tvprogramTime1=" + Decimal(now - kProgrammeWindowMs) + u"&tvprogramTime2=" + Decimal(now + kProgrammeWindowMs);
  }
  const std::vector<std::u16string> servers = Servers();
  // Entries of out that get no server keep their earlier value, so callers pass in null strings.
  for (size_t i = 0; i < servers.size() && i < 4; ++i) out[i] = UFromView(servers[i] + u"/tv/playlist.xml" + text);
}

VSmartArray CContentLocationTV2::GetCatalogXML() {
  VSmartArray list(VelmoraCreate);
  if (!list || Servers().empty()) return list;
  VUString out[4];
  // GetBase is virtual: CContentLocationTV3 gets its own path and id here while sharing the
  // parameters and the shuffle.
  GetBase(out, RequestParameters());
  VRandom random(VelmoraCreate);
  if (random) {
    random->Randomize();
    const int r = random->Rand();
    // The two low bits choose among four orders, which puts a different server first in each: 0
    // keeps 0123, 1 gives 1032, 2 gives 2301 and 3 gives 3210. Without the random module the order
    // stays 0123.
    if (r & 0x1) {
      std::swap(out[0], out[1]);
      std::swap(out[2], out[3]);
    }
    if (r & 0x2) {
      std::swap(out[0], out[2]);
      std::swap(out[1], out[3]);
    }
  }
  for (VUString& u : out)
    if (u) list->Add(u.Object());
  return list;
}

VVelmoraEnumerator CContentLocationTV2::GetSubLocations(IUString* mask, bool useCache,
                                                        IVelmoraContentLocationHelper* helper) {
  {
    // The helper is asked before the lock is taken, so m_mutex is not held during that call.
    VUString base = helper ? helper->GetSetting(UStr(kServiceBaseSetting)) : VUString();
    CAutoLock lock(m_mutex);
    m_helper = helper;
    // Cleared for each listing, so a base that has been removed or is not accepted leaves no
    // server from the time before.
    m_servers.clear();
    // Only an http or https base is a service.
    if (base && velmora::locations::IsFetchableDocumentURL(UView(base.get()), false))
      m_servers.emplace_back(UView(base.get()));
  }
  VVelmoraEnumerator result = CContentLocationXML::GetSubLocations(mask, useCache, helper);
  CAutoLock lock(m_mutex);
  // The helper is dropped but the servers stay, because OnCatalogLoaded and OnXMLAction may ask
  // for them without a new listing.
  m_helper = nullptr;
  return result;
}

void CContentLocationTV2::PostEvent(IVelmoraContentLocationHelper* helper, unsigned int id, IVelmoraObject* data,
                                    bool sign) {
  if (!helper) return;
  VVelmoraMediaEventFactory factory(VelmoraCreate);
  if (!factory) return;
  VVelmoraMediaEvent_OnID made = factory->CreateEvent_OnID(id, data);
  VVelmoraEvent event = VVelmoraEvent::Query(made.Object());
  if (!event) return;
  if (sign) {
    VVelmoraMobileTVDeviceClass device(VelmoraCreate);
    VarBaseShort s = device ? device->GetSign() : VarBaseShort();
    // Without a device module or a sign the event goes out unsigned rather than being lost.
    if (s) event = event->ChangeSign(s.get());
  }
  // Tested again, since ChangeSign replaces the event and may have given null.
  if (event) helper->DelegateEvent(event);
}

void CContentLocationTV2::NotifyCatalogDownload() {
  CContentLocationXML::NotifyCatalogDownload();
  IVelmoraContentLocationHelper* helper;
  {
    CAutoLock lock(m_mutex);
    helper = m_helper;
  }
  // An object with its own location id is an entry; the playlist root has none and posts nothing
  // here. PostEvent ignores a null helper.
  if (GetOwnLocationID()) PostEvent(helper, kTVEventEntryDownload, nullptr, false);
}

void CContentLocationTV2::OnCatalogLoaded(bool ok, IUString* why, IVelmoraContentLocationHelper* helper) {
  // Only the service's playlist, and only when a service is configured.
  if (GetOwnLocationID() || std::u16string_view(GetLocationTypeID()) != u"tv2" || Servers().empty()) return;
  bool tell;
  {
    CAutoLock lock(m_mutex);
    // Failures are told each time, a success only after a failure. The results ok, fail, fail, ok,
    // ok give nothing, failed, failed, restored, nothing.
    tell = !ok || m_listFailed;
    m_listFailed = !ok;
  }
  if (!tell) return;
  if (ok)
    PostEvent(helper, kLocationEventListRestored, nullptr, false);
  else
    PostEvent(helper, kLocationEventListFailed, (why ? VUString(why) : UStr(u"")).Object(), false);
}

// Returns -1 when the document is a demand to log in and 0 otherwise, also for a null root or a
// version that is too old.
int CContentLocationTV2::OnXMLLoaded(IUString* url, IVelmoraXMLTag* root, IVelmoraContentLocationHelper* helper) {
  if (!root) return 0;
  VUString code = root->GetParameter(u"code");
  if (code && CStringOperator::ToI32(code.Text()) == 406) {
    // The login page on the playlist's own scheme and host: the first "/" after "://"
    // (a fixed eighth character would fall inside "https://"). A path that is a whole
    // address is passed on as it stands, so that the application sees the host it names
    // (and refuses any but the service's) instead of a path glued to the service's.
    const std::u16string_view text = url ? UView(url) : std::u16string_view();
    const size_t scheme = text.find(u"://");
    const size_t slash = scheme == std::u16string_view::npos ? std::u16string_view::npos : text.find(u'/', scheme + 3);
    VUString path = root->GetParameter(u"path");
    const std::u16string_view pathText = path ? UView(path.get()) : std::u16string_view();
    const size_t pathScheme = pathText.find(u"://");
    std::u16string login;
    if (pathScheme != std::u16string_view::npos && pathText.substr(0, pathScheme).find(u'/') == std::u16string_view::npos) {
      login = pathText;
    } else {
      login = slash == std::u16string_view::npos ? text : text.substr(0, slash + 1);
      if (slash == std::u16string_view::npos) login += u"/";
      login += pathText;
    }
    PostEvent(helper, kTVEventLogin, UFromView(login).Object(), true);
    return -1;
  }
  const int build = Build();
  // Order in the document matters: a version element sees only the player elements before it, and
  // the last of those with a version supplies both number and address.
  int newest = -1;
  VUString player;
  VVelmoraTypedEnumerator<VVelmoraXMLTag> e = root->TEnumerateTags();
  while (e && e->Next()) {
    IVelmoraXMLTag* c = e->GetCurrent();
    if (!c) continue;
    VUString name = c->GetName();
    if (Is(name.get(), u"player")) {
      VUString version = c->GetParameter(u"version");
      if (!version) continue;  // a player without a version says nothing
      newest = CStringOperator::ToI32(version.Text());
      player = c->GetParameter(u"url");
    } else if (Is(name.get(), u"version")) {
      VUString required = c->GetParameter(u"required");
      if (!required || build < 0) continue;
      // With build 120, a required 125 stops the location and posts the required or manual event.
      // With required 110 and a player version 130, the newer program is merely offered.
      if (build < CStringOperator::ToI32(required.Text())) {
        // LoadTag tests this flag first and then returns an empty list, so no entries are built.
        // The break also leaves later elements unread.
        SetStopFlag();
        const bool manual = c->GetBool(u"manual", false);
        PostEvent(helper, manual ? kTVEventVersionManual : kTVEventVersionRequired, player.Object(), true);
        break;
      }
      if (newest >= 0 && build < newest) PostEvent(helper, kTVEventVersionOffered, player.Object(), true);
    } else if (Is(name.get(), u"rm1")) {
      PostEvent(helper, kTVEventRm1, nullptr, false);
    }
  }
  return 0;
}

int CContentLocationTV2::OnXMLAction(IVelmoraXMLTag* action, IVelmoraContentLocationHelper* helper) {
  VUString name = action ? action->GetName() : VUString();
  VUString id = action ? action->GetParameter(u"id") : VUString();
  // The answer is the same constant for an ignored action, a missing address and a posted login.
  if (!Is(name.get(), u"action") || !Is(id.get(), u"login")) return kTVActionResult;
  VUString playlist = GetLastGoodURL();
  // Without a document that has loaded, an address is built from the configured base, and the
  // first of the shuffled list serves, as only its scheme and host are used below.
  if (!playlist) {
    if (helper) {
      VUString base = helper->GetSetting(UStr(kServiceBaseSetting));
      if (base && velmora::locations::IsFetchableDocumentURL(UView(base.get()), false))
        SetServers({std::u16string(UView(base.get()))});
    }
    VSmartArray urls = GetCatalogXML();
    VVelmoraObject first = urls && urls->Count() > 0 ? urls->GetIndexed(0) : VVelmoraObject();
    playlist = first ? VUString(VUString::TBase::Query(first.get())) : VUString();
  }
  if (!playlist) return kTVActionResult;
  const std::u16string_view text = UView(playlist.get());
  const size_t scheme = text.find(u"://");
  const size_t slash = scheme == std::u16string_view::npos ? std::u16string_view::npos : text.find(u'/', scheme + 3);
  std::u16string address(slash == std::u16string_view::npos ? text : text.substr(0, slash));
  address += u"/login?return=playlist.xml";
  PostEvent(helper, kTVEventLogin, UFromView(address).Object(), true);
  return kTVActionResult;
}

// ---- the video-on-demand catalog ----

VUString CContentLocationTV3::GetCatalogName() { return BaseTranslateDef("TVSet-3", u"TVSet-3"); }

void CContentLocationTV3::SetBase(IUString* base) {
  CAutoLock lock(m_mutex);
  m_base = base;
}

void CContentLocationTV3::SetBaseLocation(IVelmoraContentLocation* location) {
  VUString id = location ? location->GetLocationID() : VUString();
  if (!id) return;
  const std::u16string_view text = UView(id.get());
  // The base is the last part of the location id: "tv3\films\new" gives "new". An id without a
  // backslash leaves the present base unchanged.
  const size_t last = text.rfind(u'\\');
  if (last == std::u16string_view::npos) return;
  CAutoLock lock(m_mutex);
  m_base = UFromView(text.substr(last + 1));
}

VUString CContentLocationTV3::GetBase() {
  CAutoLock lock(m_mutex);
  return m_base;
}

void CContentLocationTV3::GetBase(VUString out[4], const std::u16string& params) {
  // The text version of GetBase locks and copies, so the lock is free again before Servers takes
  // it.
  VUString base = GetBase();
  // The base is one query value (it may come from a catalog's own view, "gocat:"), so it
  // is escaped: it can add no parameter and change no path.
  const std::u16string id = base ? velmora::UrlEncodeText(UView(base.get()), 65001, nullptr) : std::u16string();
  const std::vector<std::u16string> servers = Servers();
  for (size_t i = 0; i < servers.size() && i < 4; ++i)
    out[i] = UFromView(servers[i] + u"/catalog/index" + params + u"&id=" + id);
}
