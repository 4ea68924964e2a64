// The benchmark's subject: our window shell with one window on the packed benchmark page.
//
//   shell_window    # prints "painted <ms since start>" once
#include <cstdio>

#include <gtk/gtk.h>

#include "shell/app.hpp"
#include "shell/core/packed_pages.hpp"

using namespace quillory::shell;

int main() {
  const gint64 started = g_get_monotonic_time();
  AppDescription description;
  // The identity triple, the one main window and the policy make up the whole description the
  // builder receives.
  description.identity = {"Quillory", "0.1.0", "com.quillory.app"};
  description.windows = {WindowSpec{.label = "main", .url = "index.html", .title = "Quillory",
                                    .width = 1120, .height = 740}};
  // The policy allows content and scripts only from the app's own origin.
  description.policy = {{"default-src", {"'self'"}}, {"script-src", {"'self'"}}};
  description.pages = packed_pages();
  auto app = Builder()
                 .invoke_handler([started](std::string_view command, const InvokePayload&, CommandReply reply) {
                   // Returns false to decline every command except bench_painted, which the page
                   // invokes once it has painted.
                   if (command != "bench_painted") return false;
                   std::printf("painted %.1f\n", static_cast<double>(g_get_monotonic_time() - started) / 1000.0);
                   std::fflush(stdout);
                   // Answers the page's invoke with a null reply after the time is printed.
                   reply(nullptr);
                   return true;
                 })
                 .build(std::move(description));
  if (!app) {
    std::fprintf(stderr, "shell_window: %s\n", app.error().c_str());
    return 1;
  }
  // Exits 0 only when run reports success.
  const auto ended = app->run();
  return ended ? 0 : 1;
}
