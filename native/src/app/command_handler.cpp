// The application's command handler: each command's arguments, read in order, then its body.
#include "app/command_handler.hpp"

#include <array>
#include <utility>

#include "app/commands/data_room.hpp"
#include "app/commands/secret_store.hpp"
#include "app/commands/system_audio.hpp"
#include "app/commands/transcribe_local.hpp"
#include "shell/core/call_arguments.hpp"

namespace quillory {
namespace {

// Each command's arguments in the order they are read; the first rejection answers the call.
template <std::size_t N>
using ArgumentKeys = std::array<std::string_view, N>;

// Keys are read in the given order, and the first rejection is returned unchanged without reading
// the rest, so a secret_set call missing both "name" and "value" is answered with the rejection
// for "name".
template <std::size_t N>
std::expected<std::array<std::string, N>, std::string> read_args(
    const shell::InvokePayload& payload, std::string_view command, const ArgumentKeys<N>& keys) {
  std::array<std::string, N> texts;
  for (std::size_t i = 0; i < N; ++i) {
    auto text = shell::read_string_arg(payload, command, keys[i]);
    if (!text) return std::unexpected(std::move(text.error()));
    texts[i] = std::move(*text);
  }
  return texts;
}

}  // namespace

// Returns true for every listed command, including when it answers an argument rejection itself;
// false only for any other name, and then `reply` is left unused so that the shell can answer.
bool app_invoke_handler(std::string_view command, const shell::InvokePayload& payload,
                        shell::CommandReply reply) {
  // Taken: the call is answered now with the argument's rejection.
  const auto reject = [&reply](std::string text) {
    // Returning true lets each branch `return reject(...)` in one step, marking the command as
    // handled.
    reply(std::unexpected(std::move(text)));
    return true;
  };
  if (command == "transcribe_local") {
    auto args = read_args(payload, command, ArgumentKeys<2>{"audioBase64", "mime"});
    if (!args) return reject(std::move(args.error()));
    // The bindings refer into the array, so both texts are moved into transcribe_local rather than
    // copied.
    auto& [audio_base64, mime] = *args;
    transcribe_local(std::move(audio_base64), std::move(mime), std::move(reply));
    return true;
  }
  if (command == "secret_get") {
    auto args = read_args(payload, command, ArgumentKeys<1>{"name"});
    if (!args) return reject(std::move(args.error()));
    secret_get((*args)[0], std::move(reply));
    return true;
  }
  if (command == "secret_set") {
    auto args = read_args(payload, command, ArgumentKeys<2>{"name", "value"});
    if (!args) return reject(std::move(args.error()));
    secret_set((*args)[0], (*args)[1], std::move(reply));
    return true;
  }
  if (command == "secret_delete") {
    auto args = read_args(payload, command, ArgumentKeys<1>{"name"});
    if (!args) return reject(std::move(args.error()));
    secret_delete((*args)[0], std::move(reply));
    return true;
  }
  // The data-room and system-audio commands read no arguments, so whatever the payload holds is
  // ignored.
  if (command == "data_room") {
    data_room(std::move(reply));
    return true;
  }
  if (command == "data_room_release") {
    data_room_release(std::move(reply));
    return true;
  }
  if (command == "system_audio_source") {
    system_audio_source(std::move(reply));
    return true;
  }
  return false;
}

}  // namespace quillory
