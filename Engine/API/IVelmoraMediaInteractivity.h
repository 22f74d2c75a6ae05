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

#include "Engine/API/VelmoraCollections.h"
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

// How a video stage maps picture coordinates: its input and output picture frames, each a
// rectangle and a rotation in quarter turns. A rectangle is empty when its width or
// height is below 1.
struct SInterSimplePipeGeometry {
  SRect source;
  int32_t sourceRotation = 0;
  SRect destination;
  int32_t destinationRotation = 0;

  friend bool operator==(const SInterSimplePipeGeometry&, const SInterSimplePipeGeometry&) = default;
};
static_assert(sizeof(SInterSimplePipeGeometry) == 40);

// A stage that describes its coordinate change by a geometry record: GetGeometry fills
// it and answers 0 or more; -1 for a null record, -2 while it cannot tell.
class IVelmoraMediaInterSimplePipe : public CInherits0 {
 public:
  virtual int GetGeometry(SInterSimplePipeGeometry* geometry) = 0;
};

// The companion object such a stage keeps (id 376): frames from the stage's input and
// output types, or set directly; a null type or record empties the rectangle(s) and keeps
// the rotation(s). Each operation answers 0 (GetGeometry as above).
class IVelmoraMediaType;
class IVelmoraMediaInterSimpleGeometry
    : public CInherits1<IVelmoraMediaInterSimplePipe, CVIDTemplate<GID_IVelmoraMediaInterSimplePipe>> {
 public:
  virtual int SetMediaType(IVelmoraMediaType* type) = 0;
  virtual int SetDestMediaType(IVelmoraMediaType* type) = 0;
  virtual int SetGeometry(const SInterSimplePipeGeometry* geometry) = 0;
};

// A stage that maps points itself: TransformBackward turns a point of its output picture
// into the point of its input picture (0 or more when done).
class IVelmoraMediaInterPipe : public CInherits0 {
 public:
  virtual int TransformBackward(SPoint* out, const SPoint* in) = 0;
};

// Carries a point back through a chain of video stages, nearest the screen first
// (CMediaInterManager, id 373). SetChain: the stages, source side first (the enumerator
// is read at once). TransformBackward (the pipe part): the point in the first stage's
// input picture; -1 for a null pointer. Its OnAction facet offers an action to every
// interactive stage on the way back and stops at the first that takes it (non-zero).
class IVelmoraMediaInterManager
    : public CInherits1<IVelmoraMediaInterPipe, CVIDTemplate<GID_IVelmoraMediaInterPipe>> {
 public:
  virtual int SetChain(IVelmoraEnumerator* chain) = 0;
};
typedef Var<IVelmoraMediaInterManager, CVIDTemplate<GID_IVelmoraMediaInterManager>> VVelmoraMediaInterManager;
