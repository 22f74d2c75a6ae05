// CVelmoraMediaOps (module "VelmoraMediaOps", id 295, shared: heaping 1): the media
// operations toolbox of Engine/API/IVelmoraMediaOps.h.
//
// It keeps no mutable state: the COM allocation service (records and format blocks)
// and the services object are taken when it is made. Any thread, no lock.
//
// Format blocks come from outside (splitters copy them from files), so every reader
// here checks the block size before it reads a field: a video block shorter than its
// bitmap header's end, or a wave format shorter than 18 bytes (40 for 0xFFFE), counts
// as the wrong kind (-8). Arithmetic on sizes read from blocks is done in 64 bits and
// clamped to the 32-bit range. Format blocks above kMaxFormatBlock bytes are refused
// when copied (-1).
//
// Files: VelmoraMediaOps.cpp (records, layouts, audio, block readers),
// VelmoraMediaOpsTypes.cpp (compare, measure, rates, aspect, print, save and load),
// VelmoraMediaOpsNegotiation.cpp (negotiation and connection).
#pragma once

#include "Engine/API/IVelmoraCOM.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraMediaOps : public CImplements2<IVelmoraMediaOps, CVIDTemplate<GID_IVelmoraMediaOps>,
                                             IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>,
                                             CSimpleVelmoraObject> {
 public:
  // The largest format block a record copy takes.
  static constexpr uint32_t kMaxFormatBlock = 16u << 20;
  // Bytes of the saved form before the format block.
  static constexpr int kSavedHeaderSize = 64;

  // Takes the COM allocation service by id.
  CVelmoraMediaOps();
  // With a given allocation service (tests count its blocks); null means none.
  explicit CVelmoraMediaOps(IVelmoraCOM* com);

  int PrepareSVelmoraPCMAudio(SVelmoraPCMAudio* d) override;
  int GetNChannelsFromDMask(uint32_t mask) override;
  int ConvertPCMAudioToWaveFormatEx(SWaveFormatExtensible* w, const SVelmoraPCMAudio* d) override;
  int ConvertYUVVideoToBitmapInfoHeader(SBitmapInfoHeader* header, const SVelmoraYUVVideo* d) override;
  int CalculateWidth(int pitch, int bitCount, uint32_t fourcc) override;
  int CalculatePitch(int width, int bitCount, uint32_t fourcc) override;
  int ConvertBitmapInfoHeaderToYUVVideo(SVelmoraYUVVideo* d, const SBitmapInfoHeader* header, SSize aspect) override;
  int ConvertVelmoraBIHToYUVVideo(SVelmoraYUVVideo* d, const SVelmoraBIH* b) override;
  int ConvertVelmoraYUVVideoToBIH(SVelmoraBIH* b, const SVelmoraYUVVideo* d) override;
  int FillYUVOffsets(SVelmoraYUVVideo* d, SSize layout, bool swapChroma) override;
  int ConvertResolutionToYUVVideo(SVelmoraYUVVideo* d, SSize size, SSize aspect, int rotation,
                                  bool swapChroma) override;
  int ConvertResolutionToRGBVideo(SBitmapInfoHeader* header, uint32_t fourcc, int bitCount, SSize size,
                                  int rotation) override;
  int ConvertResolutionToRGBVideoEx(SVelmoraBIH* b, uint32_t fourcc, int bitCount, SSize size, int pitch,
                                    SSize aspect, int rotation, int rows) override;
  int GetRotationFromBitmapInfoHeader(const SBitmapInfoHeader* header) override;
  int SetRotationToBitmapInfoHeader(SBitmapInfoHeader* header, int rotation) override;
  int ConstructPCMAudioFromFormatEx(SVelmoraPCMAudio* d, const SWaveFormatEx* w, uint16_t* formatTag) override;
  int CompareMediaTypes(IVelmoraMediaType* a, IVelmoraMediaType* b) override;
  int ExtractVideoSizes(IVelmoraMediaType* type, SSize* size, SSize* aspect, int* rotation) override;
  int CorrectTargetRectAspect(IVelmoraMediaType* type, SRect* target, int rotation, fixpoint<16> zoomX,
                              fixpoint<16> zoomY, fixpoint<16> unused1, bool unused2, fixpoint<16>* factor) override;
  int SetCorrectMediaType(IVelmoraMediaType* type, IVelmoraDestMedia* dest, IVelmoraMediaStream* stream) override;
  int FindType(IVelmoraMediaStream* stream, IVelmoraDestMedia* dest, VVelmoraMediaType* found) override;
  int ConnectMedia(IVelmoraMediaStream* stream, IVelmoraDestMedia* dest, bool allocator, bool findType,
                   IVelmoraMediaType* type, bool checkCaps) override;
  VVelmoraDestMediaDirect CreateAllocator(IVelmoraDestMedia* dest) override;
  int GetBufferSize(IVelmoraMediaType* type) override;
  int GetBitrate(IVelmoraMediaType* type) override;
  fixpoint<8> GetFramerate(IVelmoraMediaType* type) override;
  VVelmoraGUID ExtractGUID(IVelmoraMediaType* type) override;
  int GetStreamType(IVelmoraMediaType* type) override;
  int ExtractGUIDs(IVelmoraMediaType* type, SGUID* major, SGUID* sub) override;
  int CorrectPoints(SPoint* points, int count, int direction) override;
  int CorrectRect(SRect* r) override;
  uint32_t UpcaseFourCC(uint32_t fourcc) override { return VelmoraUpcaseFourCC(fourcc); }
  SGUID SetFourCC(uint32_t fourcc) override { return VelmoraFourCCGUID(fourcc); }
  uint32_t GetFourCC(SGUID guid) override { return VelmoraGetFourCC(guid); }
  SAMMediaType* CreateCleanMediaType() override;
  int DeleteMediaType(SAMMediaType* t) override;
  int FreeMediaType(SAMMediaType* t) override;
  int CopyMediaType(SAMMediaType* to, const SAMMediaType* from) override;
  int ExtractBitmapInfoHeaderFromAM(const SBitmapInfoHeader** header, const SAMMediaType* t, SSize* aspect,
                                    int* bitrate) override;
  int ExtractBitmapInfoHeaderFromAMEx(const SBitmapInfoHeader** header, const SAMMediaType* t,
                                      SVelmoraBIH* b) override;
  int ExtractBIHFromMediaType(IVelmoraMediaType* type, SVelmoraBIH* b) override;
  int ExtractWaveFormatExFromAM(const SWaveFormatEx** format, const SAMMediaType* t) override;
  int CompareDSTypes(const SAMMediaType* a, const SAMMediaType* b) override;
  VUString PrintMediaType(IVelmoraMediaType* type) override;
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> SaveMediaType(IVelmoraMediaType* type) override;
  VVelmoraMediaType LoadMediaType(IVelmoraDataBuffer* buffer) override;
  int CheckBufferCaps(IVelmoraDestMediaUser* stream, IVelmoraDestMedia* dest) override;
  VVelmoraMediaType SetRates(IVelmoraMediaType* type, int bitrate, fixpoint<8> rate) override;

  // Operation 11 with a pitch width (0: the size's width), a row count (0: |height|) and
  // an optional visible rectangle.
  int ConvertResolutionToYUVVideoEx(SVelmoraYUVVideo* d, SSize size, SSize aspect, int rotation, int pitchWidth,
                                    int rows, const SRect* visible, bool swapChroma);

  const char* GetModuleName() override { return "VelmoraMediaOps"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaOps; }
  int GetModuleHeaping() override { return 1; }

 private:
  const VVelmoraCOM m_com;
};

// What a video format block says, read with its size checked (VelmoraMediaOps.cpp).
struct SVelmoraVideoBlock {
  const SBitmapInfoHeader* header = nullptr;  // inside the block
  int headerOffset = 0;                       // 48 or 72
  SRect source;
  SRect target;
  uint32_t bitrate = 0;
  int64_t frameDuration = 0;
  int32_t aspectX = 0;  // second-version blocks only
  int32_t aspectY = 0;
};
// -13 for a null record; -8 unless it is a video record with one of the four
// video-information formats and a block that holds the whole bitmap header.
int VelmoraReadVideoBlock(const SAMMediaType* t, SVelmoraVideoBlock* v);
// 32-bit fields of a block at any address.
void VelmoraPutBlock32(uint8_t* block, int offset, uint32_t v);
void VelmoraPutBlock64(uint8_t* block, int offset, uint64_t v);
void VelmoraPutBlockRect(uint8_t* block, int offset, const SRect& r);
