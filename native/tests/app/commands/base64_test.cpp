// The strict base64 decoder: decoded bytes and the exact error texts, in their order of precedence.
#include "app/commands/base64.hpp"

#include <gtest/gtest.h>

namespace quillory {
namespace {

// One input with either its decoded bytes or the exact error text.
struct DecodeCase {
  std::string input;
  std::string decoded;  // when `error` is empty
  std::string error;
};

TEST(DecodeBase64, DecodesOrReportsTheFirstProblem) {
  // Symbols are reported as unsigned byte values in decimal with zero-based offsets. In "QR==" the
  // R carries bits that the single decoded byte cannot hold, so it is the last symbol that is
  // rejected. "QUJ\xc3\xa9" has length 5, so its stray last byte 0xa9 (169) at offset 4 is
  // reported.
  const DecodeCase cases[] = {
      {"", "", ""},
      {"QUJD", "ABC", ""},
      {"QUI=", "AB", ""},
      {"QQ==", "A", ""},
      {"QUJDRA==", "ABCD", ""},
      {"+/+/", "\xfb\xff\xbf", ""},
      {"AAAA", std::string(3, '\0'), ""},
      {"QQ", "", "Invalid padding"},
      {"QUJ", "", "Invalid padding"},
      {"QUJDQ", "", "Invalid input length: 5"},
      {"QR==", "", "Invalid last symbol 82, offset 1."},
      {"QUJ=", "", "Invalid last symbol 74, offset 2."},
      {"QUJD\n", "", "Invalid symbol 10, offset 4."},
      {"QUJD\r\n", "", "Invalid symbol 13, offset 4."},
      // The stray last byte of a length 4k+1 text is reported before any earlier invalid byte.
      {"!AAA\n", "", "Invalid symbol 10, offset 4."},
      {"!AAAQ", "", "Invalid symbol 33, offset 0."},
      {"QUI=QUI=", "", "Invalid symbol 61, offset 3."},
      {"Q===", "", "Invalid symbol 61, offset 1."},
      {"QQ=Q", "", "Invalid symbol 61, offset 2."},
      {"QQ=!", "", "Invalid symbol 33, offset 3."},
      {"=QQQ", "", "Invalid symbol 61, offset 0."},
      {"QUJD=", "", "Invalid symbol 61, offset 4."},
      {"QU-D", "", "Invalid symbol 45, offset 2."},
      {"QU_D", "", "Invalid symbol 95, offset 2."},
      {"QUJD QUJD", "", "Invalid symbol 32, offset 4."},
      {"QUJ\xc3\xa9", "", "Invalid symbol 169, offset 4."},
      {"QUJ\xc3" "\xa9" "A", "", "Invalid symbol 195, offset 3."},
      {std::string("QU\0D", 4), "", "Invalid symbol 0, offset 2."},
  };
  for (const DecodeCase& c : cases) {
    // Each failure names the input it came from.
    SCOPED_TRACE("input: " + c.input);
    const auto result = decode_base64(c.input);
    if (c.error.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, c.decoded);
      continue;
    }
    // An ASSERT here returns from the whole test, so the first failing case ends the loop.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

// 256 bytes are 85 full groups of three plus one byte, so the text has 344 symbols ending in two
// padding symbols.
TEST(DecodeBase64, RoundTripsEveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // The standard encoding of the bytes 0 to 255.
  const std::string encoded =
      "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xN"
      "Tk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqb"
      "nJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp"
      "6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==";
  const auto result = decode_base64(encoded);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, bytes);
}

}  // namespace
}  // namespace quillory
