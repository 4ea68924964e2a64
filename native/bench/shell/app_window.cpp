// The subject of the whole-start benchmark: the Quillory application assembled as the program
// `quillory` assembles it, on the packed pages of dist/, reporting its main page's first paint.
//
//   app_window    # prints "painted <ms since start>" once
#include <cstdio>

#include <glib.h>

#include "app/command_handler.hpp"
#include "app/description_thread.hpp"
#include "app/run.hpp"
#include "paint_watch.hpp"
#include "shell/core/packed_pages.hpp"
#include "shell/gtk/web_view.hpp"

int main() {
  const gint64 started = g_get_monotonic_time();
  quillory::shell::Builder builder;
  builder.plugin_opener()
      .invoke_handler(quillory::app_invoke_handler)
      .setup([started](quillory::shell::AppHandle& app) {
        if (WebKitWebView* view = quillory::shell::webkit_view(app.web_view("main"))) bench::watch_first_paint(view, started);
        return quillory::app_setup(app);
      });
  auto description = quillory::obtain_app_description(quillory::shell::packed_pages());
  if (!description) {
    std::fprintf(stderr, "app_window: %s\n", description.error().c_str());
    return 1;
  }
  auto app = std::move(builder).build(std::move(*description));
  if (!app) {
    std::fprintf(stderr, "app_window: %s\n", app.error().c_str());
    return 1;
  }
  return app->run() ? 0 : 1;
}
