// The system-audio source on the sound server, made on a worker thread and answered on the main loop.
#include "app/commands/system_audio.hpp"

#include <glib.h>
#include <pipewire/impl.h>
#include <pipewire/pipewire.h>
#include <pulse/pulseaudio.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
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

// Nothing when no PipeWire server answers: a plain PulseAudio server may still be there.
std::optional<Made> make_on_pipewire() {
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
    return std::nullopt;
  }
  Made made = std::string(kSystemAudioLabel);
  if (pw_context_load_module(connection.context, "libpipewire-module-loopback", kLoopbackArgs, nullptr) == nullptr)
    made = std::unexpected(errno_text("The system audio source could not be made"));
  pw_thread_loop_unlock(connection.loop);
  return made;
}

constexpr std::string_view kSourceName = "quillory_system_audio";
constexpr std::string_view kRemapModule = "module-remap-source";

// On plain PulseAudio the source is a remap of the default output's monitor. Such a module outlives
// its client, so this connection unloads it at exit, removes one left by a killed run before
// loading its own, and loads a new one on the new output's monitor when the default output changes.
struct PulseAudio {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  uint32_t module = PA_INVALID_INDEX;
  std::string master;
  // A source of our name left on the server: its module, while being looked at; and whether it is gone.
  uint32_t stale_owner = PA_INVALID_INDEX;
  bool stale_cleared = false;
  // One re-pointing at a time; a change of the default output meanwhile asks for another round.
  bool repointing = false;
  bool repoint_again = false;
  std::optional<Made> repointed;
  // Set at exit: a source asked for while the program ends would outlive it.
  bool exiting = false;
  std::atomic<bool> lost = false;
};

PulseAudio& pulseaudio() {
  static PulseAudio connection;
  return connection;
}

void repoint(PulseAudio& connection);

// Every step below runs on the loop's thread, chained by the server's answers.
void repoint_done(PulseAudio& connection, Made made) {
  connection.repointing = false;
  connection.repointed = std::move(made);
  pa_threaded_mainloop_signal(connection.loop, 0);
  if (std::exchange(connection.repoint_again, false)) repoint(connection);
}

std::string pulse_error(PulseAudio& connection, const char* step) {
  return std::string(step) + ": " + pa_strerror(pa_context_errno(connection.context));
}

void drop_operation(pa_operation* operation) {
  if (operation != nullptr) pa_operation_unref(operation);
}

void on_remap_loaded(pa_context*, uint32_t index, void* data) {
  auto& connection = *static_cast<PulseAudio*>(data);
  connection.module = index;
  if (index == PA_INVALID_INDEX)
    return repoint_done(connection, std::unexpected(pulse_error(connection, "The system audio source could not be made")));
  repoint_done(connection, std::string(kSystemAudioLabel));
}

void load_remap(PulseAudio& connection) {
  // The outer quotes hold the property list together for the module's argument parser, the inner
  // ones the description with its space for the property parser.
  const std::string args = "master=" + connection.master + " source_name=" + std::string(kSourceName) +
                           " source_properties='device.description=\"" + std::string(kSystemAudioLabel) + "\"'";
  drop_operation(pa_context_load_module(connection.context, std::string(kRemapModule).c_str(), args.c_str(),
                                        on_remap_loaded, &connection));
}

void on_monitor(pa_context*, const pa_sink_info* sink, int eol, void* data) {
  auto& connection = *static_cast<PulseAudio*>(data);
  if (eol < 0)
    return repoint_done(connection, std::unexpected(pulse_error(connection, "The default output was not found")));
  if (sink == nullptr) return;
  const std::string monitor = sink->monitor_source_name;
  if (connection.module != PA_INVALID_INDEX && monitor == connection.master)
    return repoint_done(connection, std::string(kSystemAudioLabel));
  connection.master = monitor;
  if (connection.module != PA_INVALID_INDEX)
    drop_operation(pa_context_unload_module(connection.context, std::exchange(connection.module, PA_INVALID_INDEX),
                                            nullptr, nullptr));
  load_remap(connection);
}

void on_server(pa_context* context, const pa_server_info* server, void* data) {
  auto& connection = *static_cast<PulseAudio*>(data);
  if (server == nullptr)
    return repoint_done(connection, std::unexpected(pulse_error(connection, "The sound server did not say its output")));
  // pipewire-pulse speaks this protocol too, but there the in-process loopback is the way.
  if (std::string_view(server->server_name).find("PipeWire") != std::string_view::npos)
    return repoint_done(connection, std::unexpected(std::string("No PipeWire sound server is running.")));
  if (server->default_sink_name == nullptr)
    return repoint_done(connection, std::unexpected(std::string("The sound server has no output.")));
  drop_operation(pa_context_get_sink_info_by_name(context, server->default_sink_name, on_monitor, data));
}

void repoint(PulseAudio& connection) {
  if (connection.exiting) return repoint_done(connection, std::unexpected(std::string("The app is ending.")));
  if (std::exchange(connection.repointing, true)) {
    connection.repoint_again = true;
    return;
  }
  drop_operation(pa_context_get_server_info(connection.context, on_server, &connection));
}

void on_server_event(pa_context*, pa_subscription_event_type_t event, uint32_t, void* data) {
  auto& connection = *static_cast<PulseAudio*>(data);
  if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
  if (connection.module != PA_INVALID_INDEX) repoint(connection);
}

void on_stale_cleared(pa_context*, int, void* data) {
  auto& connection = *static_cast<PulseAudio*>(data);
  connection.stale_cleared = true;
  pa_threaded_mainloop_signal(connection.loop, 0);
}

// Each list answer ends with a call without an entry; the next step starts there.
void on_stale_module(pa_context* context, const pa_module_info* module, int, void* data) {
  auto& connection = *static_cast<PulseAudio*>(data);
  if (module != nullptr) {
    connection.stale_owner = module->name == kRemapModule ? module->index : PA_INVALID_INDEX;
    return;
  }
  if (connection.stale_owner == PA_INVALID_INDEX) return on_stale_cleared(context, 1, data);
  drop_operation(pa_context_unload_module(context, std::exchange(connection.stale_owner, PA_INVALID_INDEX),
                                          on_stale_cleared, data));
}

// A source of our name that a remap module owns was left by a run that could not unload it.
void on_stale_source(pa_context* context, const pa_source_info* source, int, void* data) {
  auto& connection = *static_cast<PulseAudio*>(data);
  if (source != nullptr) {
    connection.stale_owner = source->owner_module;
    return;
  }
  if (connection.stale_owner == PA_INVALID_INDEX) return on_stale_cleared(context, 1, data);
  drop_operation(pa_context_get_module_info(context, std::exchange(connection.stale_owner, PA_INVALID_INDEX),
                                            on_stale_module, data));
}

void on_context_state(pa_context* context, void* data) {
  auto& connection = *static_cast<PulseAudio*>(data);
  const pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) connection.lost = true;
  pa_threaded_mainloop_signal(connection.loop, 0);
}

// Called with the loop locked: a fresh connection, or an error text.
std::optional<std::string> connect_pulseaudio(PulseAudio& connection) {
  if (connection.context != nullptr && !connection.lost) return std::nullopt;
  if (connection.context != nullptr) pa_context_unref(connection.context);
  connection.lost = false;
  connection.module = PA_INVALID_INDEX;
  connection.master.clear();
  connection.context = pa_context_new(pa_threaded_mainloop_get_api(connection.loop), "Quillory");
  pa_context_set_state_callback(connection.context, on_context_state, &connection);
  if (pa_context_connect(connection.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    connection.lost = true;
    return "No sound server is running.";
  }
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(connection.context);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      connection.lost = true;
      return "No sound server is running.";
    }
    pa_threaded_mainloop_wait(connection.loop);
  }
  pa_context_set_subscribe_callback(connection.context, on_server_event, &connection);
  drop_operation(pa_context_subscribe(connection.context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr));
  // Ours could not take the name while the stale one holds it: the server would rename ours.
  connection.stale_cleared = false;
  connection.stale_owner = PA_INVALID_INDEX;
  drop_operation(pa_context_get_source_info_by_name(connection.context, std::string(kSourceName).c_str(),
                                                    on_stale_source, &connection));
  while (!connection.stale_cleared && !connection.lost) pa_threaded_mainloop_wait(connection.loop);
  return std::nullopt;
}

// A clean exit takes the module along; only a killed run leaves one behind for the next start.
void unload_at_exit() {
  PulseAudio& connection = pulseaudio();
  pa_threaded_mainloop_lock(connection.loop);
  connection.exiting = true;
  while (connection.repointing && !connection.lost) pa_threaded_mainloop_wait(connection.loop);
  if (connection.module != PA_INVALID_INDEX && !connection.lost) {
    pa_operation* unloading = pa_context_unload_module(
        connection.context, std::exchange(connection.module, PA_INVALID_INDEX),
        +[](pa_context*, int, void* data) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(data), 0); },
        connection.loop);
    while (unloading != nullptr && pa_operation_get_state(unloading) == PA_OPERATION_RUNNING)
      pa_threaded_mainloop_wait(connection.loop);
    drop_operation(unloading);
  }
  pa_threaded_mainloop_unlock(connection.loop);
}

Made make_on_pulseaudio() {
  PulseAudio& connection = pulseaudio();
  if (connection.loop == nullptr) {
    connection.loop = pa_threaded_mainloop_new();
    if (connection.loop == nullptr || pa_threaded_mainloop_start(connection.loop) < 0) {
      connection.loop = nullptr;
      return std::unexpected(std::string("The sound server's loop could not start"));
    }
    std::atexit(unload_at_exit);
  }
  pa_threaded_mainloop_lock(connection.loop);
  Made made = std::string(kSystemAudioLabel);
  if (auto failed = connect_pulseaudio(connection)) {
    made = std::unexpected(*failed);
  } else {
    connection.repointed.reset();
    repoint(connection);
    while (!connection.repointed && !connection.lost) pa_threaded_mainloop_wait(connection.loop);
    made = connection.repointed.value_or(std::unexpected(std::string("The sound server went away.")));
  }
  pa_threaded_mainloop_unlock(connection.loop);
  return made;
}

Made make_source() {
  if (auto made = make_on_pipewire()) return *made;
  return make_on_pulseaudio();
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
    auto made = std::make_unique<Made>(make_source());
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
  if (pipewire().lost || pulseaudio().lost) state.made.reset();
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
