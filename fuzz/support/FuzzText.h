// 16-bit text from fuzz input: the bytes after the first widened one by one (ASCII-heavy
// texts are easy to reach) or, with `wide`, taken as little-endian 16-bit units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline std::u16string FuzzText(const uint8_t* data, size_t size, bool wide) {
  std::u16string text;
  if (wide)
    for (size_t i = 1; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | data[i + 1] << 8));
  else
    for (size_t i = 1; i < size; ++i) text.push_back(char16_t(data[i]));
  return text;
}
