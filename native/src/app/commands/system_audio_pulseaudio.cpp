// The System audio source on a plain PulseAudio server: a remap of the default output's monitor.
#include "app/commands/system_audio.hpp"
#include "app/commands/coalesced_run.hpp"
#include "app/commands/system_audio_answers.hpp"
#include "app/commands/system_audio_servers.hpp"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quillory::system_audio {
namespace {

// At exit a server that does not answer within this is left the module; the next start removes it.
constexpr auto kExitLimit = std::chrono::seconds(1);

// On plain PulseAudio the source is a remap of the default output's monitor. Such a module outlives
// its client, so this connection unloads it at exit, removes those left by killed runs before
// loading its own, and re-points it when the default output changes.
struct PulseAudio {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  uint32_t module = PA_INVALID_INDEX;
  // Our source, and the monitor it remaps, with its index while the streams are carried over.
  uint32_t source = PA_INVALID_INDEX;
  std::string master;
  uint32_t master_source = PA_INVALID_INDEX;
  // Every recording stream opened on our source. One found anywhere else but on the monitor it is
  // being carried over to was moved by the server or another client: most often to the microphone,
  // when the source went away. It is ended, so the stream's owner sees it end instead of recording
  // there. The other way round, a recording of this program's own (its pages' microphone) carried
  // onto our source is ended too: the server does that when the microphone goes and our source is
  // the one input left, which it then makes the default.
  std::set<uint32_t> recording_ours;
  // Modules of ours left on the server by killed runs: unloads still running, and whether all are gone.
  int stale_unloads = 0;
  bool stale_listed = false;
  bool stale_cleared = false;
  // One re-pointing at a time; a change of the default output meanwhile asks for another round.
  CoalescedRun repointing;
  std::optional<Made> repointed;
  // While re-pointing: the old source until the server has removed it, the streams recording it,
  // and their moves back still running.
  uint32_t old_source = PA_INVALID_INDEX;
  bool had_old_source = false;
  bool awaiting_removal = false;
  std::vector<uint32_t> recordings;
  std::size_t moves_back = 0;
  // Set at exit: a source asked for while the program ends would outlive it.
  bool exiting = false;
  bool exit_waited_out = false;
  std::atomic<bool> lost = false;
  std::atomic<bool> source_gone = false;
};

PulseAudio& pulseaudio() {
  static PulseAudio connection;
  return connection;
}

// The re-pointing, top-down in the order the server's answers call it; every step runs on the
// loop's thread, chained by those answers.
void on_server(pa_context* context, const pa_server_info* server, void* data);
void on_monitor(pa_context* context, const pa_sink_info* sink, int eol, void* data);
void on_old_source(pa_context* context, const pa_source_info* source, int eol, void* data);
void on_recording(pa_context*, const pa_source_output_info* output, int eol, void* data);
void replace_remap(PulseAudio& connection);
void on_old_remap_unloaded(pa_context*, int success, void* data);
void load_remap(PulseAudio& connection);
void on_remap_loaded(pa_context* context, uint32_t index, void* data);
void on_new_source(pa_context*, const pa_source_info* source, int eol, void* data);
void move_back(PulseAudio& connection);
void on_moved_back(pa_context*, int, void* data);
void repoint_done(PulseAudio& connection, Made made);
std::string pulse_error(PulseAudio& connection, const char* step);
void drop_operation(pa_operation* operation);

void repoint(PulseAudio& connection) {
  if (connection.exiting) return repoint_done(connection, std::unexpected(std::string("The app is ending.")));
  if (!connection.repointing.request()) return;
  drop_operation(pa_context_get_server_info(connection.context, on_server, &connection));
}

void on_server(pa_context* context, const pa_server_info* server, void* data) {
  auto& connection = *static_cast<PulseAudio*>(data);
  if (server == nullptr)
    return repoint_done(connection, std::unexpected(pulse_error(connection, "The sound server did not say its output")));
  auto output = default_output(*server);
  if (!output) return repoint_done(connection, std::unexpected(std::move(output.error())));
  drop_operation(pa_context_get_sink_info_by_name(context, output->c_str(), on_monitor, data));
}

void on_monitor(pa_context* context, const pa_sink_info* sink, int eol, void* data) {
  auto& connection = *static_cast<PulseAudio*>(data);
  if (eol < 0)
    return repoint_done(connection, std::unexpected(pulse_error(connection, "The default output was not found")));
  if (eol > 0) return;
  const auto monitor = sink != nullptr ? monitor_of(*sink) : std::nullopt;
  if (!monitor) return repoint_done(connection, std::unexpected(std::string("The default output has no monitor.")));
  if (connection.module != PA_INVALID_INDEX && *monitor == connection.master)
    return repoint_done(connection, std::string(kSystemAudioLabel));
  connection.master = *monitor;
  connection.master_source = sink->monitor_source;
  if (connection.module == PA_INVALID_INDEX) return load_remap(connection);
  connection.old_source = PA_INVALID_INDEX;
  connection.recordings.clear();
  drop_operation(pa_context_get_source_info_by_name(context, std::string(kSystemAudioSourceName).c_str(),
                                                    on_old_source, data));
}

void on_old_source(pa_context* context, const pa_source_info* source, int eol, void* data) {
  auto& connection = *static_cast<PulseAudio*>(data);
  if (eol == 0) {
    if (source != nullptr && source->owner_module == connection.module) connection.old_source = source->index;
    return;
  }
  if (connection.old_source == PA_INVALID_INDEX) return replace_remap(connection);
  drop_operation(pa_context_get_source_output_info_list(context, on_recording, data));
}

void on_recording(pa_context*, const pa_source_output_info* output, int eol, void* data) {
  auto& connection = *static_cast<PulseAudio*>(data);
  if (eol == 0) {
    if (output != nullptr && output->source == connection.old_source) connection.recordings.push_back(output->index);
    return;
  }
  replace_remap(connection);
}

// A remap cannot change its master, and its name is taken until it is unloaded. So the streams
// recording it first go over to the new output's monitor, which carries the same sound, then the
// old remap goes and the new one takes the name once the server says the old source is gone (the
// server unloads a module a moment after agreeing to), and they come back to it. Left on the
// source as it goes, PulseAudio would move them to the default source: the microphone.
void replace_remap(PulseAudio& connection) {
  for (const uint32_t recording : connection.recordings)
    drop_operation(pa_context_move_source_output_by_name(connection.context, recording, connection.master.c_str(),
                                                         nullptr, nullptr));
  connection.had_old_source = connection.old_source != PA_INVALID_INDEX;
  connection.awaiting_removal = connection.had_old_source;
  drop_operation(pa_context_unload_module(connection.context, std::exchange(connection.module, PA_INVALID_INDEX),
                                          on_old_remap_unloaded, &connection));
}

// The old source's removal starts the new remap; without an old source, or when the server refused
// the unload (no removal follows), the unload's answer does.
void on_old_remap_unloaded(pa_context*, int success, void* data) {
  auto& connection = *static_cast<PulseAudio*>(data);
  if (connection.had_old_source && !connection.awaiting_removal) return;
  if (success && connection.awaiting_removal) return;
  connection.awaiting_removal = false;
  load_remap(connection);
}

void on_source_removed(PulseAudio& connection, uint32_t index) {
  if (!connection.awaiting_removal || index != connection.old_source) return;
  connection.awaiting_removal = false;
  load_remap(connection);
}

void load_remap(PulseAudio& connection) {
  drop_operation(pa_context_load_module(connection.context, std::string(kRemapModule).c_str(),
                                        remap_arguments(connection.master).c_str(), on_remap_loaded, &connection));
}

void on_remap_loaded(pa_context* context, uint32_t index, void* data) {
  auto& connection = *static_cast<PulseAudio*>(data);
  connection.module = index;
  connection.source = PA_INVALID_INDEX;
  if (index == PA_INVALID_INDEX)
    return repoint_done(connection, std::unexpected(pulse_error(connection, "The system audio source could not be made")));
  drop_operation(pa_context_get_source_info_by_name(context, std::string(kSystemAudioSourceName).c_str(),
                                                    on_new_source, data));
}

// The new source's index comes before the streams go back to it, so their moves find it ours.
void on_new_source(pa_context*, const pa_source_info* source, int eol, void* data) {
  auto& connection = *static_cast<PulseAudio*>(data);
  if (eol == 0) {
    if (source != nullptr && source->owner_module == connection.module) connection.source = source->index;
    return;
  }
  move_back(connection);
}

void move_back(PulseAudio& connection) {
  pa_context* const context = connection.context;
  void* const data = &connection;
  connection.moves_back = connection.recordings.size();
  if (connection.moves_back == 0) return repoint_done(connection, std::string(kSystemAudioLabel));
  const std::string name(kSystemAudioSourceName);
  for (const uint32_t recording : connection.recordings)
    drop_operation(connection.source != PA_INVALID_INDEX
                       ? pa_context_move_source_output_by_index(context, recording, connection.source, on_moved_back, data)
                       : pa_context_move_source_output_by_name(context, recording, name.c_str(), on_moved_back, data));
}

void on_moved_back(pa_context*, int, void* data) {
  auto& connection = *static_cast<PulseAudio*>(data);
  if (--connection.moves_back == 0) repoint_done(connection, std::string(kSystemAudioLabel));
}

void repoint_done(PulseAudio& connection, Made made) {
  const bool again = connection.repointing.finish();
  connection.recordings.clear();
  connection.source_gone = !made;
  connection.repointed = std::move(made);
  pa_threaded_mainloop_signal(connection.loop, 0);
  if (again) repoint(connection);
}

std::string pulse_error(PulseAudio& connection, const char* step) {
  return std::string(step) + ": " + pa_strerror(pa_context_errno(connection.context));
}

void drop_operation(pa_operation* operation) {
  if (operation != nullptr) pa_operation_unref(operation);
}

// Whether the process `pid` is this one or runs under it (the web views' processes do).
bool runs_under_us(pid_t pid) {
  for (int depth = 0; pid > 1 && depth < 64; ++depth) {
    if (pid == getpid()) return true;
    // The parent is the fourth field of /proc/<pid>/stat, after the name in parentheses.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos || name_end + 4 > line.size()) return false;
    const char* const state_end = line.data() + name_end + 4;
    pid_t parent = 0;
    if (std::from_chars(state_end, line.data() + line.size(), parent).ec != std::errc()) return false;
    pid = parent;
  }
  return false;
}

bool recorded_by_us(const pa_source_output_info& output) {
  const char* const id = pa_proplist_gets(output.proplist, PA_PROP_APPLICATION_PROCESS_ID);
  pid_t pid = 0;
  if (id == nullptr || std::from_chars(id, id + std::strlen(id), pid).ec != std::errc()) return false;
  return runs_under_us(pid);
}

// A stream opened on our source is allowed only there, and on the monitor while it is carried over.
// One of this program's own that arrives there from another input is not the other side's.
void keep_on_its_side(PulseAudio& connection, pa_context* context, const pa_source_output_info& output, bool opened) {
  if (connection.source != PA_INVALID_INDEX && output.source == connection.source) {
    if (opened || connection.recording_ours.contains(output.index)) connection.recording_ours.insert(output.index);
    else if (recorded_by_us(output))
      drop_operation(pa_context_kill_source_output(context, output.index, nullptr, nullptr));
    return;
  }
  if (!connection.recording_ours.contains(output.index)) return;
  if (connection.repointing.running() && output.source == connection.master_source) return;
  connection.recording_ours.erase(output.index);
  drop_operation(pa_context_kill_source_output(context, output.index, nullptr, nullptr));
}

void on_recording_opened(pa_context* context, const pa_source_output_info* output, int eol, void* data) {
  if (eol == 0 && output != nullptr) keep_on_its_side(*static_cast<PulseAudio*>(data), context, *output, true);
}

void on_recording_changed(pa_context* context, const pa_source_output_info* output, int eol, void* data) {
  if (eol == 0 && output != nullptr) keep_on_its_side(*static_cast<PulseAudio*>(data), context, *output, false);
}

void on_server_event(pa_context* context, pa_subscription_event_type_t event, uint32_t index, void* data) {
  auto& connection = *static_cast<PulseAudio*>(data);
  const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const bool removed = (event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
  if (facility == PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT) {
    const bool opened = (event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW;
    if (removed) connection.recording_ours.erase(index);
    else
      drop_operation(pa_context_get_source_output_info(context, index, opened ? on_recording_opened : on_recording_changed,
                                                       data));
    return;
  }
  if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && removed) return on_source_removed(connection, index);
  // Our remap unloaded by someone else: the answer given is no longer true, the next call makes it anew.
  if (facility == PA_SUBSCRIPTION_EVENT_MODULE && removed && index == connection.module) {
    connection.module = PA_INVALID_INDEX;
    connection.source = PA_INVALID_INDEX;
    connection.source_gone = true;
    return;
  }
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER && connection.module != PA_INVALID_INDEX) repoint(connection);
}

void clear_stale_when_done(PulseAudio& connection) {
  if (!connection.stale_listed || connection.stale_unloads > 0) return;
  connection.stale_cleared = true;
  pa_threaded_mainloop_signal(connection.loop, 0);
}

void on_stale_unloaded(pa_context*, int, void* data) {
  auto& connection = *static_cast<PulseAudio*>(data);
  --connection.stale_unloads;
  clear_stale_when_done(connection);
}

// Every remap of ours on the server was left by a run that could not unload it.
void on_stale_module(pa_context* context, const pa_module_info* module, int eol, void* data) {
  auto& connection = *static_cast<PulseAudio*>(data);
  if (eol == 0) {
    if (module == nullptr || !is_our_remap(*module)) return;
    ++connection.stale_unloads;
    drop_operation(pa_context_unload_module(context, module->index, on_stale_unloaded, data));
    return;
  }
  connection.stale_listed = true;
  clear_stale_when_done(connection);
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
  connection.source = PA_INVALID_INDEX;
  connection.master.clear();
  connection.recording_ours.clear();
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
  drop_operation(pa_context_subscribe(
      connection.context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE |
                                         PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_MODULE),
      nullptr, nullptr));
  // Ours could not take the name while a stale one holds it: the server would rename ours.
  connection.stale_listed = false;
  connection.stale_cleared = false;
  connection.stale_unloads = 0;
  drop_operation(pa_context_get_module_info_list(connection.context, on_stale_module, &connection));
  while (!connection.stale_cleared && !connection.lost) pa_threaded_mainloop_wait(connection.loop);
  return std::nullopt;
}

void on_exit_limit(pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
  auto& connection = *static_cast<PulseAudio*>(data);
  connection.exit_waited_out = true;
  pa_threaded_mainloop_signal(connection.loop, 0);
}

// A clean exit takes the module along; only a killed run, or a server that does not answer within
// the exit limit, leaves one behind for the next start. The loop stops before the program's
// objects go, so no late answer reaches them.
void unload_at_exit() {
  PulseAudio& connection = pulseaudio();
  pa_threaded_mainloop_lock(connection.loop);
  connection.exiting = true;
  pa_time_event* limit = nullptr;
  if (connection.context != nullptr && !connection.lost)
    limit = pa_context_rttime_new(connection.context,
                                  pa_rtclock_now() + std::chrono::microseconds(kExitLimit).count(),
                                  on_exit_limit, &connection);
  const auto waiting = [&] { return !connection.lost && !connection.exit_waited_out; };
  while (connection.repointing.running() && waiting()) pa_threaded_mainloop_wait(connection.loop);
  if (connection.module != PA_INVALID_INDEX && waiting()) {
    pa_operation* unloading = pa_context_unload_module(
        connection.context, std::exchange(connection.module, PA_INVALID_INDEX),
        +[](pa_context*, int, void* data) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(data), 0); },
        connection.loop);
    while (unloading != nullptr && pa_operation_get_state(unloading) == PA_OPERATION_RUNNING && waiting())
      pa_threaded_mainloop_wait(connection.loop);
    if (unloading != nullptr && pa_operation_get_state(unloading) == PA_OPERATION_RUNNING) pa_operation_cancel(unloading);
    drop_operation(unloading);
  }
  if (limit != nullptr) pa_threaded_mainloop_get_api(connection.loop)->time_free(limit);
  pa_threaded_mainloop_unlock(connection.loop);
  pa_threaded_mainloop_stop(connection.loop);
}

}  // namespace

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

bool pulseaudio_source_may_be_gone() { return pulseaudio().lost || pulseaudio().source_gone; }

}  // namespace quillory::system_audio
