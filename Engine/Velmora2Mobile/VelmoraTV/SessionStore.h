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

}  // namespace velmora::tv
