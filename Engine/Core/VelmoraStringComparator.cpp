/*
 * Orders two string objects by their first differing code unit, after settling null arguments and
 * identical pointers without reading any text. The two 16-bit comparators share one template that
 * differs only in folding, and the 8-bit one has its own loop over signed bytes.
 */
#include "Engine/Core/VelmoraStringComparator.h"

#include "Engine/Common/BaseStr.h"

namespace {

// Null rule shared by the three: a null a after, a null b before.
inline bool NullOrder(PVelmoraObject a, PVelmoraObject b, int& r) {
  if (a && b) return false;
  r = (!a && !b) ? 0 : (!a ? 1 : -1);
  return true;
}

template <bool Fold>
int CompareU(PVelmoraObject a, PVelmoraObject b) {
  int r;
  if (NullOrder(a, b, r)) return r;
  if (a == b) return 0;
  const IUString* x = VelmoraFromObject<IUString>(a);
  const IUString* y = VelmoraFromObject<IUString>(b);
  // Walk while equal; both texts are terminated, so the walk stays inside them.
  for (int i = 0;; ++i) {
    int ux = x->m_pText[i], uy = y->m_pText[i];
    if (Fold) {
      ux = velmora::BaseLowerU(char16_t(ux));
      uy = velmora::BaseLowerU(char16_t(uy));
    }
    // Reached only while all earlier units were equal. For "ab" against "abc" the result is 2 - 3
    // = -1, so a prefix comes first.
    if (ux == 0) return x->m_iLength - y->m_iLength;
    if (ux != uy) return ux - uy;
  }
}

}  // namespace

int CVelmoraStringComparator::Compare(PVelmoraObject a, PVelmoraObject b) {
  int r;
  if (NullOrder(a, b, r)) return r;
  if (a == b) return 0;
  const IString* x = VelmoraFromObject<IString>(a);
  const IString* y = VelmoraFromObject<IString>(b);
  for (int i = 0;; ++i) {
    // Bytes from 0x80 up are negative here: 0xE9 reads as -23 and orders before 'a', which is 97.
    const int bx = static_cast<signed char>(x->m_pText[i]);
    const int by = static_cast<signed char>(y->m_pText[i]);
    if (bx == 0) return velmora::BaseStrLen(x->m_pText) - velmora::BaseStrLen(y->m_pText);
    if (bx != by) return bx - by;
  }
}

int CVelmoraUStringComparator::Compare(PVelmoraObject a, PVelmoraObject b) { return CompareU<false>(a, b); }

// Folding affects order as well as equality: 'Z' against 'a' gives 122 - 97 = 25 here, but 90 - 97
// = -7 without it.
int CVelmoraUStringNoCaseComparator::Compare(PVelmoraObject a, PVelmoraObject b) { return CompareU<true>(a, b); }
