// Skin documents through the skin settings: any document loads or fails with a message,
// without a crash, a hang or a leak. Pictures come only from an (empty) image bank, so
// no file is opened; the first byte chooses the defines. A style named "controls" is
// cloned, laid out and painted, so the controls' attributes reach their painting.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Core/VelmoraStringComparator.h"
#include "fuzz/support/FuzzServices.h"

namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

VVelmoraXMLTag Load(const char* bytes, size_t size) {
  VDataBuffer buffer(VelmoraCreate);
  VVelmoraXMLTag tag(VelmoraCreate);
  if (!buffer || !tag || buffer->InitFromBuffer(bytes, int(size)) != 0) __builtin_trap();
  IVelmoraObject* s = buffer.Object()->QueryInterfaceID(GID_IVelmoraSourceStream);
  if (tag->Load(VelmoraFromObject<IVelmoraSourceStream>(s), nullptr) != 0) return nullptr;
  return tag;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  EnsureFuzzServices();
  VVelmoraXMLTag root = Load(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!root) return 0;
  VVelmoraMobileSkinSettings settings(VelmoraCreate);
  VVelmoraMobilePlayerSettings player(VelmoraCreate);
  VSmartBank images(VelmoraCreate), defines(VelmoraCreate);
  Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> comparator(VelmoraCreate);
  if (!settings || !player || !images || !defines) __builtin_trap();
  defines->SetKeyComparator(comparator);
  if (data[0] & 1) defines->AddRecord(UStr(u"wide").Object(), UStr(u"wide").Object());
  if (data[0] & 2) defines->AddRecord(UStr(u"a").Object(), UStr(u"%a%%a%").Object());
  settings->ForceScale(fixpoint<8>(int32_t(128 + (data[0] >> 2) * 8)));
  VUString error;
  VVelmoraMobileSkin skin = settings->LoadSkin(nullptr, player, &error, nullptr, nullptr, root, images,
                                               (data[0] & 3) ? defines.get() : nullptr, nullptr);
  if (skin) {
    skin->GetStyle(u"main");
    skin->GetSkinName();
    skin->GetImage(u"logo");
    if (VVelmoraMobileStyle style = skin->GetStyle(u"controls")) {
      VVelmoraMobileStyle live = style->CloneStyle();
      VVelmoraCanvas canvas(VelmoraCreate);
      if (live && canvas && canvas->Init(96, 64, 0, nullptr, 0) == 0) {
        live->SetPosition(SRect{0, 0, 96, 64}, false);
        live->GetPrefSize();
        live->OnPaint(canvas.get(), SPoint{}, nullptr);
        const SRect dirty{10, 10, 40, 30};
        live->OnPaint(canvas.get(), SPoint{3, 2}, &dirty);
      }
    }
  }
  return 0;
}
