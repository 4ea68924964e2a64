// The secret store on libsecret: binary values so that every character survives the round trip.
#include "lib/secret_store.hpp"

#include <libsecret/secret.h>

#include <memory>

#include "lib/utf8.hpp"

namespace quillory {
namespace {

// The schema is built once, on first use, and kept for the life of the process. Lookup, store and
// clear all pass this same schema, so entries match on its single string attribute.
const SecretSchema* secret_schema() {
  static SecretSchema* const schema =
      secret_schema_new("com.quillory.app.Secret", SECRET_SCHEMA_NONE, "name", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return schema;
}

// These deleters let unique_ptr free the GError and drop the SecretValue reference on every return
// path, including the early error returns below.
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// A name is one attribute value, a C string sent over D-Bus: a NUL would cut it short (and make two
// names one entry) and invalid UTF-8 cannot be sent at all.
std::expected<void, std::string> check_name(const char* command, const std::string& name) {
  if (name.find('\0') != std::string::npos) {
    return std::unexpected(std::string(command) + ": the secret name must not contain U+0000");
  }
  if (!is_valid_utf8(name)) return std::unexpected(std::string(command) + ": the secret name is not valid UTF-8");
  return {};
}

// The libsecret message is appended when a GError exists. A call that reports failure without one
// still yields a readable text.
std::string store_failure(const char* command, const GError* error) {
  return std::string(command) + ": credential store failed: " + (error != nullptr ? error->message : "unknown error");
}

}  // namespace

CommandResult secret_get(const std::string& name) {
  if (auto checked = check_name("secret_get", name); !checked) return std::unexpected(checked.error());
  GError* raw_error = nullptr;
  // The value comes back as bytes with a length rather than as a C string, so an embedded U+0000
  // or an empty value is read whole. The out-parameter is wrapped in ErrorPtr at once so that it
  // is freed on every path.
  ValuePtr value(secret_password_lookup_binary_sync(secret_schema(), nullptr, &raw_error, "name", name.c_str(),
                                                    nullptr));
  ErrorPtr error(raw_error);
  if (error) return std::unexpected(store_failure("secret_get", error.get()));
  // No error and no value means there is no entry under this name. The page then gets JSON null,
  // which differs from a stored empty string, which comes back as "".
  if (!value) return nlohmann::json(nullptr);
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string text(bytes, length);
  // The reply is a JSON string, so the stored bytes must be valid UTF-8 text before they are
  // handed to the page.
  if (!is_valid_utf8(text)) return std::unexpected(std::string("secret_get: the stored value is not valid UTF-8 text"));
  return nlohmann::json(std::move(text));
}

CommandResult secret_set(const std::string& name, const std::string& value) {
  if (auto checked = check_name("secret_set", name); !checked) return std::unexpected(checked.error());
  // The size is passed explicitly, so the value is taken as raw bytes: NULs and the empty string
  // are stored as they are.
  ValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  const std::string label = "Quillory: " + name;
  GError* raw_error = nullptr;
  // The label is only what a keyring viewer displays; lookups, stores and clears match on the name
  // attribute alone.
  const gboolean stored = secret_password_store_binary_sync(secret_schema(), SECRET_COLLECTION_DEFAULT,
                                                            label.c_str(), secret.get(), nullptr, &raw_error,
                                                            "name", name.c_str(), nullptr);
  ErrorPtr error(raw_error);
  // Either a FALSE result or a set error counts as failure. With no GError, store_failure falls
  // back to a generic text.
  if (!stored || error) return std::unexpected(store_failure("secret_set", error.get()));
  return nlohmann::json(nullptr);
}

CommandResult secret_delete(const std::string& name) {
  if (auto checked = check_name("secret_delete", name); !checked) return std::unexpected(checked.error());
  GError* raw_error = nullptr;
  // FALSE without an error means there was nothing to remove, which is no failure.
  secret_password_clear_sync(secret_schema(), nullptr, &raw_error, "name", name.c_str(), nullptr);
  ErrorPtr error(raw_error);
  if (error) return std::unexpected(store_failure("secret_delete", error.get()));
  return nlohmann::json(nullptr);
}

}  // namespace quillory
