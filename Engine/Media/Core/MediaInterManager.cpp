/*
 * Maps screen points back to source coordinates and delivers user actions on the way. Both public
 * entries run the same Walk: TransformBackward without an action, OnAction without an output
 * point. The chain lists stages from source to screen, so Walk goes through it from the last index
 * down, feeding each stage the point left by the one before.
 */
#include "Engine/Media/Core/MediaInterManager.h"

using namespace velmora;

namespace {

// Widened to 64 bits because right - left can overflow int. A reversed rectangle counts as empty
// too.
bool IsEmpty(const SRect& r) { return int64_t(r.right) - r.left < 1 || int64_t(r.bottom) - r.top < 1; }

}  // namespace

CMediaInterManager::CMediaInterManager() : m_chain(VelmoraCreate) {}

CMediaInterManager::~CMediaInterManager() = default;

// The list is copied, after rewinding the enumerator, so later changes to the caller's list have
// no effect. A null chain leaves no stages.
int CMediaInterManager::SetChain(IVelmoraEnumerator* chain) {
  VSmartArray fresh(VelmoraCreate);
  if (fresh && chain) {
    chain->Reset();
    fresh->AddList(chain);
  }
  CAutoLock lock(m_mutex);
  m_chain = fresh;
  return kMediaOK;
}

// Without rotation, a 200x100 destination and a 400x200 source, both at the origin, take (50, 25)
// to (100, 50).
SPoint CMediaInterManager::MapBack(const SInterSimplePipeGeometry& g, SPoint p) {
  if (IsEmpty(g.source) || IsEmpty(g.destination)) return SPoint{0, 0};
  const int r = g.sourceRotation - g.destinationRotation;
  const SRect turned = g.destination.Rotate(r, SPoint{0, 0});
  return turned.Project(p.Rotate(r), g.source);
}

int CMediaInterManager::Walk(SPoint p, const SInterAction* action, SPoint* out) {
  VSmartArray chain;
  {
    CAutoLock lock(m_mutex);
    chain = m_chain;
  }
  int result = 0;
  for (int i = chain ? chain->Count() - 1 : -1; i >= 0 && result == 0; --i) {
    VVelmoraObject stage = chain->GetIndexed(i);
    if (!stage) continue;
    if (action) {
      Var<IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>> interactive;
      interactive.QueryFrom(stage);
      // The action is offered before the point is converted, so the stage sees its own output
      // coordinates.
      if (interactive) result = interactive->OnAction(p, *action);
    }
    Var<IVelmoraMediaInterSimplePipe, CVIDTemplate<GID_IVelmoraMediaInterSimplePipe>> simple;
    simple.QueryFrom(stage);
    SInterSimplePipeGeometry g{};
    if (simple && simple->GetGeometry(&g) >= 0) {
      p = MapBack(g, p);
    } else {
      Var<IVelmoraMediaInterPipe, CVIDTemplate<GID_IVelmoraMediaInterPipe>> pipe;
      pipe.QueryFrom(stage);
      if (pipe) {
        // The input is copied because the call writes its result into p.
        const SPoint in = p;
        pipe->TransformBackward(&p, &in);
      }
    }
    if (out) *out = p;
  }
  return result;
}

int CMediaInterManager::TransformBackward(SPoint* out, const SPoint* in) {
  if (!out || !in) return kMediaFailed;
  *out = *in;
  // The output already holds the input point, which is the answer when the chain has no stages.
  Walk(*in, nullptr, out);
  return kMediaOK;
}

int CMediaInterManager::OnAction(SPoint point, SInterAction action) { return Walk(point, &action, nullptr); }
