/*
 * Keeps a list of hardware decoders and finds one that accepts a given media type. The constructor
 * fills it from a fixed table of output modules, and other decoders can be added or removed at run
 * time. The first match in list order wins.
 */
#include "Engine/Media/Decoding/MediaHWDecodingInfo.h"

#include <vector>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraRenderers.h"

namespace {
// Output modules that may also decode in hardware, and the facet each is asked as.
struct SCandidate {
  const char* name;
  unsigned int id;
};
constexpr SCandidate kCandidates[] = {
    {"DShowRendererV", GID_IVelmoraVideoRendererHWND},
    {"VirtualVideoRenderer", GID_IVelmoraVideoRendererHWND},
    {"DShowRendererA", GID_IVelmoraSimpleAudioRenderer},
    {"QuartzAMRRenderer", GID_IVelmoraSimpleAudioRenderer},
};
}  // namespace

CMediaHWDecodingInfo::CMediaHWDecodingInfo() {
  CAXFunctionLogger logged("CMediaHWDecodingInfo");
  if (!m_p || !m_decoders) return;
  for (const SCandidate& c : kCandidates) {
    VarBaseShort module = m_p->GetModuleByNameID(c.id, c.name);
    // A module that exists but offers no hardware decoding yields an empty reference and is left
    // out.
    VVelmoraMediaHWDecoder decoder = VVelmoraMediaHWDecoder::Query(module.get());
    if (decoder) m_decoders->Add(decoder.Object());
  }
}

CMediaHWDecodingInfo::~CMediaHWDecodingInfo() = default;

void CMediaHWDecodingInfo::AddHWDecoder(IVelmoraMediaHWDecoder* decoder) {
  CAutoLock lock(m_mutex);
  // A null decoder is stored as an empty entry, which FindHWDecoder skips.
  if (m_decoders) m_decoders->Add(decoder ? VelmoraToObject(decoder) : nullptr);
}

void CMediaHWDecodingInfo::RemoveHWDecoder(IVelmoraMediaHWDecoder* decoder) {
  CAutoLock lock(m_mutex);
  if (m_decoders && decoder) m_decoders->Delete(VelmoraToObject(decoder));
}

VVelmoraMediaHWDecoder CMediaHWDecodingInfo::FindHWDecoder(IVelmoraMediaType* type) {
  // The decoders are asked from a copy, so CheckHWType runs without the mutex and may take its
  // time. The copied references keep a decoder alive if it is removed meanwhile.
  std::vector<VVelmoraMediaHWDecoder> snapshot;
  {
    CAutoLock lock(m_mutex);
    if (!m_decoders) return VVelmoraMediaHWDecoder();
    const int n = m_decoders->Count();
    snapshot.reserve(size_t(n));
    for (int i = 0; i < n; ++i) snapshot.push_back(m_decoders->TGetIndexed(i));
  }
  for (VVelmoraMediaHWDecoder& d : snapshot)
    if (d && d->CheckHWType(type) >= 0) return d;
  return VVelmoraMediaHWDecoder();
}
