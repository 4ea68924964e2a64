// Strict decoding of standard-alphabet base64 with padding, with the error texts the pages see.
//
//   auto bytes = quillory::decode_base64("QUJD");     // "ABC"
//   auto bad = quillory::decode_base64("QQ");         // unexpected("Invalid padding")
//
// No white space, no URL-safe symbols, no unpadded form, and the bits after the last whole byte
// must be zero; the first problem found is the one reported.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quillory {

// The decoded bytes (held in a std::string as raw bytes), or the decoder's message.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace quillory
