// The System audio command: the source made on a worker thread and answered on the main loop.
#include "app/commands/system_audio.hpp"

#include "app/commands/system_audio_servers.hpp"

#include <glib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillory {
namespace {

using system_audio::kReplyLimit;
using system_audio::Made;

// A connection that went, or a source that could not be kept, makes the answer given earlier untrue.
bool source_may_be_gone() {
  return system_audio::pipewire_source_may_be_gone() || system_audio::pulseaudio_source_may_be_gone();
}

Made make_source() {
  if (auto made = system_audio::make_on_pipewire()) return *made;
  return system_audio::make_on_pulseaudio();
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
  if (source_may_be_gone()) state.made.reset();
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
