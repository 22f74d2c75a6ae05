// The byte-stream interfaces every reader and writer of the engine speaks, the stream
// result codes, and the interfaces of the stream modules built on them (data buffer,
// file reader and writer, text to stream, stream to text).
//
// A consumer asks an object for the facets it needs by id and never learns the
// concrete class. Transfer sizes are 32-bit, positions and lengths signed 64-bit byte
// counts. Results: 0 or more is success, negative is failure (codes below).
//
// Ownership: objects returned by value in a Var carry one reference for the caller.
// Pointers passed as arguments are borrowed; an object that keeps one
// (SetSourceStream, SetDestStream) takes its own reference. A locked buffer
// (LockBuffer) belongs to the stream and stays valid until UnlockBuffer.
//
// Threads: each implementation says whether it locks; the file readers and writers and
// the data buffer hold their own recursive lock, the two text converters serve one
// thread at a time.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "Engine/API/VelmoraGID.h"
#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/API/VelmoraVar.h"

namespace velmora {

// Stream result codes.
inline constexpr int kStreamOK = 0;
inline constexpr int kStreamPartial = 14;          // fewer bytes than asked are available now
inline constexpr int kStreamFailed = -1;           // generic failure, position out of range
inline constexpr int kStreamNotSupported = -2;     // not supported by this component
inline constexpr int kStreamEndOfData = -4;        // nothing more can be read
inline constexpr int kStreamShortBlock = -5;       // a block read delivered fewer bytes than asked
inline constexpr int kStreamReadError = -6;        // read error of the system; cancelled
inline constexpr int kStreamBusy = -10;            // a locked buffer is still outstanding
inline constexpr int kStreamNotOpen = -11;         // no file, source or destination attached
inline constexpr int kStreamBadArgument = -13;     // bad argument or input/output failure
inline constexpr int kStreamNotReady = -16;        // no data at the moment: wait and retry
inline constexpr int kStreamNotThisFS = -24;       // not possible here; the path is not this file system's

// Seeking types.
inline constexpr int kSeekForwardOnly = 1;
inline constexpr int kSeekRandomLocal = 2;
inline constexpr int kSeekRandomRemote = 3;

// The largest count a stream answers when it has no limit.
inline constexpr int kStreamNoLimit = 0x7FFFFFFF;

}  // namespace velmora

// A readable byte stream.
class IVelmoraSourceStream : public CInherits0 {
 public:
  // Reads up to size bytes at the position and advances it; the count goes to *read
  // when read is not null. A null buffer skips size bytes (where the stream offers it).
  // 0 with a count below size is a short read, not the end; the end is -4.
  virtual int ReadData(void* buffer, int size, int* read) = 0;
};

// A reader that keeps recent bytes so that the position can step back.
class IVelmoraSourceStreamBack : public CInherits1<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> {
 public:
  virtual int GetCurrentMaxDistance() = 0;   // bytes the position can step back now
  virtual int GetAbsoluteMaxDistance() = 0;  // the most it can ever keep
  virtual int SetPositionBack(int bytes) = 0;
  virtual int MarkPosition() = 0;
  virtual int GetMarkDistance() = 0;         // -1 when the mark is lost
};

// Byte positioning.
class IVelmoraStreamBinSeek : public CInherits0 {
 public:
  virtual int64_t GetBinDuration() = 0;
  virtual int SetBinPosition(int64_t position) = 0;
  virtual int64_t GetBinPosition() = 0;
};

// Random access by position without moving the read position (206 on a second facet).
class IVelmoraSourceDocument
    : public CInherits2<IVelmoraSourceStreamBack, CVIDTemplate<GID_IVelmoraSourceStreamBack>, IVelmoraStreamBinSeek,
                        CVIDTemplate<GID_IVelmoraStreamBinSeek>> {
 public:
  // Reads exactly size bytes at position; fails when the range is not wholly inside.
  virtual int ReadBlock(void* buffer, int size, int64_t position) = 0;
};

class IVelmoraStreamSeekType : public CInherits0 {
 public:
  virtual int GetSeekingType() = 0;  // kSeekForwardOnly, kSeekRandomLocal, kSeekRandomRemote
};

// A reader for parsers that lends out its memory: LockBuffer, inspect, UnlockBuffer,
// SkipData of the bytes used.
class IVelmoraSourceStreamParsing : public CInherits1<IVelmoraStreamSeekType, CVIDTemplate<GID_IVelmoraStreamSeekType>> {
 public:
  virtual int SkipData(int size, int* skipped) = 0;
  virtual int GetMaxLockBufferSize() = 0;
  virtual bool IsEOF(int bytes) = 0;
  // Exposes up to size bytes without consuming them; the address has no bit of mask
  // set (mask = alignment - 1). One lock at a time.
  virtual int LockBuffer(int size, int* locked, const void** pointer, int mask) = 0;
  virtual int UnlockBuffer() = 0;
  virtual int64_t GetAbsolutePosition() = 0;
};

// A writable byte stream.
class IVelmoraDestStream : public CInherits0 {
 public:
  // Writes all size bytes at the position and advances it; 0 on success.
  virtual int WriteData(const void* data, int size) = 0;
};

class IVelmoraDestDocument
    : public CInherits2<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>, IVelmoraStreamBinSeek,
                        CVIDTemplate<GID_IVelmoraStreamBinSeek>> {
 public:
  virtual int SetSize(int64_t size) = 0;
  virtual int WriteBlock(const void* data, int size, int64_t position) = 0;
};

class IVelmoraDestStreamSpaceInfo : public CInherits0 {
 public:
  virtual int GetMaxWriteDataSize() = 0;
};

class IVelmoraSourceStreamUser : public CInherits0 {
 public:
  virtual int SetSourceStream(IVelmoraSourceStream* stream) = 0;
};

class IVelmoraDestStreamUser : public CInherits0 {
 public:
  virtual int SetDestStream(IVelmoraDestStream* stream) = 0;
};

class IVelmoraFlushable : public CInherits0 {
 public:
  virtual int Flush() = 0;
};

class IVelmoraURLInfo : public CInherits0 {
 public:
  // The URL or path the data comes from (a new reference), or null.
  virtual VUString GetURLInfo() = 0;
};

class IVelmoraURLInfoUser : public CInherits0 {
 public:
  virtual int SetURLInfo(IUString* url) = 0;
};

class IVelmoraBuffer : public CInherits0 {
 public:
  virtual int SetBufferSize(int bytes) = 0;
  virtual int GetBufferSize() = 0;
  virtual int GetActualDataSize() = 0;
};

class IVelmoraCancelAction : public CInherits0 {
 public:
  virtual int CancelAction() = 0;
};

class IVelmoraSourceStreamOpening : public CInherits1<IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>> {
 public:
  virtual int Connect() = 0;
};

class IVelmoraStreamBinSegment : public CInherits0 {
 public:
  virtual int SetBinSegment(int64_t begin, int64_t end) = 0;
};

// A destination that can be flushed; IVelmoraFlushable on a second facet.
class IVelmoraFlushableDestStream
    : public CInherits2<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>, IVelmoraFlushable,
                        CVIDTemplate<GID_IVelmoraFlushable>> {};

// ---- Interfaces of the stream modules ----

// The in-memory byte document (module "VelmoraDataBuffer", id 32): a seekable source
// and destination over a growable block of bytes.
class IVelmoraDataBuffer
    : public CInherits6<IVelmoraSourceDocument, CVIDTemplate<GID_IVelmoraSourceDocument>, IVelmoraDestDocument,
                        CVIDTemplate<GID_IVelmoraDestDocument>, IVelmoraSourceStreamParsing,
                        CVIDTemplate<GID_IVelmoraSourceStreamParsing>, IVelmoraCancelAction,
                        CVIDTemplate<GID_IVelmoraCancelAction>, IVelmoraURLInfo, CVIDTemplate<GID_IVelmoraURLInfo>,
                        IVelmoraURLInfoUser, CVIDTemplate<GID_IVelmoraURLInfoUser>> {
 public:
  virtual int Init(int size) = 0;
  virtual int InitFromBuffer(const void* data, int size) = 0;
  virtual int InitMirror(IVelmoraDataBuffer* other) = 0;
  virtual int InitFromStream(IVelmoraSourceStream* stream) = 0;
  virtual int GetSize() = 0;
  virtual void* GetPointer() = 0;
  virtual int SetFlags(unsigned int bits) = 0;
  // Both document bases carry positioning; these name the one shared implementation.
  virtual int64_t GetBinDuration() = 0;
  virtual int SetBinPosition(int64_t position) = 0;
  virtual int64_t GetBinPosition() = 0;
};

// Stream over a local file for reading (module "VelmoraFileReader", id 192).
class IVelmoraFileReader
    : public CInherits2<IVelmoraSourceDocument, CVIDTemplate<GID_IVelmoraSourceDocument>, IVelmoraURLInfo,
                        CVIDTemplate<GID_IVelmoraURLInfo>> {
 public:
  // Closes any open file; with a path opens it. 0 or -1.
  virtual int SetFile(const char16_t* path, unsigned int flags) = 0;
};

// Stream over a local file for writing (module "VelmoraFileWriter", id 203). Flags:
// bit 0 creates or truncates the file; kFileWriterPrivate creates it with mode 0600
// and refuses a symbolic link at the path.
class IVelmoraFileWriter
    : public CInherits2<IVelmoraDestDocument, CVIDTemplate<GID_IVelmoraDestDocument>, IVelmoraURLInfo,
                        CVIDTemplate<GID_IVelmoraURLInfo>> {
 public:
  virtual int SetFile(const char16_t* path, unsigned int flags) = 0;
};

namespace velmora {
inline constexpr unsigned int kFileWriterCreate = 0x1;     // create, truncate
inline constexpr unsigned int kFileWriterPrivate = 0x100;  // mode 0600, no symbolic link followed
}  // namespace velmora

// Writes 16-bit text in a code page (module "StringToStream", id 126, also 130).
class IDestText : public CInherits0 {
 public:
  virtual int AddUBuffer(const char16_t* text, int count) = 0;  // count < 0: up to the 0 unit
  virtual int AddUString(IUString* text) = 0;
  // Selects the code page and writes its byte-order mark (1200, 1201, 65001); -2 for the
  // 32-bit code pages; -11 with nothing attached.
  virtual int Init(int codePage) = 0;
  virtual int PutUChar(char16_t c) = 0;
  virtual int PutI32(int value) = 0;
  virtual int PutU32(unsigned int value, int radix) = 0;
  virtual int VFormat(const char16_t* format, va_list args) = 0;
};
class IVelmoraStringToStream : public CInherits1<IDestText, CVIDTemplate<GID_IDestText>> {};

// Reads 16-bit text from a byte stream (module "StreamToString", id 128, also 129).
class ISourceText : public CInherits0 {
 public:
  virtual char16_t GetUChar() = 0;                     // 0 at the end
  virtual VUString GetUString(int count) = 0;       // -1: all the rest; null when nothing
  virtual VUString GetUStringRange(int min, int max) = 0;
  virtual int SetDefaultCodePage(int codePage) = 0;
  virtual int GetCodePage() = 0;                       // detects the byte-order mark once
  virtual int Optimize() = 0;
};
class IVelmoraStreamToString : public CInherits1<ISourceText, CVIDTemplate<GID_ISourceText>> {};
