/*
 * Runs a frame converter as a pipeline stage: a sample is converted into memory the stage
 * controls, and an allocator sends it on to the consumer. CSVC_Adapter needs its converter first
 * and its destination second, because ConnectLocked builds no allocator without a converter, and
 * SendSample fails until both exist. SendSample does the converting and Deliver the sending, with
 * m_mutex released for the send. m_kept carries a whole converted frame from one update sample to
 * the next until NewSegment or EndOfStream drops it. CSVC_RAW forwards its calls to an adapter
 * built around a converter manager.
 */
#include "Engine/Media/Conversion/SVCAdapter.h"

#include "Engine/API/VelmoraGlobal.h"

using namespace velmora;

namespace {
constexpr int kNoFacet = -2;
constexpr int kNoConverter = -11;
constexpr int kNullArgument = -13;
constexpr uint32_t kForeignMemory = 0x100;
// Both bits have to be set for an update: flags of 0x400 alone give 0x400 under this mask, not
// 0xC00, and the sample is converted as a whole frame.
constexpr uint32_t kUpdateSample = 0x400 | 0x800;
constexpr uint32_t kConvertedAsUpdate = 0x1000;

using VPipe = Var<IVelmoraMediaInterSimplePipe, CVIDTemplate<GID_IVelmoraMediaInterSimplePipe>>;
using VInterPipe = Var<IVelmoraMediaInterPipe, CVIDTemplate<GID_IVelmoraMediaInterPipe>>;
using VCaps = Var<IVelmoraBufferCaps, CVIDTemplate<GID_IVelmoraBufferCaps>>;
using VCapsRequirements = Var<IVelmoraBufferCapsRequirements, CVIDTemplate<GID_IVelmoraBufferCapsRequirements>>;
using VComments = Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>>;
using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
}  // namespace

// The geometry object is optional: the methods that use it test it first and fall back to another
// result when it could not be created.
CSVC_Adapter::CSVC_Adapter() : m_geometry(VelmoraCreate) {}

CSVC_Adapter::~CSVC_Adapter() = default;

int CSVC_Adapter::SetConverter(IVelmoraSimpleVideoConverter* converter) {
  CAutoLock lock(m_mutex);
  m_converter = converter;
  // The optional facets belong to the previous converter and are dropped before the null check, so
  // that a null converter leaves none of them behind.
  m_ex.Release();
  m_update.Release();
  if (!converter) return kNullArgument;
  m_ex.QueryFrom(VelmoraToObject(converter));
  m_update.QueryFrom(VelmoraToObject(converter));
  return m_geometry ? m_geometry->SetDestMediaType(converter->GetDestMediaType()) : kMediaOK;
}

// Puts a fresh allocator in front of the consumer; the caller holds m_mutex. Both old references
// go first and the new ones are stored only after the allocator has taken the consumer, so a
// failure at any step leaves the adapter unconnected and SendSample failing until a later
// connection succeeds.
int CSVC_Adapter::ConnectLocked(IVelmoraDestMedia* dest) {
  m_dest.Release();
  m_allocator.Release();
  if (!m_converter) return kMediaFailed;
  VVelmoraDestMediaAllocator allocator(VelmoraCreate);
  auto user = VVelmoraDestMediaUser::Query(allocator.Object());
  if (!user) return kMediaFailed;
  const int r = user->SetDestMedia(dest);
  if (r < 0) return r;
  m_dest = dest;
  m_allocator = allocator;
  return kMediaOK;
}

int CSVC_Adapter::SetDestMedia(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  return ConnectLocked(dest);
}

int CSVC_Adapter::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  if (!type || !m_converter) return kMediaFailed;
  int r = m_converter->SetMediaType(type);
  // A type the converter refuses ends the call here, with the existing allocator and consumer
  // still connected.
  if (r < 0) return r;
  if (m_dest) {
    // A new allocator over the same consumer: buffers of the old size are not reused.
    VVelmoraDestMedia dest = m_dest;
    // The local reference is needed because ConnectLocked releases m_dest before it uses its
    // argument.
    const int c = ConnectLocked(dest);
    if (c < 0) return c;
  }
  return m_geometry ? m_geometry->SetMediaType(type) : r;
}

VVelmoraMediaType CSVC_Adapter::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  return m_converter ? m_converter->GetDestMediaType() : VVelmoraMediaType();
}

int CSVC_Adapter::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  if (!m_converter) return kNoConverter;
  const int r = m_converter->SetDestMediaType(type);
  if (r < 0) return r;
  return m_geometry ? m_geometry->SetDestMediaType(type) : r;
}

VSmartTArray<VVelmoraMediaType> CSVC_Adapter::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  return m_converter ? m_converter->GetDestSupportedMediaTypes() : VSmartTArray<VVelmoraMediaType>(nullptr);
}

// Called with m_mutex held and m_allocator set. The unlocking object is declared last, so it is
// destroyed first and the references above it outlive the whole unlocked stretch.
int CSVC_Adapter::Deliver(void* data, int size, int64_t time, uint32_t flags, std::shared_ptr<const void> keep) {
  // The consumer is called without the adapter's lock, on references held for the call:
  // the allocator's, and the kept frame's when that is what is sent, so that an end of
  // stream or a new segment meanwhile cannot free or rewrite it under the consumer.
  VVelmoraDestMediaAllocator allocator = m_allocator;
  const std::shared_ptr<const void> held = std::move(keep);
  CAutoUnlockAll unlocked(m_mutex);
  return allocator->SendSample(data, size, time, flags);
}

int CSVC_Adapter::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  CAutoLock lock(m_mutex);
  if (!m_converter || !m_allocator) return kMediaFailed;
  if (!data) return Deliver(nullptr, size, time, flags, nullptr);
  // IsHollow is asked for each sample because a manager's answer changes with the converter it has
  // picked. The sample goes on with the caller's pointer and size, so no buffer is taken for it.
  if ((m_ex && m_ex->IsHollow() != 0) || m_mute) return Deliver(data, size, time, flags, nullptr);

  // Whether this is an update is read before the allocator, which clears 0x400 on its
  // own buffers, sees the flags.
  const bool update = (flags & kUpdateSample) == kUpdateSample && m_update && m_update->IsUpdateSupported() == 0;
  // The size sent on is the converter's output size, not the incoming one. A manager with no
  // current converter reports 0, which the check below turns into a failure.
  const int bytes = m_converter->GetDestBufferSize();
  VVelmoraDestMediaBuffer buffer;
  // The buffer reference lives until this method returns, so the memory behind out stays held
  // while Deliver runs.
  int r = m_allocator->GetBuffer(&buffer, bytes, &time, &flags);
  if (r < 0) return r;
  uint8_t* out = buffer ? static_cast<uint8_t*>(buffer->GetPtr()) : nullptr;
  if (!out || bytes <= 0) return kMediaFailed;
  void* send = out;
  std::shared_ptr<const void> keep;
  if (update) {
    // The first update sample after a reset has nothing to be compared with, so it is converted
    // whole into new memory, and that frame is both kept and sent. Later update samples go into
    // the allocator's buffer with the kept frame as reference.
    if (m_kept) {
      flags |= kConvertedAsUpdate;
      r = m_update->ConvertFrameUpdate(data, out, m_kept->data());
    } else {
      auto kept = std::make_shared<std::vector<uint8_t>>(size_t(bytes));
      r = m_converter->ConvertFrame(data, kept->data());
      // Stored only after a successful conversion, so a failed first frame never becomes the
      // reference and the next update sample starts whole again.
      if (r >= 0) m_kept = kept;
      send = kept->data();
      keep = kept;
    }
  } else {
    r = m_converter->ConvertFrame(data, out);
    // The pixels now lie in the allocator's buffer, so a mark that described the caller's memory
    // no longer applies.
    flags &= ~kForeignMemory;
  }
  if (r < 0) return r;
  return Deliver(send, bytes, time, flags, std::move(keep));
}

int CSVC_Adapter::NewSegment() {
  CAutoLock lock(m_mutex);
  // Dropped before the checks, so the next update sample is converted whole even when this call
  // fails for lack of a converter or allocator.
  m_kept.reset();
  if (!m_converter || !m_allocator) return kMediaFailed;
  VVelmoraDestMediaAllocator allocator = m_allocator;
  CAutoUnlockAll unlocked(m_mutex);
  return allocator->NewSegment();
}

int CSVC_Adapter::EndOfStream() {
  CAutoLock lock(m_mutex);
  m_kept.reset();
  if (!m_converter || !m_allocator) return kMediaFailed;
  VVelmoraDestMediaAllocator allocator = m_allocator;
  CAutoUnlockAll unlocked(m_mutex);
  return allocator->EndOfStream();
}

int CSVC_Adapter::SetMuteMode(bool mute) {
  CAutoLock lock(m_mutex);
  m_mute = mute;
  return kMediaOK;
}

bool CSVC_Adapter::GetMuteMode() {
  CAutoLock lock(m_mutex);
  return m_mute;
}

int CSVC_Adapter::SetSourceRect(SRect* rect) {
  CAutoLock lock(m_mutex);
  auto cropper = m_converter ? VVelmoraSimpleVideoCropper::Query(m_converter.Object()) : VVelmoraSimpleVideoCropper();
  return cropper ? cropper->SetSourceRect(rect) : kNoConverter;
}

int CSVC_Adapter::SetDestRect(SRect* rect) {
  CAutoLock lock(m_mutex);
  auto cropper = m_converter ? VVelmoraSimpleVideoCropper::Query(m_converter.Object()) : VVelmoraSimpleVideoCropper();
  return cropper ? cropper->SetDestRect(rect) : kNoConverter;
}

int CSVC_Adapter::GetBufferCaps(SVelmoraBufferCaps* caps) {
  CAutoLock lock(m_mutex);
  auto facet = m_converter ? VCaps::Query(m_converter.Object()) : VCaps();
  return facet ? facet->GetBufferCaps(caps) : kNoFacet;
}

int CSVC_Adapter::AcceptBufferCaps(const SVelmoraBufferCaps* caps) {
  // The local reference keeps the converter alive through the unlocked call, even if SetConverter
  // replaces it meanwhile.
  VVelmoraSimpleVideoConverter converter;
  {
    CAutoLock lock(m_mutex);
    converter = m_converter;
  }
  auto facet = converter ? VCapsRequirements::Query(converter.Object()) : VCapsRequirements();
  return facet ? facet->AcceptBufferCaps(caps) : kNoFacet;
}

int CSVC_Adapter::GetGeometry(SInterSimplePipeGeometry* geometry) {
  CAutoLock lock(m_mutex);
  if (!m_converter) return kNoFacet;
  auto own = VPipe::Query(m_converter.Object());
  if (own) {
    const int r = own->GetGeometry(geometry);
    // Only kNoFacet falls through to the adapter's own geometry, which SetConverter, SetMediaType
    // and SetDestMediaType keep informed. Any other answer of the converter is final, failures
    // included.
    if (r != kNoFacet) return r;
  }
  return m_geometry ? m_geometry->GetGeometry(geometry) : kNoFacet;
}

int CSVC_Adapter::TransformBackward(SPoint* out, const SPoint* in) {
  CAutoLock lock(m_mutex);
  auto facet = m_converter ? VInterPipe::Query(m_converter.Object()) : VInterPipe();
  return facet ? facet->TransformBackward(out, in) : kNoFacet;
}

VUString CSVC_Adapter::GetComments() {
  CAutoLock lock(m_mutex);
  VUString text = UStr(u"SVC_Adapter [");
  if (m_converter) {
    if (m_ex && m_ex->IsHollow() != 0) text = text + u"(hollow) ";
    auto comments = VComments::Query(m_converter.Object());
    VUString own = comments ? comments->GetComments() : VUString();
    // Empty comments count as none, and the module name stands in for them.
    if (own && own->m_iLength > 0) {
      text = text + own.get();
    } else {
      auto module = VModule::Query(m_converter.Object());
      const char* name = module ? module->GetModuleName() : nullptr;
      if (name) text = text + UStrFromUtf8(name);
    }
  }
  return text + u"]";
}

// ---- CSVC_RAW ----

CSVC_RAW::CSVC_RAW() {
  m_adapter.Create();
  VVelmoraSimpleVideoConverterManager manager(VelmoraCreate);
  if (m_adapter && manager) m_adapter->SetConverter(manager);
}

CSVC_RAW::~CSVC_RAW() = default;

// The forwarding calls take no lock of this object; the adapter does its own locking.
int CSVC_RAW::SetMediaType(IVelmoraMediaType* type) { return m_adapter ? m_adapter->SetMediaType(type) : kMediaFailed; }
int CSVC_RAW::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  return m_adapter ? m_adapter->SendSample(data, size, time, flags) : kMediaFailed;
}
int CSVC_RAW::NewSegment() { return m_adapter ? m_adapter->NewSegment() : kMediaFailed; }
int CSVC_RAW::EndOfStream() { return m_adapter ? m_adapter->EndOfStream() : kMediaFailed; }
int CSVC_RAW::SetDestMedia(IVelmoraDestMedia* dest) { return m_adapter ? m_adapter->SetDestMedia(dest) : kMediaFailed; }
VVelmoraMediaType CSVC_RAW::GetDestMediaType() { return m_adapter ? m_adapter->GetDestMediaType() : VVelmoraMediaType(); }
int CSVC_RAW::SetDestMediaType(IVelmoraMediaType* type) {
  return m_adapter ? m_adapter->SetDestMediaType(type) : kMediaFailed;
}
VSmartTArray<VVelmoraMediaType> CSVC_RAW::GetDestSupportedMediaTypes() {
  return m_adapter ? m_adapter->GetDestSupportedMediaTypes() : VSmartTArray<VVelmoraMediaType>(nullptr);
}

VUString CSVC_RAW::GetComments() {
  CAutoLock lock(m_mutex);
  if (!m_adapter) return VUString();
  auto module = VModule::Query(m_adapter.Object());
  VUString text = module ? UStrFromUtf8(module->GetModuleName()) : UStr(u"Unknown Converter");
  auto comments = VComments::Query(m_adapter.Object());
  VUString own = comments ? comments->GetComments() : VUString();
  // The adapter's comments open with its name as well, so around a CSVC_Manager using a converter
  // that reports X the text reads "SVC_Adapter[SVC_Adapter [SVC_Manager [X]]]".
  if (own) text = text + u"[" + own.get() + u"]";
  return text;
}
