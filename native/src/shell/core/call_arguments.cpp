// Parsing a call's arguments with a bound on their nesting, and reading them key by key.
#include "shell/core/call_arguments.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace quillory::shell {
namespace {

using nlohmann::json;

// Appended piece by piece: GCC 12 warns (-Wrestrict, a false alarm) on "`" + std::string + "`".
std::string backticked(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '`';
  out += text;
  out += '`';
  return out;
}

// The fewest significant digits that read back as the same double, written out without an
// exponent (1.5, 0.0000001, 18446744073709552000).
std::string shortest_decimal(double value) {
  std::array<char, 32> buffer{};
  // Scientific format with no precision gives the shortest digits that read back exactly. The
  // longest such form, e.g. "-1.7976931348623157e+308", fits easily in 32 bytes.
  const char* end =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific).ptr;
  std::string_view text(buffer.data(), end);  // "-1.8446744073709552e+19", or "inf"
  std::string out;
  if (text.front() == '-') {
    out = "-";
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  // No 'e' means a non-finite value such as "inf" or "nan", returned as it is after its sign.
  if (e == std::string_view::npos) return out + std::string(text);

  std::string digits;
  for (const char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  std::string_view exponent_text = text.substr(e + 1);
  // std::from_chars accepts a leading '-' but not '+', so the plus sign of a positive exponent is
  // removed first.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  // Worked: 1.8446744073709552e+19 gives 17 digits and exponent 19, so 20 whole digits: the digits
  // plus three zeros, 18446744073709552000. 1e-07 gives -6: "0." plus six zeros plus "1". 1.5e+00
  // gives 1: "1" + "." + "5".
  const int whole_digits = exponent + 1;
  if (whole_digits <= 0) return out + "0." + std::string(-whole_digits, '0') + digits;
  if (whole_digits >= static_cast<int>(digits.size()))
    return out + digits + std::string(whole_digits - digits.size(), '0');
  return out + digits.substr(0, whole_digits) + "." + digits.substr(whole_digits);
}

// How a value of the wrong type is named in the rejection.
std::string found_kind(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean " + backticked(value.get<bool>() ? "true" : "false");
    case json::value_t::number_integer:
      return "integer " + backticked(std::to_string(value.get<std::int64_t>()));
    // Integers above the int64 range are held as unsigned, so they need their own case to print
    // correctly.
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
    case json::value_t::string:
      // Strings are shown quoted and escaped as JSON. Invalid UTF-8 is replaced rather than making
      // dump throw.
      return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::discarded:  // only a failed parse makes one, and the shell rejects that
      break;
  }
  return "unit value";
}

// A rejection passes through unchanged. Both callers read with kStringArg, so on success the value
// is already a string and get<std::string> succeeds.
std::expected<std::string, std::string> as_text(std::expected<const json*, std::string> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  return (*value)->get<std::string>();
}

}  // namespace


// Example: [1,{"a":"]]"}] reaches depth 2, since the brackets inside the string are skipped. The
// escape flag keeps a backslash-quote from ending a string early. Stray closers never take depth
// below zero.
std::size_t json_nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

std::expected<nlohmann::json, std::string> parse_call_arguments(std::string_view command,
                                                                std::string_view text) {
  const std::string prefix = "Command " + std::string(command) + ": the arguments are ";
  // The depth check scans the raw text before the parser runs, so an over-deep body is refused
  // without building any nested value.
  if (json_nesting_depth(text) > kMaxArgumentNesting)
    return std::unexpected(prefix + "nested more than " + std::to_string(kMaxArgumentNesting) +
                           " levels deep");
  // The parser takes a NUL byte for the end of the text and would ignore whatever follows it; no
  // JSON text holds one.
  if (text.find('\0') != std::string_view::npos) return std::unexpected(prefix + "not valid JSON");
  // The false argument makes a failed parse return a discarded value instead of throwing.
  nlohmann::json args = nlohmann::json::parse(text, nullptr, false);
  if (args.is_discarded()) return std::unexpected(prefix + "not valid JSON");
  return args;
}

std::string argument_rejection(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args " + backticked(key) + " for command " + backticked(command) + ": " +
         std::string(reason);
}

std::expected<const json*, std::string> read_arg(const json& args, std::string_view command,
                                                 std::string_view key, const ArgType& type) {
  // A body that is not an object has no members: every key counts as missing.
  const auto member = args.find(key);
  if (member == args.end()) {
    return std::unexpected(argument_rejection(
        command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  if (!type.accepts(*member)) {
    return std::unexpected(argument_rejection(
        command, key, "invalid type: " + found_kind(*member) + ", expected " + std::string(type.expected)));
  }
  // The pointer is only valid while the caller keeps args alive and unchanged.
  return &*member;
}

std::expected<const json*, std::string> read_arg(const InvokePayload& payload, std::string_view command,
                                                 std::string_view key, const ArgType& type) {
  // A JSON body is checked as usual. A RawBytes body has no named keys, so every read from it is
  // refused.
  if (const json* body = std::get_if<json>(&payload)) return read_arg(*body, command, key, type);
  return std::unexpected(argument_rejection(command, key,
                                            "command " + std::string(command) + " expected a value for key " +
                                                std::string(key) + " but the IPC call used a bytes payload"));
}

std::expected<std::string, std::string> read_string_arg(const InvokePayload& payload,
                                                        std::string_view command,
                                                        std::string_view key) {
  return as_text(read_arg(payload, command, key, kStringArg));
}

std::expected<std::string, std::string> read_string_arg(const json& args, std::string_view command,
                                                        std::string_view key) {
  return as_text(read_arg(args, command, key, kStringArg));
}

}  // namespace quillory::shell
