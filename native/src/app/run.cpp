// The application's assembly, its set-up hook and its event loop.
#include "app/run.hpp"

#include <gtk/gtk.h>

#include <utility>

#include "app/app_description.hpp"
#include "app/command_handler.hpp"
#include "app/commands/microphone_grant.hpp"
#include "app/commands/run_folder.hpp"
#include "app/commands/transcribe_local.hpp"
#include "app/description_thread.hpp"
#include "app/fatal_report.hpp"
#include "shell/gtk/web_view.hpp"

namespace quillory {

namespace {

// Windows take the default icon when they are realized, so it is set before the first one exists.
void set_window_icon() {
  // The pixels live in the program image, so the image borrows them and frees nothing.
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(window_icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                             window_icon_size, window_icon_size,
                                             window_icon_size * 4, nullptr, nullptr);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
}

}  // namespace

std::expected<void, std::string> app_setup(shell::AppHandle& app) {
  if (WebKitWebView* main_view = shell::webkit_view(app.web_view("main"))) install_microphone_grant(main_view);
  return {};
}

int run(bool restarted) {
  // Folders of whisper.cpp runs that a killed earlier process could not remove.
  remove_stale_run_folders(system_temp_directory());
  shell::Builder builder;
  builder.plugin_opener().invoke_handler(app_invoke_handler).setup(app_setup);
  if (restarted) builder.restarted();

  auto description = obtain_app_description(shell::packed_pages());
  if (!description) return report_fatal(description.error());

  auto app = std::move(builder).build(std::move(*description));
  if (!app) return report_fatal("error while running Quillory: " + app.error());
  set_window_icon();

  if (auto ended = app->run(); !ended) return report_fatal(ended.error());
  return 0;
}

}  // namespace quillory
