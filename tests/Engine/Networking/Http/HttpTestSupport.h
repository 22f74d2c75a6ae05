// Helpers of the HTTP client, source and file-system tests: queries sent through a
// client, bodies as strings, the reference client curl, SHA-256 by sha256sum, generated
// bytes (and those of the scripted server's /file), and a port nobody listens on.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "Engine/API/IHttpClient.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TestData.h"
#include "tests/support/TestText.h"

namespace velmora::test {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VTestBuffer;

inline VUString HU(const std::string& ascii) { return UFromView(AsciiToU16(ascii)); }

inline std::string BufferBytes(IVelmoraDataBuffer* b) {
  return b && b->GetSize() > 0 ? std::string(static_cast<const char*>(b->GetPointer()), size_t(b->GetSize()))
                               : std::string();
}

inline std::string Text(const VUString& s) { return s ? u8(UView(s)) : std::string("<null>"); }

// A query for url, sent through client; the query afterwards.
inline VHttpClientQuery SendGet(IHttpClient* client, const std::string& url) {
  VHttpClientQuery q(VelmoraCreate);
  EXPECT_TRUE(q);
  EXPECT_EQ(q->SetUrl(HU(url)), 0) << url;
  client->Send(q);
  return q;
}

inline std::string Body(IHttpClientQuery* q) { return BufferBytes(q->GetData()); }
inline int Code(IHttpClientQuery* q) { return q->GetResponse() ? q->GetResponse()->GetCode() : -1; }

// Deterministic pseudo-random bytes.
inline std::string RandomBytes(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  std::mt19937 gen(seed);
  for (size_t i = 0; i + 4 <= n; i += 4) {
    const uint32_t v = gen();
    std::memcpy(&out[i], &v, 4);
  }
  for (size_t i = n & ~size_t(3); i < n; ++i) out[i] = char(gen());
  return out;
}

inline std::string Sha256OfFile(const std::string& path) {
  const std::string out = RunCommand("sha256sum '" + path + "'");
  return out.substr(0, out.find(' '));
}

inline std::string Sha256(const std::string& bytes) {
  ScratchDir dir;
  std::ofstream(dir.file("b"), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  return Sha256OfFile(dir.file("b"));
}

// What curl receives for url (decoded when compressed); empty path on failure.
inline std::string CurlSha256(const std::string& url, bool compressed) {
  ScratchDir dir;
  RunCommand(std::string("curl -s ") + (compressed ? "--compressed " : "") + "-o '" + dir.file("c") + "' '" + url +
             "'");
  return Sha256OfFile(dir.file("c"));
}

// The body the scripted server's /file gives for a size.
inline std::string ScriptFileBytes(size_t size) {
  std::string out;
  uint32_t x = 12345;
  while (out.size() < size) {
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    for (int i = 0; i < 4; ++i) out.push_back(char((x >> (8 * i)) & 0xFF));
  }
  out.resize(size);
  return out;
}

// A loopback port that nothing listens on (bound and closed again just now).
inline int ClosedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

}  // namespace velmora::test
