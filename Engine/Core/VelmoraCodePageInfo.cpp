/*
 * Answers code-page queries by forwarding to the shared lookup functions and name table.
 */
#include "Engine/Core/VelmoraCodePageInfo.h"

#include "Engine/Common/CodePagesTable.h"

int CVelmoraCodePageInfo::GetCodePageID(const char16_t* name) { return velmora::CodePageFromName(name); }

VUString CVelmoraCodePageInfo::GetCodePageUName(int codePage) {
  const int i = velmora::GetCPIndex(codePage);
  // A negative index means the table has no such page.
  if (i < 0) return VUString();
  return CStringOperator::UFromBuffer(velmora::kCodePagesTable[i].name, -1);
}

int CVelmoraCodePageInfo::IsMBCS(int codePage) { return velmora::CodePageIsMBCS(codePage); }
