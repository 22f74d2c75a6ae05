// CZLibServer: the zlib service (module "ZLibServer", IZLibServer id 742; contract in
// Engine/API/IZLibServer.h). Not shared: every creation is a new instance.
//
// The own zlib stream allocates through the services' memory (AllocMemN/FreeMemN);
// the one-shot and whole-stream calls use a private stream with zlib's own allocator
// and keep no state in the object, so they may run on any thread. Whole-stream inflation
// writes straight into the result data buffer in 64,000-byte steps and stops at the
// inflate limit; destroying the object ends a stream that is still initialised.
#pragma once

#include <atomic>

#include "Engine/API/IZLibServer.h"
#include "Engine/Common/VelmoraImplements.h"

class CZLibServer : public CImplements2<IZLibServer, CVIDTemplate<GID_IZLibServer>, IVelmoraModule,
                                        CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  // Output step of whole-stream inflation.
  static constexpr int kInflateStep = 64000;
  // Input step when a whole-stream inflation reads a source that is not a data buffer.
  static constexpr int kReadStep = 65536;

  CZLibServer();
  ~CZLibServer() override;

  using IZLibServer::Compress;
  using IZLibServer::Uncompress;
  int Uncompress(void* dst, int* dstLen, const void* src, int srcLen, EZLibWrap wrap) override;
  int Compress(void* dst, int* dstLen, const void* src, int srcLen, EZLibWrap wrap) override;
  VDataBuffer Uncompress(IVelmoraSourceStream* stream, EZLibWrap wrap, int* result) override;
  VDataBuffer Compress(IVelmoraSourceStream* stream, EZLibWrap wrap, int* result) override;
  uint32_t CRC32(uint32_t crc, const void* data, int length) override;

  z_stream* GetContext() override { return &m_stream; }
  int InflateInit() override;
  int InflateInit2() override;
  int Inflate(int flush) override;
  int InflateReset() override;
  int InflateEnd() override;
  int DeflateInit() override;
  int DeflateInit2(int level, int method, int memLevel, int strategy) override;
  int Deflate(int flush) override;
  int DeflateEnd() override;
  int SetInflateLimit(int bytes) override;

  const char* GetModuleName() override { return "ZLibServer"; }
  unsigned int GetMainInterfaceID() override { return GID_IZLibServer; }

 private:
  // Ends whatever use the own stream is initialised for.
  void EndOwnStream();

  z_stream m_stream;
  bool m_inflateActive = false;
  bool m_deflateActive = false;
  std::atomic<int> m_inflateLimit{velmora::kZLibDefaultInflateLimit};
};
