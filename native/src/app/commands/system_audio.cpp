// The system-audio source on the sound server, made on a worker thread and answered on the main loop.
#include "app/commands/system_audio.hpp"

#include <glib.h>
#include <pipewire/impl.h>
#include <pipewire/pipewire.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillory {
namespace {

using Made = std::expected<std::string, std::string>;

// A sound server that takes longer than this is treated as absent for this call; the page then
// falls back, and the source still appears if the server answers later.
constexpr auto kReplyLimit = std::chrono::seconds(4);

// A fixed channel layout gives the source its ports at once: without one they appear only when
// the output first plays, and a source without ports is not among the pages' devices, so a call
// started in silence would not find it.
const char* const kLoopbackArgs =
    "{ node.description = \"System audio\" audio.channels = 2 audio.position = [ FL FR ]"
    "  capture.props = { stream.capture.sink = true node.passive = true }"
    "  playback.props = { media.class = Audio/Source node.name = quillory_system_audio"
    "                     node.description = \"System audio\" } }";

// PipeWire's loop, context and modules live as long as the process; the server drops the nodes
// when the connection goes. A server that restarts has forgotten them: the next call makes them anew.
struct PipeWire {
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  spa_hook core_listener{};
  std::atomic<bool> lost = false;
};

PipeWire& pipewire() {
  static PipeWire connection;
  return connection;
}

void on_core_error(void* data, uint32_t id, int, int result, const char*) {
  if (id == PW_ID_CORE && result == -EPIPE) static_cast<PipeWire*>(data)->lost = true;
}

const pw_core_events kCoreEvents = [] {
  pw_core_events events{};
  events.version = PW_VERSION_CORE_EVENTS;
  events.error = on_core_error;
  return events;
}();

std::string errno_text(const char* step) {
  return std::string(step) + ": " + std::strerror(errno);
}

// Called with the loop locked: forgets a connection the server has closed, with its modules.
void drop_lost_connection(PipeWire& connection) {
  if (!connection.lost) return;
  spa_hook_remove(&connection.core_listener);
  pw_core_disconnect(connection.core);
  pw_context_destroy(connection.context);
  connection.core = nullptr;
  connection.context = nullptr;
  connection.lost = false;
}

Made make_on_pipewire() {
  PipeWire& connection = pipewire();
  if (connection.loop == nullptr) {
    pw_init(nullptr, nullptr);
    connection.loop = pw_thread_loop_new("quillory-sound", nullptr);
    if (connection.loop == nullptr || pw_thread_loop_start(connection.loop) < 0) {
      connection.loop = nullptr;
      return std::unexpected(errno_text("The sound server's loop could not start"));
    }
  }
  pw_thread_loop_lock(connection.loop);
  drop_lost_connection(connection);
  if (connection.context == nullptr)
    connection.context = pw_context_new(pw_thread_loop_get_loop(connection.loop), nullptr, 0);
  if (connection.context != nullptr && connection.core == nullptr) {
    connection.core = pw_context_connect(connection.context, nullptr, 0);
    if (connection.core != nullptr)
      pw_core_add_listener(connection.core, &connection.core_listener, &kCoreEvents, &connection);
  }
  if (connection.core == nullptr) {
    pw_thread_loop_unlock(connection.loop);
    return std::unexpected(std::string("No PipeWire sound server is running."));
  }
  Made made = std::string(kSystemAudioLabel);
  if (pw_context_load_module(connection.context, "libpipewire-module-loopback", kLoopbackArgs, nullptr) == nullptr)
    made = std::unexpected(errno_text("The system audio source could not be made"));
  pw_thread_loop_unlock(connection.loop);
  return made;
}

struct Waiting {
  shell::CommandReply reply;
  bool answered = false;
};

// Main-loop state: the source once made, and the calls waiting while the worker is out.
struct Attempts {
  std::optional<std::string> made;
  bool working = false;
  std::vector<std::shared_ptr<Waiting>> waiting;
};

Attempts& attempts() {
  static Attempts state;
  return state;
}

void answer(Waiting& call, const Made& made) {
  if (call.answered) return;
  call.answered = true;
  call.reply(made ? shell::CommandResult(*made) : std::unexpected(made.error()));
}

void finish(const Made& made) {
  Attempts& state = attempts();
  state.working = false;
  // A failed attempt is not kept: the next call tries again.
  if (made) state.made = *made;
  for (const auto& call : std::exchange(state.waiting, {})) answer(*call, made);
}

void start_worker() {
  attempts().working = true;
  std::thread([] {
    auto made = std::make_unique<Made>(make_on_pipewire());
    g_main_context_invoke(
        nullptr,
        +[](gpointer data) -> gboolean {
          const std::unique_ptr<Made> done(static_cast<Made*>(data));
          finish(*done);
          return G_SOURCE_REMOVE;
        },
        made.release());
  }).detach();
}

}  // namespace

void system_audio_source(shell::CommandReply reply) {
  Attempts& state = attempts();
  auto call = std::make_shared<Waiting>(Waiting{std::move(reply)});
  if (pipewire().lost) state.made.reset();
  if (state.made) return answer(*call, *state.made);
  state.waiting.push_back(call);
  if (!state.working) start_worker();
  auto* held = new std::shared_ptr<Waiting>(call);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::chrono::milliseconds(kReplyLimit).count()),
      +[](gpointer data) -> gboolean {
        auto& late = **static_cast<std::shared_ptr<Waiting>*>(data);
        answer(late, std::unexpected(std::string("The sound server did not answer.")));
        return G_SOURCE_REMOVE;
      },
      held, +[](gpointer data) { delete static_cast<std::shared_ptr<Waiting>*>(data); });
}

}  // namespace quillory
