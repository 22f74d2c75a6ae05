// Module settings records from the settings file: the XML is loaded into an element and
// handed to the manager as its storage. Any times, timeouts and ids end in records that
// answer every question (never a crash, an overflow or a leak), and what the manager
// saves loads into a second manager again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Core/VelmoraModuleSettingsManager.h"
#include "Engine/Core/VelmoraXMLTag.h"
#include "fuzz/support/FuzzServices.h"

namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;
typedef Var<IVelmoraModuleSettingsManager, CVIDTemplate<GID_IVelmoraModuleSettingsManager>> VManager;

constexpr long long kNow = 1700000000000LL;  // the managers' clock (milliseconds)

VVelmoraXMLTag Load(const std::string& bytes) {
  VDataBuffer buffer(VelmoraCreate);
  VVelmoraXMLTag tag(VelmoraCreate);
  if (!buffer || !tag || buffer->InitFromBuffer(bytes.data(), int(bytes.size())) != 0) __builtin_trap();
  IVelmoraObject* s = buffer.Object()->QueryInterfaceID(GID_IVelmoraSourceStream);
  if (tag->Load(VelmoraFromObject<IVelmoraSourceStream>(s), nullptr) != 0) return nullptr;
  return tag;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9 || size > (1u << 16)) return 0;
  EnsureFuzzServices();
  // The first 8 bytes: the caller's maximum age (seconds) and timeout for the questions.
  int64_t maxAge = 0;
  int32_t seconds = 0;
  std::memcpy(&maxAge, data, 8);
  seconds = int32_t(uint32_t(data[0]) << 24 | uint32_t(data[3]) << 8 | data[5]);
  VVelmoraXMLTag storage = Load(std::string(reinterpret_cast<const char*>(data) + 8, size - 8));
  if (!storage) return 0;
  std::vector<VUString> ids;
  auto e = storage->TEnumerateTags();
  while (e->Next()) {
    VVelmoraXMLTag child = e->TGetCurrent();
    VUString id = child->GetParameter(u"id");
    if (id) ids.push_back(id);
  }
  ids.push_back(UStr(u"fresh"));

  CVelmoraModuleSettingsManager* manager = VelmoraNew<CVelmoraModuleSettingsManager>();
  VManager hold(manager);
  manager->SetClockForTest([] { return kNow; });
  if (manager->SetSettingsStorage(storage.get()) != 0) __builtin_trap();
  for (size_t i = 0; i < ids.size(); ++i) {
    manager->CheckXMLSettings(ids[i].get(), maxAge);
    manager->CheckXMLSettings(ids[i].get(), 0);
    bool created = false;
    VVelmoraXMLTag r = manager->GetXMLSettings(ids[i].get(), i & 1, &created);
    if (created && !r) __builtin_trap();
    if (i % 3 == 0) manager->LimitTimeout(ids[i].get(), seconds);
    if (i % 5 == 1) manager->SetTimeout(ids[i].get(), seconds);
    if (i % 7 == 2) manager->DeleteXMLSettings(ids[i].get());
  }
  VVelmoraXMLTag saved = manager->SaveSettings();
  if (!saved) __builtin_trap();
  CVelmoraModuleSettingsManager* second = VelmoraNew<CVelmoraModuleSettingsManager>();
  VManager hold2(second);
  second->SetClockForTest([] { return kNow + 1; });
  if (second->SetSettingsStorage(saved.get()) != 0) __builtin_trap();
  for (const auto& id : ids) second->CheckXMLSettings(id.get(), maxAge);
  second->SaveSettings();
  manager->SetSettingsStorage(nullptr);
  second->SetSettingsStorage(nullptr);
  return 0;
}
