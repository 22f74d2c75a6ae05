// The counting allocator this program runs under (see CountingAllocator.h), and a check
// that it sees what it should: an allocation through new, through new[] and through malloc.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "tests/Engine/Media/FrameAllocations/CountingAllocator.h"

#include "Engine/Common/SanitizerBuild.h"

#if VELMORA_ASAN_BUILD
#define VELMORA_COUNT_MALLOC 1
#endif

#if defined(VELMORA_COUNT_MALLOC)
// The sanitizer runtime's allocation hooks (its public interface; the header is not
// always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
#endif

namespace {

std::atomic<bool> g_armed{false};
std::atomic<long> g_count{0};

inline void Note() {
  if (g_armed.load(std::memory_order_relaxed)) g_count.fetch_add(1, std::memory_order_relaxed);
}

// Under the sanitizer the malloc hook counts what operator new passes on to malloc.
inline void NoteNew() {
#if !defined(VELMORA_COUNT_MALLOC)
  Note();
#endif
}

void* Allocate(std::size_t n) {
  NoteNew();
  return std::malloc(n ? n : 1);
}

void* AllocateAligned(std::size_t n, std::align_val_t a) {
  NoteNew();
  const std::size_t align = std::max(std::size_t(a), sizeof(void*));
  return std::aligned_alloc(align, (n + align - 1) / align * align);
}

#if defined(VELMORA_COUNT_MALLOC)
void MallocHook(const volatile void*, std::size_t) { Note(); }
void FreeHook(const volatile void*) {}
[[maybe_unused]] const int g_hooked = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook);
#endif

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = AllocateAligned(n, a)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
  if (void* p = AllocateAligned(n, a)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return AllocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateAligned(n, a);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace velmora::test {

long AllocationsOver(const std::function<void()>& work, int runs) {
  work();
  // The fewest of three counts: what the work allocates shows in each, while an
  // allocation of another thread of the process (a worker's wake-up, a thread that
  // starts late on a loaded machine) falls in one of them at most, now and then.
  long fewest = -1;
  for (int round = 0; round < 3 && fewest != 0; ++round) {
    g_count = 0;
    g_armed = true;
    for (int i = 0; i < runs; ++i) work();
    g_armed = false;
    fewest = fewest < 0 ? g_count.load() : std::min(fewest, g_count.load());
  }
  return fewest;
}

namespace {

TEST(CountingAllocator, SeesNewArraysAndMalloc) {
  std::vector<std::unique_ptr<int>> kept;
  kept.reserve(8);
  EXPECT_EQ(AllocationsOver([&] { kept.push_back(std::make_unique<int>(1)); }), 4);
  std::unique_ptr<int[]> array;
  EXPECT_EQ(AllocationsOver([&] { array.reset(new int[16]); }), 4);
  EXPECT_EQ(AllocationsOver([] {}), 0);
#if defined(VELMORA_COUNT_MALLOC)
  void* volatile p = nullptr;
  EXPECT_EQ(AllocationsOver([&] {
              std::free(p);
              p = std::malloc(24);
            }),
            4);
  std::free(p);
#endif
}

}  // namespace
}  // namespace velmora::test
