// A store of small secrets (session tokens) kept outside the settings files: the
// desktop's secret service on Linux (Engine/LinuxDesktop/SecretStoreLinux.h). A key names
// what the secret belongs to (for a session, the service's host:port).
//
// Store and Remove answer whether the store took the change; Lookup gives the secret or
// nothing. A store that cannot reach its service answers false / nothing and keeps
// nothing, so callers keep the secret in memory for the run only. Secrets and keys never
// reach the log. Calls may block on the store's service; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class ISecretStore {
 public:
  virtual ~ISecretStore() = default;
  virtual bool Store(std::string_view key, std::string_view secret) = 0;
  virtual std::optional<std::string> Lookup(std::string_view key) = 0;
  virtual bool Remove(std::string_view key) = 0;
};

}  // namespace velmora
