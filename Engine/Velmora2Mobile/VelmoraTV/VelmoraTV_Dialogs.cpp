#include "Engine/API/VelmoraText.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Dialogs.h"

#include <mutex>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IHttpClient.h"
#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/IVelmoraTVDialogFactory.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/Velmora2Mobile/Locations/ServiceSettings.h"
#include "Engine/Velmora2Mobile/VelmoraTV/ServiceTrouble.h"
#include "Engine/Velmora2Mobile/VelmoraTV/SessionStore.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"
#include "Engine/Velmora2Mobile/VelmoraTV/WebAddress.h"

namespace velmora::tv {
namespace {

typedef Var<IVelmoraSystemInfo, CVIDTemplate<GID_IVelmoraSystemInfo>> VSystemInfo;
typedef Var<IVelmoraSystemInfoUtils, CVIDTemplate<GID_IVelmoraSystemInfoUtils>> VSystemInfoUtils;
typedef Var<IVirtualFS, CVIDTemplate<GID_IVirtualFS>> VVirtualFS;
typedef Var<IHttpClientOwner, CVIDTemplate<GID_IHttpClientOwner>> VHttpClientOwner;
typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

constexpr char16_t kUser[] = u"user";
constexpr char16_t kSessionCookie[] = u"sessionid";
constexpr char16_t kBrand[] = u"Velmora";

std::u16string View(IUString* s) { return s ? std::u16string(UView(s)) : std::u16string(); }
VUString Text(std::u16string_view s) { return UStr(s.data(), int(s.size())); }

void Wipe(std::u16string& s) {
  volatile char16_t* p = s.data();
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

// The HTTP file system's client: the one whose cookie jar every download uses.
VHttpClient HttpClient() {
  if (!g_pGlobal) return VHttpClient();
  VVirtualFS fs = g_pGlobal->GetModuleByName<VVirtualFS>("HttpFS");
  VHttpClientOwner owner = fs ? VHttpClientOwner::Query(fs.Object()) : VHttpClientOwner();
  return owner ? owner->GetHttpClient() : VHttpClient();
}

// host[:port] of an address, as the cookie jar names it; empty when it is no network URL.
std::u16string Domain(std::u16string_view address) {
  VURLManager manager(VelmoraCreate);
  if (!manager || manager->LoadFromString(Text(address)) < 0) return {};
  VVelmoraURL url = manager->GetURL();
  VInetURL inet = url ? VInetURL::Query(url.Object()) : VInetURL();
  if (!inet || !inet->GetHost()) return {};
  std::u16string domain = View(inet->GetHost());
  if (inet->GetPort() > 0) domain += u":" + std::u16string(UView(CStringOperator::FromI32(inet->GetPort())));
  return domain;
}

// The jar's name for the secure part of a domain: the session lives only there, so that
// it is only ever sent over https.
VUString SecureDomain(std::u16string_view domain) { return Text(u"https://" + std::u16string(domain)); }

void Log(const std::u16string& line) {
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) log->AddLogString(Text(line));
}

// Session tokens and host names are ASCII; anything else is carried as UTF-8.
std::string Utf8(std::u16string_view s) { return velmora::U16ToUtf8ForPrint(s); }

// A stored token back as text; bytes outside ASCII make it unusable (empty).
std::u16string FromAscii(const std::string& s) {
  std::u16string out;
  for (unsigned char c : s) {
    if (c < 0x21 || c > 0x7E) return {};
    out += char16_t(c);
  }
  return out;
}

// A strict decimal 32-bit integer; false for anything else (empty, signs alone, spaces,
// overflow).
bool ParseCode(std::u16string_view s, int* code) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < u'0' || s[i] > u'9') return false;
    v = v * 10 + (s[i] - u'0');
    if (v > int64_t(INT32_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *code = int(v);
  return true;
}

// The login's own HTTP client, used for one request on the worker: no pooled connection
// of the file system is shared with it, and cancelling freezes the client and closes its
// socket, so a reply still being read ends at once and the service sees the close.
class CLoginTransfer
    : public CImplements1<IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>, CVelmoraObject> {
 public:
  explicit CLoginTransfer(IHttpClient* client) : m_client(client) {}

  // The query's result (negative when it failed or was cancelled).
  int Send(IHttpClientQuery* query) {
    const int r = m_client->Send(query);
    std::lock_guard<std::mutex> lock(m_lock);
    return m_cancelled ? velmora::kHttpCancelled : r;
  }
  int CancelAction() override {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_cancelled) return 0;
      m_cancelled = true;
    }
    m_client->Froze();
    m_client->KillAllSessions();
    return 0;
  }

 private:
  VHttpClient m_client;
  std::mutex m_lock;
  bool m_cancelled = false;
};

}  // namespace

void SLoginAttempt::Wipe() {
  tv::Wipe(password);
  hasPassword = false;
}

int LoginReplyCode(IHttpClientQuery* query) {
  if (!query) return kLoginCannotConnect;
  // A 2xx answer with a body that is XML.
  VHttpResponse response = query->GetResponse();
  const int status = response ? response->GetCode() : 0;
  VDataBuffer body = query->GetData();
  if (query->GetXResult() < 0 || status < 200 || status > 299 || !body) return kLoginCannotConnect;
  body->SetBinPosition(0);
  VVelmoraXMLTag root(VelmoraCreate);
  VUString error;
  if (!root || root->Load(body, &error) < 0) return kLoginCannotParse;
  // The root's "code"; a reply without a readable one stays a failed connection.
  int code = 0;
  VUString value = root->GetParameter(u"code", -1);
  return value && ParseCode(UView(value), &code) ? code : kLoginCannotConnect;
}

VUString LoginResultText(const SLoginResult& result) {
  VUString text = LoginCodeText(result.code);
  const char* key = result.reason.empty() ? kReasonUnknown : ReasonKey(result.reason);
  if (result.code != kLoginCannotConnect || std::string_view(key) == kReasonUnknown) return text;
  VUString why = BaseTranslateDefEng(key);
  std::u16string s(text ? UView(text) : std::u16string_view());
  if (why && why->GetLength() > 0) s += u" " + std::u16string(UView(why));
  return Text(s);
}

VUString LoginCodeText(int code) {
  const char* key = nullptr;
  switch (code) {
    case 0:
      return VUString();
    case kLoginCannotConnect:
      key = "CannotConnectToLoginServer";
      break;
    case kLoginCannotParse:
      key = "CannotParse";
      break;
    case -62:
      key = "ServerError";
      break;
    case -7:
      key = "BadPassword";
      break;
    case -6:
      key = "BadUser";
      break;
    case -3:
      key = "BadEmail";
      break;
    case -2:
    case -1:
      key = "BadParams";
      break;
    default: {
      std::u16string text = View(BaseTranslateDefEng("UnknownError"));
      text += u" (" + View(CStringOperator::FromI32(code)) + u")";
      return Text(text);
    }
  }
  return BaseTranslateDefEng(key);
}

}  // namespace velmora::tv

namespace texts = velmora::tv;
using namespace velmora::tv;
using velmora::tv::SLoginAttempt;
using velmora::tv::SLoginResult;

CVelmoraTV_Dialogs::CVelmoraTV_Dialogs() = default;

CVelmoraTV_Dialogs::~CVelmoraTV_Dialogs() {
  ForgetPassword();
  m_attempt.Wipe();
}

int CVelmoraTV_Dialogs::SetState(EVelmoraTVDialogState state) {
  CAutoLock lock(m_mutex);
  m_eState = state;
  return 0;
}

EVelmoraTVDialogState CVelmoraTV_Dialogs::GetDialogState() {
  CAutoLock lock(m_mutex);
  return m_eState;
}

int CVelmoraTV_Dialogs::SetEventDispatcher(IVelmoraEventReceiver* dispatcher) {
  CAutoLock lock(m_mutex);
  m_pDispatcher = dispatcher;
  return 0;
}

int CVelmoraTV_Dialogs::SendEvent(IVelmoraEvent*) { return 1; }
IVelmoraMediaInteractivity* CVelmoraTV_Dialogs::GetInteractivity() {
  return m_pFocus ? static_cast<IVelmoraMediaInteractivity*>(
                        m_pFocus->QueryInterfaceID(GID_IVelmoraMediaInteractivity))
                  : nullptr;
}
int CVelmoraTV_Dialogs::SetProperty(IVelmoraMobilePropertyListener*, IUString*, IVelmoraObject*) { return 1; }

bool CVelmoraTV_Dialogs::HasWorker() {
  CAutoLock lock(m_mutex);
  return bool(m_pThread);
}

int CVelmoraTV_Dialogs::Load(IVelmoraMobileSkin*, IVelmoraMobileStyle* root) {
  m_pRoot = root ? VVelmoraMobileGlyph::Query(static_cast<IVelmoraObject*>(root->QueryInterfaceID(GID_IVelmoraObject)))
                 : VVelmoraMobileGlyph();
  // The session of an earlier run, for the configured service.
  const std::u16string domain = velmora::tv::Domain(velmora::tv::GetServiceSettings().base);
  std::shared_ptr<velmora::ISecretStore> store = velmora::tv::GetSessionStore();
  VHttpClient client = velmora::tv::HttpClient();
  // Kept or not, the service has taken no session of this run yet: its first list is
  // asked of it.
  velmora::tv::NoteSessionUnchecked(!domain.empty());
  m_bSessionKept = false;
  if (domain.empty() || !store || !client) return 0;
  std::optional<std::string> session = store->Lookup(velmora::tv::Utf8(domain));
  if (!session || session->empty()) return 0;
  m_sStoredSession = velmora::tv::FromAscii(*session);
  if (m_sStoredSession.empty()) return 0;
  client->SetCookieParameter(velmora::tv::SecureDomain(domain), UStr(velmora::tv::kSessionCookie),
                             Text(m_sStoredSession));
  m_bSessionKept = true;
  return 0;
}

bool CVelmoraTV_Dialogs::DropRefusedSession() {
  // The login is asked for although the service was sent a session: it no longer takes
  // it. The session goes from the client and the store, so that it is never sent again.
  const std::u16string domain = velmora::tv::Domain(velmora::tv::GetServiceSettings().base);
  VHttpClient client = velmora::tv::HttpClient();
  const bool sent = !m_sStoredSession.empty() ||
                    (client && !domain.empty() &&
                     client->GetCookieParameter(Text(domain), UStr(velmora::tv::kSessionCookie)));
  const bool kept = m_bSessionKept;
  m_bSessionKept = false;
  velmora::tv::NoteSessionUnchecked(false);
  if (!sent) return false;
  if (client && !domain.empty()) client->SetCookieParameter(Text(domain), UStr(velmora::tv::kSessionCookie), nullptr);
  if (!domain.empty())
    if (std::shared_ptr<velmora::ISecretStore> store = velmora::tv::GetSessionStore(); store)
      store->Remove(velmora::tv::Utf8(domain));
  velmora::tv::Wipe(m_sStoredSession);
  if (!kept) return false;
  Log(u"Login: the service no longer takes the kept session; it is dropped with the lists it gave");
  return true;
}

void CVelmoraTV_Dialogs::Destroy() {
  StopWorker();
  SetEventDispatcher(nullptr);
  m_pFocus.Release();
  m_pRoot.Release();
}

int CVelmoraTV_Dialogs::Activate() {
  CVelmoraTV_Common* common = GetCommon();
  if (common) {
    common->SetBackground(EVelmoraBackground(1));
    common->CreateSign(false, 1);
    common->EnableItem(u"button_help.disabled", false);
  }
  m_pFocus = m_pRoot ? m_pRoot->FindGlyph(UStr(u"main-focus-dialogs"), true) : VVelmoraMobileGlyph();
  VSystemInfo info(VelmoraCreate);
  VUString uid = info ? info->GetSystemUniqueString() : VUString();
  m_sDeviceUID = View(uid.get());
  VSystemInfoUtils utils(VelmoraCreate);
  m_sDeviceInfo.clear();
  if (utils) m_sDeviceInfo = View(utils->PrintSystemInfo(false).get()) + View(utils->PrintAppInfo(false).get());
  m_bSignUp = false;
  ++m_iVisit;
  m_sNotice.clear();
  {
    CAutoLock lock(m_mutex);
    m_bCancelled = false;
    m_bHaveResult = false;
    m_bAttemptQueued = false;
  }
  if (GetDialogState() == eVelmoraTVDialogLogin && DropRefusedSession()) {
    // Nothing of the refused session stays playable: its lists go, shown and stored; the
    // sheet says why it asks.
    m_sNotice = View(BaseTranslateDefEng("SessionEnded").get());
    if (common) common->ClearPlaylists();
  }
  // The first attempt is queued before the worker starts, so its first tick runs it; its
  // report (781) is the first the page takes.
  if (GetDialogState() == eVelmoraTVDialogLogin) QueueAttempt();
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> thread(VelmoraCreate);
  {
    CAutoLock lock(m_mutex);
    m_pThread = thread;
  }
  if (thread) thread->SetCallback(this, "TV Dialogs");
  return 0;
}

int CVelmoraTV_Dialogs::Deactivate() {
  ++m_iVisit;
  StopWorker();
  if (CVelmoraTV_Common* common = GetCommon()) common->CreateSign(true, 0);
  return 0;
}

void CVelmoraTV_Dialogs::StopWorker() {
  VCancel request;
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> thread;
  {
    CAutoLock lock(m_mutex);
    m_bCancelled = true;
    request = std::move(m_pRequest);
    thread = std::move(m_pThread);
    m_bAttemptQueued = false;
    m_bHaveResult = false;
    m_attempt.Wipe();
  }
  if (request) request->CancelAction();
  request.Release();
  // Ends the worker (joined).
  thread.Release();
  ForgetPassword();
}

void CVelmoraTV_Dialogs::ForgetPassword() {
  velmora::tv::Wipe(m_sPassword);
  m_bHasPassword = false;
}

void CVelmoraTV_Dialogs::QueueAttempt() {
  SLoginAttempt a;
  CVelmoraTV_Common* common = GetCommon();
  if (common) {
    a.address = View(common->GetString(texts::kLoginURL).get());
    a.user = View(common->GetString(velmora::tv::kUser).get());
  }
  a.service = velmora::tv::GetServiceSettings().base;
  a.password = m_sPassword;
  a.hasPassword = m_bHasPassword;
  a.deviceUID = m_sDeviceUID;
  a.deviceInfo = m_sDeviceInfo;
  a.signUp = m_bSignUp;
  CAutoLock lock(m_mutex);
  m_attempt.Wipe();
  m_attempt = std::move(a);
  m_bAttemptQueued = true;
}

int CVelmoraTV_Dialogs::CallSimpleThread(IVelmoraSimpleThread*, ESimpleThreadMsg msg) {
  if (msg != eSimpleThreadTick) return eSimpleThreadAgain;
  SLoginAttempt attempt;
  {
    CAutoLock lock(m_mutex);
    if (m_eState != eVelmoraTVDialogLogin || !m_bAttemptQueued) return eSimpleThreadWaitWake;
    m_bAttemptQueued = false;
    attempt = m_attempt;
    m_attempt.Wipe();
  }
  SLoginResult result = TryLogin(attempt);
  attempt.Wipe();
  VVelmoraEventReceiver dispatcher;
  {
    CAutoLock lock(m_mutex);
    // A page left meanwhile takes no result; its late report finds nothing here.
    if (m_bCancelled) return eSimpleThreadWaitWake;
    m_result = std::move(result);
    m_bHaveResult = true;
    dispatcher = m_pDispatcher;
  }
  VVelmoraMediaEventFactory factory(VelmoraCreate);
  if (dispatcher && factory)
    if (VVelmoraMediaEvent_OnID e = factory->CreateEvent_OnID(velmora::tv::kDialogsCommand, nullptr))
      dispatcher->SendEvent(e);
  return eSimpleThreadWaitWake;
}

SLoginResult CVelmoraTV_Dialogs::TryLogin(const SLoginAttempt& attempt) {
  SLoginResult r;
  r.code = velmora::tv::kLoginCannotConnect;
  // 1. A user and a password, and a login address of the configured service over https.
  if (attempt.user.empty() || !attempt.hasPassword) return r;
  if (!velmora::tv::SameServiceLogin(attempt.address, attempt.service)) return r;
  // 2.
  VURLManager manager(VelmoraCreate);
  if (!manager || manager->LoadFromString(Text(attempt.address)) < 0) return r;
  VVelmoraURL parsed = manager->GetURL();
  VInetURL url = parsed ? VInetURL::Query(parsed.Object()) : VInetURL();
  if (!url) return r;
  r.domain = velmora::tv::Domain(attempt.address);
  // 3. The parameters the service speaks.
  url->SetParameter(UStr(u"user"), Text(attempt.user));
  url->SetParameter(UStr(u"pswd"), Text(attempt.password));
  url->SetParameter(UStr(u"deviceuid"), Text(attempt.deviceUID));
  url->SetParameter(UStr(u"deviceinfo"), Text(attempt.deviceInfo));
  url->SetParameter(UStr(u"brand"), UStr(velmora::tv::kBrand));
  if (attempt.signUp) url->SetParameter(UStr(u"reg"), UStr(u"true"));
  // 4. Over a client of its own, https only, no redirect off https or the host.
  VHttpClient client(VelmoraCreate);
  VHttpClientQuery query(VelmoraCreate);
  if (!client || !query || query->SetUrl(url->SaveToString()) < 0 || !query->IsSecure()) return r;
  client->SetKeepAliveMode(false, -1);
  query->SetRedirectPolicy(velmora::kHttpRedirectStaySecure);
  query->SetAttempts(1);
  Var<CLoginTransfer, CVIDTemplate<GID_IVelmoraCancelAction>> transfer(VelmoraNew<CLoginTransfer>(client.get()));
  {
    CAutoLock lock(m_mutex);
    if (m_bCancelled) return r;
    m_pRequest = VCancel(static_cast<IVelmoraCancelAction*>(transfer.get()));
  }
  r.sent = true;
  bool done = transfer->Send(query) >= 0;
  bool cancelled;
  {
    CAutoLock lock(m_mutex);
    m_pRequest.Release();
    cancelled = m_bCancelled;
  }
  if (cancelled) return r;
  if (!done) {
    r.reason = View(query->GetError().get());
    return r;
  }
  r.code = velmora::tv::LoginReplyCode(query.get());
  // 7. The session, whatever the code, also for every later https download of the file
  // system (never for a plain http one).
  if (!r.domain.empty())
    r.cookie = View(client->GetCookieParameter(Text(r.domain), UStr(velmora::tv::kSessionCookie)).get());
  if (!r.cookie.empty())
    if (VHttpClient shared = HttpClient())
      shared->SetCookieParameter(SecureDomain(r.domain), UStr(velmora::tv::kSessionCookie), Text(r.cookie));
  return r;
}

int CVelmoraTV_Dialogs::OnID(unsigned int id, PVelmoraObject, VUString&, bool, bool&, bool&, const char16_t*&) {
  if (id != velmora::tv::kDialogsCommand) return 1;
  SLoginResult result;
  {
    CAutoLock lock(m_mutex);
    // Not in the login state, or no attempt has reported yet: nothing to do.
    if (m_eState != eVelmoraTVDialogLogin || !m_bHaveResult) return 1;
    m_bHaveResult = false;
    result = std::move(m_result);
  }
  TakeResult(result);
  return 1;
}

void CVelmoraTV_Dialogs::TakeResult(const SLoginResult& result) {
  CVelmoraTV_Common* common = GetCommon();
  if (!common) return;
  // The session, kept also when the code is an error.
  if (!result.cookie.empty() && result.cookie != m_sStoredSession) {
    if (std::shared_ptr<velmora::ISecretStore> store = velmora::tv::GetSessionStore(); store)
      store->Store(velmora::tv::Utf8(result.domain), velmora::tv::Utf8(result.cookie));
    m_sStoredSession = result.cookie;
  }
  if (result.code == 0) {
    m_bSessionKept = !result.cookie.empty();
    // The lists stored before are an earlier session's: the next one is the service's.
    velmora::tv::NoteSessionUnchecked(true);
    ForgetPassword();
    const int visit = m_iVisit;
    if (m_bSignUp) ShowBox("", BaseTranslateDefEng("RegisterOK"));
    // The box waited in the program's loop: a page change meanwhile has left this visit.
    if (visit != m_iVisit) return;
    common->ReturnState();
    return;
  }
  // The reason is shown when the user typed what was sent; the first attempt of a visit
  // without a password asks at once.
  VUString user = common->GetString(velmora::tv::kUser);
  if (!result.reason.empty()) Log(u"Login: no answer: " + result.reason);
  const int visit = m_iVisit;
  if (user && user->GetLength() > 0 && m_bHasPassword) ShowBox("Error", velmora::tv::LoginResultText(result));
  if (visit != m_iVisit) return;
  m_bSignUp = false;
  AskForLogin();
}

void CVelmoraTV_Dialogs::ShowBox(const char* titleKey, IUString* text) {
  if (CVelmoraTV_Common* common = GetCommon())
    common->ShowMessageBox(BaseTranslateDefEng(titleKey), text, eSysMessageBoxOK, ESysMessageBoxIcon(0));
}

void CVelmoraTV_Dialogs::AskForLogin() {
  CVelmoraTV_Common* common = GetCommon();
  if (!common) return;
  VVelmoraTVDialogFactory sheets(VelmoraCreate);
  // The password is asked only on the login sheet, never in a plain input box.
  if (!sheets) {
    ForgetPassword();
    common->ReturnState();
    return;
  }
  VUString user = common->GetString(velmora::tv::kUser);
  if (!user) user = UStr(u"");
  // A sheet, a box and the program's loop run while they wait: a page change meanwhile
  // ends this visit, and what comes back then is not this page's any more.
  const int visit = m_iVisit;
  // The request; after an entry with an empty field, one that asks for both.
  std::u16string request = View(BaseTranslateDefEng("LoginDialogBody").get());
  for (;;) {
    VUString password = UStr(u"");
    bool signUp = false;
    // The notice (why the sheet asks) over the request.
    const std::u16string body = m_sNotice.empty() ? request : m_sNotice + u"\n" + request;
    const int answer = sheets->ShowLoginDialog(
        BaseTranslateDefEng("Login"), Text(body), BaseTranslateDefEng("ButtonLogin"),
        BaseTranslateDefEng("ButtonRegister"), BaseTranslateDefEng("enter_user"), BaseTranslateDefEng("enter_password"),
        &user, &password, &signUp);
    if (visit != m_iVisit) {
      velmora::WipeText(password);
      return;
    }
    if (answer < 0) {
      velmora::WipeText(password);
      ForgetPassword();
      common->ReturnState();
      return;
    }
    const std::u16string name = View(user.get());
    // Nothing typed (a key meant for the page under the sheet, say): asked again, no box.
    if (name.empty() || !password || password->GetLength() == 0) {
      velmora::WipeText(password);
      request = View(BaseTranslateDefEng("BadParams").get());
      continue;
    }
    if (name.find(u'@') == std::u16string::npos || name.find(u'.') == std::u16string::npos) {
      velmora::WipeText(password);
      ShowBox("Error", BaseTranslateDefEng("BadEmail"));
      if (visit != m_iVisit) return;
      continue;
    }
    m_sNotice.clear();
    common->SetPropertyEx(nullptr, velmora::tv::kUser, user.Object(), true);
    common->SaveSettings();
    ForgetPassword();
    m_sPassword = View(password.get());
    m_bHasPassword = true;
    velmora::WipeText(password);
    m_bSignUp = signUp;
    QueueAttempt();
    Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> thread;
    {
      CAutoLock lock(m_mutex);
      thread = m_pThread;
    }
    if (thread) thread->Wake();
    return;
  }
}
