// Which sanitizer a build is instrumented for, the same under GCC (__SANITIZE_*__) and
// clang (__has_feature): VELMORA_ASAN_BUILD and VELMORA_TSAN_BUILD are 1 or 0.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_ASAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_ASAN_BUILD 1
#endif
#endif
#ifndef VELMORA_ASAN_BUILD
#define VELMORA_ASAN_BUILD 0
#endif

#if defined(__SANITIZE_THREAD__)
#define VELMORA_TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMORA_TSAN_BUILD 1
#endif
#endif
#ifndef VELMORA_TSAN_BUILD
#define VELMORA_TSAN_BUILD 0
#endif
