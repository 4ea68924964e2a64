// File names for downloads: sanitising the page's suggestion and the names tried after it.
#include "shell/core/download_name.hpp"

namespace quillory::shell {

namespace {

constexpr std::size_t kMaxNameBytes = 200;

// The length of the well-formed UTF-8 character at the start of `text` (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when it starts with an invalid sequence.
std::size_t character_length(std::string_view text, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || text.size() < length) return 0;
  code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool is_control(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

}  // namespace

std::string plain_file_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  while (!suggested.empty()) {
    char32_t code = 0;
    const std::size_t length = character_length(suggested, code);
    // A byte that starts no valid character is dropped, alone: the rest may still be text.
    if (length == 0) {
      suggested.remove_prefix(1);
      continue;
    }
    if (!is_control(code)) {
      if (name.size() + length > kMaxNameBytes) break;
      name.append(suggested.substr(0, length));
    }
    suggested.remove_prefix(length);
  }
  // A leading dot would hide the file; trailing blanks and dots confuse other systems' tools.
  const auto first = name.find_first_not_of(". ");
  if (first == std::string::npos) return "download";
  name.erase(0, first);
  name.erase(name.find_last_not_of(". ") + 1);
  return name;
}

std::string numbered_name(std::string_view name, int n) {
  if (n == 0) return std::string(name);
  const auto dot = name.find_last_of('.');
  const bool has_ext = dot != std::string_view::npos && dot > 0;
  const std::string_view stem = has_ext ? name.substr(0, dot) : name;
  const std::string_view ext = has_ext ? name.substr(dot) : "";
  return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(ext);
}

}  // namespace quillory::shell
