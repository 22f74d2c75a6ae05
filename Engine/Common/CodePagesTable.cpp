#include "Engine/Common/CodePagesTable.h"

#include "Engine/Common/BaseStr.h"
#include "Engine/Common/SharedStringBuffer.h"

namespace velmora {

int GetCPIndex(int codePage) {
  for (int i = 0; i < kCodePagesCount; ++i)
    if (kCodePagesTable[i].codePage == codePage) return i;
  return -1;
}

namespace {

// True when name (n units, already folded to lower case) equals row with its ASCII
// letters folded.
bool SameFoldedName(const char16_t* folded, int n, const char16_t* row) {
  int i = 0;
  while (i < n && row[i] && BaseLowerU(row[i]) == folded[i]) ++i;
  return i == n && row[i] == 0;
}

}  // namespace

int CodePageFromName(const char16_t* name) {
  if (!name || !*name) return -1;
  // Folded copy of the name; names of up to 51 units need no heap block.
  TFastString<char16_t, 60> folded(name);
  const int n = folded.GetLength();
  char16_t* f = folded.Edit();
  for (int i = 0; i < n; ++i) f[i] = BaseLowerU(f[i]);
  for (int r = 0; r < kCodePagesCount; ++r)
    if (SameFoldedName(f, n, kCodePagesTable[r].name)) return kCodePagesTable[r].codePage;
  return -1;
}

int CodePageFromDeclaredName(const char16_t* name) {
  const int page = CodePageFromName(name);
  if (page >= 0 || !name || !*name) return page;
  TFastString<char16_t, 60> folded(name);
  const int n = folded.GetLength();
  char16_t* f = folded.Edit();
  for (int i = 0; i < n; ++i) f[i] = BaseLowerU(f[i]);
  for (const SCodePageAlias& a : kCodePageAliases)
    if (SameFoldedName(f, n, a.name)) return a.codePage;
  return -1;
}

int CodePageIsMBCS(int codePage) {
  const int i = GetCPIndex(codePage);
  if (i < 0) return -1;
  return kCodePagesTable[i].flag ? 0 : 1;
}

}  // namespace velmora
