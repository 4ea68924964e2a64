// UTF-8 validation, lossy repair of program output, and the White_Space trim of transcripts.
#include "app/commands/utf8.hpp"

#include <gtest/gtest.h>

namespace quillory {
namespace {

TEST(Utf8, ValidatesWellFormedSequencesOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xa4", true},
      {std::string("a\0b", 3), true},
      {"\xef\xbb\xbfhi", true},
      {"\xff", false},
      {"\xc3", false},              // cut short
      {"\xc0\xaf", false},          // overlong "/"
      {"\xed\xa0\x80", false},      // a UTF-16 surrogate
      {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\x80", false},
  };
  for (const auto& [bytes, valid] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(is_valid_utf8(bytes), valid);
  }
}

TEST(Utf8, LossyReplacesEachMaximalInvalidSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"ok \xc3\xa9", "ok \xc3\xa9"},
      {"a\xffz", "a\xef\xbf\xbdz"},
      // A truncated three-byte sequence is one replacement; two stray bytes are two.
      {"\xe2\x82z", "\xef\xbf\xbdz"},
      {"\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"end\xf0\x9f\x8e", "end\xef\xbf\xbd"},
  };
  for (const auto& [bytes, repaired] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(utf8_lossy(bytes), repaired);
  }
}

TEST(Utf8, TrimRemovesWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  hello world \n", "hello world"},
      {"\n first line\nsecond line\n\n", "first line\nsecond line"},
      {"\xe3\x80\x80wide\xe3\x80\x80", "wide"},                      // U+3000
      {"\xc2\x85\xc2\xa0x\xe2\x80\xa8\xe2\x80\xa9", "x"},            // U+0085 U+00A0 … U+2028 U+2029
      {"\xe1\x9a\x80\xe2\x80\x8a\xe2\x80\xaf\xe2\x81\x9fy", "y"},    // U+1680 U+200A U+202F U+205F
      {"\xef\xbb\xbf text", "\xef\xbb\xbf text"},                    // a byte-order mark is no white space
      {"\xe2\x80\x8bzero width\xe2\x80\x8b", "\xe2\x80\x8bzero width\xe2\x80\x8b"},  // nor is U+200B
  };
  for (const auto& [text, trimmed] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(trim_white_space(text), trimmed);
  }
}

}  // namespace
}  // namespace quillory
