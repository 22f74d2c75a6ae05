// The C-library functions of the RTP layer, and its random generator.
//
// The v2_ functions stand in for the few C-library calls the layer makes, so that name
// look-ups go through the engine socket. The random generator is an additive-feedback
// generator over 31 words (front and rear positions 3 apart), seeded by the classic
// linear congruential step x * 1103515245 + 12345 and then run 310 times; until the
// first seeding it starts as if seeded with 1. Its state is process-wide and guarded by a
// lock; outputs are 31-bit (our_random) or 32-bit (our_random32).
#pragma once

#include <cstddef>
#include <cstdint>

void v2_exit(int code);  // does nothing
int v2_toupper(int c);   // ASCII letters only
int v2_tolower(int c);
bool v2_isdigit(int c);
const char* v2_ctime(const void* time);  // "unsupported"
uint16_t v2_htons(uint16_t v);
uint32_t v2_htonl(uint32_t v);
int v2_strncasecmp(const char* a, const char* b, size_t n);
int v2_strncmp(const char* a, const char* b, size_t n);
char* v2_strncpy(char* to, const char* from, size_t n);
int v2_strcmp(const char* a, const char* b);
size_t v2_strlen(const char* s);
void* v2_memset(void* to, int c, size_t n);
void* v2_memcpy(void* to, const void* from, size_t n);
void* v2_memmove(void* to, const void* from, size_t n);
int v2_naked_snprintf(char* buffer, size_t size, const char* format, int value);
// Dotted decimal text of the four bytes in memory order (a per-thread buffer).
const char* v2_inet_ntoa(uint32_t address);
// IPv4 address (network order) of a dotted quad or a host name; 0 when none.
uint32_t v2_inet_addr(const char* text);
// The machine's name, at most size - 1 bytes and a zero byte (empty when none); 0.
int v2_gethostname(char* buffer, size_t size);

// A copy in a new array (delete[]); null for null.
char* strDup(const char* text);
// A new array of the text's length + 1 bytes, not filled; null for null.
char* strDupSize(const char* text);

long our_random();
uint32_t our_random32();
void our_srandom(uint32_t seed);
