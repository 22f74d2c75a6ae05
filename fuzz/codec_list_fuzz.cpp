// Codec lists from XML files: a document that loads fills a codec list (0 or -1, never a
// crash or a leak), and every lookup afterwards answers an entry or the placeholder for
// the codes the document names, in both letter cases.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/API/IVelmoraMediaCodecList.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Core/VelmoraDataBuffer.h"
#include "Engine/Media/Decoding/VelmoraMediaCodecListXML.h"
#include "fuzz/support/FuzzServices.h"

namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

void Lookup(IVelmoraMediaCodecList* list, const SGUID& value) {
  VVelmoraGUID key(VelmoraCreate);
  if (!key) __builtin_trap();
  key->SetValue(&value);
  VVelmoraMediaCodecListItem item = list->GetItem(key.get());
  if (!item) __builtin_trap();  // an entry or the placeholder once the list is filled
  (void)item->GetCodecName();
  (void)item->GetCodecSiteURL();
  (void)item->GetAutodownloadURL();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  EnsureFuzzServices();
  VDataBuffer buffer(VelmoraCreate);
  if (!buffer || buffer->InitFromBuffer(data, int(size)) != 0) __builtin_trap();
  VVelmoraXMLTag root(VelmoraCreate);
  if (!root) __builtin_trap();
  if (root->Load(VelmoraFromObject<IVelmoraSourceStream>(buffer.Object()->QueryInterfaceID(GID_IVelmoraSourceStream)),
                 nullptr) != 0)
    return 0;
  VVelmoraMediaCodecListXML list(VelmoraCreate);
  if (!list) __builtin_trap();
  const int r = list->Init(root.get());
  if (r != 0 && r != -1) __builtin_trap();
  // Every code the document names, as given and in lower case, plus a tag and a GUID.
  VVelmoraTypedEnumerator<VVelmoraXMLTag> children = root->TEnumerateTags();
  while (children && children->Next()) {
    IVelmoraXMLTag* child = children->GetCurrent();
    uint32_t code = 0;
    if (VUString id = child->GetParameter(u"fourccid")) code = CVelmoraMediaCodecListXML::FourCCFromText(id.get());
    if (VUString hex = child->GetParameter(u"fourccint")) code ^= CVelmoraMediaCodecListXML::FourCCFromHex(hex.get());
    Lookup(list.get(), VelmoraFourCCGUID(code));
    Lookup(list.get(), VelmoraFourCCGUID(code | 0x20202020u));
  }
  Lookup(list.get(), VelmoraFourCCGUID(0x55u));
  Lookup(list.get(), SGUID{0x01020304, 5, 6, {7, 8, 9, 10, 11, 12, 13, 14}});
  return 0;
}
