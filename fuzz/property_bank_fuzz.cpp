// Property bank XML (the user's settings file): any document loads without a crash, a
// hang or a leak, with and without overwrite over declared names; what the bank then
// saves loads into a second bank to the same saved form.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Velmora2Mobile/Skin/VelmoraMobilePropertyManager.h"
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

std::string Save(IVelmoraXMLTag* tag) {
  VDataBuffer buffer(VelmoraCreate);
  if (!buffer || !tag || buffer->Init(0) != 0) __builtin_trap();
  IVelmoraObject* d = buffer.Object()->QueryInterfaceID(GID_IVelmoraDestStream);
  if (tag->Save(VelmoraFromObject<IVelmoraDestStream>(d), 65001, kXMLFormatEscaped) < 0) return std::string();
  return std::string(static_cast<const char*>(buffer->GetPointer()), size_t(buffer->GetSize()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  EnsureFuzzServices();
  VVelmoraXMLTag doc = Load(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!doc) return 0;
  VVelmoraMobilePropertyManager bank(VelmoraNew<CVelmoraMobilePropertyManager>());
  // Declared names first, as a program declares its settings with defaults.
  bank->SilentSetProperty(UStr(u"volume"), nullptr);
  bank->SilentSetProperty(UStr(u"channels"), nullptr);
  bank->LoadFromXML(doc, (data[0] & 1) != 0);
  bank->UpdateAll();
  VVelmoraMobilePropertyManager copy = bank->Clone();
  const std::string saved = Save(bank->SaveToXML());
  if (saved.empty()) return 0;  // a lone surrogate cannot be written as UTF-8
  VVelmoraXMLTag reread = Load(saved.data(), saved.size());
  if (!reread) __builtin_trap();
  VVelmoraMobilePropertyManager again(VelmoraNew<CVelmoraMobilePropertyManager>());
  again->LoadFromXML(reread, true);
  if (Save(again->SaveToXML()) != saved) __builtin_trap();
  return 0;
}
