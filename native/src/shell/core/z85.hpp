// ZeroMQ's Z85 text encoding (RFC 32/Z85), used for the per-process bridge key.
//
//   quillory::shell::z85_encode(bytes);   // 16 bytes -> 20 characters
//
// Each 4-byte group, read big-endian, becomes five digits, most significant first.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace quillory::shell {

// An error when the length is not a multiple of 4.
std::expected<std::string, std::string> z85_encode(std::span<const std::uint8_t> bytes);

}  // namespace quillory::shell
