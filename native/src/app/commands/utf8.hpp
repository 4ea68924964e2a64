// UTF-8 checks and repairs for text that comes from outside programs and files.
//
//   quillory::is_valid_utf8("caf\xc3\xa9");            // true
//   quillory::utf8_lossy("a\xffz");                     // "a\uFFFDz"
//   quillory::trim_white_space("\u3000 hi\n");          // "hi"
#pragma once

#include <string>
#include <string_view>

namespace quillory {

bool is_valid_utf8(std::string_view bytes);

// Each invalid sequence (its longest prefix that could start a valid character, or one byte)
// becomes U+FFFD; everything else is kept.
std::string utf8_lossy(std::string_view bytes);

// Removes characters with the Unicode White_Space property from both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);

}  // namespace quillory
