// The fuzz targets, each beside the slow, obvious reference or the properties it is held to.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/base64.hpp"
#include "app/commands/utf8.hpp"
#include "fuzz.hpp"
#include "shell/core/access.hpp"
#include "shell/core/call_arguments.hpp"
#include "shell/core/download_name.hpp"
#include "shell/core/packed_pages.hpp"

namespace quillory::fuzz {

namespace {

using nlohmann::json;

// Renders bytes as a one-line JSON string for failure messages. ensure_ascii escapes every
// non-ASCII character, and the replace handler puts U+FFFD for invalid UTF-8 instead of throwing,
// so any input can be shown.
std::string shown(std::string_view bytes) {
  return json(std::string(bytes)).dump(-1, ' ', true, json::error_handler_t::replace);
}

// ---- base64: a bit-at-a-time decoder of the canonical padded form

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Accepts only canonical padded base64, and empty text gives empty bytes. Example: "QQ==" keeps Q
// and Q (16 each), so pending = 16·64+16 = 1040. Twelve bits yield the byte 1040>>4 = 65 ('A')
// with four bits left, and 1040 & 15 = 0, so the result is "A". "QR==" leaves 1 in those bits and
// is refused.
std::optional<std::string> reference_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // The loop below strips at most two '=', so in "A===" one '=' stays among the symbols and the
  // alphabet lookup refuses it.
  std::size_t symbols = text.size();
  while (symbols > 0 && text.size() - symbols < 2 && text[symbols - 1] == '=') --symbols;
  std::string bytes;
  std::uint32_t pending = 0;
  int bits = 0;
  for (const char c : text.substr(0, symbols)) {
    const auto value = kBase64Alphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    // High bits fall off once more than 32 have come in, but at most the low twelve bits are ever
    // read.
    pending = (pending << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((pending >> bits) & 0xff);
    }
  }
  // A group of one symbol and three padding signs cannot hold a byte; left-over bits are zero.
  if (text.size() - symbols == 0 && bits != 0) return std::nullopt;
  // After the last full group, two symbols leave four bits and three symbols leave two. Canonical
  // text leaves them zero, which the mask (1 << bits) - 1 tests.
  if (bits >= 6 || (pending & ((1u << bits) - 1)) != 0) return std::nullopt;
  return bytes;
}

// Canonical padded encoding. Each group of up to three bytes becomes 24 bits, zero-filled, and n
// real bytes give n+1 symbols plus 4-n '='. Example: the byte 0x41 gives group 0x410000 and
// symbols 16 and 16, so "QQ==".
std::string encode_base64(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = 0;
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    for (std::size_t j = 0; j < 3; ++j)
      group = (group << 8) | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    for (std::size_t j = 0; j < 4; ++j) text += j <= n ? kBase64Alphabet[(group >> (18 - 6 * j)) & 63] : '=';
  }
  return text;
}

// Compares decode_base64 with the reference on acceptance and on the decoded bytes. It checks that
// each refusal text has a known shape and that decoding undoes encoding.
void run_base64(std::string_view input) {
  const auto decoded = decode_base64(input);
  const auto expected = reference_base64(input);
  // The conditional reads error() only in its refusing branch.
  expect(decoded.has_value() == expected.has_value(),
         "decode_base64 " + std::string(decoded ? "accepts" : "refuses (" + decoded.error() + ")") + " " + shown(input));
  // The expect above throws when only one side accepts, so expected holds a value here.
  if (decoded) expect(*decoded == *expected, "decode_base64 decodes " + shown(input) + " to other bytes");
  if (!decoded) {
    // The reported symbol is the byte at the reported offset.
    unsigned value = 0;
    std::size_t offset = 0;
    const std::string& error = decoded.error();
    if (std::sscanf(error.c_str(), "Invalid symbol %u, offset %zu.", &value, &offset) == 2 ||
        std::sscanf(error.c_str(), "Invalid last symbol %u, offset %zu.", &value, &offset) == 2) {
      // A symbol message must name an offset inside the input and the byte found there; a report
      // of offset 3 for "QQ=A" would have to carry 65.
      expect(offset < input.size() && static_cast<unsigned char>(input[offset]) == value,
             "decode_base64 names a symbol that is not there: " + error + " for " + shown(input));
    } else {
      expect(error == "Invalid padding" || error.starts_with("Invalid input length: "),
             "decode_base64 gives an unknown message: " + error);
    }
  }
  // Whatever the bytes, their encoding decodes back to them.
  const auto round_trip = decode_base64(encode_base64(input));
  // The input is used here as raw bytes, not as base64 text, so this is checked for inputs refused
  // above too.
  expect(round_trip && *round_trip == input, "decode_base64 does not undo the encoding of " + shown(input));
}

// ---- UTF-8: validity by re-encoding each candidate character

std::string encode_utf8(char32_t code) {
  // Picks the UTF-8 form of a code point by range and does no range check; both callers pass only
  // values that is_scalar accepts.
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

bool is_scalar(char32_t code) { return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF); }

// The character that starts `text`: the one scalar value whose encoding is a prefix of it.
std::optional<std::pair<char32_t, std::size_t>> reference_character(std::string_view text) {
  // At each length, the lead keeps the bits its marker leaves (mask 0x7F >> length) and each later
  // byte adds six. Re-encoding and comparing rejects overlong forms, wrong markers and bad
  // continuation bytes. Example: "\xC0\xAF" at length 2 gives (0 << 6) | 0x2F = 0x2F, which
  // encodes as one byte, so the comparison fails.
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    const unsigned char lead = static_cast<unsigned char>(text[0]);
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    if (is_scalar(code) && encode_utf8(code) == text.substr(0, length)) return std::pair{code, length};
  }
  return std::nullopt;
}

// Every proper prefix of every scalar value's encoding, by length (1 to 3 bytes).
const std::vector<bool>& proper_prefixes(std::size_t length) {
  // Built once, on first use. For each non-ASCII scalar, each proper prefix of its encoding is
  // marked in the table for its byte count, packed big-endian into the key. Example: U+20AC
  // encodes as E2 82 AC and marks t[1][0xE2] and t[2][0xE282]; t[0] stays empty.
  static const auto tables = [] {
    std::array<std::vector<bool>, 4> t{std::vector<bool>(), std::vector<bool>(1u << 8),
                                       std::vector<bool>(1u << 16), std::vector<bool>(1u << 24)};
    for (char32_t code = 0x80; code <= 0x10FFFF; ++code) {
      if (!is_scalar(code)) continue;
      const std::string bytes = encode_utf8(code);
      std::uint32_t key = 0;
      for (std::size_t k = 1; k < bytes.size(); ++k) {
        key = (key << 8) | static_cast<unsigned char>(bytes[k - 1]);
        t[k][key] = true;
      }
    }
    return t;
  }();
  // length must be 1 to 3.
  return tables[length];
}

// Copies each well-formed character and replaces each ill-formed stretch by one U+FFFD. Example:
// in "\xE0\x80", E0 starts some three-byte encodings but E0 80 starts none, so E0 alone becomes
// one U+FFFD and the lone 80 becomes a second.
std::string reference_lossy(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    if (const auto character = reference_character(text)) {
      out.append(text.substr(0, character->second));
      text.remove_prefix(character->second);
      continue;
    }
    // The longest start of a well-formed sequence becomes one replacement character.
    std::size_t taken = 1;
    std::uint32_t key = 0;
    // Prefixes stay prefixes when shortened, so taken ends at the longest match, e.g. 3 for F0 90
    // 80, the cut-off encoding of U+10000.
    for (std::size_t k = 1; k <= 3 && k <= text.size(); ++k) {
      key = (key << 8) | static_cast<unsigned char>(text[k - 1]);
      if (proper_prefixes(k)[key]) taken = k;
    }
    // The UTF-8 bytes of U+FFFD.
    out += "\xEF\xBF\xBD";
    text.remove_prefix(taken);
  }
  return out;
}

bool reference_valid(std::string_view text) {
  while (!text.empty()) {
    const auto character = reference_character(text);
    if (!character) return false;
    text.remove_prefix(character->second);
  }
  return true;
}

// Unicode's White_Space property (PropList.txt).
bool reference_white_space(char32_t c) {
  constexpr char32_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2001,
                                 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  return std::find(std::begin(spaces), std::end(spaces), c) != std::end(spaces);
}

// Requires valid input, since each reference_character result is dereferenced unchecked; run_utf8
// compares with it only then. The second loop stops at first, so all-space text gives an empty
// string.
std::string reference_trim(std::string_view text) {
  std::vector<std::pair<char32_t, std::string_view>> characters;
  while (!text.empty()) {
    const auto [code, length] = *reference_character(text);
    characters.emplace_back(code, text.substr(0, length));
    text.remove_prefix(length);
  }
  auto first = characters.begin();
  auto last = characters.end();
  while (first != last && reference_white_space(first->first)) ++first;
  while (last != first && reference_white_space((last - 1)->first)) --last;
  std::string out;
  for (auto it = first; it != last; ++it) out += it->second;
  return out;
}

// Validity and lossy repair must match the references exactly. Trimming is held to properties on
// any input and to reference_trim on valid input.
void run_utf8(std::string_view input) {
  const bool valid = reference_valid(input);
  expect(is_valid_utf8(input) == valid, "is_valid_utf8 is wrong about " + shown(input));
  const std::string lossy = utf8_lossy(input);
  expect(lossy == reference_lossy(input), "utf8_lossy repairs " + shown(input) + " differently");
  expect(reference_valid(lossy), "utf8_lossy leaves invalid text for " + shown(input));
  const std::string_view trimmed = trim_white_space(input);
  // The result must be a view into the input, not a copy.
  expect(trimmed.data() >= input.data() && trimmed.data() + trimmed.size() <= input.data() + input.size(),
         "trim_white_space returns text outside its input");
  expect(trim_white_space(trimmed) == trimmed, "trim_white_space is not done after one pass over " + shown(input));
  if (valid) expect(trimmed == reference_trim(input), "trim_white_space trims " + shown(input) + " differently");
}

// ---- the command argument reader: parsing with a nesting bound, then reading one string

std::size_t reference_depth(const json& value) {
  // A scalar is 0 and a container is one more than its deepest member, so {} is 1 and
  // {"a":[1,{"b":[]}]} is 4.
  if (!value.is_structured()) return 0;
  std::size_t deepest = 0;
  for (const auto& member : value) deepest = std::max(deepest, reference_depth(member));
  return deepest + 1;
}

void check_found_kind(const json& value, std::string_view reason) {
  const std::string_view tail = ", expected a string";
  expect(reason.starts_with("invalid type: ") && reason.ends_with(tail), "odd type text: " + std::string(reason));
  // 14 is the length of "invalid type: ".
  std::string_view kind = reason.substr(14, reason.size() - 14 - tail.size());
  // Returns the text between the backticks after lead. For "integer `1`" and lead "integer " (8
  // bytes) it takes substr(9, 1), which is "1".
  auto backticked = [&](std::string_view lead) -> std::string {
    expect(kind.starts_with(lead) && kind.size() >= lead.size() + 2 && kind.ends_with('`'),
           "expected " + std::string(lead) + "…` for " + value.dump() + ", got " + std::string(kind));
    return std::string(kind.substr(lead.size() + 1, kind.size() - lead.size() - 2));
  };
  // Strings never get here; check_read handles them first.
  if (value.is_null()) return expect(kind == "null", "null named " + std::string(kind));
  if (value.is_array()) return expect(kind == "sequence", "array named " + std::string(kind));
  if (value.is_object()) return expect(kind == "map", "object named " + std::string(kind));
  if (value.is_boolean()) return expect(backticked("boolean ") == (value.get<bool>() ? "true" : "false"), "boolean");
  // The parser stores non-negative integers as unsigned, hence two formats. A literal past 64
  // bits, such as 18446744073709551616, becomes a float and is checked below.
  if (value.is_number_integer()) {
    const std::string digits = backticked("integer ");
    const std::string expected = value.is_number_unsigned() ? std::to_string(value.get<std::uint64_t>())
                                                             : std::to_string(value.get<std::int64_t>());
    return expect(digits == expected, "integer " + value.dump() + " written as " + digits);
  }
  // A float: plain digits (no exponent) that read back as the same double.
  const std::string digits = backticked("floating point ");
  expect(digits.find_first_not_of("-0123456789.") == std::string::npos, "float written as " + digits);
  expect(std::strtod(digits.c_str(), nullptr) == value.get<double>(),
         "float " + value.dump() + " written as " + digits + ", which reads back otherwise");
}

// Each payload shape has one outcome. A bytes payload and a missing key give fixed texts, a string
// is returned unchanged, and anything else gets the lead and a type text. A body that is not an
// object, such as an array, counts as missing the key.
void check_read(const shell::InvokePayload& payload, std::string_view key) {
  const auto text = shell::read_string_arg(payload, "fuzz", key);
  const std::string lead = "invalid args `" + std::string(key) + "` for command `fuzz`: ";
  const json* body = std::get_if<json>(&payload);
  if (body == nullptr) {
    return expect(!text && text.error() == lead + "command fuzz expected a value for key " + std::string(key) +
                                               " but the IPC call used a bytes payload",
                  "bytes payload read");
  }
  if (!body->is_object() || !body->contains(key)) {
    return expect(!text && text.error() == lead + "command fuzz missing required key " + std::string(key),
                  "missing key " + std::string(key) + " in " + body->dump());
  }
  const json& value = body->at(key);
  if (value.is_string()) return expect(text && *text == value.get<std::string>(), "string " + value.dump() + " read wrong");
  expect(!text && text.error().starts_with(lead), "non-string " + value.dump() + " accepted");
  check_found_kind(value, std::string_view(text.error()).substr(lead.size()));
}

// A leading NUL selects the bytes payload, which wraps the whole input. Otherwise
// parse_call_arguments must agree with nlohmann's parser on acceptance, value and error text. That
// parser runs without exceptions, so a failure shows as a discarded value.
void run_arguments(std::string_view input) {
  if (input.starts_with('\0')) {
    const shell::InvokePayload bytes = shell::RawBytes{std::vector<std::uint8_t>(input.begin(), input.end())};
    for (const auto key : {"audioBase64", "mime"}) check_read(bytes, key);
    return;
  }
  const auto parsed = shell::parse_call_arguments("fuzz", input);
  // The reference parser stops at a NUL byte as if the text ended there: such text is no JSON.
  const json reference = input.find('\0') == std::string_view::npos ? json::parse(input, nullptr, false)
                                                                      : json(json::value_t::discarded);
  const std::string nested = "Command fuzz: the arguments are nested more than 128 levels deep";
  if (reference.is_discarded()) {
    expect(!parsed, "parse_call_arguments accepts what is no JSON: " + shown(input));
    // Malformed text deeper than the bound gets the nesting text, not the JSON text.
    const bool deep = shell::json_nesting_depth(input) > shell::kMaxArgumentNesting;
    return expect(parsed.error() == (deep ? nested : "Command fuzz: the arguments are not valid JSON"),
                  "parse_call_arguments: " + parsed.error());
  }
  const std::size_t depth = reference_depth(reference);
  expect(shell::json_nesting_depth(input) == depth, "json_nesting_depth is wrong for " + shown(input));
  // Well-formed JSON deeper than the bound must still be refused.
  if (depth > shell::kMaxArgumentNesting)
    return expect(!parsed && parsed.error() == nested, "a payload nested " + std::to_string(depth) + " deep passes");
  expect(parsed && *parsed == reference, "parse_call_arguments changes " + shown(input));
  std::vector<std::string> keys = {"audioBase64", "mime", "name"};
  // nlohmann's default object keeps its keys sorted, so this adds the smallest key. Because that
  // key is present, check_read reaches its value branches even when the three fixed keys are
  // absent.
  if (reference.is_object() && !reference.empty()) keys.push_back(reference.begin().key());
  for (const auto& key : keys) check_read(*parsed, key);
}

// ---- download names: held to what a plain name is

bool is_plain_name(std::string_view name) {
  // A plain name is 1 to 200 bytes of valid UTF-8, with no slash or backslash, no dot or space at
  // either end, and no C0 control, DEL or C1 control (0x80–0x9F).
  if (name.empty() || name.size() > 200 || !reference_valid(name)) return false;
  if (name.find_first_of("/\\") != std::string_view::npos) return false;
  if (name.front() == '.' || name.front() == ' ' || name.back() == '.' || name.back() == ' ') return false;
  for (std::string_view rest = name; !rest.empty();) {
    const auto [code, length] = *reference_character(rest);
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return false;
    rest.remove_prefix(length);
  }
  return true;
}

// The result must be plain and unchanged by a second pass, and a plain input or a plain last
// component must be kept; e.g. "../escape/notes.md" must give notes.md.
void run_download_name(std::string_view input) {
  const std::string name = shell::plain_file_name(input);
  expect(is_plain_name(name), "plain_file_name(" + shown(input) + ") gives " + shown(name));
  expect(shell::plain_file_name(name) == name, "plain_file_name changes its own result " + shown(name));
  if (is_plain_name(input)) expect(name == input, "plain_file_name changes the plain name " + shown(input));
  // Every text character of the last component is kept, when it fits.
  const auto slash = input.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? input : input.substr(slash + 1);
  if (is_plain_name(last)) expect(name == last, "plain_file_name changes the last component of " + shown(input));
  // The number never splits a character nor adds a path.
  const std::string numbered = shell::numbered_name(name, 7);
  // numbered_name with 7 must add four bytes, as " (7)" has, and with 0 must change nothing. No
  // 200-byte bound is checked on the numbered result.
  expect(numbered.size() == name.size() + 4 && reference_valid(numbered) &&
             numbered.find_first_of("/\\") == std::string::npos && shell::numbered_name(name, 0) == name,
         "numbered_name(" + shown(name) + ") gives " + shown(numbered));
}

// ---- the scope glob: a memoised recursive matcher

bool reference_glob(std::string_view pattern, std::string_view text) {
  // '*' matches any run of bytes, empty included, and any other byte matches only itself, with
  // both ends anchored. The (pattern+1)×(text+1) memo computes each (p, t) pair once.
  std::vector<std::vector<std::optional<bool>>> memo(pattern.size() + 1,
                                                     std::vector<std::optional<bool>>(text.size() + 1));
  // A lambda cannot name itself, so it recurses through self.
  auto match = [&](auto&& self, std::size_t p, std::size_t t) -> bool {
    if (memo[p][t]) return *memo[p][t];
    bool result;
    if (p == pattern.size()) result = t == text.size();
    else if (pattern[p] == '*') result = self(self, p + 1, t) || (t < text.size() && self(self, p, t + 1));
    else result = t < text.size() && pattern[p] == text[t] && self(self, p + 1, t + 1);
    memo[p][t] = result;
    return result;
  };
  return match(match, 0, 0);
}

void run_glob(std::string_view input) {
  // The first byte says where the pattern ends and the text begins.
  if (input.empty()) return;
  // The first byte modulo the size gives a pattern length of at most size-1, so both substr calls
  // stay in range. Example: "\x03abcde" gives pattern "abc" and text "de".
  const std::size_t split = static_cast<unsigned char>(input[0]) % input.size();
  const std::string_view pattern = input.substr(1, split);
  const std::string_view text = input.substr(1 + split);
  expect(shell::glob_match(pattern, text) == reference_glob(pattern, text),
         "glob_match(" + shown(pattern) + ", " + shown(text) + ")");
  // A one-pattern scope must match just as the plain glob does over the whole URL.
  expect(shell::url_in_scope({std::string(pattern)}, text) == reference_glob(pattern, text), "url_in_scope");
}

// ---- the packed-page lookup: a linear search in the documented order

void run_page_lookup(std::string_view input) {
  // Lines: the requested path, then the paths of the set.
  std::vector<std::string> lines;
  // start may equal the size, so a trailing newline adds an empty line and empty input gives one
  // line. As a result, front() always has an element.
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    lines.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  const std::string request = lines.front();
  std::vector<std::string> paths(lines.begin() + 1, lines.end());
  // Sorting and removing duplicates gives the set and the linear reference the same distinct paths
  // in the same order.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  std::vector<shell::PackedPage> pages;
  for (const auto& path : paths) pages.push_back({.path = path, .brotli = {}, .mime = "text/html", .size = 0});
  const shell::PackedPageSet set{.pages = pages, .script_hashes = {}, .inline_hashes = {}};

  auto linear = [&](const std::string& path) -> const std::string* {
    for (const auto& candidate : paths)
      if (candidate == path) return &candidate;
    return nullptr;
  };
  // The expected order is the exact path, the path plus .html, the folder's index.html, then
  // /index.html. Example: "/sub" tries /sub/index.html third, and "" tries /index.html as its
  // folder page.
  const std::string folder = request.ends_with('/') ? request : request + "/";
  const std::string* expected = nullptr;
  for (const std::string& candidate : {request, request + ".html", folder + "index.html", std::string("/index.html")})
    if ((expected = linear(candidate))) break;
  const shell::PackedPage* found = set.lookup(request);
  // Paths are compared, not pointers, because linear points into paths while lookup points into
  // the set's pages.
  expect((found == nullptr) == (expected == nullptr) && (found == nullptr || found->path == *expected),
         "lookup(" + shown(request) + ") in " + json(paths).dump(-1, ' ', true, json::error_handler_t::replace));
  // find must hit exactly when the request itself is one of the paths.
  const shell::PackedPage* exact = set.find(request);
  expect((exact != nullptr) == (linear(request) != nullptr), "find(" + shown(request) + ")");
}

// Each entry gives the corpus name, the check, the tokens to splice and the largest input.
// download_name allows 260 bytes so inputs can pass the 200-byte limit of a plain name.
const std::vector<FuzzTarget> kTargets = {
    {"base64", run_base64, {"=", "==", "A", "/", "+", "QQ", "QUJD", "-", "_", " "}, 64},
    {"utf8", run_utf8, {"\xC2\xA0", "\xE3\x80\x80", "\xE2\x80\xA8", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                        "\xF0\x9F\x98\x80", "\xC0\xAF", "\xE0\x80", " ", "\t", "\xC2\x85", "\xEF\xBF\xBD"}, 64},
    {"arguments", run_arguments, {"{", "}", "[", "]", "\"", ":", ",", "\"mime\"", "\"audioBase64\"", "\"name\"",
                                  "null", "true", "1.5", "-0", "1e400", "18446744073709551616", "\\u00e9", "\\\""},
     256},
    {"download_name", run_download_name, {"/", "\\", ".", " ", "..", "\xC3\xA9", "\xC2\x85", "\xFF", "\x7F",
                                          "\xE2\x80\xAE", "notes.md"}, 260},
    {"glob", run_glob, {"*", "**", "mailto:", "https://", "a", "*a*"}, 48},
    {"page_lookup", run_page_lookup, {"\n", "/", "/index.html", ".html", "/a", "index.html", "/a/"}, 96},
};

}  // namespace

// kTargets lives for the whole program, so the span stays valid.
std::span<const FuzzTarget> fuzz_targets() { return kTargets; }

}  // namespace quillory::fuzz
