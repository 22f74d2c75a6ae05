#include "Engine/Velmora2Mobile/VelmoraTV/SessionStore.h"

#include <mutex>

namespace velmora::tv {
namespace {

std::mutex g_lock;
std::shared_ptr<ISecretStore> g_store;

}  // namespace

void SetSessionStore(std::shared_ptr<ISecretStore> store) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_store = std::move(store);
}

std::shared_ptr<ISecretStore> GetSessionStore() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_store;
}

}  // namespace velmora::tv
