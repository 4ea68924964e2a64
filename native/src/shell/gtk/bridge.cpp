// The message bridge: page calls through the script-message channel, checked and answered with a
// reply envelope; events handed to page callbacks as JSON data.
#include <memory>
#include <string>

#include "shell/core/access.hpp"
#include "shell/core/call_arguments.hpp"
#include "shell/core/startup_script.hpp"
#include "shell/gtk/state.hpp"

namespace quillory::shell {

namespace {

using nlohmann::json;

// Writes compact JSON (no indentation) and leaves non-ASCII text as UTF-8 rather than escaping it;
// both reply envelopes and event messages are built from it.
std::string dump(const json& value) {
  // Invalid UTF-8 in a reply must not throw inside a toolkit callback.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The page's pending call: answered once; a call dropped without an answer is rejected rather
// than left waiting forever.
class PageReply {
 public:
  // Takes its own reference on the reply and the context, so the object can outlive the signal
  // handler for as long as any copy of the page's CommandReply still holds it.
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context, std::string command)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        command_(std::move(command)) {}
  // Copying is barred because each copy would release the same references again in its destructor.
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;

  // The rejection is sent before the references are dropped, because send still needs both the
  // reply and the context.
  ~PageReply() {
    if (!answered_) send(std::unexpected("Command " + command_ + " ended without a reply"));
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }

  // Only the first call answers and later calls do nothing. The page receives a string, not an
  // object, for example {"ok":true,"value":42} or {"ok":false,"error":"..."}, which it must parse
  // itself.
  void send(const CommandResult& result) {
    if (answered_) return;
    answered_ = true;
    // Written out piece by piece: an envelope value would copy the whole result first.
    const std::string envelope = result ? R"({"ok":true,"value":)" + dump(*result) + "}"
                                        : R"({"ok":false,"error":)" + dump(result.error()) + "}";
    JSCValue* text = jsc_value_new_string(context_, envelope.c_str());
    webkit_script_message_reply_return_value(reply_, text);
    g_object_unref(text);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::string command_;
  // Set by the first send; it keeps the destructor from adding a rejection after a real answer.
  bool answered_ = false;
};

// Yields nothing when the property is missing or holds something other than a string; a number is
// not converted.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<std::string> result;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    result = text;
    g_free(text);
  }
  g_object_unref(value);
  return result;
}

// The length of a string property, found without copying its text; nothing when it is no string.
std::optional<std::size_t> string_length(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<std::size_t> length;
  if (jsc_value_is_string(value)) {
    JSCValue* units = jsc_value_object_get_property(value, "length");
    // JavaScript reports this length in UTF-16 code units, not in UTF-8 bytes.
    length = static_cast<std::size_t>(jsc_value_to_double(units));
    g_object_unref(units);
  }
  g_object_unref(value);
  return length;
}

// An empty string gives empty bytes rather than nothing, so a message with "bytes": "" still takes
// the raw-bytes path in handle_message.
std::optional<RawBytes> bytes_property(JSCValue* object, const char* name) {
  const auto text = string_property(object, name);
  if (!text) return std::nullopt;
  gsize length = 0;
  guchar* data = g_base64_decode(text->c_str(), &length);
  RawBytes result{{data, data + length}};
  g_free(data);
  return result;
}

// Constant-time comparison: the key must not leak through timing to a frame that guesses it.
bool same_key(std::string_view a, std::string_view b) {
  // Strings of different lengths return at once; only the comparison of equal-length contents
  // takes the same time whatever they hold.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Checks run in a fixed order: the key and the page address first, then argument parsing, then the
// permission check for the command, and only then the command itself. Any failure answers the page
// at once through reply.
void handle_message(ShellWindow& window, JSCValue* message, const std::shared_ptr<PageReply>& pending,
                    const std::string& command) {
  App::State& state = *window.state;
  // Each copy of this lambda holds the shared PageReply, so a handler that keeps the reply for
  // later keeps the page's call open until it answers or drops it.
  CommandReply reply = [pending](CommandResult result) { pending->send(result); };

  // A message that is not an object has no key and is refused like a wrong key.
  const auto key = jsc_value_is_object(message) ? string_property(message, "key") : std::nullopt;
  const char* uri = window.view ? webkit_web_view_get_uri(window.view) : nullptr;
  const std::string page_uri = uri ? uri : "";
  if (!key || !same_key(*key, state.key) || !is_packaged_uri(page_uri))
    return reply(std::unexpected(not_allowed_text(command)));

  InvokePayload payload;
  // Bytes take precedence: if a message carries both fields, its args are ignored.
  if (auto bytes = bytes_property(message, "bytes")) {
    payload = std::move(*bytes);
  } else {
    const auto text = string_property(message, "args");
    // A missing or non-string args field reaches the parser as an empty text.
    auto args = parse_call_arguments(command, text ? *text : std::string_view());
    if (!args) return reply(std::unexpected(std::move(args.error())));
    payload = std::move(*args);
  }

  // Commands named "plugin:..." go to the built-ins under the built-in permission check; every
  // other command goes to the application's handler under its own check.
  if (command.starts_with("plugin:")) {
    if (auto allowed = check_builtin(state.description.permissions, window.label, page_uri, command);
        !allowed)
      return reply(std::unexpected(allowed.error()));
    // A call that sent raw bytes reaches a built-in as an empty JSON object.
    auto* args = std::get_if<json>(&payload);
    if (!run_builtin(window, command, args ? std::move(*args) : json::object(), reply))
      reply(std::unexpected(not_found_text(command)));
    return;
  }

  if (auto allowed = check_application(state.description.permissions, window.label, page_uri, command); !allowed)
    return reply(std::unexpected(allowed.error()));
  // The call counts as unknown both when no handler is installed and when the handler returns
  // false.
  if (!state.handler || !state.handler(command, payload, reply))
    reply(std::unexpected(not_found_text(command)));
}

// The command name's length is read before its text, so an oversized name is never copied into
// this process.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto& window = *static_cast<ShellWindow*>(data);
  guarded(*window.state, [&] {
    const auto length = jsc_value_is_object(message) ? string_length(message, "cmd") : std::nullopt;
    if (length && *length > kMaxCommandName) {
      // The temporary is answered and then destroyed within this statement; answered_ keeps its
      // destructor from sending a second reply.
      PageReply(reply, jsc_value_get_context(message), "").send(std::unexpected(oversized_name_text(*length)));
      return;
    }
    // A missing or non-string cmd becomes an empty command, which still goes through the key, page
    // and permission checks.
    const auto command = jsc_value_is_object(message) ? string_property(message, "cmd") : std::nullopt;
    auto pending = std::make_shared<PageReply>(reply, jsc_value_get_context(message),
                                               command.value_or(""));
    handle_message(window, message, pending, command.value_or(""));
  });
  // Every path above has already answered, or left the answer to a PageReply that rejects the call
  // if it is dropped.
  return TRUE;
}

// Completes the call so that its result and any error object are released.
void on_dispatched(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // A page callback that throws is the page's own affair; nothing to report here.
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
}

}  // namespace

// The handler is registered in the default script world, since the world name is null. The signal
// receives the window's address, so the window must outlive the manager's connection.
void connect_bridge(ShellWindow& window, WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandlerName,
                                                                          nullptr);
  const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandlerName;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_script_message), &window);
}

// Events are dropped silently while the window has no view or shows a page outside the package.
void deliver_event(ShellWindow& window, const Listener& listener, const json& payload) {
  if (window.view == nullptr) return;
  const char* uri = webkit_web_view_get_uri(window.view);
  if (uri == nullptr || !is_packaged_uri(uri)) return;
  // Written out piece by piece: a message value would copy the payload for every listener.
  const std::string text = R"({"event":)" + dump(listener.event) + R"(,"payload":)" + dump(payload) +
                           R"(,"id":)" + std::to_string(listener.id) + "}";
  // The dispatch function receives two named arguments: the page's numeric callback handle and the
  // message text, for example {"event":"x","payload":{},"id":3}.
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "handler", g_variant_new_double(listener.handler));
  g_variant_dict_insert_value(&arguments, "message", g_variant_new_string(text.c_str()));
  webkit_web_view_call_async_javascript_function(window.view, kDispatchFunction, -1,
                                                 g_variant_dict_end(&arguments), nullptr, nullptr,
                                                 nullptr, on_dispatched, nullptr);
}

}  // namespace quillory::shell
