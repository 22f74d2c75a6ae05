// libcurl's own transfer loop, the reference of the HTTP benches: a large receive buffer
// and a write callback that copies each piece once into a body buffer sized from
// Content-Length (with the same large-page hint the client gives its own body buffer,
// so the ratio compares the transfer loops, not the page faults).
#pragma once

#include <curl/curl.h>
#include <strings.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace velmora::bench {

constexpr long kCurlBuffer = 512 << 10;

struct CurlBody {
  std::unique_ptr<char[]> bytes;
  size_t capacity = 0, size = 0;
};

inline size_t CurlBodyHeader(char* line, size_t, size_t n, void* out) {
  static const char kLength[] = "content-length:";
  if (n > sizeof kLength && strncasecmp(line, kLength, sizeof kLength - 1) == 0) {
    CurlBody* body = static_cast<CurlBody*>(out);
    const size_t length = size_t(std::strtoull(line + sizeof kLength - 1, nullptr, 10));
    if (length > body->capacity) {
      body->bytes.reset(new char[length]);
      body->capacity = length;
      constexpr uintptr_t kLarge = uintptr_t(2) << 20;
      const uintptr_t start = (reinterpret_cast<uintptr_t>(body->bytes.get()) + kLarge - 1) & ~(kLarge - 1);
      const uintptr_t end = (reinterpret_cast<uintptr_t>(body->bytes.get()) + length) & ~(kLarge - 1);
      if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
  }
  return n;
}

inline size_t CurlBodyCollect(char* data, size_t, size_t n, void* out) {
  CurlBody* body = static_cast<CurlBody*>(out);
  if (body->size + n > body->capacity) return 0;  // more than announced
  std::memcpy(body->bytes.get() + body->size, data, n);
  body->size += n;
  return n;
}

// The process's one easy handle (connections kept alive between transfers), set up for
// the URL; `ca` names the authority file for https ("" for none).
inline CURL* CurlReferenceHandle(const std::string& url, const std::string& ca = std::string()) {
  static CURL* curl = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return curl_easy_init();
  }();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (!ca.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kCurlBuffer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CurlBodyHeader);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CurlBodyCollect);
  return curl;
}

// One transfer into a fresh body (as ours gets a fresh buffer each time); true when it
// brought exactly `size` bytes.
inline bool CurlFetch(CURL* curl, size_t size) {
  CurlBody body;
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  return curl_easy_perform(curl) == CURLE_OK && body.size == size;
}

}  // namespace velmora::bench
