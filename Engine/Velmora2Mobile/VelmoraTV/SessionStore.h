// Where the TV application keeps the service's session cookie between runs: a secret
// store the process installs at start (the desktop's secret service on Linux). Without
// one, or when it refuses, the session lives in the HTTP client's cookie jar for this run
// only and the next start asks for the login again. The settings never hold it.
#pragma once

#include <memory>

#include "Engine/API/ISecretStore.h"

namespace velmora::tv {

// Any thread; null uninstalls.
void SetSessionStore(std::shared_ptr<ISecretStore> store);
std::shared_ptr<ISecretStore> GetSessionStore();

// The session the program asks with is not known to be good until the service has taken
// it: the first channel list of a run (a session restored from an earlier run, or none
// kept) and the first after a login come from the service, not from the list stored with
// the settings (whose previews and entries may be the ones of a session the service has
// since dropped). A start without a kept session thus meets the service's login request
// at once instead of the stored list's previews. The login page notes an unchecked
// session (NoteSessionUnchecked(true) as it loads with a service configured and after a
// login; false once the service refused the session); the channel model takes the check
// once (TakeSessionCheck: true the first time after it was noted). Any thread.
void NoteSessionUnchecked(bool unchecked);
bool TakeSessionCheck();

}  // namespace velmora::tv
