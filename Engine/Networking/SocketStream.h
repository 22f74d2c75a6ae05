// CSocketStream: the buffered byte stream over a connected socket (module
// "SocketStream", ISocketStream id 147, not shared). See Engine/API/ISocketStream.h for
// the contract.
//
// Read side: one read buffer holding the unread bytes [read position, + unread count);
// a peek position inside them for peeking reads; socket reads in auto block mode ask for
// at least the read block size. The buffer only grows; unread bytes move to its front
// only when the read position passed 3072 bytes and lies beyond them, or when LockBuffer
// needs an aligned address.
//
// Write side: with a write block size, writes are collected and leave in blocks;
// without, they go through to the socket, and what it does not take (or refuses with
// -23) waits in the write buffer, oldest first. A socket that reports success but takes
// no byte is treated as refusing (-23), so no write loop can spin on it.
//
// Every public operation holds the object's recursive lock, socket calls included. A
// reliable-UDP socket is written like any other socket here (no sample boundaries yet).
#pragma once

#include <cstdint>

#include "Engine/API/ISocketStream.h"
#include "Engine/Common/LiteArray.h"
#include "Engine/Common/VelmoraImplements.h"

class CSocketStream
    : public CImplements4<ISocketStream, CVIDTemplate<GID_ISocketStream>, IVelmoraFlushableDestStream,
                          CVIDTemplate<GID_IVelmoraFlushableDestStream>, IVelmoraSourceStreamParsing,
                          CVIDTemplate<GID_IVelmoraSourceStreamParsing>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CSocketStream();

  // IVelmoraSourceStream
  int ReadData(void* buffer, int size, int* read) override;
  // ISocketStream
  int SetSocket(ISocket* socket) override;
  ISocket* GetSocket() override;
  int ReadDataNonBlocking(void* buffer, int size, int* read) override { return ReadData(buffer, size, read); }
  int ReadSocketData(void* buffer, int size, int* read, unsigned int* fromAddress, unsigned int* fromPort) override;
  int ReadExactSocketData(void* buffer, int size, unsigned int* fromAddress, unsigned int* fromPort,
                          bool unused) override;
  int ReadExactSocketDataBlocking(void* buffer, int size, unsigned int* fromAddress, unsigned int* fromPort,
                                  bool unused) override;
  int ReadNonExactSocketData(void* buffer, int size, int* read, unsigned int* fromAddress, unsigned int* fromPort,
                             bool peekOnly) override;
  int FlushPointer(bool rollBack) override;
  int ResetCounter() override;
  int GetCounter() override;
  int Poll(int* available, bool noWait) override;
  int SetBlockSize(int size) override;
  int SetAutoBlockingMode(int size) override;
  int PrintHistory() override { return 0; }
  void ResetHistory() override {}
  int SetWriteBlockSize(int size, bool flag) override;
  int GetWriteBufferStatus() override;
  int WriteSample(const void* data, int size, bool flag) override;
  int PollWrite() override;
  int WriteAndFlushSync(const void* data, int size, int ms) override;
  // IVelmoraDestStream, IVelmoraFlushable
  int WriteData(const void* data, int size) override { return WriteSample(data, size, true); }
  int Flush() override;
  // IVelmoraSourceStreamParsing
  int GetSeekingType() override { return velmora::kSeekForwardOnly; }
  int SkipData(int size, int* skipped) override { return ReadSocketData(nullptr, size, skipped, nullptr, nullptr); }
  int GetMaxLockBufferSize() override;
  bool IsEOF(int bytes) override;
  int LockBuffer(int size, int* locked, const void** pointer, int mask) override;
  int UnlockBuffer() override { return 0; }
  int64_t GetAbsolutePosition() override { return -1; }

  const char* GetModuleName() override { return "SocketStream"; }
  unsigned int GetMainInterfaceID() override { return GID_ISocketStream; }

 private:
  int FillLocked(int64_t n);
  int WriteOutLocked(bool all);
  void MoveUnreadLocked(int to);
  void KeepLocked(const unsigned char* data, int size);

  Var<ISocket, CVIDTemplate<GID_ISocket>> m_socket;
  velmora::CLiteArrayBase m_write;
  int m_writeBlock = 0;
  bool m_writeBlockFlag = false;
  velmora::CLiteArrayBase m_read;
  int m_readBlock = velmora::kSocketStreamReadBlock;
  int m_counter = 0;
  int m_readPos = 0;
  int m_unread = 0;
  int m_peekPos = 0;
  unsigned int m_fromAddress = 0;
  unsigned int m_fromPort = 0;
  bool m_autoBlock = false;
};
