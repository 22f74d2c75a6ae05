// Counts the heap allocations of the whole process while armed: every global operator new
// (replaced in counting_allocator_test.cpp, for this program only) and, under
// AddressSanitizer, every malloc too, through the sanitizer's allocation hook.
#pragma once

#include <functional>

namespace velmora::test {

// Runs `work` once to settle (first-use tables, worker threads, scratch sized on the first
// frame), then `runs` times more while counting, and returns the allocations counted: the
// fewest of up to three such counts, so that another thread's allocation during one of
// them is not taken for the work's.
long AllocationsOver(const std::function<void()>& work, int runs = 4);

}  // namespace velmora::test
