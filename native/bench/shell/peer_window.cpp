// The benchmark's peer: the smallest GTK + WebKitGTK window program, loading the same page from disk.
//
//   peer_window /path/to/pages/index.html    # prints "painted <ms since start>" once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

gint64 g_started = 0;

void on_painted(WebKitUserContentManager*, JSCValue*, gpointer) {
  std::printf("painted %.1f\n", static_cast<double>(g_get_monotonic_time() - g_started) / 1000.0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  g_started = g_get_monotonic_time();
  if (argc != 2) {
    std::fprintf(stderr, "usage: peer_window <page.html>\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(manager, "painted");
  g_signal_connect(manager, "script-message-received::painted", G_CALLBACK(on_painted), nullptr);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1120, 740);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager,
                                            "settings", settings, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
