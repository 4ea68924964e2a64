// The benchmark's peer: the smallest GTK + WebKitGTK window program, loading the same pages.
//
//   peer_window /path/to/pages/index.html   # the page from disk; it posts when it has painted
//   peer_window --serve /path/to/dist        # dist/ served at peer://localhost/, as the shell serves it
//
// Either way it prints "painted <ms since start>" once.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

#include "paint_watch.hpp"

namespace {

// Captured at the very start of main, so every reported time counts from process start; it is also
// the start passed to the paint watch in serve mode.
gint64 g_started = 0;
// Stays null unless --serve is given; on_scheme_request joins request paths under it, and the peer
// scheme is registered only after it is set.
const char* g_served_dir = nullptr;

// In file mode, runs each time the page posts to the "painted" message handler and prints the
// milliseconds since g_started, e.g. 412345 µs elapsed prints "painted 412.3".
void on_painted(WebKitUserContentManager*, JSCValue*, gpointer) {
  std::printf("painted %.1f\n", static_cast<double>(g_get_monotonic_time() - g_started) / 1000.0);
  std::fflush(stdout);
}

// The first suffix in the table that matches wins, so "/dist/app.js" gives "text/javascript"; any
// name not in the table is sent as application/octet-stream.
const char* mime_type_of(const char* path) {
  static constexpr struct {
    const char* suffix;
    const char* type;
  } kTypes[] = {{".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
                {".png", "image/png"},  {".svg", "image/svg+xml"},   {".json", "application/json"},
                {".wasm", "application/wasm"}, {".ico", "image/x-icon"}, {".ttf", "font/ttf"}};
  for (const auto& known : kTypes) {
    if (g_str_has_suffix(path, known.suffix)) return known.type;
  }
  return "application/octet-stream";
}

// Answers peer://localhost/<path> with the file under the served folder; a benchmark tool, so the
// path is only kept from leaving the folder.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Any path containing "..", including a harmless name such as "a..b.js", is refused with a
  // permission-denied error instead of being read.
  if (std::strstr(path, "..") != nullptr) {
    GError* refused = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "outside the folder");
    webkit_uri_scheme_request_finish_error(request, refused);
    g_error_free(refused);
    return;
  }
  // The request path starts with "/", so a served folder "/tmp/dist" and "/index.html" join to
  // "/tmp/dist/index.html".
  gchar* file = g_build_filename(g_served_dir, path, nullptr);
  gchar* bytes = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  // A missing or unreadable file finishes the request with GLib's own read error; the joined name
  // is freed on both this path and the success path.
  if (!g_file_get_contents(file, &bytes, &length, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  // The stream owns the file's bytes and frees them with g_free, which is why bytes is not freed
  // here.
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(length), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), mime_type_of(file));
  g_object_unref(stream);
  g_free(file);
}

}  // namespace

int main(int argc, char** argv) {
  g_started = g_get_monotonic_time();
  // Serve mode needs exactly three arguments with "--serve" first; otherwise exactly one page path
  // is accepted and anything else prints usage and exits with 2.
  const bool serve = argc == 3 && std::strcmp(argv[1], "--serve") == 0;
  if (argc != 2 && !serve) {
    std::fprintf(stderr, "usage: peer_window <page.html> | peer_window --serve <dist-dir>\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // The page reaches on_painted by posting to the message handler registered under this name.
  webkit_user_content_manager_register_script_message_handler(manager, "painted");
  g_signal_connect(manager, "script-message-received::painted", G_CALLBACK(on_painted), nullptr);
  WebKitSettings* settings = webkit_settings_new();
  // Lets a page opened from disk load its neighbouring files by file URL.
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The same 1120 by 740 size as the shell's main window, so both programs paint the same area.
  gtk_window_set_default_size(GTK_WINDOW(window), 1120, 740);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager,
                                            "settings", settings, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  // Closing the window ends gtk_main, after which main returns 0.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  if (serve) {
    g_served_dir = argv[2];
    WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(view));
    webkit_web_context_register_uri_scheme(context, "peer", on_scheme_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Marking the scheme secure and CORS-enabled lets the served pages behave as they do under the
    // shell.
    webkit_security_manager_register_uri_scheme_as_secure(security, "peer");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "peer");
    // In serve mode the time comes from the paint watch (two frames after load finishes), not from
    // a message posted by the page.
    bench::watch_first_paint(WEBKIT_WEB_VIEW(view), g_started);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "peer://localhost/index.html");
  } else {
    gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
