/*
 * Keeps secrets in the desktop's keyring through libsecret's blocking calls. Store, Lookup and
 * Remove first refuse unusable keys, then address the item by the same schema and "domain"
 * attribute, so what one stores the others find. The store object has no state of its own.
 */
#include "Engine/LinuxDesktop/SecretStoreLinux.h"

#include <libsecret/secret.h>

#include <string>

namespace velmora::desktop {
namespace {

const SecretSchema* Schema() {
  // Built once, on first use; the zeroed attributes after the first end the list for libsecret.
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.velmora.Session";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "domain";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return s;
  }();
  return &schema;
}

// libsecret answers strings that hold a NUL in no useful way; keys and secrets with one
// are refused.
bool Usable(std::string_view s) { return !s.empty() && s.find('\0') == std::string_view::npos; }

class CSecretServiceStore : public ISecretStore {
 public:
  bool Store(std::string_view key, std::string_view secret) override {
    if (!Usable(key) || !Usable(secret)) return false;
    // A string_view need not end in NUL, so the C calls get owned copies.
    const std::string k(key), v(secret), label = "Velmora TV session (" + k + ")";
    GError* error = nullptr;
    // The arguments after the error are name and value pairs and must end with a null.
    const gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), v.c_str(),
                                                   nullptr, &error, "domain", k.c_str(), nullptr);
    if (error) g_error_free(error);
    return ok && !error;
  }
  std::optional<std::string> Lookup(std::string_view key) override {
    if (!Usable(key)) return std::nullopt;
    const std::string k(key);
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "domain", k.c_str(), nullptr);
    if (error) g_error_free(error);
    if (!found) return std::nullopt;
    // Copied first, because libsecret's own string must be released with its matching free
    // function.
    std::string value(found);
    secret_password_free(found);
    return value;
  }
  bool Remove(std::string_view key) override {
    if (!Usable(key)) return false;
    const std::string k(key);
    GError* error = nullptr;
    // Also false when no item matched the key.
    const gboolean removed = secret_password_clear_sync(Schema(), nullptr, &error, "domain", k.c_str(), nullptr);
    if (error) g_error_free(error);
    return removed;
  }
};

}  // namespace

std::shared_ptr<ISecretStore> MakeSecretServiceStore() { return std::make_shared<CSecretServiceStore>(); }

}  // namespace velmora::desktop
