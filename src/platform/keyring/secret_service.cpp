#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/keyring/keyring.hpp"
#include "platform/text/text.hpp"

namespace quor::keyring {
namespace {

constexpr const char* kAccountAttribute = "account";

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;

struct TableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;

struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// The bus or the service itself is missing (as opposed to a refused call).
bool is_unavailable_error(const GError* e) {
  if (e == nullptr) return false;
  if (e->domain == G_DBUS_ERROR) {
    return e->code == G_DBUS_ERROR_SERVICE_UNKNOWN || e->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
           e->code == G_DBUS_ERROR_NO_SERVER || e->code == G_DBUS_ERROR_DISCONNECTED ||
           e->code == G_DBUS_ERROR_FILE_NOT_FOUND || e->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND;
  }
  if (e->domain == G_IO_ERROR) {
    return e->code == G_IO_ERROR_CLOSED || e->code == G_IO_ERROR_NOT_FOUND ||
           e->code == G_IO_ERROR_CONNECTION_REFUSED;
  }
  return false;
}

class SecretServiceStore final : public SecretStore {
 public:
  explicit SecretServiceStore(std::string schema_name) : name_(std::move(schema_name)) {
    schema_.name = name_.c_str();
    schema_.flags = SECRET_SCHEMA_NONE;
    schema_.attributes[0].name = kAccountAttribute;
    schema_.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    schema_.attributes[1].name = nullptr;
  }

  Outcome store(std::string_view account, std::string_view label, std::string_view secret) override {
    Outcome outcome = Outcome::ok;
    ServicePtr service = open(outcome);
    if (!service) return outcome;
    std::string account_text(account);
    std::string label_text(label);
    TablePtr attributes = make_attributes(account_text);
    ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError* raw = nullptr;
    gboolean stored = secret_service_store_sync(service.get(), &schema_, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                label_text.c_str(), value.get(), nullptr, &raw);
    ErrorPtr error(raw);
    if (stored) return Outcome::ok;
    return is_unavailable_error(error.get()) ? Outcome::unavailable : Outcome::failed;
  }

  Lookup lookup(std::string_view account) override {
    Lookup result;
    ServicePtr service = open(result.outcome);
    if (!service) return result;
    std::string account_text(account);
    TablePtr attributes = make_attributes(account_text);
    GError* raw = nullptr;
    ValuePtr value(secret_service_lookup_sync(service.get(), &schema_, attributes.get(), nullptr, &raw));
    ErrorPtr error(raw);
    if (error) {
      result.outcome = is_unavailable_error(error.get()) ? Outcome::unavailable : Outcome::failed;
      return result;
    }
    if (!value) {
      result.outcome = Outcome::not_found;
      return result;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string secret(bytes == nullptr ? "" : std::string(bytes, length));
    if (!text::is_valid_utf8(secret)) {
      result.outcome = Outcome::not_utf8;
      return result;
    }
    result.outcome = Outcome::ok;
    result.secret = std::move(secret);
    return result;
  }

  Outcome clear(std::string_view account) override {
    Outcome outcome = Outcome::ok;
    ServicePtr service = open(outcome);
    if (!service) return outcome;
    std::string account_text(account);
    TablePtr attributes = make_attributes(account_text);
    GError* raw = nullptr;
    // FALSE without an error: nothing matched, which counts as removed.
    secret_service_clear_sync(service.get(), &schema_, attributes.get(), nullptr, &raw);
    ErrorPtr error(raw);
    if (!error) return Outcome::ok;
    return is_unavailable_error(error.get()) ? Outcome::unavailable : Outcome::failed;
  }

 private:
  // The shared service object with a session for transferring secrets; any
  // failure to reach it means the keyring is unavailable.
  ServicePtr open(Outcome& outcome) {
    GError* raw = nullptr;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    ErrorPtr error(raw);
    if (!service || error) {
      outcome = Outcome::unavailable;
      return nullptr;
    }
    return service;
  }

  // The table borrows the account text; keep it alive for the call.
  static TablePtr make_attributes(const std::string& account) {
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char*>(kAccountAttribute), const_cast<char*>(account.c_str()));
    return TablePtr(table);
  }

  std::string name_;
  SecretSchema schema_{};
};

}  // namespace

std::unique_ptr<SecretStore> make_secret_service_store(std::string schema_name) {
  return std::make_unique<SecretServiceStore>(std::move(schema_name));
}

}  // namespace quor::keyring
