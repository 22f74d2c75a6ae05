#include "Engine/Plugins/ZLibServer/ZLibServer.h"

#include <climits>
#include <cstring>
#include <vector>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/Core/VelmoraDataBuffer.h"

using namespace velmora;

namespace {

constexpr int kDefaultMemLevel = 8;
constexpr int kWaitMs = 10;

// zlib window bits of a framing; false for a value outside EZLibWrap.
bool WindowBits(EZLibWrap wrap, int* bits) {
  switch (wrap) {
    case eZLibWrapRaw:
      *bits = -MAX_WBITS;
      return true;
    case eZLibWrapZlib:
      *bits = MAX_WBITS;
      return true;
    case eZLibWrapGzip:
      *bits = MAX_WBITS + 16;
      return true;
  }
  return false;
}

// The own stream's allocation hooks: items x size bytes of services memory.
voidpf EngineAlloc(voidpf, uInt items, uInt size) {
  size_t n = size_t(items) * size_t(size);
  if (n == 0 || n > size_t(INT_MAX) || !g_pGlobal) return Z_NULL;
  return g_pGlobal->AllocMemN(int(n));
}

void EngineFree(voidpf, voidpf p) {
  if (g_pGlobal) g_pGlobal->FreeMemN(p);
}

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

VDataBuffer Fail(int code, int* result) {
  if (result) *result = code;
  return VDataBuffer();
}

}  // namespace

CZLibServer::CZLibServer() {
  std::memset(&m_stream, 0, sizeof(m_stream));
  m_stream.zalloc = &EngineAlloc;
  m_stream.zfree = &EngineFree;
  m_stream.opaque = Z_NULL;
}

CZLibServer::~CZLibServer() { EndOwnStream(); }

void CZLibServer::EndOwnStream() {
  if (m_stream.state) {
    if (m_inflateActive)
      inflateEnd(&m_stream);
    else if (m_deflateActive)
      deflateEnd(&m_stream);
  }
  m_inflateActive = false;
  m_deflateActive = false;
}

// ---- One-shot calls ----

int CZLibServer::Uncompress(void* dst, int* dstLen, const void* src, int srcLen, EZLibWrap wrap) {
  int bits = 0;
  if (!dstLen) return Z_STREAM_ERROR;
  const int capacity = *dstLen;
  *dstLen = 0;
  if (!WindowBits(wrap, &bits) || capacity < 0 || srcLen < 0 || (srcLen > 0 && !src)) return Z_STREAM_ERROR;
  z_stream z;
  std::memset(&z, 0, sizeof(z));
  int r = inflateInit2(&z, bits);
  if (r != Z_OK) return r;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(src));
  z.avail_in = uInt(srcLen);
  z.next_out = static_cast<Bytef*>(dst);
  z.avail_out = uInt(capacity);
  r = inflate(&z, Z_FINISH);
  if (r != Z_STREAM_END) {
    inflateEnd(&z);
    if ((r == Z_BUF_ERROR && z.avail_in == 0) || r == Z_NEED_DICT) return Z_DATA_ERROR;
    return r;
  }
  const uLong produced = z.total_out;
  r = inflateEnd(&z);
  if (r == Z_OK) *dstLen = int(produced);
  return r;
}

int CZLibServer::Compress(void* dst, int* dstLen, const void* src, int srcLen, EZLibWrap wrap) {
  int bits = 0;
  if (!dstLen) return Z_STREAM_ERROR;
  const int capacity = *dstLen;
  *dstLen = 0;
  if (!WindowBits(wrap, &bits) || capacity < 0 || srcLen < 0 || (srcLen > 0 && !src)) return Z_STREAM_ERROR;
  z_stream z;
  std::memset(&z, 0, sizeof(z));
  int r = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, bits, kDefaultMemLevel, Z_DEFAULT_STRATEGY);
  if (r != Z_OK) return r;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(src));
  z.avail_in = uInt(srcLen);
  z.next_out = static_cast<Bytef*>(dst);
  z.avail_out = uInt(capacity);
  r = deflate(&z, Z_FINISH);
  if (r != Z_STREAM_END) {
    deflateEnd(&z);
    return r == Z_OK ? Z_BUF_ERROR : r;
  }
  const uLong produced = z.total_out;
  r = deflateEnd(&z);
  if (r == Z_OK) *dstLen = int(produced);
  return r;
}

// ---- Whole-stream calls ----

IZLibServer::VDataBuffer CZLibServer::Uncompress(IVelmoraSourceStream* stream, EZLibWrap wrap, int* result) {
  int bits = 0;
  if (!stream || !WindowBits(wrap, &bits)) return Fail(Z_STREAM_ERROR, result);
  VDataBuffer out(VelmoraCreate);
  if (!out) return Fail(Z_MEM_ERROR, result);
  // A data buffer is inflated in place, whole; any other stream from its position on.
  VDataBuffer whole = VDataBuffer::Query(VelmoraToObject(stream));
  std::vector<Bytef> input;
  bool sourceEnd = false;
  z_stream z;
  std::memset(&z, 0, sizeof(z));
  int r = inflateInit2(&z, bits);
  if (r != Z_OK) return Fail(r, result);
  if (whole) {
    z.next_in = static_cast<Bytef*>(whole->GetPointer());
    z.avail_in = uInt(whole->GetSize());
    sourceEnd = true;
  } else {
    input.resize(kReadStep);
  }
  const int64_t limit = m_inflateLimit.load(std::memory_order_relaxed);
  int64_t total = 0;
  int code = Z_OK;
  for (;;) {
    if (z.avail_in == 0 && !sourceEnd) {
      int got = 0;
      int rr = stream->ReadData(input.data(), kReadStep, &got);
      if (got > 0) {
        z.next_in = input.data();
        z.avail_in = uInt(got > kReadStep ? kReadStep : got);
      }
      if (rr == kStreamEndOfData) {
        sourceEnd = true;
      } else if (rr < 0 && rr != kStreamNotReady) {
        code = rr;
        break;
      }
      if (got <= 0 && !sourceEnd) {
        g_pGlobal->Sleep(kWaitMs);
        continue;
      }
    }
    // Never more than one byte beyond the limit is made room for: that byte tells.
    const int64_t step = limit + 1 - total < kInflateStep ? limit + 1 - total : kInflateStep;
    if (out->SetSize(total + step) != kStreamOK) {
      code = Z_MEM_ERROR;
      break;
    }
    z.next_out = static_cast<Bytef*>(out->GetPointer()) + total;
    z.avail_out = uInt(step);
    r = inflate(&z, Z_NO_FLUSH);
    total += step - int64_t(z.avail_out);
    if (total > limit) {
      code = kZLibTooLarge;
      break;
    }
    if (r == Z_STREAM_END) break;
    if (r == Z_NEED_DICT) {
      code = Z_DATA_ERROR;
      break;
    }
    if (r != Z_OK && r != Z_BUF_ERROR) {
      code = r;
      break;
    }
    // All input is in and inflate stopped short of the end of the compressed data.
    if (sourceEnd && z.avail_in == 0 && (r == Z_BUF_ERROR || z.avail_out != 0)) {
      code = Z_DATA_ERROR;
      break;
    }
  }
  inflateEnd(&z);
  if (code != Z_OK) return Fail(code, result);
  out->SetSize(total);
  out->SetBinPosition(0);
  if (result) *result = Z_OK;
  return out;
}

IZLibServer::VDataBuffer CZLibServer::Compress(IVelmoraSourceStream* stream, EZLibWrap wrap, int* result) {
  int bits = 0;
  if (!stream || !WindowBits(wrap, &bits)) return Fail(Z_STREAM_ERROR, result);
  VDataBuffer input = VDataBuffer::Query(VelmoraToObject(stream));
  if (!input) {
    // The whole stream: from its start when it can seek.
    auto seek = Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>>::Query(VelmoraToObject(stream));
    if (seek) seek->SetBinPosition(0);
    input = VDataBuffer(VelmoraCreate);
    if (!input) return Fail(Z_MEM_ERROR, result);
    int rr = input->InitFromStream(stream);
    if (rr < 0) return Fail(rr, result);
  }
  VDataBuffer out(VelmoraCreate);
  if (!out) return Fail(Z_MEM_ERROR, result);
  const int n = input->GetSize();
  z_stream z;
  std::memset(&z, 0, sizeof(z));
  int r = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, bits, kDefaultMemLevel, Z_DEFAULT_STRATEGY);
  if (r != Z_OK) return Fail(r, result);
  // deflateBound is exact for the framing chosen: one deflate call always fits.
  const uLong bound = deflateBound(&z, uLong(n));
  if (bound > uLong(kDataBufferMaxSize) || out->SetSize(int64_t(bound)) != kStreamOK) {
    deflateEnd(&z);
    return Fail(Z_MEM_ERROR, result);
  }
  z.next_in = static_cast<Bytef*>(input->GetPointer());
  z.avail_in = uInt(n);
  z.next_out = static_cast<Bytef*>(out->GetPointer());
  z.avail_out = uInt(bound);
  r = deflate(&z, Z_FINISH);
  const uLong produced = z.total_out;
  const int ended = deflateEnd(&z);
  if (r != Z_STREAM_END) return Fail(r == Z_OK ? Z_BUF_ERROR : r, result);
  if (ended != Z_OK) return Fail(ended, result);
  out->SetSize(int64_t(produced));
  out->SetBinPosition(0);
  if (result) *result = Z_OK;
  return out;
}

uint32_t CZLibServer::CRC32(uint32_t crc, const void* data, int length) {
  if (!data || length <= 0) return crc;
  return uint32_t(crc32(uLong(crc), static_cast<const Bytef*>(data), uInt(length)));
}

// ---- The own stream, step by step ----

int CZLibServer::InflateInit() {
  EndOwnStream();
  int r = inflateInit(&m_stream);
  m_inflateActive = r == Z_OK;
  return r;
}

int CZLibServer::InflateInit2() {
  EndOwnStream();
  int r = inflateInit2(&m_stream, -MAX_WBITS);
  m_inflateActive = r == Z_OK;
  return r;
}

// The step calls refuse a stream not initialised for their direction, as zlib refuses
// one never initialised: an inflate call on a deflater's state would misread it.
int CZLibServer::Inflate(int flush) { return m_inflateActive ? inflate(&m_stream, flush) : Z_STREAM_ERROR; }

int CZLibServer::InflateReset() { return m_inflateActive ? inflateReset(&m_stream) : Z_STREAM_ERROR; }

int CZLibServer::InflateEnd() {
  if (!m_inflateActive) return Z_STREAM_ERROR;
  m_inflateActive = false;
  return inflateEnd(&m_stream);
}

int CZLibServer::DeflateInit() {
  EndOwnStream();
  int r = deflateInit(&m_stream, Z_DEFAULT_COMPRESSION);
  m_deflateActive = r == Z_OK;
  return r;
}

int CZLibServer::DeflateInit2(int level, int method, int memLevel, int strategy) {
  EndOwnStream();
  int r = deflateInit2(&m_stream, level, method, -MAX_WBITS, memLevel, strategy);
  m_deflateActive = r == Z_OK;
  return r;
}

int CZLibServer::Deflate(int flush) { return m_deflateActive ? deflate(&m_stream, flush) : Z_STREAM_ERROR; }

int CZLibServer::DeflateEnd() {
  if (!m_deflateActive) return Z_STREAM_ERROR;
  m_deflateActive = false;
  return deflateEnd(&m_stream);
}

int CZLibServer::SetInflateLimit(int bytes) {
  if (bytes <= 0 || int64_t(bytes) >= kDataBufferMaxSize) return Z_STREAM_ERROR;
  m_inflateLimit.store(bytes, std::memory_order_relaxed);
  return Z_OK;
}
