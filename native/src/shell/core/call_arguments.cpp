// Parsing a call's arguments with a bound on their nesting.
#include "shell/core/call_arguments.hpp"

#include <algorithm>

namespace quillory::shell {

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
  if (json_nesting_depth(text) > kMaxArgumentNesting)
    return std::unexpected(prefix + "nested more than " + std::to_string(kMaxArgumentNesting) +
                           " levels deep");
  // The parser takes a NUL byte for the end of the text and would ignore whatever follows it; no
  // JSON text holds one.
  if (text.find('\0') != std::string_view::npos) return std::unexpected(prefix + "not valid JSON");
  nlohmann::json args = nlohmann::json::parse(text, nullptr, false);
  if (args.is_discarded()) return std::unexpected(prefix + "not valid JSON");
  return args;
}

}  // namespace quillory::shell
