#include "Engine/Plugins/RTSPStreaming/RTSPLib/CLibraryPort.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Engine/API/IInetSocket.h"
#include "Engine/API/VelmoraString.h"

namespace {

typedef Var<IInetSocket, CVIDTemplate<GID_IInetSocket>> VInetSocket;

// The additive-feedback generator: 31 words, the front position 3 ahead of the rear.
class CRandomState {
 public:
  long Next() {
    std::lock_guard<std::mutex> lock(m_mutex);
    EnsureSeeded();
    return NextLocked();
  }
  void Seed(uint32_t seed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    SeedLocked(seed);
  }

 private:
  static constexpr int kDegree = 31;
  static constexpr int kSeparation = 3;

  void EnsureSeeded() {
    if (!m_seeded) SeedLocked(1);  // the classic generator's starting table
  }
  void SeedLocked(uint32_t seed) {
    m_state[0] = seed;
    for (int i = 1; i < kDegree; ++i) m_state[i] = m_state[i - 1] * 1103515245u + 12345u;
    m_front = kSeparation;
    m_rear = 0;
    m_seeded = true;
    for (int i = 0; i < 10 * kDegree; ++i) NextLocked();
  }
  long NextLocked() {
    m_state[m_front] += m_state[m_rear];
    const long result = long(m_state[m_front] >> 1);
    if (++m_front >= kDegree) {
      m_front = 0;
      ++m_rear;
    } else if (++m_rear >= kDegree) {
      m_rear = 0;
    }
    return result;
  }

  std::mutex m_mutex;
  uint32_t m_state[kDegree] = {};
  int m_front = kSeparation;
  int m_rear = 0;
  bool m_seeded = false;
};

CRandomState& RandomState() {
  static CRandomState state;
  return state;
}

}  // namespace

void v2_exit(int) {}

int v2_toupper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
int v2_tolower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }
bool v2_isdigit(int c) { return c >= '0' && c <= '9'; }
const char* v2_ctime(const void*) { return "unsupported"; }
uint16_t v2_htons(uint16_t v) { return htons(v); }
uint32_t v2_htonl(uint32_t v) { return htonl(v); }
int v2_strncasecmp(const char* a, const char* b, size_t n) { return strncasecmp(a, b, n); }
int v2_strncmp(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n); }
char* v2_strncpy(char* to, const char* from, size_t n) { return std::strncpy(to, from, n); }
int v2_strcmp(const char* a, const char* b) { return std::strcmp(a, b); }
size_t v2_strlen(const char* s) { return std::strlen(s); }
void* v2_memset(void* to, int c, size_t n) { return std::memset(to, c, n); }
void* v2_memcpy(void* to, const void* from, size_t n) { return std::memcpy(to, from, n); }
void* v2_memmove(void* to, const void* from, size_t n) { return std::memmove(to, from, n); }

int v2_naked_snprintf(char* buffer, size_t size, const char* format, int value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  return std::snprintf(buffer, size, format, value);
#pragma GCC diagnostic pop
}

const char* v2_inet_ntoa(uint32_t address) {
  thread_local char text[16];
  unsigned char b[4];
  std::memcpy(b, &address, 4);
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

uint32_t v2_inet_addr(const char* text) {
  if (!text) return 0;
  VInetSocket socket(VelmoraCreate);
  return socket ? socket->GetIPByHost(text) : 0;
}

int v2_gethostname(char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  VInetSocket socket(VelmoraCreate);
  if (!socket) return 0;
  const VString name = socket->GetMachineName();
  if (!name) return 0;
  const char* text = name->GetText();
  if (!text || name->GetLength() <= 0) return 0;
  const size_t n = std::min(size - 1, size_t(name->GetLength()));
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return 0;
}

char* strDup(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text) + 1;
  char* copy = new char[n];
  std::memcpy(copy, text, n);
  return copy;
}

char* strDupSize(const char* text) {
  if (!text) return nullptr;
  return new char[std::strlen(text) + 1];
}

long our_random() { return RandomState().Next(); }

uint32_t our_random32() {
  const uint32_t random_1 = uint32_t(our_random());
  const uint32_t random_2 = uint32_t(our_random());
  return random_1 | (random_2 << 31);
}

void our_srandom(uint32_t seed) { RandomState().Seed(seed); }
