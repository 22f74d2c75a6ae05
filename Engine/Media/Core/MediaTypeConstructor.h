// CMediaTypeConstructor (module "MediaTypeConstructor", id 296, shared: heaping 1):
// turns raw descriptions into type objects and recognises raw PCM and planar 4:2:0
// pictures inside record types (IVelmoraMediaTypeConstructor,
// Engine/API/IVelmoraMediaOps.h).
//
// It holds the toolbox and the record-type constructor (for the record forms of the
// objects it makes) and no other state: any thread, no lock. Format blocks are read
// with their size checked: a record whose block is too short for what it claims gives
// null.
#pragma once

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/VelmoraImplements.h"

class CMediaTypeConstructor
    : public CImplements2<IVelmoraMediaTypeConstructor, CVIDTemplate<GID_IVelmoraMediaTypeConstructor>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  // Takes the toolbox and the record-type constructor by id.
  CMediaTypeConstructor();
  CMediaTypeConstructor(IVelmoraMediaOps* ops, IVelmoraDSTypeConstructor* records);

  VVelmoraVideoType QueryVideoType(IVelmoraMediaType* type) override;
  VVelmoraAudioType QueryAudioType(IVelmoraMediaType* type) override;
  VVelmoraMediaType QueryVelmoraMediaType(IVelmoraMediaType* type) override;
  VVelmoraVideoType VideoType(const SVelmoraYUVVideo* video) override;
  VVelmoraAudioType AudioType(const SVelmoraPCMAudio* audio) override;

  const char* GetModuleName() override { return "MediaTypeConstructor"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaTypeConstructor; }
  int GetModuleHeaping() override { return 1; }

 private:
  const VVelmoraMediaOps m_ops;
  const VVelmoraDSTypeConstructor m_records;
};
