// The JSON arguments of a page's call, parsed with a bound on how deeply they may nest.
//
//   auto args = quillory::shell::parse_call_arguments("plugin:event|emit", text);
//   // the value, or "Command plugin:event|emit: the arguments are not valid JSON", or
//   // "Command plugin:event|emit: the arguments are nested more than 128 levels deep"
//
// Copying, comparing and writing out a JSON value recurse once per level, so a page could end
// the process with a payload nested tens of thousands of levels deep; no page needs more than a
// handful of levels.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillory::shell {

inline constexpr std::size_t kMaxArgumentNesting = 128;

// The deepest nesting of arrays and objects in `text`, counted without recursion and without
// parsing; brackets inside strings do not count. Text that is not JSON still gets a number.
std::size_t json_nesting_depth(std::string_view text);

std::expected<nlohmann::json, std::string> parse_call_arguments(std::string_view command,
                                                                std::string_view text);

}  // namespace quillory::shell
