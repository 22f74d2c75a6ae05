/*
 * Stands in for a single frame converter while choosing the real one among the registered modules.
 * The choice narrows in steps: m_accepting holds the converters that took the source type,
 * m_candidates those of them that also took the rectangles, and m_current is the first candidate
 * or the first one that takes a requested destination type. A new source type discards both lists,
 * a rectangle call only the second, and UpdateConverters rebuilds what is absent. Conversion and
 * query calls go to m_current under m_mutex, except AcceptBufferCaps, which calls it unlocked.
 */
#include "Engine/Media/Conversion/SVCManager.h"

#include "Engine/API/VelmoraGlobal.h"

using namespace velmora;

namespace {
constexpr int kNotSupported = -24;
constexpr int kNoFacet = -2;

bool SameRect(const SRect& a, const SRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
}  // namespace

CSVC_Manager::CSVC_Manager() : m_ops(VelmoraCreate) {}

CSVC_Manager::~CSVC_Manager() = default;

// The one place that assigns m_current, so that m_update and m_hollow are renewed together with
// it. An empty converter clears all three.
void CSVC_Manager::SetCurrent(const VVelmoraSimpleVideoConverter& converter) {
  m_current = converter;
  m_update.Release();
  m_hollow = false;
  if (!converter) return;
  m_update.QueryFrom(converter.Object());
  auto ex = VVelmoraSimpleVideoConverterEx::Query(converter.Object());
  m_hollow = ex && ex->IsHollow() != 0;
}

// Tells whether candidates must be able to crop. A source rectangle covering the whole picture,
// with no destination rectangle, does not count, so converters without cropping stay eligible. For
// a 640 by -480 picture the height is taken as 480: {0, 0, 640, 480} gives false and {0, 0, 320,
// 480} gives true. A destination rectangle without a source rectangle gives false.
bool CSVC_Manager::RectanglesMatter() {
  if (!m_sourceRectSet) return false;
  if (m_destRectSet) return true;
  SSize size;
  if (!m_ops || m_ops->ExtractVideoSizes(m_sourceType, &size, nullptr, nullptr) < 0) return false;
  const int height = size.height < 0 ? -size.height : size.height;
  return m_sourceRect.left != 0 || m_sourceRect.top != 0 || m_sourceRect.right != size.width ||
         m_sourceRect.bottom != height;
}

int CSVC_Manager::SetSVCRects(IVelmoraSimpleVideoConverter* converter, SRect* source, SRect* dest) {
  auto cropper = VVelmoraSimpleVideoCropper::Query(VelmoraToObject(converter));
  // A converter without the cropping facet is fine as long as no source rectangle is asked for. In
  // the same way, refusing a null rectangle below is no failure, since there is nothing to apply.
  if (!cropper) return source ? kMediaFailed : kMediaOK;
  int r = cropper->SetSourceRect(source);
  if (r < 0) {
    if (source) return r;
    r = kMediaOK;
  }
  r = cropper->SetDestRect(dest);
  if (r < 0 && !dest) r = kMediaOK;
  return r;
}

int CSVC_Manager::UpdateConverters() {
  // Rectangles may arrive before the type: they are only stored then, and the search that
  // SetMediaType starts takes them into account.
  if (!m_sourceType) return kMediaOK;
  const bool rectangles = RectanglesMatter();
  // Dropped before the search, so that a failure on the way leaves no converter current.
  SetCurrent(VVelmoraSimpleVideoConverter());
  // Asking every module is needed only once per source type; a change of rectangles filters the
  // same list again. Converters in the list have already taken the type.
  if (!m_accepting) {
    VSmartTArray<VVelmoraSimpleVideoConverter> accepting;
    if (!accepting) return kMediaFailed;
    // Every row of the table in index order; a row whose class is not built gives
    // nothing and is passed over.
    IVelmoraServices* services = m_p;
    const int rows = services ? services->GetNModules(GID_IVelmoraSimpleVideoConverter) : 0;
    for (int i = 0; i < rows; ++i) {
      VarBaseShort module = services->GetModuleID(GID_IVelmoraSimpleVideoConverter, i);
      if (!module) continue;
      auto converter = VVelmoraSimpleVideoConverter::Query(module.get());
      if (converter && converter->SetMediaType(m_sourceType) >= 0) accepting->Add(converter.Object());
    }
    m_accepting = accepting;
  }
  if (!rectangles) {
    m_candidates = m_accepting;
  } else {
    // Filtering keeps the table order: if three converters took the type and the second cannot
    // crop, the first and third remain and the first becomes current.
    VSmartTArray<VVelmoraSimpleVideoConverter> candidates;
    if (!candidates) return kMediaFailed;
    const int n = m_accepting->Count();
    for (int i = 0; i < n; ++i) {
      VVelmoraSimpleVideoConverter c = m_accepting->TGetIndexed(i);
      if (c && SetSVCRects(c, m_sourceRectSet ? &m_sourceRect : nullptr, m_destRectSet ? &m_destRect : nullptr) >= 0)
        candidates->Add(c.Object());
    }
    m_candidates = candidates;
  }
  if (m_candidates->Count() > 0) SetCurrent(m_candidates->TGetIndexed(0));
  return m_current ? kMediaOK : kMediaFailed;
}

int CSVC_Manager::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  // An equal type keeps the current converter and with it a choice made by SetDestMediaType.
  if (m_current && m_ops && m_sourceType && type && m_ops->CompareMediaTypes(m_sourceType, type) == 0) return kMediaOK;
  m_hollow = false;
  m_sourceType = type;
  m_accepting = nullptr;
  m_candidates = nullptr;
  const int r = UpdateConverters();
  // A type that no converter takes is forgotten, so later rectangle calls store their rectangle
  // and answer kMediaOK instead of searching for it again.
  if (r < 0 || !m_current) m_sourceType.Release();
  return r;
}

int CSVC_Manager::SetSourceRect(SRect* rect) {
  CAutoLock lock(m_mutex);
  bool changed = true;
  if (rect) {
    changed = !m_sourceRectSet || !SameRect(m_sourceRect, *rect);
    m_sourceRect = *rect;
    m_sourceRectSet = true;
  } else {
    m_sourceRectSet = false;
  }
  // The list goes even when the rectangle is unchanged; it is then rebuilt when
  // GetDestSupportedMediaTypes or SetDestMediaType next needs it. A real change searches at once
  // and makes the first candidate current, so a destination type has to be set again afterwards.
  m_candidates = nullptr;
  return changed ? UpdateConverters() : kMediaOK;
}

int CSVC_Manager::SetDestRect(SRect* rect) {
  CAutoLock lock(m_mutex);
  bool changed = true;
  if (rect) {
    changed = !m_destRectSet || !SameRect(m_destRect, *rect);
    m_destRect = *rect;
    m_destRectSet = true;
  } else {
    // Taking a rectangle away counts as a change each time, because changed starts as true and
    // only the other branch recomputes it.
    m_destRectSet = false;
  }
  m_candidates = nullptr;
  return changed ? UpdateConverters() : kMediaOK;
}

// Joins the lists of all candidates in candidate order, without removing duplicates: two
// candidates offering 2 and 3 types give 5 entries. Types of converters that are not current are
// included, since SetDestMediaType can switch to them.
VSmartTArray<VVelmoraMediaType> CSVC_Manager::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  VSmartTArray<VVelmoraMediaType> types;
  if (!types) return types;
  if (!m_candidates) UpdateConverters();
  const int n = m_candidates ? m_candidates->Count() : 0;
  for (int i = 0; i < n; ++i) {
    VVelmoraSimpleVideoConverter c = m_candidates->TGetIndexed(i);
    VSmartTArray<VVelmoraMediaType> own = c ? c->GetDestSupportedMediaTypes() : VSmartTArray<VVelmoraMediaType>(nullptr);
    const int k = own ? own->Count() : 0;
    for (int j = 0; j < k; ++j) types->Add(own->GetIndexed(j).get());
  }
  return types;
}

int CSVC_Manager::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  if (!type) return kMediaOK;
  SetCurrent(VVelmoraSimpleVideoConverter());
  if (!m_candidates) UpdateConverters();
  // UpdateConverters may just have made the first candidate current. It is dropped again so that
  // only a converter that takes the requested type ends up in use; if none does, conversions fail
  // until another choice succeeds.
  SetCurrent(VVelmoraSimpleVideoConverter());
  const int n = m_candidates ? m_candidates->Count() : 0;
  for (int i = 0; i < n; ++i) {
    VVelmoraSimpleVideoConverter c = m_candidates->TGetIndexed(i);
    if (c && c->SetDestMediaType(type) >= 0) {
      SetCurrent(c);
      return kMediaOK;
    }
  }
  return kMediaFailed;
}

VVelmoraMediaType CSVC_Manager::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  return m_current ? m_current->GetDestMediaType() : VVelmoraMediaType();
}

int CSVC_Manager::GetDestBufferSize() {
  CAutoLock lock(m_mutex);
  // With no converter the size is 0, which CSVC_Adapter::SendSample treats as a failure.
  return m_current ? m_current->GetDestBufferSize() : 0;
}

int CSVC_Manager::ConvertFrame(const void* source, void* destination) {
  CAutoLock lock(m_mutex);
  return m_current ? m_current->ConvertFrame(source, destination) : kMediaFailed;
}

VVelmoraSimpleVideoConverter CSVC_Manager::GetCurrentConverter() {
  CAutoLock lock(m_mutex);
  return m_current;
}

int CSVC_Manager::ConvertFrameUpdate(const void* source, void* destination, void* previous) {
  CAutoLock lock(m_mutex);
  if (!m_current) return kMediaFailed;
  // Without a previous frame or an update facet, the frame is converted whole instead, so the
  // destination is still filled.
  if (previous && m_update) return m_update->ConvertFrameUpdate(source, destination, previous);
  return m_current->ConvertFrame(source, destination);
}

int CSVC_Manager::IsUpdateSupported() {
  CAutoLock lock(m_mutex);
  return m_update ? m_update->IsUpdateSupported() : kMediaFailed;
}

int CSVC_Manager::IsHollow() {
  CAutoLock lock(m_mutex);
  return m_hollow ? 1 : 0;
}

int CSVC_Manager::GetBufferCaps(SVelmoraBufferCaps* caps) {
  CAutoLock lock(m_mutex);
  auto facet = m_current ? Var<IVelmoraBufferCaps, CVIDTemplate<GID_IVelmoraBufferCaps>>::Query(m_current.Object())
                         : Var<IVelmoraBufferCaps, CVIDTemplate<GID_IVelmoraBufferCaps>>();
  return facet ? facet->GetBufferCaps(caps) : kNoFacet;
}

int CSVC_Manager::AcceptBufferCaps(const SVelmoraBufferCaps* caps) {
  // The reference taken under the lock keeps the converter alive if another thread changes the
  // choice during the call.
  VVelmoraSimpleVideoConverter current;
  {
    CAutoLock lock(m_mutex);
    current = m_current;
  }
  auto facet = current ? Var<IVelmoraBufferCapsRequirements,
                             CVIDTemplate<GID_IVelmoraBufferCapsRequirements>>::Query(current.Object())
                       : Var<IVelmoraBufferCapsRequirements, CVIDTemplate<GID_IVelmoraBufferCapsRequirements>>();
  return facet ? facet->AcceptBufferCaps(caps) : kNoFacet;
}

int CSVC_Manager::ConvertFrameRegion(const void* source, void* destination, SRect region) {
  CAutoLock lock(m_mutex);
  auto facet = m_current ? VVelmoraSimpleVideoConverterRegion::Query(m_current.Object())
                         : VVelmoraSimpleVideoConverterRegion();
  // Having the facet is not enough: a converter may carry it and still answer with a negative
  // value, and both cases give kNotSupported before any pixel is touched.
  if (!facet || facet->IsRegionsSupported() < 0) return kNotSupported;
  return facet->ConvertFrameRegion(source, destination, region);
}

int CSVC_Manager::IsRegionsSupported() {
  CAutoLock lock(m_mutex);
  auto facet = m_current ? VVelmoraSimpleVideoConverterRegion::Query(m_current.Object())
                         : VVelmoraSimpleVideoConverterRegion();
  return facet ? facet->IsRegionsSupported() : kNotSupported;
}

VUString CSVC_Manager::GetComments() {
  CAutoLock lock(m_mutex);
  VUString text = UStr(u"SVC_Manager [");
  if (m_current) {
    auto comments = Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>>::Query(m_current.Object());
    // The module name is used only when the converter has no comments facet. With no current
    // converter the text is "SVC_Manager []".
    if (comments) {
      text = text + comments->GetComments().get();
    } else {
      auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(m_current.Object());
      const char* name = module ? module->GetModuleName() : nullptr;
      if (name) text = text + UStrFromUtf8(name);
    }
  }
  return text + u"]";
}
