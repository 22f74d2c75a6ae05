// The key-name table of this platform (module "AcceleratorsPlatformTable", 385, shared;
// contract in Engine/API/IAcceleratorsManager.h). Skins name keys with these 96 names,
// and the codes are the virtual key codes of the skin vocabulary (the keyboard model the
// skins were written for): "Enter" and "Return" are both 36, "Alt" and "Option" 58,
// "Ctrl" and "Control" 59.
//
// Key events of this platform come from SDL2: AcceleratorKeyCodeFromScancode maps an SDL
// scancode onto those codes (Return and keypad Enter 36, either Alt 58, either Ctrl 59,
// either Super key the command-key row 55), so that a key event reaches the accelerators
// manager with the code its name has in the table.
#pragma once

#include <cstdint>

#include "Engine/API/IAcceleratorsManager.h"
#include "Engine/Common/VelmoraImplements.h"

class CAcceleratorsPlatformTable
    : public CImplements2<IAcceleratorsPlatformTable, CVIDTemplate<GID_IAcceleratorsPlatformTable>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CSimpleVelmoraObject> {
 public:
  // The 96 rows and the end row.
  static const SAcceleratorsMap kTable[97];

  const SAcceleratorsMap* GetTable() override { return kTable; }
  const char* GetModuleName() override { return "AcceleratorsPlatformTable"; }
  unsigned int GetMainInterfaceID() override { return GID_IAcceleratorsPlatformTable; }
  int GetModuleHeaping() override { return 1; }
};

// The table's code for an SDL scancode; false for a key the table has no name for.
bool AcceleratorKeyCodeFromScancode(int scancode, uint32_t* code);
