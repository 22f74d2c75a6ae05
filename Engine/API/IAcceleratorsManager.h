// Keyboard accelerators: key combinations written as text ("Ctrl+left") turned into the
// application's command ids.
//
//   SAcceleratorsMap: one row of a name table, 32 bytes: an unsigned 32-bit code, then a
//     zero-terminated 8-bit name in 28 bytes. A table ends with a row whose name is empty.
//   IAcceleratorsPlatformTable (385, module "AcceleratorsPlatformTable", shared): the
//     platform's key names and the key codes its key events carry (GetTable: the first
//     row, never null). Names are matched ignoring case; the first match wins.
//   IAcceleratorsManager (384, module "AcceleratorsManager"): the keys held down and the
//     known combinations. Accelerate reports the command of the combination that the keys
//     down match exactly: 0 with the id when one does, -1 with id 0 otherwise; a release
//     reports the same command as the press of that combination. Key codes are unsigned
//     and sorted ascending.
//
// No lock: the window's main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"

struct SAcceleratorsMap {
  uint32_t code;
  char name[28];
};
static_assert(sizeof(SAcceleratorsMap) == 32 && offsetof(SAcceleratorsMap, name) == 4);

class IAcceleratorsPlatformTable : public CInherits0 {
 public:
  virtual const SAcceleratorsMap* GetTable() = 0;
};
typedef Var<IAcceleratorsPlatformTable, CVIDTemplate<GID_IAcceleratorsPlatformTable>> VAcceleratorsPlatformTable;

class IAcceleratorsManager : public CInherits0 {
 public:
  virtual int Accelerate(uint32_t key, bool down, uint32_t& id) = 0;
  // A one-key combination, when key and id are both not 0. 0.
  virtual int Add(uint32_t key, uint32_t id) = 0;
  // Forgets every key down. 0.
  virtual int Reset() = 0;
};
typedef Var<IAcceleratorsManager, CVIDTemplate<GID_IAcceleratorsManager>> VAcceleratorsManager;
