/*
 * Chooses, among the registered raw converter modules, one that takes the input type and the
 * destination, and passes samples, stream events and queries on to it. SetMediaType and
 * SetDestMedia make the choice: each offers its value to the converter in use and, on refusal,
 * runs FindConverter with the other remembered value, so that both are accepted together. The type
 * has to come first, as a destination without a type finds nothing. The remaining calls read
 * m_converter under m_mutex and answer with a failure or an empty value while it is unset.
 */
#include "Engine/Media/Conversion/RAWConvManager.h"

#include "Engine/API/IStringModules.h"

using namespace velmora;

CRAWConvManager::CRAWConvManager() = default;

CRAWConvManager::~CRAWConvManager() = default;

// The test itself sets the candidate up: the one returned has already taken the type, and the
// destination when one is given, so the callers need not repeat those calls.
VVelmoraMediaRAWConverter CRAWConvManager::FindConverter(IVelmoraMediaType* type, IVelmoraDestMedia* dest) {
  if (!type) return VVelmoraMediaRAWConverter();
  // A row may hold a class that is not built yet (an empty reference): the walk goes on
  // to the row's count.
  const int count = g_pGlobal->GetNModules(GID_IVelmoraMediaRAWConverter);
  // The count alone does not end the walk; an empty row at or past it does. With a count of 3 and
  // row 1 empty, rows 0 and 2 are tried, and an empty row 3 ends the search.
  for (int i = 0;; ++i) {
    VVelmoraMediaRAWConverter c = VVelmoraMediaRAWConverter::Query(g_pGlobal->GetModuleID(GID_IVelmoraMediaRAWConverter, i).get());
    if (!c) {
      if (i >= count) break;
      continue;
    }
    if (c->SetMediaType(type) >= 0 && (!dest || c->SetDestMedia(dest) >= 0)) return c;
  }
  return VVelmoraMediaRAWConverter();
}

int CRAWConvManager::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  // Cleared before the attempt, so that a refused type is not left behind for a later search in
  // SetDestMedia.
  m_inputType.Release();
  if (!type) return kMediaFailed;
  int r = kMediaFailed;
  if (m_converter) {
    r = m_converter->SetMediaType(type);
    if (r >= 0) {
      m_inputType = type;
      return r;
    }
  }
  const bool hadConverter = bool(m_converter);
  m_converter = FindConverter(type, m_destination);
  if (m_converter) {
    m_inputType = type;
    return kMediaOK;
  }
  // r is the refusal of the converter that was in use, which the failed search has just replaced
  // with an empty reference.
  return hadConverter ? r : kMediaFailed;
}

int CRAWConvManager::SetDestMedia(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  // The new destination is stored further down only once a converter has taken it, so a refused
  // one plays no part in later searches.
  m_destination.Release();
  if (!dest) return kMediaOK;
  int r = kMediaFailed;
  if (m_converter) {
    r = m_converter->SetDestMedia(dest);
    if (r >= 0) {
      m_destination = dest;
      return r;
    }
  }
  const bool hadConverter = bool(m_converter);
  m_converter = FindConverter(m_inputType, dest);
  if (m_converter) {
    m_destination = dest;
    return kMediaOK;
  }
  return hadConverter ? r : kMediaFailed;
}

int CRAWConvManager::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  VVelmoraMediaRAWConverter c;
  {
    CAutoLock lock(m_mutex);
    c = m_converter;
  }
  return c ? c->SendSample(data, size, time, flags) : kMediaFailed;
}

int CRAWConvManager::NewSegment() {
  CAutoLock lock(m_mutex);
  return m_converter ? m_converter->NewSegment() : kMediaFailed;
}

int CRAWConvManager::EndOfStream() {
  CAutoLock lock(m_mutex);
  return m_converter ? m_converter->EndOfStream() : kMediaFailed;
}

VVelmoraMediaRAWConverter CRAWConvManager::GetCurrentConverter() {
  CAutoLock lock(m_mutex);
  return m_converter;
}

// Queried anew for each call, because a type or destination change may have put another converter
// in place.
VVelmoraDestMediaDirect CRAWConvManager::DirectConverter() {
  CAutoLock lock(m_mutex);
  return VVelmoraDestMediaDirect::Query(m_converter.Object());
}

int CRAWConvManager::GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) {
  VVelmoraDestMediaDirect direct = DirectConverter();
  return direct ? direct->GetBuffer(buffer, size, time, flags) : kMediaFailed;
}

int CRAWConvManager::GetBufferInfo(int* freeSamples, int* freeBytes) {
  VVelmoraDestMediaDirect direct = DirectConverter();
  return direct ? direct->GetBufferInfo(freeSamples, freeBytes) : kMediaFailed;
}

VVelmoraMediaType CRAWConvManager::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  return m_converter ? m_converter->GetDestMediaType() : VVelmoraMediaType();
}

int CRAWConvManager::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  return m_converter ? m_converter->SetDestMediaType(type) : kMediaFailed;
}

VSmartTArray<VVelmoraMediaType> CRAWConvManager::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  return m_converter ? m_converter->GetDestSupportedMediaTypes() : VSmartTArray<VVelmoraMediaType>(nullptr);
}

VUString CRAWConvManager::GetComments() {
  CAutoLock lock(m_mutex);
  if (!m_converter) return VUString();
  auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(m_converter.Object());
  const char* name = module ? module->GetModuleName() : nullptr;
  VUString text = name ? UStrFromUtf8(name) : CStringOperator::UFromBufferConst(u"Unknown Converter");
  auto comments = Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>>::Query(m_converter.Object());
  VUString own = comments ? comments->GetComments() : VUString();
  if (own) text = text + u"[" + own + u"]";
  return text;
}
