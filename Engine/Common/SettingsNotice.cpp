/*
 * Holds one pending path under a lock: noting overwrites it, and taking swaps it out, so only one
 * caller gets it.
 */
#include "Engine/Common/SettingsNotice.h"

#include <mutex>

namespace velmora {
namespace {

std::mutex g_lock;
std::string g_kept;

}  // namespace

void NoteSettingsKeptAside(const std::string& keptPath) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_kept = keptPath;
}

std::string TakeSettingsKeptAsideNotice() {
  std::lock_guard<std::mutex> guard(g_lock);
  std::string kept;
  kept.swap(g_kept);
  return kept;
}

}  // namespace velmora
