/*
 * Answers the player's screen questions from plain values, without calling into the player. The
 * free functions compute rectangles, a rotation and a percentage from their arguments alone, while
 * the three classes keep a little state between calls. PlayerPendingRedraw grows a pending area,
 * and CPlayerVideoPush::Take hands such an area out and clears it.
 */
#include "Engine/Velmora2Mobile/MobilePlayer/PlayerScreen.h"

#include <algorithm>
#include <cstdlib>

#include "Engine/API/IVelmoraMobileGlyph.h"

namespace velmora {
namespace {

// One axis of the zoomed picture: near and far edges of the video area.
void ZoomAxis(int32_t a, int32_t b, int64_t scale, int32_t* nearEdge, int32_t* farEdge) {
  // Zoom 50 gives scale 352, so an edge pair 0 and 320 becomes 440 long about centre 160: -60 to
  // 380. The minimum is applied before centring, so a tiny area grows around its middle.
  const int64_t size = std::max<int64_t>((int64_t(b) - a) * scale / 256, kPlayerMinPictureSide);
  const int64_t centre = (int64_t(a) + b) / 2;
  const int64_t n = centre - size / 2;
  *nearEdge = int32_t(n);
  *farEdge = int32_t(n + size);
}

}  // namespace

int PlayerBufferingPercent(int64_t have, int64_t total) {
  if (total <= 0) return 0;
  // The quotient is tested first so that a huge have is capped before the multiplication by 100. 3
  // of 8 gives 37, a negative have 0.
  return int(std::clamp<int64_t>(have / total >= 100 ? 100 : have * 100 / total, 0, 100));
}

bool PlayerRectEmpty(const SRect& r) { return int64_t(r.right) - r.left <= 0 || int64_t(r.bottom) - r.top <= 0; }

SRect PlayerPictureRect(const SRect& video, int zoom) {
  const int64_t scale = 256 + (192 * int64_t(zoom)) / 100;
  SRect r;
  ZoomAxis(video.left, video.right, scale, &r.left, &r.right);
  ZoomAxis(video.top, video.bottom, scale, &r.top, &r.bottom);
  return r;
}

int32_t PlayerRotation(const SRect& video, bool fullscreen, int playerType) {
  if (!fullscreen || int64_t(video.right) - video.left >= int64_t(video.bottom) - video.top) return 0;
  return playerType == 3 ? -1 : 1;
}

SRect PlayerPendingRedraw(const SRect& pending, const SRect& dirty, const SRect& video) {
  if (!dirty.HitTest(video)) return pending;
  return PlayerRectEmpty(pending) ? dirty : pending + dirty;
}

CPlayerVideoPush::EAction CPlayerVideoPush::Take(int playState, SVideoRendererHWNDInit* record, SRect* redraw,
                                                 SVideoRendererHWNDInit* init) {
  if (PlayerRectEmpty(pending)) return kNothing;
  // The pending area survives this return, so a later call can still push it.
  if (playState == kPlayerControllerHeld && !forced) return kNothing;
  forced = false;
  EAction action;
  if (PlayerRectEmpty(record->video)) {
    action = kReDraw;
    if (redraw) *redraw = pending;
  } else {
    action = kInit;
    if (init) *init = *record;
  }
  record->video = SRect{};
  pending = SRect{};
  return action;
}

bool CPlayerDoubleClick::Press(int64_t now, SPoint point, const void* glyph, int64_t intervalMs) {
  // The interval is in ms and the times in 100-ns units: 500 ms are 5,000,000 units. A null glyph
  // completes nothing but still replaces the remembered press.
  if (glyph && glyph == m_glyph && std::llabs(now - m_time) < intervalMs * 10000) {
    m_time = 0;
    m_glyph = nullptr;
    return true;
  }
  m_time = now;
  m_point = point;
  m_glyph = glyph;
  return false;
}

int CPlayerActivity::Answer(const SInterAction& action, SPoint point, int64_t now, int answer) {
  bool activity;
  if (action.kind == kGlyphActionHitProbe) {
    activity = false;
  } else if (action.kind == kGlyphActionMove) {
    activity = std::llabs(int64_t(point.x) - m_pointer.x) + std::llabs(int64_t(point.y) - m_pointer.y) > 3;
    m_pointer = point;
  } else {
    activity = true;
  }
  if (activity) m_last = now;
  if (answer == 0 && now - m_last > kPlayerIdleTime) return 1;
  return answer;
}

}  // namespace velmora
