// Runs scripts in a test's web views and waits for their answers.
#include "web_view_driver.hpp"

#include "main_loop.hpp"

#include <memory>
#include <optional>

namespace quillory::test {

namespace {

// Shared with the reply callback, so a reply arriving after the caller gave up writes into live memory.
using Answer = std::shared_ptr<std::optional<std::string>>;

// Takes back ownership of the heap-held Answer that evaluate passed as user data, so the box is
// freed when this returns while the shared string stays alive as long as evaluate still holds it.
void take_reply(GObject* source, GAsyncResult* async_result, gpointer data) {
  const std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), async_result, &error);
  // A null value means the script threw or the call failed; storing the error's message makes
  // evaluate return it as the answer instead of waiting out the limit.
  if (value == nullptr) {
    **answer = std::string("script failed: ") + error->message;
    g_error_free(error);
    return;
  }
  gchar* text = jsc_value_to_string(value);
  **answer = text;
  g_free(text);
  g_object_unref(value);
}

}  // namespace

std::string evaluate(WebKitWebView* view, const std::string& body, std::chrono::milliseconds limit) {
  const auto answer = std::make_shared<std::optional<std::string>>();
  webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), nullptr,
                                                 nullptr, nullptr, nullptr, take_reply, new Answer(answer));
  // The result of run_until is ignored and only the answer decides, because a reply that lands in
  // the same iteration as the timer still counts as finished.
  run_until([&answer] { return answer->has_value(); }, limit);
  if (!answer->has_value()) return "script did not finish";
  return **answer;
}

std::string wait_for(const std::string& selector) {
  return "let found = [];"
         "for (const end = Date.now() + 120000; Date.now() < end && found.length === 0;) {"
         "  found = document.querySelectorAll('" + selector + "');"
         "  if (found.length === 0) await new Promise((resolve) => setTimeout(resolve, 50));"
         "}"
         "if (found.length === 0) return 'nothing matched " + selector + "';";
}

}  // namespace quillory::test
