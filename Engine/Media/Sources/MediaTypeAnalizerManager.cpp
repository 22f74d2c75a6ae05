/*
 * Passes each question about a media type to the registered analysers one at a time and returns
 * the first usable answer. The three public operations share one loop: fetch the analyser at the
 * next index, ask it, and stop at an answer or at an index that yields no analyser. Registry order
 * alone therefore decides which analyser wins when several could answer.
 */
#include "Engine/Media/Sources/MediaTypeAnalizerManager.h"

#include "Engine/API/IVelmoraServices.h"

VVelmoraMediaTypeAnalizer CMediaTypeAnalizerManager::Analizer(int index) {
  // With m_p unset the walk ends at index 0, just as with an empty registry.
  if (!m_p.get()) return nullptr;
  return m_p->GetModule<VVelmoraMediaTypeAnalizer>(index);
}

VVelmoraMediaType CMediaTypeAnalizerManager::AnalizeType(SGUID major, SGUID sub, const uint8_t* data, int size,
                                                         int parameter, const char16_t* codecName) {
  // A codec name alone is enough, so an analyser can be called with null data or size 0.
  if ((!data || size == 0) && !codecName) return nullptr;
  for (int index = 0;; ++index) {
    VVelmoraMediaTypeAnalizer analizer = Analizer(index);
    if (!analizer) return nullptr;
    VVelmoraMediaType type = analizer->AnalizeType(major, sub, data, size, parameter, codecName);
    if (type) return type;
  }
}

Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> CMediaTypeAnalizerManager::GenerateHollow(
    IVelmoraMediaType* type) {
  if (!type) return nullptr;
  for (int index = 0;; ++index) {
    VVelmoraMediaTypeAnalizer analizer = Analizer(index);
    if (!analizer) return nullptr;
    Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> hollow = analizer->GenerateHollow(type);
    if (hollow) return hollow;
  }
}

int CMediaTypeAnalizerManager::ExtractRTPInfo(IVelmoraMediaType* type, VUString* encodingName, int* payloadType,
                                              int* clockRate, int* channels, EMediaStreamType* kind) {
  if (!type) return velmora::kAnalizerRTPNotThisType;
  for (int index = 0;; ++index) {
    VVelmoraMediaTypeAnalizer analizer = Analizer(index);
    if (!analizer) return velmora::kAnalizerRTPNotThisType;
    // Any other result, a failure included, moves the walk on to the next analyser.
    if (analizer->ExtractRTPInfo(type, encodingName, payloadType, clockRate, channels, kind) ==
        velmora::kAnalizerRTPAnswered)
      return velmora::kAnalizerRTPAnswered;
  }
}
