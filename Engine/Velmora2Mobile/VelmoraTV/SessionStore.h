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

// A session kept from an earlier run is not known to be good until the service has taken
// it: the first channel list after it was restored comes from the service, not from the
// list stored with the settings (whose previews and entries may be the ones of a session
// the service has since dropped). The login page notes the restored session
// (NoteSessionRestored(true); false when none was restored); the channel model takes the
// check once (TakeSessionCheck: true the first time after a restore). Any thread.
void NoteSessionRestored(bool restored);
bool TakeSessionCheck();

}  // namespace velmora::tv
