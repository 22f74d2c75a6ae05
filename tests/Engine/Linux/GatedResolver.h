// A host resolver for the socket tests that blocks until the test opens its gate, so that
// a lookup can be abandoned while it runs; it answers 127.0.0.1. One at a time: it is
// installed for the life of the object.
#pragma once

#include <arpa/inet.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Engine/Linux/PosixSocket.h"

namespace velmora::test {

class GatedResolver {
 public:
  GatedResolver() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = false;
    }
    lookups_ = 0;
    platform::SetHostResolver(&Resolve);
  }
  ~GatedResolver() {
    Open();
    platform::SetHostResolver(nullptr);
  }
  // Returns once a lookup is inside the resolver.
  void WaitForLookup() {
    while (lookups_ == 0) std::this_thread::yield();
  }
  // Lets every waiting and later lookup answer.
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    gate_.notify_all();
  }

 private:
  static uint32_t Resolve(const char*) {
    ++lookups_;
    std::unique_lock<std::mutex> lock(mutex_);
    gate_.wait(lock, [] { return open_; });
    return htonl(INADDR_LOOPBACK);
  }
  static inline std::mutex mutex_;
  static inline std::condition_variable gate_;
  static inline bool open_ = false;
  static inline std::atomic<int> lookups_{0};
};

}  // namespace velmora::test
