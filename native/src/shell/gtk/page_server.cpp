// Serves the packed pages under quillory://localhost, with the policy header on HTML pages.
#include <memory>
#include <string>

#include "shell/core/access.hpp"
#include "shell/core/policy.hpp"
#include "shell/gtk/state.hpp"

namespace quillory::shell {

namespace {

// Answers WebKit's requests for the packaged scheme from the app's packed pages.
// register_page_server installs a handler that runs serve inside guarded, then marks the scheme
// secure and CORS-enabled. serve turns the URI into a decoded path, looks it up in the
// description's pages, decompresses it and replies with status 200, the page's MIME type, nosniff,
// and the state's policy header on HTML pages only. Each failure along the way ends the request
// with a not-found error carrying its reason.
void finish_not_found(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The request's path, percent-decoded; nullopt when the request is not for the packaged host.
std::optional<std::string> packaged_path(const char* uri) {
  if (uri == nullptr || !is_packaged_uri(uri)) return std::nullopt;
  // The path stays escaped here so it is decoded exactly once, by g_uri_unescape_string below,
  // which yields null on a bad escape such as %zz or an escaped NUL.
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED_PATH, nullptr);
  if (parsed == nullptr) return std::nullopt;
  const bool has_port = g_uri_get_port(parsed) != -1;
  char* path = g_uri_unescape_string(g_uri_get_path(parsed), nullptr);
  g_uri_unref(parsed);
  // A URI naming any port is refused even when it passed is_packaged_uri.
  if (path == nullptr || has_port) {
    g_free(path);
    return std::nullopt;
  }
  std::string result = *path == '\0' ? "/" : path;
  g_free(path);
  return result;
}

void serve(App::State& state, WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto path = packaged_path(uri);
  if (!path) return finish_not_found(request, "not a packaged page");
  const PackedPage* page = state.description.pages.lookup(*path);
  if (page == nullptr) return finish_not_found(request, "no page " + *path);
  auto body = decompress(*page);
  // The decompression error's text becomes the not-found message.
  if (!body) return finish_not_found(request, body.error());

  // The body moves to the heap so the GBytes owns it; the free function deletes it once the last
  // reference to the bytes drops, after WebKit has read the stream.
  auto* owned = new std::string(std::move(*body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); },
                                             owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  const std::string mime(page->mime);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (is_html_mime(page->mime))
    soup_message_headers_append(headers, "Content-Security-Policy", state.policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only this function's references are dropped; the finished request keeps its own.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_page_server(App::State& state) {
  webkit_web_context_register_uri_scheme(
      state.context, std::string(kPackagedScheme).c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        // data is the &state given at registration, so the state must outlive the web context.
        auto& state = *static_cast<App::State*>(data);
        guarded(state, [&] { serve(state, request); });
      },
      &state, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(state.context);
  const std::string scheme(kPackagedScheme);
  // Secure: getUserMedia and audio worklets need a secure context. CORS-enabled: module scripts
  // requested with crossorigin and fetch() to the scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace quillory::shell
