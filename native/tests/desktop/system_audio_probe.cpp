// A program that asks for the "System audio" source as the shell does, for the PulseAudio tests:
// prints each answer on a line, asks again for every line read, and exits cleanly at end of input.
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
        g_free(line);
        if (status == G_IO_STATUS_NORMAL) {
          ask();
          return G_SOURCE_CONTINUE;
        }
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
