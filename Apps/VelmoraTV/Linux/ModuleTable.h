// The constant module table of the application (ModuleTable.cpp): rows of
// (id, implementation count, first implementation), implementations of (class name,
// sharing value). Only the registry reads it.
#pragma once

#include <cstdint>

#include "Engine/API/VelmoraGID.h"

struct SModuleTableRow {
  uint32_t id;
  const char* gidName;
  int count;
  int first;  // index of the row's first implementation in kModuleTableImpls
};

struct SModuleTableImpl {
  const char* className;
  int sharing;  // GetModuleHeaping of the class: 1 or 2, 0 for an unshared module
};

inline constexpr int kModuleTableRowCount = 185;
inline constexpr int kModuleTableImplCount = 261;

extern const SModuleTableRow kModuleTableRows[kModuleTableRowCount];
extern const SModuleTableImpl kModuleTableImpls[kModuleTableImplCount];
