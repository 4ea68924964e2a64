// File names for downloads: sanitising the page's suggestion and avoiding existing files.
#include "shell/core/download_name.hpp"

namespace quillory::shell {

std::string plain_file_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (const char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) continue;
    name += c;
  }
  // A leading dot would hide the file; trailing blanks and dots confuse other systems' tools.
  const auto first = name.find_first_not_of(". ");
  if (first == std::string::npos) return "download";
  name.erase(0, first);
  const auto last = name.find_last_not_of(". ");
  name.erase(last + 1);
  if (name.size() > 200) {
    // Cut at a character boundary: never leave half of a UTF-8 sequence.
    std::size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name;
}

std::string free_download_path(const std::string& dir, const std::string& name,
                               const std::function<bool(const std::string&)>& exists) {
  const std::string base = dir.ends_with('/') ? dir : dir + "/";
  if (!exists(base + name)) return base + name;
  const auto dot = name.find_last_of('.');
  const bool has_ext = dot != std::string::npos && dot > 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : "";
  for (int n = 1;; ++n) {
    const std::string candidate = base + stem + " (" + std::to_string(n) + ")" + ext;
    if (!exists(candidate)) return candidate;
  }
}

}  // namespace quillory::shell
