/*
 * Keeps one process-wide record, behind one mutex, of whether the last try to open a sound device
 * failed. A device that opens clears the failure and its reason but leaves logged and told set, so
 * the log line and the user's notice are each granted once per process.
 */
#include "Engine/Common/SoundDeviceStatus.h"

#include <mutex>

namespace velmora {
namespace {

struct SStatus {
  std::mutex lock;
  bool missing = false;
  bool logged = false;
  bool told = false;
  std::string reason;
};

SStatus& Status() {
  static SStatus status;
  return status;
}

}  // namespace

bool NoteSoundDeviceMissing(const std::string& reason) {
  SStatus& s = Status();
  std::lock_guard<std::mutex> guard(s.lock);
  s.missing = true;
  s.reason = reason;
  const bool first = !s.logged;
  s.logged = true;
  return first;
}

void NoteSoundDeviceOpened() {
  SStatus& s = Status();
  std::lock_guard<std::mutex> guard(s.lock);
  s.missing = false;
  s.reason.clear();
}

bool SoundDeviceMissing(std::string* reason) {
  SStatus& s = Status();
  std::lock_guard<std::mutex> guard(s.lock);
  if (reason) *reason = s.reason;
  return s.missing;
}

bool TakeSoundDeviceNotice() {
  SStatus& s = Status();
  std::lock_guard<std::mutex> guard(s.lock);
  // Asking while a device is present does not use up the notice.
  if (!s.missing || s.told) return false;
  s.told = true;
  return true;
}

}  // namespace velmora
