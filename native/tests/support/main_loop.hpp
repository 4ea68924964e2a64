// Turns the default GLib main context from a test: until a condition holds, or for a span of time.
//
//   ASSERT_TRUE(quillory::test::run_until([&] { return reply.has_value(); }));
//   quillory::test::run_for(std::chrono::milliseconds(50));
#pragma once

#include <chrono>
#include <functional>

#include <glib.h>

namespace quillory::test {

// Runs the default main context until `finished` holds; false when `limit` passed first (a hung
// child must not hang the test run). The limit only catches hangs: a busy machine is slow, not hung.
inline bool run_until(const std::function<bool()>& finished,
                      std::chrono::milliseconds limit = std::chrono::minutes(3)) {
  bool timed_out = false;
  const guint timer = g_timeout_add(
      static_cast<guint>(limit.count()),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  while (!finished() && !timed_out) g_main_context_iteration(nullptr, TRUE);
  if (!timed_out) g_source_remove(timer);
  return !timed_out;
}

// Keeps the default main context running for `span`.
inline void run_for(std::chrono::milliseconds span) {
  bool elapsed = false;
  g_timeout_add(
      static_cast<guint>(span.count()),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &elapsed);
  while (!elapsed) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace quillory::test
