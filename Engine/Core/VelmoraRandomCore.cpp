/*
 * Draws bounded integers and random strings from the generator's Rand().
 */
#include "Engine/Core/VelmoraRandomCore.h"

namespace velmora {

int CRandomLCG::RandInt(int n) {
  if (n <= 0) return 0;
  // Rand() x n / 32768 with a 64-bit product.
  int v = static_cast<int>(static_cast<int64_t>(Rand()) * n / 32768);
  // The scaling already stays below n: the largest draw, 32767, with n = 10 gives 327670 / 32768 =
  // 9.
  if (v > n - 1) v = n - 1;
  if (v < 0) v = 0;
  return v;
}

std::u16string CRandomLCG::RandString(int count, std::u16string_view alphabet) {
  if (alphabet.empty()) alphabet = kAlphabet;
  std::u16string out;
  if (count <= 0) return out;
  out.reserve(static_cast<size_t>(count));
  const int size = static_cast<int>(alphabet.size());
  for (int i = 0; i < count; ++i) out += alphabet[static_cast<size_t>(RandInt(size))];
  return out;
}

}  // namespace velmora
