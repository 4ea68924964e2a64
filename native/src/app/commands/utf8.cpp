// UTF-8 validation, lossy repair and White_Space trimming.
#include "app/commands/utf8.hpp"

#include <cstdint>

namespace quillory {
namespace {

struct Decoded {
  char32_t code_point;  // meaningful only when `valid`
  std::size_t length;   // bytes taken: the whole character, or the invalid prefix (at least 1)
  bool valid;
};

// Decodes the character at the start of `bytes` (which must not be empty), by the well-formed
// byte sequences of Unicode's table 3-7.
Decoded decode_one(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  // Bytes below 0x80 are ASCII and decode as themselves in one byte.
  if (lead < 0x80) return {lead, 1, true};

  std::size_t length = 0;
  std::uint8_t second_low = 0x80;
  std::uint8_t second_high = 0xbf;
  char32_t code_point = 0;
  // 0xc0 and 0xc1 are excluded because they could only make overlong two-byte forms, and leads
  // above 0xf4 would exceed U+10FFFF. For example, E2 82 AC gives 0x2, then 0x82, then (0x82 << 6)
  // | 0x2c = 0x20AC.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code_point = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code_point = lead & 0x0f;
    // Narrowing the second byte's range rejects several forms: E0 with A0..BF rejects overlong
    // forms, ED with 80..9F rejects the surrogates D800..DFFF, F0 with 90..BF rejects overlong
    // forms, and F4 with 80..8F stops at U+10FFFF.
    if (lead == 0xe0) second_low = 0xa0;
    if (lead == 0xed) second_high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xf0) second_low = 0x90;
    if (lead == 0xf4) second_high = 0x8f;
  } else {
    return {0, 1, false};
  }

  for (std::size_t i = 1; i < length; ++i) {
    // The invalid length counts only the bytes already accepted. For E2 82 41, the length is 2 and
    // the next call starts at 0x41, so utf8_lossy emits one U+FFFD and then "A".
    if (i >= bytes.size()) return {0, i, false};
    const std::uint8_t low = i == 1 ? second_low : 0x80;
    const std::uint8_t high = i == 1 ? second_high : 0xbf;
    if (byte(i) < low || byte(i) > high) return {0, i, false};
    code_point = (code_point << 6) | (byte(i) & 0x3f);
  }
  return {code_point, length, true};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

bool is_continuation(char c) { return (static_cast<std::uint8_t>(c) & 0xc0) == 0x80; }

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Decoded d = decode_one(bytes);
    if (!d.valid) return false;
    bytes.remove_prefix(d.length);
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const Decoded d = decode_one(bytes);
    if (d.valid) {
      text.append(bytes.substr(0, d.length));
    } else {
      // These are the UTF-8 bytes of U+FFFD, the replacement character.
      text.append("\xef\xbf\xbd");
    }
    bytes.remove_prefix(d.length);
  }
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const Decoded d = decode_one(text);
    if (!d.valid || !is_white_space(d.code_point)) break;
    text.remove_prefix(d.length);
  }
  while (!text.empty()) {
    // Steps back over continuation bytes to the last character's lead byte. If decoding from there
    // does not take exactly the rest of the text, for example a stray continuation byte, trimming
    // stops and the invalid bytes stay in place.
    std::size_t start = text.size() - 1;
    while (start > 0 && is_continuation(text[start])) --start;
    const Decoded d = decode_one(text.substr(start));
    if (!d.valid || d.length != text.size() - start || !is_white_space(d.code_point)) break;
    text.remove_suffix(d.length);
  }
  return text;
}

}  // namespace quillory
