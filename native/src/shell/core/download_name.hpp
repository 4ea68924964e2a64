// Where a download the page starts is saved: a plain file name in the download folder, never over
// an existing file.
//
//   quillory::shell::plain_file_name("../notes/call.md");            // "call.md"
//   quillory::shell::free_download_path("/home/u/Downloads", "call.md",
//       [](const std::string& p) { return std::filesystem::exists(p); });
//   // "/home/u/Downloads/call.md", or ".../call (1).md", ".../call (2).md", …
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quillory::shell {

// The last path component with control characters removed and leading dots and blanks trimmed;
// "download" when nothing usable is left.
std::string plain_file_name(std::string_view suggested);

// The first of dir/name, dir/stem (1).ext, dir/stem (2).ext … that `exists` says is free.
std::string free_download_path(const std::string& dir, const std::string& name,
                               const std::function<bool(const std::string&)>& exists);

}  // namespace quillory::shell
