// A rule that every redirect hop of an HTTP transfer must pass on top of the transfer's
// own redirect policy, and the thread scope that hands one to transfers made deep inside
// other code.
//
// The check gets the URL that answered with the redirect and the absolute URL that its
// "Location" names, and answers whether the hop may be followed. A refused hop ends the
// transfer: the client's query fails with -1 and the error "Redirect refused" (its 3xx
// answer kept); the seekable source fails its connect with -1. The client asks it about
// a hop that the query's redirect policy refuses too (the policy's error stands when the
// check allows it), so a check that logs its refusals logs every refused hop. An empty
// check allows every hop. It runs on the thread that sends the transfer (a client worker
// for an asynchronous query) and may take as long as a host name lookup.
//
// A query (IHttpClientQuery) or seekable source (IHttpSeekStream) is made with the check
// of the innermost CHttpRedirectScope alive on its thread, if any, and keeps it for its
// life (every hop, every later reconnect); SetRedirectCheck replaces it. So a caller
// that cannot reach the transfers a chain makes (a media source opening a stream) opens
// a scope around the call that makes them. Scopes nest: an inner one adds its check to
// the outer one's (both must pass). A scope belongs to its thread and must end on it.
#pragma once

#include <functional>
#include <string_view>

namespace velmora {

typedef std::function<bool(std::u16string_view from, std::u16string_view to)> THttpRedirectCheck;

class CHttpRedirectScope {
 public:
  explicit CHttpRedirectScope(THttpRedirectCheck check);
  ~CHttpRedirectScope();
  CHttpRedirectScope(const CHttpRedirectScope&) = delete;
  CHttpRedirectScope& operator=(const CHttpRedirectScope&) = delete;

  // The check in force on this thread (empty outside every scope).
  static THttpRedirectCheck Current();

 private:
  THttpRedirectCheck m_check;  // this scope's and the outer ones' together
  CHttpRedirectScope* m_outer;
};

}  // namespace velmora
