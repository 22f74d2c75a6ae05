// CSVC_Manager (module "SVC_Manager", IVelmoraSimpleVideoConverterManager 576): picks one
// of the frame converters registered at 573 (tried by index, each request a new
// instance) for a source type, rectangles and a destination type, and forwards every
// call to it. It never chains two converters.
//
// Selection: the accepting list holds every module that took the source type, in index
// order (built once per source type); the candidate list those of them that also honour
// the rectangles (through IVelmoraSimpleVideoCropper; one without a cropper only passes
// without a source rectangle). Rectangles matter only when a source rectangle is set and
// either a destination rectangle is set too or the source rectangle is not the whole
// frame. The current converter is the first candidate, or, after SetDestMediaType, the
// first candidate that accepts that destination type.
//
// SetMediaType with a type equal to the current one changes nothing; a null type forgets
// the source type and both lists but keeps the current converter. Results: 0; -1 no
// converter (or none accepting); -2 optional facet missing (buffer caps); -24 regions
// not supported. Comments: "SVC_Manager [" + the converter's comments or module name +
// "]".
//
// Locking: every public operation but AcceptBufferCaps holds the object mutex for its
// whole body, calls into the converter included.
#pragma once

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/Common/VelmoraImplements.h"

class CSVC_Manager
    : public CImplements9<IVelmoraSimpleVideoConverterManager, CVIDTemplate<GID_IVelmoraSimpleVideoConverterManager>,
                          IVelmoraSimpleVideoConverterUpdate, CVIDTemplate<GID_IVelmoraSimpleVideoConverterUpdate>,
                          IVelmoraSimpleVideoConverterEx, CVIDTemplate<GID_IVelmoraSimpleVideoConverterEx>,
                          IVelmoraBufferCaps, CVIDTemplate<GID_IVelmoraBufferCaps>, IVelmoraBufferCapsRequirements,
                          CVIDTemplate<GID_IVelmoraBufferCapsRequirements>, IVelmoraSimpleVideoConverterRegion,
                          CVIDTemplate<GID_IVelmoraSimpleVideoConverterRegion>, IVelmoraSimpleVideoCropper,
                          CVIDTemplate<GID_IVelmoraSimpleVideoCropper>, IVelmoraComments,
                          CVIDTemplate<GID_IVelmoraComments>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject> {
 public:
  CSVC_Manager();
  ~CSVC_Manager() override;

  int SetMediaType(IVelmoraMediaType* type) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int ConvertFrame(const void* source, void* destination) override;
  int GetDestBufferSize() override;
  VVelmoraSimpleVideoConverter GetCurrentConverter() override;

  int ConvertFrameUpdate(const void* source, void* destination, void* previous) override;
  int IsUpdateSupported() override;
  int IsHollow() override;
  int GetBufferCaps(SVelmoraBufferCaps* caps) override;
  int AcceptBufferCaps(const SVelmoraBufferCaps* caps) override;
  int ConvertFrameRegion(const void* source, void* destination, SRect region) override;
  int IsRegionsSupported() override;
  int SetSourceRect(SRect* rect) override;
  int SetDestRect(SRect* rect) override;
  VUString GetComments() override;

  const char* GetModuleName() override { return "SVC_Manager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleVideoConverterManager; }

 private:
  int UpdateConverters();
  void SetCurrent(const VVelmoraSimpleVideoConverter& converter);
  bool RectanglesMatter();
  static int SetSVCRects(IVelmoraSimpleVideoConverter* converter, SRect* source, SRect* dest);

  SRect m_sourceRect;
  bool m_sourceRectSet = false;
  SRect m_destRect;
  bool m_destRectSet = false;
  VVelmoraSimpleVideoConverterUpdate m_update;
  VVelmoraSimpleVideoConverter m_current;
  VSmartTArray<VVelmoraSimpleVideoConverter> m_candidates{nullptr};
  VSmartTArray<VVelmoraSimpleVideoConverter> m_accepting{nullptr};
  VVelmoraMediaOps m_ops;
  bool m_hollow = false;
  VVelmoraMediaType m_sourceType;
};
