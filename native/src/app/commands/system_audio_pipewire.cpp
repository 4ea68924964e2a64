// The System audio source on PipeWire: a loopback module loaded into this process.
#include "app/commands/system_audio.hpp"
#include "app/commands/system_audio_answers.hpp"
#include "app/commands/system_audio_servers.hpp"

#include <pipewire/impl.h>
#include <pipewire/pipewire.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace quillory::system_audio {
namespace {

// The worker gives up on the source a little before the call's own limit, so the answer says why.
constexpr auto kConfirmLimit = kReplyLimit - std::chrono::milliseconds(500);

// A fixed channel layout gives the source its ports at once: without one they appear only when
// the output first plays, and a source without ports is not among the pages' devices, so a call
// started in silence would not find it.
const char* const kLoopbackArgs =
    "{ node.description = \"System audio\" audio.channels = 2 audio.position = [ FL FR ]"
    "  capture.props = { stream.capture.sink = true node.passive = true }"
    "  playback.props = { media.class = Audio/Source node.name = quillory_system_audio"
    "                     node.description = \"System audio\" } }";

// PipeWire's loop, context and connection live as long as the process; the server drops the nodes
// when the connection goes. A server that restarts has forgotten them: the next call makes them anew.
struct PipeWire {
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  spa_hook core_listener{};
  pw_registry* registry = nullptr;
  spa_hook registry_listener{};
  pw_impl_module* module = nullptr;
  // The source's node as the server lists it, and the round trip that shows the server answers.
  uint32_t node = SPA_ID_INVALID;
  int sync = -1;
  bool answered = false;
  std::atomic<bool> lost = false;
  std::atomic<bool> source_gone = false;
};

PipeWire& pipewire() {
  static PipeWire connection;
  return connection;
}

void on_core_done(void* data, uint32_t id, int seq) {
  auto& connection = *static_cast<PipeWire*>(data);
  if (id != PW_ID_CORE || seq != connection.sync) return;
  connection.answered = true;
  pw_thread_loop_signal(connection.loop, false);
}

void on_core_error(void* data, uint32_t id, int, int result, const char*) {
  auto& connection = *static_cast<PipeWire*>(data);
  if (id != PW_ID_CORE || result != -EPIPE) return;
  connection.lost = true;
  pw_thread_loop_signal(connection.loop, false);
}

const pw_core_events kCoreEvents = [] {
  pw_core_events events{};
  events.version = PW_VERSION_CORE_EVENTS;
  events.done = on_core_done;
  events.error = on_core_error;
  return events;
}();

void on_global(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
  auto& connection = *static_cast<PipeWire*>(data);
  if (type == nullptr || std::string_view(type) != PW_TYPE_INTERFACE_Node || props == nullptr) return;
  const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
  if (name == nullptr || name != kSystemAudioSourceName) return;
  connection.node = id;
  pw_thread_loop_signal(connection.loop, false);
}

void on_global_remove(void* data, uint32_t id) {
  auto& connection = *static_cast<PipeWire*>(data);
  if (id != connection.node) return;
  connection.node = SPA_ID_INVALID;
  connection.source_gone = true;
}

const pw_registry_events kRegistryEvents = [] {
  pw_registry_events events{};
  events.version = PW_VERSION_REGISTRY_EVENTS;
  events.global = on_global;
  events.global_remove = on_global_remove;
  return events;
}();

std::string errno_text(const char* step) {
  return std::string(step) + ": " + std::strerror(errno);
}

// Called with the loop locked: forgets a connection the server has closed, with its modules.
void drop_lost_connection(PipeWire& connection) {
  if (!connection.lost) return;
  if (connection.registry != nullptr) {
    spa_hook_remove(&connection.registry_listener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(connection.registry));
  }
  spa_hook_remove(&connection.core_listener);
  pw_core_disconnect(connection.core);
  pw_context_destroy(connection.context);
  connection.registry = nullptr;
  connection.core = nullptr;
  connection.context = nullptr;
  connection.module = nullptr;
  connection.node = SPA_ID_INVALID;
  connection.lost = false;
}

// Called with the loop locked: the server's connection and its list of objects, or false.
bool connect_pipewire(PipeWire& connection) {
  if (connection.context == nullptr)
    connection.context = pw_context_new(pw_thread_loop_get_loop(connection.loop), nullptr, 0);
  if (connection.context == nullptr) return false;
  if (connection.core != nullptr) return true;
  connection.core = pw_context_connect(connection.context, nullptr, 0);
  if (connection.core == nullptr) return false;
  pw_core_add_listener(connection.core, &connection.core_listener, &kCoreEvents, &connection);
  connection.registry = pw_core_get_registry(connection.core, PW_VERSION_REGISTRY, 0);
  if (connection.registry != nullptr)
    pw_registry_add_listener(connection.registry, &connection.registry_listener, &kRegistryEvents, &connection);
  return true;
}

// Called with the loop locked, after loading the module: a server that is stopped or broken takes
// the module without making anything, so the source counts only once the server lists its node.
Made confirm_source(PipeWire& connection) {
  connection.answered = false;
  connection.sync = pw_core_sync(connection.core, PW_ID_CORE, 0);
  timespec deadline{};
  pw_thread_loop_get_time(connection.loop, &deadline,
                          std::chrono::nanoseconds(kConfirmLimit).count());
  while (!(connection.answered && connection.node != SPA_ID_INVALID) && !connection.lost)
    if (pw_thread_loop_timed_wait_full(connection.loop, &deadline) != 0) break;
  if (connection.node != SPA_ID_INVALID) return std::string(kSystemAudioLabel);
  if (connection.lost) return std::unexpected(std::string("The sound server went away."));
  if (!connection.answered) return std::unexpected(std::string("The sound server did not answer."));
  return std::unexpected(std::string("The system audio source could not be made: the sound server did not list it."));
}

}  // namespace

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
  if (!connect_pipewire(connection)) {
    pw_thread_loop_unlock(connection.loop);
    return std::nullopt;
  }
  Made made = std::string(kSystemAudioLabel);
  if (connection.module == nullptr || connection.node == SPA_ID_INVALID) {
    // A module whose node never showed or went away is replaced, so only one source is ever ours.
    if (connection.module != nullptr) pw_impl_module_destroy(std::exchange(connection.module, nullptr));
    connection.module = pw_context_load_module(connection.context, "libpipewire-module-loopback", kLoopbackArgs, nullptr);
    made = connection.module == nullptr ? std::unexpected(errno_text("The system audio source could not be made"))
                                        : confirm_source(connection);
    if (!made && connection.module != nullptr) pw_impl_module_destroy(std::exchange(connection.module, nullptr));
  }
  connection.source_gone = !made;
  pw_thread_loop_unlock(connection.loop);
  return made;
}

bool pipewire_source_may_be_gone() { return pipewire().lost || pipewire().source_gone; }

}  // namespace quillory::system_audio
