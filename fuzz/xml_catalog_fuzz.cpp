// Catalog documents read into entries: any bytes that parse go through both passes with
// macro expansion (bounded) and the URL choice, without a crash, a hang or a leak. Every
// entry has a name and an id under the root's; every stream URL taken is of the
// service's schemes; macro texts of the document expand within the output bound. The
// same reply also goes through the playlist's control elements (login, version, rm1):
// a login demand rejects it, and a version stop leaves no entries.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationTV2.h"
#include "Engine/Plugins/ContentLocationXML/XMLMacros.h"
#include "fuzz/support/FuzzServices.h"
#include "tests/support/FakeLocationHelper.h"
#include "tests/support/TestXMLCatalog.h"

namespace {

bool StartsWith(std::u16string_view s, std::u16string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  EnsureFuzzServices();
  VVelmoraXMLTag root = velmora::test::ParseXMLDocument(data, size);
  if (!root) return 0;

  Var<velmora::test::TestXMLCatalog> catalog(VelmoraNew<velmora::test::TestXMLCatalog>());
  Var<velmora::test::FakeLocationHelper> helper(VelmoraNew<velmora::test::FakeLocationHelper>());
  VSmartTBank<VUString, VUString> macros;
  VSmartArray entries = catalog->LoadTag(root, macros, helper);
  if (!entries) __builtin_trap();

  Var<CContentLocationTV2> playlist(VelmoraNew<CContentLocationTV2>());
  const int verdict = playlist->OnXMLLoaded(UStr(u"https://127.0.0.1:8443/tv/playlist.xml?x=1"), root, helper);
  VUString code = root->GetParameter(u"code");
  if ((verdict < 0) != (code && CStringOperator::ToI32(code.Text()) == 406)) __builtin_trap();
  VSmartBank playlistMacros(VelmoraCreate);
  VSmartArray played = playlist->LoadTag(root, playlistMacros, helper);
  if (!played) __builtin_trap();
  for (const VVelmoraEvent& e : helper->Events()) {
    VVelmoraMediaEvent_OnID on = VVelmoraMediaEvent_OnID::Query(e.Object());
    if (on && (on->GetID() == kTVEventVersionRequired || on->GetID() == kTVEventVersionManual) && played->Count() != 0)
      __builtin_trap();
  }
  for (int i = 0; i < entries->Count(); ++i) {
    VVelmoraContentLocation e = VVelmoraContentLocation::Query(entries->GetIndexed(i).get());
    if (!e) __builtin_trap();
    VUString id = e->GetLocationID(), name = e->GetLocationName(), url = e->GetFullURL();
    if (!id || !name || !StartsWith(UView(id.get()), u"tv2\\")) __builtin_trap();
    if (url) {
      const std::u16string_view u = UView(url.get());
      if (!StartsWith(u, u"xttpt://") && !StartsWith(u, u"xttpo://") && !StartsWith(u, u"iphone://") &&
          !StartsWith(u, u"iphonevod://"))
        __builtin_trap();
    }
    e->GetCAPS();
    e->GetReaction(eFieldItem);
    VVelmoraMobileTVProgramDay day = e->GetCurrentProgram();
    if (day) day->GetItem(0, nullptr, nullptr, nullptr);
  }
  // Every macro of the document, referenced, stays within the bounds.
  VVelmoraTypedEnumerator<VUString> keys = macros->TEnumerateKeys(false);
  while (keys && keys->Next()) {
    VUString ref = UStr(u"%") + keys->GetCurrent() + u"%";
    VUString v = catalog->GetString(ref, true);
    if (v && size_t(v.Length()) > velmora::locations::kMacroOutputLimit) __builtin_trap();
  }
  return 0;
}
