// The application's command handler and its argument reader.
#include "app/command_handler.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <utility>

#include "app/commands/secret_store.hpp"
#include "app/commands/system_audio.hpp"
#include "app/commands/transcribe_local.hpp"

namespace quillory {
namespace {

using nlohmann::json;

std::string backticked(std::string_view text) { return "`" + std::string(text) + "`"; }

std::string rejection(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args " + backticked(key) + " for command " + backticked(command) + ": " +
         std::string(reason);
}

// The fewest significant digits that read back as the same double, written out without an
// exponent (1.5, 0.0000001, 18446744073709552000).
std::string shortest_decimal(double value) {
  std::array<char, 32> buffer{};
  const char* end =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific).ptr;
  std::string_view text(buffer.data(), end);  // "-1.8446744073709552e+19", or "inf"
  std::string out;
  if (text.front() == '-') {
    out = "-";
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  if (e == std::string_view::npos) return out + std::string(text);

  std::string digits;
  for (const char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  std::string_view exponent_text = text.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  const int whole_digits = exponent + 1;
  if (whole_digits <= 0) return out + "0." + std::string(-whole_digits, '0') + digits;
  if (whole_digits >= static_cast<int>(digits.size()))
    return out + digits + std::string(whole_digits - digits.size(), '0');
  return out + digits.substr(0, whole_digits) + "." + digits.substr(whole_digits);
}

// How a value that should have been a string is named in the rejection.
std::string found_kind(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean " + backticked(value.get<bool>() ? "true" : "false");
    case json::value_t::number_integer:
      return "integer " + backticked(std::to_string(value.get<std::int64_t>()));
    case json::value_t::number_unsigned:
      return "integer " + backticked(std::to_string(value.get<std::uint64_t>()));
    case json::value_t::number_float:
      return "floating point " + backticked(shortest_decimal(value.get<double>()));
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::string:     // accepted before a kind is ever named
    case json::value_t::discarded:  // only a failed parse makes one, and the shell rejects that
      break;
  }
  return "unit value";
}

// Each command's arguments in the order they are read; the first rejection answers the call.
template <std::size_t N>
using ArgumentKeys = std::array<std::string_view, N>;

template <std::size_t N>
std::expected<std::array<std::string, N>, std::string> read_args(
    const shell::InvokePayload& payload, std::string_view command, const ArgumentKeys<N>& keys) {
  std::array<std::string, N> texts;
  for (std::size_t i = 0; i < N; ++i) {
    auto text = read_string_arg(payload, command, keys[i]);
    if (!text) return std::unexpected(std::move(text.error()));
    texts[i] = std::move(*text);
  }
  return texts;
}

}  // namespace

std::expected<std::string, std::string> read_string_arg(const shell::InvokePayload& payload,
                                                        std::string_view command,
                                                        std::string_view key) {
  const json* body = std::get_if<json>(&payload);
  if (!body) {
    return std::unexpected(rejection(command, key,
                                     "command " + std::string(command) + " expected a value for key " +
                                         std::string(key) + " but the IPC call used a bytes payload"));
  }
  // A body that is not an object has no members: every key counts as missing.
  const auto member = body->find(key);
  if (member == body->end()) {
    return std::unexpected(rejection(
        command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  if (!member->is_string()) {
    return std::unexpected(
        rejection(command, key, "invalid type: " + found_kind(*member) + ", expected a string"));
  }
  return member->get<std::string>();
}

bool app_invoke_handler(std::string_view command, const shell::InvokePayload& payload,
                        CommandReply reply) {
  // Taken: the call is answered now with the argument's rejection.
  const auto reject = [&reply](std::string text) {
    reply(std::unexpected(std::move(text)));
    return true;
  };
  if (command == "transcribe_local") {
    auto args = read_args(payload, command, ArgumentKeys<2>{"audioBase64", "mime"});
    if (!args) return reject(std::move(args.error()));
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
  if (command == "system_audio_source") {
    system_audio_source(std::move(reply));
    return true;
  }
  return false;
}

}  // namespace quillory
