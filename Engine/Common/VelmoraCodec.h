// CVelmoraCodec: the base of every codec module, a one-input, one-output element of the
// stage protocol (Engine/API/IVelmoraMedia.h). The audio and video decoder bases
// (VelmoraAudioDecoder.h, VelmoraVideoDecoder.h) build on it; a concrete codec fills the
// hooks (Codec...) and pushes its output with the callbacks (Codec...CB).
//
// Facets: IVelmoraMediaCodec (330; through it 329, 302, 300, 504), IVelmoraDestMediaDirect
// (270, also answering 269 and 579), IVelmoraComments (314), IVelmoraModule (19) and
// IVelmoraPropertySet (528, stubs). Module name and main id are the subclass's.
//
// A codec takes samples only when it is typed (SetMediaType accepted: the input type) and
// connected (SetDestMedia: the destination, with a frame allocator from the toolbox's
// CreateAllocator in front of it, the "downstream"). Before that samples, buffer
// requests and buffer information answer -11; NewSegment and EndOfStream do nothing (0).
// EndOfStream passes the end on and forgets downstream and destination: a new stream
// needs a new SetDestMedia. A refused SetMediaType (negative) clears the input type.
//
// Locking: every public operation but RemoveStream and the property set holds the
// codec's recursive mutex for its whole body and calls the hook under it. The hooks call
// the callbacks with it held; CodecSendSampleCB lets go of it completely (every level the
// thread entered) around the downstream's SendSample, holding a reference to the
// downstream, so a destination that blocks or calls back into the codec holds nothing.
// A subclass that unlocks itself must re-check its state after the call: another thread
// may have run NewSegment, SetMediaType or EndOfStream meanwhile. The other callbacks
// call the downstream with the mutex held.
//
// Results: kMedia... of IVelmoraMedia.h; -2 from the default GetBuffer/GetBufferInfo
// hooks (the codec lends no buffers) and from RemoveStream.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraMediaCodec.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraCodec
    : public CImplements5<IVelmoraMediaCodec, CVIDTemplate<GID_IVelmoraMediaCodec>, IVelmoraDestMediaDirect,
                          CVIDTemplate<GID_IVelmoraDestMediaDirect>, IVelmoraComments,
                          CVIDTemplate<GID_IVelmoraComments>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          IVelmoraPropertySet, CVIDTemplate<GID_IVelmoraPropertySet>, CVelmoraObject> {
 public:
  typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

  CVelmoraCodec();
  ~CVelmoraCodec() override;

  // ---- The stage protocol ----
  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;
  int GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) override;
  int GetBufferInfo(int* freeSamples, int* freeBytes) override;
  int SetDestMedia(IVelmoraDestMedia* dest) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  VUString GetComments() override;

  // The destination SetDestMedia gave (null after EndOfStream).
  VVelmoraDestMedia GetDestMedia();
  // The codec is not a stage: always -2.
  int RemoveStream() { return velmora::kMediaNotSupported; }

  // ---- Property set: no properties ----
  int QuerySupported(SGUID, unsigned int) override { return 0; }
  int Set(SGUID, unsigned int, IVelmoraDataBuffer*, IVelmoraDataBuffer*) override { return 0; }
  VDataBuffer Get(SGUID, unsigned int, IVelmoraDataBuffer*) override { return nullptr; }

 protected:
  // ---- Hooks, called with the mutex held once the codec is ready for them ----
  virtual int CodecSendSample(void* data, int size, int64_t time, uint32_t flags) = 0;
  // Default: the downstream's NewSegment (0 without one).
  virtual int CodecNewSegment();
  // Default: CodecEndOfStreamCB.
  virtual int CodecEndOfStream();
  // Default: CodecSetMediaTypeCB (type): the input type passed through.
  virtual int CodecSetMediaType(IVelmoraMediaType* type);
  // Defaults: -2, the codec lends no buffers.
  virtual int CodecGetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags);
  virtual int CodecGetBufferInfo(int* freeSamples, int* freeBytes);
  virtual VVelmoraMediaType CodecGetDestMediaType() = 0;
  virtual int CodecSetDestMediaType(IVelmoraMediaType* type) = 0;
  // Default: an array holding CodecGetDestMediaType().
  virtual VSmartTArray<VVelmoraMediaType> CodecGetDestSupportedMediaTypes();
  // Default: an empty text.
  virtual VUString CodecGetComments();

  // ---- Callbacks for the hooks ----
  // Pushes one output sample downstream with the mutex let go (see the header); -11
  // without a downstream.
  int CodecSendSampleCB(void* data, int size, int64_t time, uint32_t flags);
  // A buffer to decode into from the downstream; -1 without one.
  int CodecGetBufferCB(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags);
  int CodecGetBufferInfoCB(int* freeSamples, int* freeBytes);
  // 0 without a downstream.
  int CodecNewSegmentCB();
  // The downstream's EndOfStream (0 without one); then downstream and destination are
  // forgotten.
  int CodecEndOfStreamCB();
  // The output type to the downstream; 0 without one.
  int CodecSetMediaTypeCB(IVelmoraMediaType* type);
  // The downstream's corrected type when it answers IVelmoraMediaTypeCorrector, else null.
  VVelmoraMediaType CodecCorrectMediaTypeCB(IVelmoraMediaType* type);
  // A copy of size bytes of output, for a codec that changes its own buffer once the
  // push has let go of the mutex: in a buffer the downstream lends (*lent; no allocation
  // in steady state) or else in *own. The pointer to push with CodecSendSampleCB.
  void* CodecCopyForSendCB(const void* data, int size, VVelmoraDestMediaBuffer* lent, std::vector<uint8_t>* own);

  bool IsReady() const { return m_downstream && m_inputType; }

  VVelmoraMediaTypeConstructor m_typeConstructor;
  VVelmoraDSTypeConstructor m_recordConstructor;
  VVelmoraMediaOps m_ops;
  VVelmoraDestMediaDirect m_downstream;  // the allocator in front of the destination
  VVelmoraDestMedia m_dest;
  VVelmoraMediaType m_inputType;
};
