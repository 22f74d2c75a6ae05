// What the XML locations fetch and how they name it in the log.
//
// URLs inside catalog documents (logos, thumbnails, guides, view pictures) are outside
// input: they are fetched only over http and https (https only when the catalog itself
// came over https), never as local paths, "file:", archive members ("::") or any other
// scheme, and never from a host on a loopback, link-local or private address unless the
// service itself is on one of that kind (IsPermittedHost). The same holds for every
// redirect hop of those downloads and of the thumbnail generator's stream grabs, which
// never leave https either (DocumentRedirectCheck). Stream URLs reach the thumbnail
// generator only with the service's stream schemes. Log lines name a URL by scheme, host
// and path: no user information and no query (which carries the post data and the
// device's identity).
#pragma once

#include <string>
#include <string_view>

#include "Engine/API/HttpRedirectCheck.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/API/VelmoraString.h"

namespace velmora::locations {

// True for an http or https URL without "::" (https only when secureOnly).
bool IsFetchableDocumentURL(std::u16string_view url, bool secureOnly);
// True for a URL with one of the service's stream schemes (xttp and its variants, the
// iphone family, http and https).
bool IsStreamURL(std::u16string_view url);
// The kind of address a host name stands for. A name is resolved (IPv4 and IPv6); when
// it has several addresses, the first that is not public decides.
enum class EHostKind { kPublic, kLoopback, kLinkLocal, kPrivate, kUnknown };
// kUnknown for an empty host or a name that does not resolve.
EHostKind KindOfHost(std::u16string_view host);
// The same for one numeric IPv4 or IPv6 address text (kUnknown for anything else).
EHostKind KindOfAddress(std::u16string_view address);
// Whether a URL named by a service's document may be contacted: its host resolves to
// public addresses only, or its loopback, link-local or private address is of the same
// kind as the host of service (the address the catalog came from). False when either
// host cannot be had.
bool IsPermittedHost(std::u16string_view url, std::u16string_view service);
// The redirect check of a transfer made for a service's documents (service: the address
// its catalog came from): a hop is followed only to a URL that IsPermittedHost allows
// and, from https, only to https. A refused hop is logged ("HTTP-Download: redirect
// refused: " and the target's log form).
velmora::THttpRedirectCheck DocumentRedirectCheck(std::u16string_view service);

// True when the text starts with "https://".
bool IsSecureURL(std::u16string_view url);
// "scheme://host[:port]/path" of a URL ("::" member kept); a text without "://" is cut
// at its first "?".
std::u16string RedactURL(std::u16string_view url);
inline VUString RedactURL(IUString* url) { return url ? UFromView(RedactURL(UView(url))) : VUString(); }
// Splits "archive::member" at the first "::" after the first character; false when the
// text names no member.
bool SplitArchiveMember(std::u16string_view url, std::u16string* archive, std::u16string* member);
// A new network URL (the URL module "InetURL"), or null.
VInetURL NewInetURL();

}  // namespace velmora::locations
