// File names for downloads: sanitising the page's suggestion and the names tried after it.
//
//   quillory::shell::plain_file_name("../notes/call.md");   // "call.md"
//   quillory::shell::numbered_name("call.md", 0);           // "call.md"
//   quillory::shell::numbered_name("call.md", 2);           // "call (2).md"
#pragma once

#include <string>
#include <string_view>

namespace quillory::shell {

// The last path component as valid UTF-8 without control characters, at most 200 bytes, with
// leading and trailing dots and blanks trimmed; "download" when nothing usable is left.
std::string plain_file_name(std::string_view suggested);

// The name itself for n = 0, else the name with " (n)" before its extension.
std::string numbered_name(std::string_view name, int n);

}  // namespace quillory::shell
