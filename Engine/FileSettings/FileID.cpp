/*
 * Orders file identities and maps them to bank numbers, using only the name's code units and the
 * size. Two separate objects with equal name and size therefore compare as 0 and land in the same
 * bank.
 */
#include "Engine/FileSettings/FileID.h"

VVelmoraFileID CFileID::Make(IUString* name, int64_t size) {
  CFileID* id = VelmoraNew<CFileID>(name, size);
  return VVelmoraFileID(id);
}

int CFileSettingsCommonComparator::CompareIDs(IVelmoraFileID* a, IVelmoraFileID* b) {
  if (a == b) return 0;
  if (!a) return -1;
  if (!b) return 1;
  VUString na = a->GetFileName(), nb = b->GetFileName();
  int c = CStringOperator::UCompareBuffer(na.Text(), na.Length(), nb.Text(), nb.Length());
  if (c != 0) return c;
  const int64_t sa = a->GetFileSize(), sb = b->GetFileSize();
  // Compared rather than subtracted, since the difference of two 64-bit sizes can overflow and
  // need not fit an int.
  return sa < sb ? -1 : (sa > sb ? 1 : 0);
}

int CFileSettingsCommonComparator::Compare(PVelmoraObject a, PVelmoraObject b) {
  VVelmoraFileID ia = VVelmoraFileID::Query(a), ib = VVelmoraFileID::Query(b);
  return CompareIDs(ia.get(), ib.get());
}

namespace velmora::filesettings {

// The name "a" (97) with size 0 gives 137 * 97 * 97 + 371 = 1289404, whose low six bits are 60;
// size 1 adds 11 and wraps to bank 7.
int FileBankNumber(const char16_t* name, int length, int64_t size) {
  uint32_t sum = 0;
  for (int i = 0; i < length; ++i) {
    const uint32_t c = uint16_t(name[i]);
    sum += (uint32_t(i) + 137u) * c * c + 371u;
  }
  const uint64_t s = uint64_t(size);
  const uint32_t lo = uint32_t(s), hi = uint32_t(s >> 32);
  return int((lo * 11u + hi * 13u + sum) & 0x3Fu);
}

int FileBankNumber(IVelmoraFileID* id) {
  if (!id) return 0;
  VUString name = id->GetFileName();
  return FileBankNumber(name.Text(), name.Length(), id->GetFileSize());
}

VVelmoraInt HashID(IVelmoraFileID* id) {
  VVelmoraInt n(VelmoraCreate);
  if (n) n->SetValue(FileBankNumber(id));
  return n;
}

}  // namespace velmora::filesettings
