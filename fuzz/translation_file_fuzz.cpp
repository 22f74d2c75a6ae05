// Translation files as they come from disk, through the translator module: the input is
// split at its first "\n--\n" into a base table and a language table (either format, any
// encoding). Loading ends in 0 or -1, never a crash, a hang, a leak or a read out of
// bounds; every key then gives a text, and a refused load leaves no table behind.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/API/IVelmoraInternationalizer.h"
#include "fuzz/support/FuzzServices.h"

namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VBytes;

IVelmoraSourceStream* Source(const VBytes& b) {
  return b ? VelmoraFromObject<IVelmoraSourceStream>(b.Object()->QueryInterfaceID(GID_IVelmoraSourceStream)) : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  EnsureFuzzServices();
  const std::string all(reinterpret_cast<const char*>(data), size);
  const size_t cut = all.find("\n--\n");
  const std::string base = cut == std::string::npos ? all : all.substr(0, cut);
  const std::string table = cut == std::string::npos ? std::string() : all.substr(cut + 4);
  VBytes b(VelmoraCreate), t(VelmoraCreate);
  if (!b || !t || b->InitFromBuffer(base.data(), int(base.size())) != 0 ||
      t->InitFromBuffer(table.data(), int(table.size())) != 0)
    __builtin_trap();
  VVelmoraInternationalizer translator(VelmoraCreate);
  if (!translator) __builtin_trap();
  const int r = translator->LoadTableFromStream(nullptr, cut == std::string::npos ? nullptr : Source(t), Source(b));
  if (r != 0 && r != -1) __builtin_trap();
  // A few keys: the first words of the base, and one that no table has.
  std::string key;
  for (size_t i = 0; i < base.size() && i < 64; ++i) {
    const char c = base[i];
    // Keys are the program's own ASCII words; a key that is not UTF-8 has no text.
    if (c == '\r' || c == '\n' || c == '"' || c == '|' || c == ' ' || c == '=' || c <= 0) {
      if (!key.empty() && !translator->GetString(nullptr, key.c_str())) __builtin_trap();
      key.clear();
    } else {
      key.push_back(c);
    }
  }
  VUString missing = translator->GetString(nullptr, "\x01no such key");
  if (!missing || missing.Length() != 12) __builtin_trap();
  if (r != 0 && translator->GetString(nullptr, "k").Length() != 1) __builtin_trap();
  translator->UnloadTable(nullptr);
  return 0;
}
