// Streams over bytes and fixtures in three encodings for the translator tests.
#pragma once

#include <cstdio>
#include <string>

#include "Engine/API/IVelmoraInternationalizer.h"

namespace velmora::test {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VBytes;

inline VBytes Bytes(const std::string& data) {
  VBytes b(VelmoraCreate);
  b->InitFromBuffer(data.data(), int(data.size()));
  return b;
}

inline IVelmoraSourceStream* Source(const VBytes& b) {
  return b ? VelmoraFromObject<IVelmoraSourceStream>(b.Object()->QueryInterfaceID(GID_IVelmoraSourceStream)) : nullptr;
}

// The UTF-8 text converted by the iconv program, with the byte-order mark of the
// target encoding ("UTF-8", "UTF-16LE", "UTF-16BE").
inline std::string Encoded(const std::string& utf8, const std::string& encoding) {
  if (encoding == "UTF-8") return utf8;
  std::string cmd = "printf '%s' '";
  for (char c : utf8) {
    if (c == '\'') cmd += "'\\''";
    else cmd += c;
  }
  cmd += "' | iconv -f UTF-8 -t " + encoding;
  std::string out = encoding == "UTF-16LE" ? "\xFF\xFE" : "\xFE\xFF";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::string();
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace velmora::test
