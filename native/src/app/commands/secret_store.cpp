// The secret store on libsecret's asynchronous calls, binary values so that every character
// survives the round trip.
#include "app/commands/secret_store.hpp"

#include <libsecret/secret.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "app/commands/utf8.hpp"

namespace quillory {
namespace {

const SecretSchema* secret_schema() {
  static SecretSchema* const schema =
      secret_schema_new("com.quillory.app.Secret", SECRET_SCHEMA_NONE, "name", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return schema;
}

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

std::string store_failure(const char* command, std::string_view reason) {
  return std::string(command) + ": credential store failed: " + std::string(reason);
}

std::string store_failure(const char* command, const GError* error) {
  return store_failure(command, error != nullptr ? error->message : "unknown error");
}

std::string limit_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

// One call on its way to the Secret Service. libsecret calls its callback exactly once, also
// after a cancellation, so the callback owns the record; the timer only answers and cancels.
class PendingCall {
 public:
  using Finish = shell::CommandResult (*)(const char* command, GAsyncResult* result);

  PendingCall(const char* command, shell::CommandReply reply, Finish finish)
      : command_(command), reply_(std::move(reply)), finish_(finish), cancellable_(g_cancellable_new()) {
    const auto limit = secret_store_time_limit();
    timer_ = g_timeout_add(static_cast<guint>(limit.count()), on_time_limit, this);
  }
  ~PendingCall() {
    if (timer_ != 0) g_source_remove(timer_);
    g_object_unref(cancellable_);
  }
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;

  GCancellable* cancellable() const { return cancellable_; }

  static void on_finished(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    // Finished even when the answer came too late, so that libsecret's result is released.
    shell::CommandResult outcome = call->finish_(call->command_, result);
    call->answer(std::move(outcome));
  }

 private:
  static gboolean on_time_limit(gpointer data) {
    auto* call = static_cast<PendingCall*>(data);
    call->timer_ = 0;
    call->answer(std::unexpected(store_failure(
        call->command_, "the Secret Service did not answer within " + limit_text(secret_store_time_limit()))));
    g_cancellable_cancel(call->cancellable_);
    return G_SOURCE_REMOVE;
  }

  void answer(shell::CommandResult result) {
    if (answered_) return;
    answered_ = true;
    try {
      reply_(std::move(result));
    } catch (...) {
      // Nothing may unwind into GLib; a reply that failed to go out leaves the page's call to the
      // shell, which rejects calls dropped without an answer.
    }
    reply_ = nullptr;
  }

  const char* command_;
  shell::CommandReply reply_;
  Finish finish_;
  GCancellable* cancellable_;
  guint timer_ = 0;
  bool answered_ = false;
};

shell::CommandResult finish_lookup(const char* command, GAsyncResult* result) {
  GError* raw_error = nullptr;
  ValuePtr value(secret_password_lookup_binary_finish(result, &raw_error));
  ErrorPtr error(raw_error);
  if (error) return std::unexpected(store_failure(command, error.get()));
  if (!value) return nlohmann::json(nullptr);
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string text(bytes, length);
  if (!is_valid_utf8(text)) return std::unexpected(std::string(command) + ": the stored value is not valid UTF-8 text");
  return nlohmann::json(std::move(text));
}

shell::CommandResult finish_store(const char* command, GAsyncResult* result) {
  GError* raw_error = nullptr;
  const gboolean stored = secret_password_store_finish(result, &raw_error);
  ErrorPtr error(raw_error);
  if (!stored || error) return std::unexpected(store_failure(command, error.get()));
  return nlohmann::json(nullptr);
}

shell::CommandResult finish_clear(const char* command, GAsyncResult* result) {
  GError* raw_error = nullptr;
  // FALSE without an error means there was nothing to remove, which is no failure.
  secret_password_clear_finish(result, &raw_error);
  ErrorPtr error(raw_error);
  if (error) return std::unexpected(store_failure(command, error.get()));
  return nlohmann::json(nullptr);
}

}  // namespace

std::chrono::milliseconds secret_store_time_limit() {
  static const std::chrono::milliseconds limit = [] {
    // Under D-Bus's own 25 s limit on a call, so that a service that never answers ends with this
    // limit's message rather than the bus's. Storing makes its call on the bus connection with
    // that fixed limit, so a longer timeout on the service's proxy would not lengthen it.
    constexpr std::chrono::milliseconds fallback(20'000);
    const char* text = std::getenv("QUILLORY_SECRET_TIMEOUT_MS");
    if (text == nullptr) return fallback;
    const std::string_view digits(text);
    unsigned milliseconds = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), milliseconds);
    if (error != std::errc() || end != digits.data() + digits.size() || milliseconds == 0) return fallback;
    return std::chrono::milliseconds(milliseconds);
  }();
  return limit;
}

void secret_get(const std::string& name, shell::CommandReply reply) {
  if (auto checked = check_name("secret_get", name); !checked) return reply(std::unexpected(checked.error()));
  auto* call = new PendingCall("secret_get", std::move(reply), finish_lookup);
  secret_password_lookup(secret_schema(), call->cancellable(), PendingCall::on_finished, call, "name", name.c_str(),
                         nullptr);
}

void secret_set(const std::string& name, const std::string& value, shell::CommandReply reply) {
  if (auto checked = check_name("secret_set", name); !checked) return reply(std::unexpected(checked.error()));
  ValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  const std::string label = "Quillory: " + name;
  auto* call = new PendingCall("secret_set", std::move(reply), finish_store);
  secret_password_store_binary(secret_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(),
                               call->cancellable(), PendingCall::on_finished, call, "name", name.c_str(), nullptr);
}

void secret_delete(const std::string& name, shell::CommandReply reply) {
  if (auto checked = check_name("secret_delete", name); !checked) return reply(std::unexpected(checked.error()));
  auto* call = new PendingCall("secret_delete", std::move(reply), finish_clear);
  secret_password_clear(secret_schema(), call->cancellable(), PendingCall::on_finished, call, "name", name.c_str(),
                        nullptr);
}

}  // namespace quillory
