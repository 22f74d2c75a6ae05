// CVelmoraRenderingResolver (module "VelmoraRenderingResolver", IVelmoraRenderingResolver,
// id 596): the can't-render callback of a media chain. The decoding stage asks it about
// each stream no codec takes (IVelmoraCantRenderStreamCallback, 593); the source stage
// tells it about files that cannot be opened (IVelmoraCantRenderFileCallback, 594).
//
// A stream with a subtype on the ignore list is ignored (16) and the search stops at that
// type; every other subtype met before it is collected and marks a problem, and a stream
// with no ignored subtype answers 18. Once a problem is known every stream answers 18 at
// once and nothing more is collected, until Init. A null ignore list ignores every stream.
// A failed file marks a problem too and its progress event is kept for HasProblems.
//
// Its user reads HasProblems, GetCollectedGUIDs and TranslateCodec after opening, with a
// codec list loaded from an XML file (LoadCodecBase) to name the codecs. The list's web
// addresses are never fetched. Every operation holds the object mutex for its whole body.
#pragma once

#include "Engine/API/IVelmoraMediaCodecList.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraRenderingResolver
    : public CImplements3<IVelmoraRenderingResolver, CVIDTemplate<GID_IVelmoraRenderingResolver>,
                          IVelmoraCantRenderFileCallback, CVIDTemplate<GID_IVelmoraCantRenderFileCallback>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CVelmoraRenderingResolver();
  ~CVelmoraRenderingResolver() override;

  int CantRenderStream(VSmartTArray<VVelmoraMediaType> types) override;
  void Init() override;
  int SetIgnoredGUIDs(VSmartTArray<VVelmoraGUID> guids) override;
  bool HasProblems(VVelmoraMediaEvent_Progress* progress) override;
  VSmartTArray<VVelmoraGUID> GetCollectedGUIDs() override;
  VUString TranslateCodec(SGUID guid) override;
  VVelmoraMediaCodecListItem TranslateGUID(SGUID guid) override;
  int LoadCodecBase(IUString* path) override;

  int CantRenderFile(IUString* url, IVelmoraMediaEvent_Progress* progress) override;

  const char* GetModuleName() override { return "VelmoraRenderingResolver"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraRenderingResolver; }

 private:
  VSmartTArray<VVelmoraGUID> m_ignored;
  VSmartTArray<VVelmoraGUID> m_collected;
  VVelmoraMediaOps m_ops;
  Var<IVelmoraGUIDComparator, CVIDTemplate<GID_IVelmoraGUIDComparator>> m_comparator;
  bool m_problems = false;
  VVelmoraMediaEvent_Progress m_progress;
  VVelmoraMediaCodecListXML m_codecList;
};
