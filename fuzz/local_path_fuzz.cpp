// The local-path URL on arbitrary text (16-bit units from the input bytes): loading
// never crashes or hangs, the saved text is absolute, no element holds a "/", and a
// saved text loads again. (Saving is not idempotent for every text: blanks are trimmed
// and a trailing ":" makes a folder, by the path rules.) The input bytes, taken as a name
// on disk, come back exactly from their text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/Linux/VelmoraURLLinux.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string back;
  if (!velmora::PathToUtf8(velmora::PathFromUtf8(bytes), &back) || back != bytes) __builtin_trap();
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | (data[i + 1] << 8)));
  velmora::CLocalPath path;
  if (path.Load(text) != 0) {
    if (!text.empty()) __builtin_trap();
    return 0;
  }
  std::u16string saved = path.Save();
  if (saved.empty() || saved[0] != u'/') __builtin_trap();
  for (const auto& e : path.Elements())
    if (e.find(u'/') != std::u16string::npos) __builtin_trap();
  velmora::CLocalPath again;
  if (again.Load(saved) != 0) __builtin_trap();
  if (again.Save().empty() || again.Save()[0] != u'/') __builtin_trap();
  return 0;
}
