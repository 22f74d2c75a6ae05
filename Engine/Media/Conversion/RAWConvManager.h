// CRAWConvManager (module "RAWConvManager", IVelmoraMediaRAWConverterManager, id 581):
// stands for a raw video converter in front of video that is not planar 4:2:0. It does
// no pixel work: it picks the first raw converter module (id 333, by index) that takes
// the input type and the current destination, and forwards every stage call to it.
// A converter stays in use for as long as it accepts what it is told (a new type, a new
// destination); when it refuses, the search starts again from index 0 and checks both
// the type and the destination, and its result replaces the old converter even when it
// finds none.
//
// Answers: -1 (or null) from every forwarding call while no converter is chosen;
// SetMediaType(null) -1 (the input type is cleared, the converter stays);
// SetDestMedia(null) 0 (the destination is cleared, the converter keeps its own);
// GetBuffer and GetBufferInfo -1 when the converter lends no buffers. GetComments: the
// converter's module name (or "Unknown Converter") followed by "[", its statistics and
// "]" when it has some.
//
// Locking: one recursive object mutex for every operation's whole body, calls into the
// converter included, except SendSample and GetBuffer, which take a reference to the
// converter under it and call with it let go (a type change on another thread may
// replace the converter; the frame in flight is finished by the one it arrived at).
#pragma once

#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/Common/VelmoraImplements.h"

class CRAWConvManager
    : public CImplements4<IVelmoraMediaRAWConverterManager, CVIDTemplate<GID_IVelmoraMediaRAWConverterManager>,
                          IVelmoraDestMediaDirect, CVIDTemplate<GID_IVelmoraDestMediaDirect>, IVelmoraComments,
                          CVIDTemplate<GID_IVelmoraComments>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject> {
 public:
  CRAWConvManager();
  ~CRAWConvManager() override;

  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;
  VVelmoraMediaRAWConverter GetCurrentConverter() override;
  int GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) override;
  int GetBufferInfo(int* freeSamples, int* freeBytes) override;
  int SetDestMedia(IVelmoraDestMedia* dest) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  VUString GetComments() override;
  const char* GetModuleName() override { return "RAWConvManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaRAWConverterManager; }

 private:
  // The first raw converter module taking the type (and the destination when given).
  static VVelmoraMediaRAWConverter FindConverter(IVelmoraMediaType* type, IVelmoraDestMedia* dest);
  VVelmoraDestMediaDirect DirectConverter();

  VVelmoraMediaRAWConverter m_converter;
  VVelmoraDestMedia m_destination;
  VVelmoraMediaType m_inputType;
};
