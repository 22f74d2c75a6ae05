// Type negotiation and connection of a stream to a destination (the media operations
// toolbox).
#include "Engine/API/IVelmoraMediaBuffers.h"
#include "Engine/Media/Core/VelmoraMediaOps.h"

using namespace velmora;

namespace {

typedef Var<IVelmoraMediaTypeCorrector, CVIDTemplate<GID_IVelmoraMediaTypeCorrector>> VCorrector;
typedef Var<IVelmoraMediaTypeAdvisor, CVIDTemplate<GID_IVelmoraMediaTypeAdvisor>> VAdvisor;

// The same stream object is seen from two sides: as the producer whose output type is set, and as
// the user that is given a destination. These are plain casts, not interface queries.
IVelmoraSimpleMediaStream* TypeSide(IVelmoraMediaStream* s) { return static_cast<IVelmoraSimpleMediaStream*>(s); }
IVelmoraDestMediaUser* DestSide(IVelmoraMediaStream* s) { return static_cast<IVelmoraDestMediaUser*>(s); }

// The stream is asked to produce t (-2: it does not care) and the destination takes it.
int Agree(IVelmoraMediaType* t, IVelmoraDestMedia* dest, IVelmoraMediaStream* stream) {
  int r = TypeSide(stream)->SetDestMediaType(t);
  // Only the stream's "not supported" counts as consent. Any other failure returns before the
  // destination sees the type; otherwise the destination's answer is the result.
  if (r >= 0 || r == kMediaNotSupported) r = dest->SetMediaType(t);
  return r;
}

}  // namespace

// Three attempts in falling order of authority: a type corrected by the destination, a type it
// advises, then the offered type itself. Both FindType and ConnectMedia settle their types here.
int CVelmoraMediaOps::SetCorrectMediaType(IVelmoraMediaType* type, IVelmoraDestMedia* dest,
                                          IVelmoraMediaStream* stream) {
  if (!type || !dest) return kMediaFailed;
  IVelmoraObject* d = VelmoraToObject(dest);
  if (stream) {
    if (VCorrector corrector = VCorrector::Query(d)) {
      // A corrected type is final: if it is refused, the error is returned and neither the advice
      // nor the offered type is tried.
      if (VVelmoraMediaType t = corrector->CorrectMediaType(type)) return Agree(t, dest, stream);
    }
    if (VAdvisor advisor = VAdvisor::Query(d)) {
      if (VVelmoraMediaType t = advisor->AdviseMediaType(type)) {
        int r = Agree(t, dest, stream);
        // Advice, unlike a correction, is optional, so a refusal falls through to the offered
        // type.
        if (r >= 0) return r;
      }
    }
  }
  // The offered type as it is: the destination first, then the stream.
  int r = dest->SetMediaType(type);
  if (r < 0 || !stream) return r;
  r = TypeSide(stream)->SetDestMediaType(type);
  // A stream without an opinion does not spoil the destination's acceptance.
  return r == kMediaNotSupported ? kMediaOK : r;
}

// Walks the stream's types in the stream's own order and stops at the first one that both sides
// take. If none fits, the error of the last non-null candidate is returned.
int CVelmoraMediaOps::FindType(IVelmoraMediaStream* stream, IVelmoraDestMedia* dest, VVelmoraMediaType* found) {
  if (!stream || !dest) return kMediaFailed;
  VSmartTArray<VVelmoraMediaType> types = TypeSide(stream)->GetDestSupportedMediaTypes();
  const int n = types ? types->Count() : 0;
  if (n <= 0) return kMediaFailed;
  int r = kMediaFailed;
  for (int i = 0; i < n; ++i) {
    VVelmoraMediaType t = types->TGetIndexed(i);
    if (!t) continue;
    r = SetCorrectMediaType(t, dest, stream);
    if (r >= 0) {
      // The caller gets the type as listed by the stream, even where a corrected or advised form
      // of it was agreed on.
      if (found) *found = t;
      return r;
    }
  }
  return r;
}

// A destination that has its own allocator is used directly. Any other is wrapped in a new
// allocator, which must accept the destination before its direct interface is handed out.
VVelmoraDestMediaDirect CVelmoraMediaOps::CreateAllocator(IVelmoraDestMedia* dest) {
  if (!dest) return nullptr;
  IVelmoraObject* d = VelmoraToObject(dest);
  if (d->QueryInterfaceID(GID_IVelmoraDestMediaAllocator)) return VVelmoraDestMediaDirect::Query(d);
  VVelmoraDestMediaAllocator allocator(VelmoraCreate);
  if (!allocator) return nullptr;
  VVelmoraDestMediaUser user = VVelmoraDestMediaUser::Query(allocator.Object());
  if (!user || user->SetDestMedia(dest) < 0) return nullptr;
  return VVelmoraDestMediaDirect::Query(allocator.Object());
}

// kMediaUnchecked means that no verdict was possible: an interface is missing, the capabilities
// cannot be read, or the stream does not support the question. Other answers pass through.
int CVelmoraMediaOps::CheckBufferCaps(IVelmoraDestMediaUser* stream, IVelmoraDestMedia* dest) {
  if (!stream || !dest) return kMediaFailed;
  auto caps = Var<IVelmoraBufferCaps, CVIDTemplate<GID_IVelmoraBufferCaps>>::Query(VelmoraToObject(dest));
  auto needs = Var<IVelmoraBufferCapsRequirements, CVIDTemplate<GID_IVelmoraBufferCapsRequirements>>::Query(
      VelmoraToObject(stream));
  if (!caps || !needs) return kMediaUnchecked;
  SVelmoraBufferCaps c;
  if (caps->GetBufferCaps(&c) < 0) return kMediaUnchecked;
  int r = needs->AcceptBufferCaps(&c);
  return r == kMediaNotSupported ? kMediaUnchecked : r;
}

// The type is settled before the destination is attached, so a failed negotiation leaves the
// stream's destination alone. With findType set, the type argument is ignored.
int CVelmoraMediaOps::ConnectMedia(IVelmoraMediaStream* stream, IVelmoraDestMedia* dest, bool allocator,
                                   bool findType, IVelmoraMediaType* type, bool checkCaps) {
  if (!stream || !dest) return kMediaFailed;
  int r;
  if (findType) {
    r = FindType(stream, dest, nullptr);
  } else {
    // Without an explicit type the stream's current one is offered; if that is null too,
    // SetCorrectMediaType fails.
    VVelmoraMediaType offered = type ? VVelmoraMediaType(type) : TypeSide(stream)->GetDestMediaType();
    r = SetCorrectMediaType(offered, dest, stream);
  }
  if (r < 0) return r;
  if (allocator) {
    VVelmoraDestMediaDirect a = CreateAllocator(dest);
    // This path returns at once, so the capability check applies only to a direct connection.
    return a ? DestSide(stream)->SetDestMedia(a) : kMediaFailed;
  }
  if (checkCaps) r = CheckBufferCaps(DestSide(stream), dest);
  if (r >= 0) r = DestSide(stream)->SetDestMedia(dest);
  return r;
}
