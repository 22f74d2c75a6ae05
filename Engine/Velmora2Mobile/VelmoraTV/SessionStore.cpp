/*
 * Holds one process-wide secret store behind a mutex and one atomic flag, whose exchange lets a
 * single caller claim a noted check; the two share no lock, so neither orders the other.
 */
#include "Engine/Velmora2Mobile/VelmoraTV/SessionStore.h"

#include <atomic>
#include <mutex>

namespace velmora::tv {
namespace {

std::mutex g_lock;
std::shared_ptr<ISecretStore> g_store;
std::atomic<bool> g_unchecked{false};

}  // namespace

void SetSessionStore(std::shared_ptr<ISecretStore> store) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_store = std::move(store);
}

std::shared_ptr<ISecretStore> GetSessionStore() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_store;
}

void NoteSessionUnchecked(bool unchecked) { g_unchecked.store(unchecked); }

bool TakeSessionCheck() { return g_unchecked.exchange(false); }

}  // namespace velmora::tv
