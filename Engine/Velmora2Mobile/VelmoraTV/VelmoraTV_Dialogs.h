// CVelmoraTV_Dialogs: the dialogs page ("dialogs", application state 7). It hosts the
// service login: command 778 puts it in its login state (0) and shows it; the page then
// logs in on its worker "TV Dialogs", asks for the user name and password on the TV
// dialog factory's login sheet when the service refuses, and returns to the page the user
// came from once the login succeeds or the user cancels.
//
// The login, in its safe form:
//   - A request goes only to an https "loginURL" on the host and port of the configured
//     service (checked again before every attempt); redirects may not leave https or the
//     host. Anything else is code 500 and nothing is sent. No request address is logged.
//   - The password is never stored: it lives in the page for the attempts of one visit
//     and is overwritten when the page is left. "user" is saved in the settings.
//   - The session cookie the service sets goes to the secret store (SessionStore.h) under
//     the service's host:port; Load gives it back to the HTTP client at start.
//   - The first channel list of a run, whether a session was kept or not, and the first
//     after a login are asked of the service, not taken from the settings (SessionStore.h):
//     a start the service wants a login for shows the sheet at once.
//   - Activation in state 0 does not report a result itself: the page waits for the
//     worker's first result, so no login counts as successful before it was tried.
//   - A login asked for while the service was sent a session (kept from an earlier run,
//     or got by a login of this run) means the service refused it: the session is dropped
//     from the client and the store, the application's lists go (ClearPlaylists: nothing
//     of that session stays playable) and the sheet says that the session has ended
//     ("SessionEnded" over the request). Only what the user typed is ever answered with
//     an error box: a sheet confirmed with an empty name or password comes back with
//     "BadParams" in place of its request instead.
//   - The sheet and the boxes wait in the program's loop, so other events reach the
//     application meanwhile: when the page was left while one was up (a visit counter
//     tells), what it answers is dropped.
//
// Threads: the worker only runs the request on a copy of what it needs (taken on the main
// thread) and reports by posting 781 to the event dispatcher; properties, the secret
// store and the settings are written on the main thread when 781 arrives. The page's
// lock guards the dialog state, the pending attempt, its result and the running request.
#pragma once

#include <string>

#include "Engine/API/IHttp.h"
#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Page.h"

enum EVelmoraTVDialogState : int32_t {
  eVelmoraTVDialogLogin = 0,
  eVelmoraTVDialogNone = 4,
};

namespace velmora::tv {

// Result codes of a login attempt besides the service's own (0 success, negative).
inline constexpr int kLoginCannotConnect = 500;
inline constexpr int kLoginCannotParse = 501;
// The page's own signal that its state needs attention.
inline constexpr unsigned int kDialogsCommand = 781;

// What one attempt sends, copied on the main thread for the worker.
struct SLoginAttempt {
  std::u16string address;  // "loginURL"
  std::u16string service;  // the configured service's base address
  std::u16string user;
  std::u16string password;
  bool hasPassword = false;
  std::u16string deviceUID;
  std::u16string deviceInfo;
  bool signUp = false;
  // Overwrites the password.
  void Wipe();
};

struct SLoginResult {
  int code = kLoginCannotConnect;
  bool sent = false;       // a request went to the service
  std::u16string domain;   // host[:port] of the login address
  std::u16string cookie;   // the "sessionid" the HTTP client holds for it, or empty
  std::u16string reason;   // why no answer came (the transfer's failure text), or empty
};

// The result code of a login reply (the query after its send): the root's "code" of a
// 2xx reply whose body is XML, kLoginCannotParse when that body is not XML, and
// kLoginCannotConnect for anything else (no reply, another status, no readable code).
int LoginReplyCode(IHttpClientQuery* query);

// The translation of a login result's text: "CannotConnectToLoginServer" for 500, ...,
// "UnknownError (N)" for a code the table does not name; null for 0.
VUString LoginCodeText(int code);
// What the user is told of a result: its code's text, and for a login that got no answer
// for a reason it knows (a refused certificate, no connection) the sentence that says
// why, as the channel list says it.
VUString LoginResultText(const SLoginResult& result);

}  // namespace velmora::tv

class CVelmoraTV_Dialogs : public CVelmoraTV_Page, public IVelmoraSimpleThreadCallback {
 public:
  CVelmoraTV_Dialogs();
  ~CVelmoraTV_Dialogs() override;

  // Starts the worker; in state 0 it makes the first attempt at once.
  int Activate() override;
  // Cancels a request still being read, stops the worker, forgets the password.
  int Deactivate() override;
  // Gives the session kept in the secret store for the configured service back to the
  // HTTP file system's client.
  int Load(IVelmoraMobileSkin* skin, IVelmoraMobileStyle* root) override;
  // 1 for every id; 781 in state 0 takes the worker's result (when one is waiting).
  int OnID(unsigned int id, PVelmoraObject value, VUString& property, bool down, bool& click, bool& release,
           const char16_t*& button) override;
  // 1 for every name.
  int SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  const char16_t* GetPageName() override { return u"dialogs"; }
  int SendEvent(IVelmoraEvent* e) override;
  IVelmoraMediaInteractivity* GetInteractivity() override;
  void Destroy() override;

  // 0.
  int SetState(EVelmoraTVDialogState state);
  EVelmoraTVDialogState GetDialogState();
  int SetEventDispatcher(IVelmoraEventReceiver* dispatcher) override;
  // Worker: start and stop answer 2; a tick with an attempt waiting runs it and posts
  // 781; 4 (sleep until woken).
  int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) override;

  // One login on the calling thread (the worker); the request is kept under the page's
  // lock while it is read, so that Deactivate can cancel it (then 500).
  velmora::tv::SLoginResult TryLogin(const velmora::tv::SLoginAttempt& attempt);

  // Tests: whether the worker is alive.
  bool HasWorker();

 private:
  typedef Var<IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>> VCancel;

  // The attempt from the stored values and the page's password; queued for the worker.
  void QueueAttempt();
  // The worker's result on the main thread.
  void TakeResult(const velmora::tv::SLoginResult& result);
  // The login sheet until an entry is accepted (the worker is woken) or cancelled (the
  // page is left).
  void AskForLogin();
  void ShowBox(const char* titleKey, IUString* text);
  // A session the service refused (see the top): dropped; true when it was one the
  // service had taken or one kept from an earlier run (the user is then told).
  bool DropRefusedSession();
  void ForgetPassword();
  // Cancels a request still being read, ends the worker and forgets the password.
  void StopWorker();

  VVelmoraMobileGlyph m_pRoot;
  VVelmoraMobileGlyph m_pFocus;
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> m_pThread;
  EVelmoraTVDialogState m_eState = eVelmoraTVDialogLogin;
  std::u16string m_sDeviceUID;
  std::u16string m_sDeviceInfo;
  bool m_bSignUp = false;
  VCancel m_pRequest;
  VVelmoraEventReceiver m_pDispatcher;
  // The password of this visit (never stored) and whether one was entered.
  std::u16string m_sPassword;
  bool m_bHasPassword = false;
  // Under the lock: the attempt waiting for the worker, the result waiting for 781, and
  // whether the page was left while a request ran.
  bool m_bAttemptQueued = false;
  velmora::tv::SLoginAttempt m_attempt;
  bool m_bHaveResult = false;
  velmora::tv::SLoginResult m_result;
  bool m_bCancelled = false;
  // The session last handed to the secret store (not written twice), and whether the
  // service is held to have it (restored at start, or a login succeeded with it).
  std::u16string m_sStoredSession;
  bool m_bSessionKept = false;
  // What the next sheet says over its request (empty: nothing); the visits (activations
  // and deactivations) so far.
  std::u16string m_sNotice;
  int m_iVisit = 0;
};
