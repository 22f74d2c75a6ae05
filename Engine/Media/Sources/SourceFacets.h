// The optional facets of sources, managers and plug-ins, asked for with their fallbacks:
// an object that does not answer a facet gets the documented answer of "no ability"
// (-1 for a duration, a position or a seek; 0 for a pointer action; false for the fast
// mode; null for texts). Every manager of the source side forwards its seeks, queries
// and statistics through these, so the fallbacks are the same everywhere.
//
// Each helper queries the facet on the object (null allowed), calls it when answered and
// holds a reference for the duration of the call. Nothing here locks.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraSplitter.h"

namespace velmora {

using VFacetTimeSeek = Var<IVelmoraStreamTimeSeek, CVIDTemplate<GID_IVelmoraStreamTimeSeek>>;
using VFacetBinSeek = Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>>;
using VFacetSampleSeek = Var<IVelmoraStreamSampleSeek, CVIDTemplate<GID_IVelmoraStreamSampleSeek>>;
using VFacetComments = Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>>;
using VFacetURLInfo = Var<IVelmoraURLInfo, CVIDTemplate<GID_IVelmoraURLInfo>>;
using VFacetInteractivity = Var<IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>>;
using VFacetFastStream = Var<IVelmoraFastStreamInfo, CVIDTemplate<GID_IVelmoraFastStreamInfo>>;
using VFacetSkipTo = Var<IVelmoraSkipTo, CVIDTemplate<GID_IVelmoraSkipTo>>;
using VFacetStreamID = Var<IVelmoraStreamIDInfo, CVIDTemplate<GID_IVelmoraStreamIDInfo>>;

inline int64_t VelmoraGetTimeDuration(IVelmoraObject* o) {
  VFacetTimeSeek f = VFacetTimeSeek::Query(o);
  return f ? f->GetTimeDuration() : -1;
}
inline int64_t VelmoraGetTimePosition(IVelmoraObject* o) {
  VFacetTimeSeek f = VFacetTimeSeek::Query(o);
  return f ? f->GetTimePosition() : -1;
}
inline int VelmoraSetTimePosition(IVelmoraObject* o, int64_t time, int mode) {
  VFacetTimeSeek f = VFacetTimeSeek::Query(o);
  return f ? f->SetTimePosition(time, mode) : kSourceFailed;
}
inline int64_t VelmoraGetBinDuration(IVelmoraObject* o) {
  VFacetBinSeek f = VFacetBinSeek::Query(o);
  return f ? f->GetBinDuration() : -1;
}
inline int64_t VelmoraGetBinPosition(IVelmoraObject* o) {
  VFacetBinSeek f = VFacetBinSeek::Query(o);
  return f ? f->GetBinPosition() : -1;
}
inline int VelmoraSetBinPosition(IVelmoraObject* o, int64_t position) {
  VFacetBinSeek f = VFacetBinSeek::Query(o);
  return f ? f->SetBinPosition(position) : kSourceFailed;
}
inline int64_t VelmoraGetSampleDuration(IVelmoraObject* o) {
  VFacetSampleSeek f = VFacetSampleSeek::Query(o);
  return f ? f->GetSampleDuration() : -1;
}
inline int64_t VelmoraGetSamplePosition(IVelmoraObject* o) {
  VFacetSampleSeek f = VFacetSampleSeek::Query(o);
  return f ? f->GetSamplePosition() : -1;
}
inline VUString VelmoraGetComments(IVelmoraObject* o) {
  VFacetComments f = VFacetComments::Query(o);
  return f ? f->GetComments() : VUString();
}
inline VUString VelmoraGetURLInfo(IVelmoraObject* o) {
  VFacetURLInfo f = VFacetURLInfo::Query(o);
  return f ? f->GetURLInfo() : VUString();
}
inline int VelmoraOnAction(IVelmoraObject* o, SPoint point, SInterAction action) {
  VFacetInteractivity f = VFacetInteractivity::Query(o);
  return f ? f->OnAction(point, action) : 0;
}
inline bool VelmoraIsFastStreamMode(IVelmoraObject* o) {
  VFacetFastStream f = VFacetFastStream::Query(o);
  return f && f->IsFastStreamMode();
}
// The stream's id for the streams mask; -1 when it reports none.
inline int VelmoraGetStreamID(IVelmoraObject* o) {
  VFacetStreamID f = VFacetStreamID::Query(o);
  if (!f) return -1;
  VVelmoraInt id = f->GetStreamID();
  return id ? id->GetValue() : -1;
}

// Adds a reference unless the count has already reached 0 (the object is being
// destroyed); true when one was added. A worker tick holds its owner this way, so that
// an owner let go of from inside the tick is not destroyed under it.
inline bool VelmoraTryAddRef(TRefCounter* rc) {
  int32_t n = rc->m_iRC.load(std::memory_order_relaxed);
  while (n > 0 && !rc->m_iRC.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) {
  }
  return n > 0;
}

}  // namespace velmora
