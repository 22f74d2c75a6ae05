// CVelmoraDataBuffer: the engine's in-memory byte document (module "VelmoraDataBuffer",
// id 32). A growable block of bytes with one read/write position, readable as a
// seekable source (random access, back steps, locks for parsers) and writable as a
// destination; it can be filled from any source stream in one call and can present
// another buffer's bytes (mirror).
//
// A mirror reads the other buffer through that buffer's own bounds-checked reads, so
// a mirrored buffer that shrinks afterwards never lets a read run past its bytes.
// Sizes are below 2 GiB (32-bit positions). Bytes are never presented uninitialised:
// a gap left by a write beyond the end or by growing reads as zero, and a stream that
// delivers less than it announced cuts the buffer to what arrived. Negative lengths
// are refused with -1.
//
// Every operation holds the object's recursive lock; InitFromStream releases it while
// it waits for the source. Any thread may call. Created by id through the services
// object; the creator holds the first reference.
#pragma once

#include <cstdint>
#include <memory>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/Common/LiteArray.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora {
// Data buffer results (the stream codes, plus the buffer's own reading of -1).
inline constexpr int kDataBufferBadArgument = -1;  // null data, negative length, range outside the buffer
inline constexpr int kDataBufferCancelled = -6;
// Largest size a data buffer takes.
inline constexpr int64_t kDataBufferMaxSize = 0x7FFFFFFE;
}  // namespace velmora

class CVelmoraDataBuffer
    : public CImplements3<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>, IVelmoraComparator,
                          CVIDTemplate<GID_IVelmoraComparator>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject> {
 public:
  CVelmoraDataBuffer();
  ~CVelmoraDataBuffer() override;

  // IVelmoraSourceStream / IVelmoraSourceStreamBack / IVelmoraSourceDocument
  int ReadData(void* dst, int len, int* got) override;
  int GetCurrentMaxDistance() override;
  int GetAbsoluteMaxDistance() override { return velmora::kStreamNoLimit; }
  int SetPositionBack(int k) override;
  int MarkPosition() override;
  int GetMarkDistance() override;
  int ReadBlock(void* dst, int len, int64_t offset) override;
  // IVelmoraStreamBinSeek (both documents)
  int64_t GetBinDuration() override;
  int SetBinPosition(int64_t p) override;
  int64_t GetBinPosition() override;
  // IVelmoraDestStream / IVelmoraDestDocument
  int WriteData(const void* data, int len) override;
  int SetSize(int64_t n) override;
  int WriteBlock(const void* data, int len, int64_t offset) override;
  // IVelmoraSourceStreamParsing
  int GetSeekingType() override { return velmora::kSeekRandomLocal; }
  int SkipData(int len, int* got) override { return ReadData(nullptr, len, got); }
  int GetMaxLockBufferSize() override;
  bool IsEOF(int n) override;
  int LockBuffer(int len, int* got, const void** ptr, int mask) override;
  int UnlockBuffer() override;
  int64_t GetAbsolutePosition() override { return GetBinPosition(); }
  // IVelmoraCancelAction, IVelmoraURLInfo, IVelmoraURLInfoUser
  int CancelAction() override;
  VUString GetURLInfo() override;
  int SetURLInfo(IUString* url) override;
  // IVelmoraDataBuffer
  int Init(int n) override;
  // Init without clearing the new bytes, for a caller that writes every one of them
  // before anything reads them (a body read into place): no pass over memory that the
  // data overwrites anyway.
  int InitForOverwrite(int n);
  int InitFromBuffer(const void* data, int n) override;
  int InitMirror(IVelmoraDataBuffer* other) override;
  int InitFromStream(IVelmoraSourceStream* stream) override;
  int GetSize() override;
  void* GetPointer() override;
  int SetFlags(unsigned int bits) override;
  // IVelmoraComparator: sizes first, then bytes.
  int Compare(PVelmoraObject a, PVelmoraObject b) override;
  // IVelmoraModule
  const char* GetModuleName() override { return "VelmoraDataBuffer"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraDataBuffer; }

 private:
  // Resizes to n bytes; bytes that held no data read as zero. Caller holds the lock.
  // clear: new bytes read as zero (else they are left as the allocator gave them).
  int InitLocked(int n, bool clear = true);
  // Writes len bytes at offset, growing the buffer; position = offset + len.
  int WriteAtLocked(const void* data, int len, int64_t offset);
  void MakeGrowable();
  unsigned char* Bytes();
  // A mirrored buffer may have shrunk meanwhile: the size follows it down.
  void SyncMirrorLocked();
  // Copies len bytes at offset (inside the size) to dst; false when a mirror refused.
  bool CopyOutLocked(void* dst, int len, int64_t offset);
  int ReadStreamKnownLength(IVelmoraSourceStream* stream, int64_t remaining);
  int ReadStreamCollecting(IVelmoraSourceStream* stream);

  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> m_mirror;
  std::unique_ptr<velmora::CLiteArrayBase> m_storage;  // never null
  int m_size = 0;
  int m_position = 0;
  int m_mark = 0;
  bool m_cancelled = false;
  velmora::CLiteArrayBase* m_lockScratch = nullptr;
  VUString m_url;
};
