// A program that asks for the "System audio" source as the shell does, for the PulseAudio tests:
// prints each answer on a line, asks again for every line read, and exits cleanly at end of input.
// A line "record <source>" instead starts a recording of that source as a child of its own, as a
// page's microphone runs under the shell.
#include <glib.h>

#include <cstdio>
#include <string>

#include "app/commands/system_audio.hpp"

namespace {

void ask() {
  quillory::system_audio_source([](quillory::shell::CommandResult result) {
    std::printf("%s\n", result ? result->get<std::string>().c_str() : ("error: " + result.error()).c_str());
    std::fflush(stdout);
  });
}

}  // namespace

int main() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(
      input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
      +[](GIOChannel* channel, GIOCondition, gpointer data) -> gboolean {
        gchar* line = nullptr;
        const GIOStatus status = g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr);
        if (status == G_IO_STATUS_NORMAL) {
          const std::string text = line != nullptr ? g_strchomp(line) : "";
          g_free(line);
          if (!text.starts_with("record ")) {
            ask();
            return G_SOURCE_CONTINUE;
          }
          const std::string device = "--device=" + text.substr(7);
          const char* argv[] = {"parec", device.c_str(), nullptr};
          GError* error = nullptr;
          // Reaped here rather than by a spawning grandchild, so that the recording stays our child.
          GPid child = 0;
          if (g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                     G_SPAWN_DO_NOT_REAP_CHILD),
                            nullptr, nullptr, &child, &error))
            g_child_watch_add(child, +[](GPid pid, gint, gpointer) { g_spawn_close_pid(pid); }, nullptr);
          std::printf("%s\n", error == nullptr ? "recording" : error->message);
          std::fflush(stdout);
          g_clear_error(&error);
          return G_SOURCE_CONTINUE;
        }
        g_free(line);
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  ask();
  g_main_loop_run(loop);
  g_io_channel_unref(input);
  g_main_loop_unref(loop);
  return 0;
}
