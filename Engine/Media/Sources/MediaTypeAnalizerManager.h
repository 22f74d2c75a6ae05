// CMediaTypeAnalizerManager (module "MediaTypeAnalizerManager", id 273): answers the
// analyser operations by asking the analysers registered under id 272 in registry order,
// each created (or, when shared, fetched) for the question and released before the next.
//
//   AnalizeType     null without data (null pointer or size 0) unless a codec name is
//                   given; else the first analyser's non-null type.
//   GenerateHollow  null for a null type; else the first analyser's non-null buffer.
//   ExtractRTPInfo  kAnalizerRTPNotThisType for a null type; else kAnalizerRTPAnswered
//                   from the first analyser that answers, kAnalizerRTPNotThisType when
//                   none does.
//
// The walk ends at the first index the registry gives nothing for. No state: any thread.
#pragma once

#include "Engine/API/IVelmoraMediaTypeAnalizer.h"
#include "Engine/Common/VelmoraImplements.h"

class CMediaTypeAnalizerManager
    : public CImplements2<IVelmoraMediaTypeAnalizerManager, CVIDTemplate<GID_IVelmoraMediaTypeAnalizerManager>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject> {
 public:
  VVelmoraMediaType AnalizeType(SGUID major, SGUID sub, const uint8_t* data, int size, int parameter,
                                const char16_t* codecName) override;
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> GenerateHollow(IVelmoraMediaType* type) override;
  int ExtractRTPInfo(IVelmoraMediaType* type, VUString* encodingName, int* payloadType, int* clockRate,
                     int* channels, EMediaStreamType* kind) override;
  const char* GetModuleName() override { return "MediaTypeAnalizerManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaTypeAnalizerManager; }

 private:
  VVelmoraMediaTypeAnalizer Analizer(int index);
};
