// The stand-alone player's screen rules, apart from the player object so that each can be
// checked on its own:
//
//   PlayerPictureRect   the picture rectangle of a video area at a zoom of 0..100: the
//                       area enlarged about its centre by (256 + 192 × zoom / 100) / 256
//                       (up to 1.75), never under 16 pixels a side. 64-bit arithmetic,
//                       divisions truncated toward zero.
//   PlayerRotation      the picture's quarter turn: in full screen over a portrait video
//                       area, -1 for player type 3 and 1 for the other types; else 0.
//   PlayerPendingRedraw the pending video redraw after a paint of `dirty`: unchanged when
//                       the paint does not overlap the video area, else `dirty` when
//                       nothing was pending, or the bounds of both.
//   CPlayerVideoPush    what the next UpdateRenderer does with the pending rectangle and
//                       the video record: nothing (nothing pending, or the controller held
//                       and no forced redraw), a ReDraw of the pending rectangle (the
//                       record's video rectangle already went out), or an Init with the
//                       record; afterwards the record's video rectangle and the pending
//                       rectangle are empty and the forced flag is clear.
//   CPlayerDoubleClick  a press on the glyph that had the last press, within the interval,
//                       completes a double click and is forgotten; any other press is
//                       remembered (time, point, glyph compared by identity).
//   CPlayerActivity     full screen only: hit tests are no activity, moves are activity
//                       when they went more than 3 pixels (|dx| + |dy|) from the last
//                       pointer position (every move is kept as that position), anything
//                       else is activity; an action nobody took (answer 0) more than 3 s
//                       after the last activity is answered 1.
//
// Times are the services' global time (100-ns units). No lock: the player's (its main
// thread's) own.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/Common/VelmoraGeometry.h"

namespace velmora {

// Play state the controller answers while it holds the pictures.
inline constexpr int kPlayerControllerHeld = 3;
// The smallest picture side.
inline constexpr int32_t kPlayerMinPictureSide = 16;
// The double-click interval when the root is no dialog (ms).
inline constexpr int64_t kPlayerDoubleClickMs = 500;
// Quiet time after which an unanswered full-screen action is answered 1 (100-ns units).
inline constexpr int64_t kPlayerIdleTime = 30000000;

SRect PlayerPictureRect(const SRect& video, int zoom);
int32_t PlayerRotation(const SRect& video, bool fullscreen, int playerType);
SRect PlayerPendingRedraw(const SRect& pending, const SRect& dirty, const SRect& video);
// The buffering percentage have × 100 / total in 64 bits, capped at 100 (total > 0).
int PlayerBufferingPercent(int64_t have, int64_t total);
// right - left <= 0 or bottom - top <= 0.
bool PlayerRectEmpty(const SRect& r);

class CPlayerVideoPush {
 public:
  enum EAction { kNothing, kReDraw, kInit };

  // record: the player's video record, its video rectangle cleared when the push ran;
  // *redraw receives the rectangle of a ReDraw, *init the record of an Init.
  EAction Take(int playState, SVideoRendererHWNDInit* record, SRect* redraw, SVideoRendererHWNDInit* init);

  SRect pending;
  bool forced = false;
};

class CPlayerDoubleClick {
 public:
  // True when this press makes a double click (the press is then forgotten).
  bool Press(int64_t now, SPoint point, const void* glyph, int64_t intervalMs);

 private:
  int64_t m_time = 0;
  SPoint m_point;
  const void* m_glyph = nullptr;
};

class CPlayerActivity {
 public:
  // The answer to an action the root answered `answer`, in full screen.
  int Answer(const SInterAction& action, SPoint point, int64_t now, int answer);
  int64_t LastActivity() const { return m_last; }

 private:
  int64_t m_last = 0;
  SPoint m_pointer;
};

}  // namespace velmora
