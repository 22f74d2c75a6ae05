// Pointer and key actions on a picture, a glyph or a window.
//
// SInterAction is the record delivered with a point to OnAction. Kinds: 1 pointer move
// (button 1 while a button is held), 2 pointer leave (at 0, 0), 3 press, 4 release,
// 5 double press, 6 hit probe (no state changes; the answer is a cursor or frame code),
// 7 and 8 navigation key down and up (button bits 0x08 left, 0x10 right, 0x20 up,
// 0x40 down, 0x80 fire), 9 the probe an on-screen display host sends before a press.
// OnAction answers 0 when the action is not taken; 0x7F00 is the ordinary "taken".
#pragma once

#include <cstdint>

#include "Engine/API/VelmoraObject.h"
#include "Engine/Common/VelmoraGeometry.h"

struct SInterAction {
  int32_t kind = 0;
  int32_t button = 0;

  SInterAction() = default;
  SInterAction(int32_t k, int32_t b) : kind(k), button(b) {}
  friend bool operator==(const SInterAction&, const SInterAction&) = default;
};

class IVelmoraMediaInteractivity : public CInherits0 {
 public:
  virtual int OnAction(SPoint point, SInterAction action) = 0;
};
