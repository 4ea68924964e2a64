// Reports a web view's first paint after its page has loaded (two animation frames after the load
// finished) as "painted <ms since started>" on standard output, once, whatever the page runs.
//
//   bench::watch_first_paint(view, g_get_monotonic_time());
#pragma once

#include <cstdio>

#include <glib.h>
#include <webkit2/webkit2.h>

namespace bench {

struct PaintWatch {
  gint64 started = 0;
  bool asked = false;
};

// One web view per benchmark program: one watch for the life of the process.
inline PaintWatch g_paint_watch;

inline void on_frames_done(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) {
    std::fprintf(stderr, "paint watch: %s\n", error->message);
    g_error_free(error);
    return;
  }
  std::printf("painted %.1f\n", static_cast<double>(g_get_monotonic_time() - g_paint_watch.started) / 1000.0);
  std::fflush(stdout);
}

inline void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || g_paint_watch.asked) return;
  g_paint_watch.asked = true;
  static constexpr char kTwoFrames[] =
      "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); return 0;";
  webkit_web_view_call_async_javascript_function(view, kTwoFrames, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_frames_done, nullptr);
}

inline void watch_first_paint(WebKitWebView* view, gint64 started) {
  g_paint_watch.started = started;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace bench
