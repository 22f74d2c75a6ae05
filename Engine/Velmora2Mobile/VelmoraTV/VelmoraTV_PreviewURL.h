// The address a browsing page's live preview opens: the entry's preview URL with the
// service's viewing parameters added ("brand", "platformid" and "comment", the comment
// naming the view and the system), as the service expects of every preview request.
//
// Preview URLs come from the service's catalog, so only schemes the sources play over
// the network are opened (http, https, rtsp and the xttp family xttp, xttpt, xttpo,
// xttpu); a file path, an archive member ("::") or any other scheme opens nothing. A URL
// the network URL module cannot parse is opened as it is, without the parameters, and is
// not remembered as the running preview's URL.
//
// Main thread (it asks the URL module, the TV device class and the system information).
#pragma once

#include <string_view>

#include "Engine/API/VelmoraString.h"

namespace velmora::tv {

// The "comment" openings of the views that preview.
inline constexpr char16_t kPreviewViewBrowser[] = u"View: Browser. ";
inline constexpr char16_t kPreviewViewMatrix[] = u"View: Matrix. ";
inline constexpr char16_t kPreviewBrand[] = u"Velmora";

// Whether the URL names a scheme the sources play over the network (no "::" member).
bool IsPreviewURL(std::u16string_view url);

struct SPreviewAddress {
  VUString open;      // what to open; null: nothing (the URL is not a preview URL)
  bool parsed = false;  // the parameters were added; the caller remembers the URL
};

// The address to open for url in the view (kPreviewView*).
SPreviewAddress DecoratePreviewURL(IUString* url, const char16_t* view);

}  // namespace velmora::tv
