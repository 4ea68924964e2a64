// The arguments of a page's call: parsed with a bound on how deeply they may nest, and read one
// key at a time with the same rejection texts for the shell's built-in commands and the
// application's commands.
//
//   auto args = quillory::shell::parse_call_arguments("plugin:event|emit", text);
//   // the value, or "Command plugin:event|emit: the arguments are not valid JSON", or
//   // "Command plugin:event|emit: the arguments are nested more than 128 levels deep"
//
//   quillory::shell::read_string_arg(payload, "transcribe_local", "mime");
//   // the text, or e.g. "invalid args `mime` for command `transcribe_local`: invalid type: null,
//   // expected a string"
//   quillory::shell::read_arg(args, "set_always_on_top", "alwaysOnTop", quillory::shell::kBooleanArg);
//   // the value, or "invalid args `alwaysOnTop` for command `set_always_on_top`: command
//   // set_always_on_top missing required key alwaysOnTop"
//
// Copying, comparing and writing out a JSON value recurse once per level, so a page could end
// the process with a payload nested tens of thousands of levels deep; no page needs more than a
// handful of levels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillory::shell {

// A call's body as the page sent it: JSON arguments, or raw bytes (an ArrayBuffer or typed array).
struct RawBytes {
  std::vector<std::uint8_t> bytes;
};
using InvokePayload = std::variant<nlohmann::json, RawBytes>;

inline constexpr std::size_t kMaxArgumentNesting = 128;

// The deepest nesting of arrays and objects in `text`, counted without recursion and without
// parsing; brackets inside strings do not count. Text that is not JSON still gets a number.
std::size_t json_nesting_depth(std::string_view text);

std::expected<nlohmann::json, std::string> parse_call_arguments(std::string_view command,
                                                                std::string_view text);

// What an argument must be, as the rejection names it ("expected a string").
struct ArgType {
  std::string_view expected;
  bool (*accepts)(const nlohmann::json& value);
};
inline constexpr ArgType kStringArg{"a string", [](const nlohmann::json& v) { return v.is_string(); }};
inline constexpr ArgType kBooleanArg{"a boolean", [](const nlohmann::json& v) { return v.is_boolean(); }};

// "invalid args `<key>` for command `<command>`: <reason>", the opening of every rejection.
std::string argument_rejection(std::string_view command, std::string_view key, std::string_view reason);

// The argument `key` of a call of `command` when it is of `type`, or the rejection text of a
// missing key (a body that is not an object has no keys) or of a value of another type, which
// names what it found ("integer `5`", "floating point `1.5`", "sequence", …). The value points
// into `args`.
std::expected<const nlohmann::json*, std::string> read_arg(const nlohmann::json& args,
                                                           std::string_view command,
                                                           std::string_view key, const ArgType& type);
// The same for a whole call's body, where a bytes body has its own rejection.
std::expected<const nlohmann::json*, std::string> read_arg(const InvokePayload& payload,
                                                           std::string_view command,
                                                           std::string_view key, const ArgType& type);

// The argument `key` as text (read_arg with kStringArg).
std::expected<std::string, std::string> read_string_arg(const InvokePayload& payload,
                                                        std::string_view command,
                                                        std::string_view key);
std::expected<std::string, std::string> read_string_arg(const nlohmann::json& args,
                                                        std::string_view command,
                                                        std::string_view key);

}  // namespace quillory::shell
