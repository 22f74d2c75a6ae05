/*
 * Works out where a redirect leads and how two URLs relate. ResolveReference splits the base and
 * the reference with Split, picks each part from one or the other, cleans the path through Merge
 * and RemoveDotSegments, and joins the parts again. The comparisons of two parsed URLs treat a
 * missing port as the scheme's default. The functions share no state, and the views in SParts
 * point into the text given to Split, which must outlive them.
 */
#include "Engine/Networking/Http/HttpRedirect.h"

#include "Engine/Networking/Http/HttpText.h"

namespace velmora::http {

namespace {

// The five parts of RFC 3986 appendix B; "has" flags tell an empty part from a missing one.
struct SParts {
  std::u16string_view scheme, authority, path, query;
  bool hasScheme = false, hasAuthority = false, hasQuery = false;
};

bool IsSchemeChar(char16_t c, bool first) {
  const bool alpha = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  if (first) return alpha;
  return alpha || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

SParts Split(std::u16string_view s) {
  SParts p;
  const size_t hash = s.find(u'#');
  if (hash != std::u16string_view::npos) s = s.substr(0, hash);
  const size_t colon = s.find(u':');
  if (colon != std::u16string_view::npos && colon > 0) {
    bool ok = true;
    // A colon ends a scheme only when all before it is a valid scheme name. In "/a:b" the slash
    // fails the test, so the whole text stays a path.
    for (size_t i = 0; i < colon && ok; ++i) ok = IsSchemeChar(s[i], i == 0);
    if (ok) {
      p.scheme = s.substr(0, colon);
      p.hasScheme = true;
      s.remove_prefix(colon + 1);
    }
  }
  if (s.size() >= 2 && s[0] == u'/' && s[1] == u'/') {
    s.remove_prefix(2);
    const size_t end = s.find_first_of(u"/?");
    p.authority = s.substr(0, end);
    p.hasAuthority = true;
    s = end == std::u16string_view::npos ? std::u16string_view() : s.substr(end);
  }
  const size_t q = s.find(u'?');
  p.path = s.substr(0, q);
  if (q != std::u16string_view::npos) {
    p.query = s.substr(q + 1);
    p.hasQuery = true;
  }
  return p;
}

// Puts a relative path in place of what follows the last slash of the base path: "/a/b" and "c"
// give "/a/c". A base with an authority and no path gives "/c".
std::u16string Merge(const SParts& base, std::u16string_view path) {
  if (base.hasAuthority && base.path.empty()) return u"/" + std::u16string(path);
  const size_t slash = base.path.rfind(u'/');
  if (slash == std::u16string_view::npos) return std::u16string(path);
  return std::u16string(base.path.substr(0, slash + 1)) + std::u16string(path);
}

}  // namespace

bool IsRedirectStatus(int code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

bool IsHttpFamilyScheme(std::u16string_view scheme) {
  for (std::u16string_view s : {u"http", u"https", u"httpt", u"httpu", u"httpo", u"httpudp"})
    if (EqualsNoCase(scheme, s)) return true;
  return false;
}

bool IsSecureScheme(std::u16string_view scheme) { return EqualsNoCase(scheme, u"https"); }

// All schemes but https get 80, the reliable-UDP ones included.
int DefaultPort(std::u16string_view scheme) { return IsSecureScheme(scheme) ? 443 : 80; }

bool StaysSecureOnHost(IInetURL* a, IInetURL* b) {
  if (!a || !b) return false;
  auto port = [](IInetURL* u) { return u->GetPort() > 0 ? u->GetPort() : DefaultPort(UView(u->GetProtocol())); };
  return IsSecureScheme(UView(a->GetProtocol())) && IsSecureScheme(UView(b->GetProtocol())) &&
         EqualsNoCase(UView(a->GetHost()), UView(b->GetHost())) && port(a) == port(b);
}

// The result points into url and is empty for a relative reference.
std::u16string_view SchemeOf(std::u16string_view url) {
  const SParts p = Split(url);
  return p.hasScheme ? p.scheme : std::u16string_view();
}

// Moves segments from in to out. For "/a/b/../c", out grows to "/a/b", the "/../" step cuts it
// back to "/a" and leaves "/c", and the result is "/a/c". Each round shortens in, so the loop
// ends.
std::u16string RemoveDotSegments(std::u16string_view in) {
  std::u16string out;
  while (!in.empty()) {
    if (in.substr(0, 3) == u"../") {
      in.remove_prefix(3);
    } else if (in.substr(0, 2) == u"./") {
      in.remove_prefix(2);
    } else if (in.substr(0, 3) == u"/./") {
      in.remove_prefix(2);
    } else if (in == u"/.") {
      in = u"/";
    } else if (in.substr(0, 4) == u"/../" || in == u"/..") {
      in = in.size() == 3 ? std::u16string_view(u"/") : in.substr(3);
      const size_t slash = out.rfind(u'/');
      // With no segment left to take back, out just stays empty: "/../x" gives "/x".
      out.erase(slash == std::u16string::npos ? 0 : slash);
    } else if (in == u"." || in == u"..") {
      in = std::u16string_view();
    } else {
      // A segment is moved together with its leading slash, so the search for the next slash
      // starts behind it.
      const size_t next = in.find(u'/', in[0] == u'/' ? 1 : 0);
      out += in.substr(0, next);
      in = next == std::u16string_view::npos ? std::u16string_view() : in.substr(next);
    }
  }
  return out;
}

// Returns an empty string when the base has no scheme or the reference is empty; callers must take
// that as failure. The fragments of both are dropped.
std::u16string ResolveReference(std::u16string_view baseText, std::u16string_view reference) {
  const SParts base = Split(baseText);
  if (!base.hasScheme || reference.empty()) return std::u16string();
  const SParts r = Split(reference);
  std::u16string scheme, authority, path, query;
  bool hasAuthority = false, hasQuery = false;
  if (r.hasScheme) {
    scheme = r.scheme;
    authority = r.authority;
    hasAuthority = r.hasAuthority;
    path = RemoveDotSegments(r.path);
    query = r.query;
    hasQuery = r.hasQuery;
  } else {
    scheme = base.scheme;
    if (r.hasAuthority) {
      authority = r.authority;
      hasAuthority = true;
      path = RemoveDotSegments(r.path);
      query = r.query;
      hasQuery = r.hasQuery;
    } else {
      authority = base.authority;
      hasAuthority = base.hasAuthority;
      if (r.path.empty()) {
        path = base.path;
        query = r.hasQuery ? r.query : base.query;
        hasQuery = r.hasQuery || base.hasQuery;
      } else {
        path = RemoveDotSegments(r.path[0] == u'/' ? std::u16string(r.path) : Merge(base, r.path));
        query = r.query;
        hasQuery = r.hasQuery;
      }
    }
  }
  std::u16string out = scheme + u":";
  if (hasAuthority) out += u"//" + authority;
  // Without the slash the path would run on into the host name.
  if (hasAuthority && !path.empty() && path[0] != u'/') out += u"/";
  out += path;
  // The flag decides, not the text, so a lone "?" in the reference is kept as an empty query.
  if (hasQuery) out += u"?" + query;
  return out;
}

bool SameOrigin(IInetURL* a, IInetURL* b) {
  if (!a || !b) return false;
  auto port = [](IInetURL* u) { return u->GetPort() > 0 ? u->GetPort() : DefaultPort(UView(u->GetProtocol())); };
  return EqualsNoCase(UView(a->GetProtocol()), UView(b->GetProtocol())) &&
         EqualsNoCase(UView(a->GetHost()), UView(b->GetHost())) && port(a) == port(b);
}

}  // namespace velmora::http
