// Z85 encoding of byte groups of four.
#include "shell/core/z85.hpp"

namespace quillory::shell {

std::expected<std::string, std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  // Odd lengths are refused, not padded.
  if (bytes.size() % 4 != 0) return std::unexpected("z85: length is not a multiple of 4");
  std::string out;
  // Exactly five characters per four bytes: 16 bytes give 20.
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    // Big-endian: bytes 00 00 00 55 give the value 85.
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char group[5];
    // Digits fill from the right: 85 leaves '0' at index 4, then 1 leaves '1' at index 3, giving
    // "00010".
    for (int d = 4; d >= 0; --d) {
      group[d] = kDigits[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

}  // namespace quillory::shell
