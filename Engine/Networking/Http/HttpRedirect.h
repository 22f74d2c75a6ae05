// The redirect rules shared by the HTTP client and the seekable source: which answers
// are followed, how a "Location" value is resolved against the URL it came from (RFC
// 3986, section 5.2, with dot-segment removal), which schemes may be followed, and when
// two URLs share an origin (scheme, host and port, compared without regard to case;
// no port means the scheme's default: 443 for https, else 80).
//
// Stateless functions over text; any thread.
#pragma once

#include <string>
#include <string_view>

#include "Engine/API/IVelmoraURL.h"

namespace velmora::http {

// 301, 302, 303, 307, 308.
bool IsRedirectStatus(int code);

// "http", "https", "httpt", "httpu", "httpo", "httpudp" (any case): the schemes this
// client speaks.
bool IsHttpFamilyScheme(std::u16string_view scheme);

// "https" (any case): TLS on TCP.
bool IsSecureScheme(std::u16string_view scheme);

// 443 for https, else 80.
int DefaultPort(std::u16string_view scheme);

// Whether a redirect from a to b stays on https, on the same host and the same port (no
// port is 443).
bool StaysSecureOnHost(IInetURL* a, IInetURL* b);

// The absolute URL the reference names from base; empty when base has no scheme or the
// reference is empty. The fragment is dropped.
std::u16string ResolveReference(std::u16string_view base, std::u16string_view reference);

// RFC 3986 section 5.2.4.
std::u16string RemoveDotSegments(std::u16string_view path);

// The scheme of an absolute URL text (before ":"), or empty.
std::u16string_view SchemeOf(std::u16string_view url);

bool SameOrigin(IInetURL* a, IInetURL* b);

}  // namespace velmora::http
