// Strict base64 decoding: the rules and error order the pages rely on.
#include "app/commands/base64.hpp"

#include <array>
#include <cstdint>

namespace quillory {
namespace {

// Real symbol values run from 0 to 63, so this value cannot collide with one.
constexpr std::uint8_t kInvalid = 0xff;

// Built at compile time: every byte value maps to kInvalid except the 64 alphabet characters, each
// mapped to its index ('A' is 0, '/' is 63); '=' stays invalid and is handled apart.
constexpr std::array<std::uint8_t, 256> make_symbol_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(kInvalid);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(alphabet[i])] = i;
  return values;
}

constexpr auto kSymbolValues = make_symbol_values();

std::uint8_t symbol_value(char c) { return kSymbolValues[static_cast<unsigned char>(c)]; }

bool is_symbol(char c) { return symbol_value(c) != kInvalid; }

std::string invalid_symbol(unsigned char value, std::size_t offset) {
  return "Invalid symbol " + std::to_string(value) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  const std::size_t n = text.size();
  // A bad last character at a length of 1 mod 4 is reported before anything earlier, so "!QQQ#"
  // reports '#' at offset 4, not '!' at 0.
  if (n % 4 == 1 && text.back() != '=' && !is_symbol(text.back())) {
    return std::unexpected(invalid_symbol(static_cast<unsigned char>(text.back()), n - 1));
  }
  // Start of the final group: 8 for n = 10, 4 for n = 8, 0 for n = 0; everything before it must be
  // plain symbols.
  const std::size_t group_start = n % 4 == 0 ? (n == 0 ? 0 : n - 4) : n - n % 4;
  for (std::size_t i = 0; i < group_start; ++i) {
    if (!is_symbol(text[i])) return std::unexpected(invalid_symbol(static_cast<unsigned char>(text[i]), i));
  }

  std::size_t first_padding = n;
  for (std::size_t i = group_start; i < n; ++i) {
    const char c = text[i];
    if (c == '=') {
      // Each group needs at least two symbols to yield a byte, so '=' at either of its first two
      // places is rejected.
      if (i - group_start < 2) return std::unexpected(invalid_symbol('=', i));
      if (first_padding == n) first_padding = i;
      continue;
    }
    if (!is_symbol(c)) return std::unexpected(invalid_symbol(static_cast<unsigned char>(c), i));
    // A symbol after padding is reported at the first '=': "QQ=Q" reports '=' at offset 2.
    if (first_padding != n) return std::unexpected(invalid_symbol('=', first_padding));
  }
  // Length is judged only once every symbol has passed; a remainder of 2 or 3 means missing
  // padding.
  if (n % 4 == 1) return std::unexpected("Invalid input length: " + std::to_string(n));
  if (n % 4 != 0) return std::unexpected(std::string("Invalid padding"));

  const std::size_t padding = n - first_padding;
  if (padding > 0) {
    const std::size_t last = first_padding - 1;
    // With "==" the last symbol gives 6 bits of which 2 are used, so its low 4 must be zero; with
    // "=" 4 of 6 are used, so its low 2 must be zero. "QR==" fails ('R' is 17), "QQ==" decodes to
    // "A".
    const std::uint8_t spare_bits_mask = padding == 2 ? 0x0f : 0x03;
    if ((symbol_value(text[last]) & spare_bits_mask) != 0) {
      return std::unexpected("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[last])) +
                             ", offset " + std::to_string(last) + ".");
    }
  }

  std::string bytes((n + 3) / 4 * 3, '\0');
  std::size_t out = 0;
  for (std::size_t i = 0; i < n; i += 4) {
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // '=' contributes zero bits, which the resize below drops.
      group = (group << 6) | (c == '=' ? 0u : symbol_value(c));
    }
    bytes[out++] = static_cast<char>(group >> 16);
    bytes[out++] = static_cast<char>(group >> 8);
    bytes[out++] = static_cast<char>(group);
  }
  // One output byte fewer for each '='.
  bytes.resize(out - padding);
  return bytes;
}

}  // namespace quillory
