// Build-time generator: packs every file of a built-pages folder into brotli tables for the shell.
//
//   pack_pages <dist-dir> <out-dir>
//
// Writes <out-dir>/pages.bin (the compressed pages, back to back), pages.S (pulls pages.bin into
// the program with .incbin) and pages.cpp (defines quillory::shell::packed_pages(): per page its
// path, MIME type and sizes; the 'sha256-…' hash source of every ".js" page; each HTML page's
// inline-script hashes). Fails when the folder has no index.html.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>

namespace fs = std::filesystem;

namespace {

// One packed page: offset and compressed give its byte range inside pages.bin, and size is the
// length before compression.
struct Entry {
  std::string path;
  std::string mime;
  std::size_t offset = 0;
  std::size_t compressed = 0;
  std::size_t size = 0;
};

// Picks the MIME type from the last extension only, lowercased first, so "LOGO.PNG" gives
// "image/png" and "a.tar.gz" gives "application/gzip"; a missing or unlisted extension falls back
// to "application/octet-stream".
std::string mime_for(const std::string& path) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html"},          {".htm", "text/html"},
      {".js", "text/javascript"},      {".mjs", "text/javascript"},
      {".css", "text/css"},            {".json", "application/json"},
      {".map", "application/json"},    {".webmanifest", "application/manifest+json"},
      {".wasm", "application/wasm"},   {".png", "image/png"},
      {".jpg", "image/jpeg"},          {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},           {".webp", "image/webp"},
      {".svg", "image/svg+xml"},       {".ico", "image/x-icon"},
      {".woff", "font/woff"},          {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},            {".txt", "text/plain"},
      {".wav", "audio/wav"},           {".gz", "application/gzip"},
      {".traineddata", "application/octet-stream"}};
  const auto ext = fs::path(path).extension().string();
  std::string lower(ext.size(), '\0');
  std::transform(ext.begin(), ext.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto it = kTypes.find(lower);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

// Decides whether brotli is told the input is text (BROTLI_MODE_TEXT) rather than generic binary.
bool is_text(const std::string& mime) {
  return mime.starts_with("text/") || mime == "application/json" || mime == "image/svg+xml" ||
         mime == "application/manifest+json";
}

// Builds a CSP-style hash source from the SHA-256 of the exact bytes given. For the 32-byte digest
// the buffer is 4*((32+2)/3)+1 = 45 chars; EVP_EncodeBlock writes 44 base64 chars plus a NUL and
// returns 44, so the resize drops the NUL.
std::string hash_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string b64(4 * ((length + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, length);
  b64.resize(static_cast<std::size_t>(written));
  return "'sha256-" + b64 + "'";
}

std::string lower_ascii(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Hash sources of the scripts written inline in an HTML page (a <script> without src).
std::vector<std::string> inline_script_hashes(const std::string& html) {
  std::vector<std::string> hashes;
  const std::string lower = lower_ascii(html);
  std::size_t at = 0;
  while ((at = lower.find("<script", at)) != std::string::npos) {
    const auto tag_end = lower.find('>', at);
    if (tag_end == std::string::npos) break;
    const std::string tag = lower.substr(at, tag_end - at);
    const auto close = lower.find("</script", tag_end);
    if (close == std::string::npos) break;
    const bool has_src = tag.find(" src=") != std::string::npos || tag.find("\tsrc=") != std::string::npos ||
                         tag.find("\nsrc=") != std::string::npos;
    if (!has_src) hashes.push_back(hash_source(html.substr(tag_end + 1, close - tag_end - 1)));
    // Resumes from the closing tag, so a "<script" written inside a script body is not taken as a
    // new tag.
    at = close;
  }
  return hashes;
}

std::string c_literal(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      continue;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\%03o", c);
    out += escaped;
  }
  return out + "\"";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// Returns an empty string when brotli fails; main tells this apart from a legitimately empty page
// by checking the input length. Inputs over 1 MiB (1u << 20) drop to quality 9.
std::string compress(const std::string& bytes, bool text) {
  // Quality 11 for ordinary pages; the multi-megabyte OCR engine and data would take minutes.
  const int quality = bytes.size() > (1u << 20) ? 9 : BROTLI_MAX_QUALITY;
  // BrotliEncoderMaxCompressedSize is the worst-case output size, so the buffer always fits; size
  // goes in as the capacity and comes back as the bytes actually written.
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_MAX_WINDOW_BITS, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
                             bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return {};
  out.resize(size);
  return out;
}

bool write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // The stream state covers both the open and the write, so a failure at either step returns
  // false.
  return static_cast<bool>(out);
}

int fail(const std::string& message) {
  std::cerr << "pack_pages: " << message << "\n";
  return 1;
}

}  // namespace

// Exits with 1 on any failure via fail(), 0 after all three outputs are written.
int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: pack_pages <dist-dir> <out-dir>");
  const fs::path dist = argv[1];
  const fs::path out_dir = argv[2];
  if (!fs::is_regular_file(dist / "index.html"))
    return fail((dist / "index.html").string() + " is missing: build the pages first");

  std::vector<std::string> paths;
  for (const auto& item : fs::recursive_directory_iterator(dist)) {
    if (!item.is_regular_file()) continue;
    // Page paths start with "/" and use forward slashes on every platform; later the leading "/"
    // is stripped to rejoin the path to dist.
    paths.push_back("/" + fs::relative(item.path(), dist).generic_string());
  }
  // Sorting fixes the order of kPages, kScriptHashes and kInlineHashes independently of directory
  // iteration order, which makes the generated output reproducible.
  std::sort(paths.begin(), paths.end());

  std::string blob;
  std::vector<Entry> entries;
  std::vector<std::string> script_hashes;
  std::vector<std::pair<std::string, std::vector<std::string>>> inline_hashes;
  for (const auto& path : paths) {
    const std::string bytes = read_file(dist / path.substr(1));
    // The offset is taken before this page's bytes are appended, so it points at the start of its
    // own range in the blob.
    Entry entry{.path = path, .mime = mime_for(path), .offset = blob.size(), .size = bytes.size()};
    const std::string packed = compress(bytes, is_text(entry.mime));
    if (packed.empty() && !bytes.empty()) return fail("cannot compress " + path);
    entry.compressed = packed.size();
    blob += packed;
    // Script hashes come from the uncompressed bytes, the form in which the page is served.
    if (path.ends_with(".js")) script_hashes.push_back(hash_source(bytes));
    if (entry.mime == "text/html") inline_hashes.emplace_back(path, inline_script_hashes(bytes));
    entries.push_back(entry);
  }
  // The policy lists the hash sources ordered by their pages' paths, which `paths` already is.

  fs::create_directories(out_dir);
  // An absolute path lets the assembler's .incbin find the file no matter which directory the
  // build runs from.
  const fs::path bin = fs::absolute(out_dir / "pages.bin");
  if (!write_file(bin, blob)) return fail("cannot write " + bin.string());

  std::string incbin_path;
  // Escapes quotes and backslashes so the path survives inside the assembler's double-quoted
  // string.
  for (char c : bin.string()) {
    if (c == '"' || c == '\\') incbin_path += '\\';
    incbin_path += c;
  }
  std::ostringstream s;
  // A zero byte follows the last page, outside every entry's range; the GNU-stack note section
  // marks the object as not needing an executable stack.
  s << "/* Generated by pack_pages: the packed pages' compressed bytes. */\n"
    << "  .section .rodata.quillory_pages,\"a\"\n  .balign 16\n"
    << "  .globl quillory_pages_blob\n  .type quillory_pages_blob, @object\n"
    << "quillory_pages_blob:\n  .incbin \"" << incbin_path << "\"\n  .byte 0\n"
    << "  .size quillory_pages_blob, .-quillory_pages_blob\n"
    << "  .section .note.GNU-stack,\"\",@progbits\n";
  if (!write_file(out_dir / "pages.S", s.str())) return fail("cannot write pages.S");

  std::ostringstream c;
  c << "// Generated by pack_pages from the built pages: the packed page set's tables.\n"
    << "#include \"shell/core/packed_pages.hpp\"\n\n"
    << "extern \"C\" const char quillory_pages_blob[];\n\n"
    << "namespace quillory::shell {\nnamespace {\n\n"
    << "const PackedPage kPages[] = {\n";
  // Each row points into quillory_pages_blob at the entry's offset with its compressed length,
  // followed by the MIME type and the uncompressed size.
  for (const auto& e : entries)
    c << "    {" << c_literal(e.path) << ", {quillory_pages_blob + " << e.offset << ", " << e.compressed
      << "}, " << c_literal(e.mime) << ", " << e.size << "},\n";
  c << "};\n\nconst std::string_view kScriptHashes[] = {\n";
  for (const auto& h : script_hashes) c << "    " << c_literal(h) << ",\n";
  // A C++ array cannot have zero elements, so an empty list gets one placeholder element; the span
  // below is still given the true count of 0, so that element is never exposed.
  if (script_hashes.empty()) c << "    {},\n";
  c << "};\n\n";
  for (std::size_t i = 0; i < inline_hashes.size(); ++i) {
    c << "const std::string_view kInline" << i << "[] = {";
    for (const auto& h : inline_hashes[i].second) c << c_literal(h) << ", ";
    // Same zero-length array placeholder as above; the span in kInlineHashes uses the real count.
    if (inline_hashes[i].second.empty()) c << "{}";
    c << "};\n";
  }
  c << "\nconst InlineHashes kInlineHashes[] = {\n";
  for (std::size_t i = 0; i < inline_hashes.size(); ++i)
    c << "    {" << c_literal(inline_hashes[i].first) << ", std::span(kInline" << i << ", "
      << inline_hashes[i].second.size() << ")},\n";
  // index.html is required to exist, so kPages and kInlineHashes always have at least one element
  // and can be wrapped in spans directly.
  c << "};\n\n}  // namespace\n\n"
    << "const PackedPageSet& packed_pages() {\n"
    << "  static const PackedPageSet set{std::span(kPages), std::span(kScriptHashes, "
    << script_hashes.size() << "), std::span(kInlineHashes)};\n"
    << "  return set;\n}\n\n}  // namespace quillory::shell\n";
  if (!write_file(out_dir / "pages.cpp", c.str())) return fail("cannot write pages.cpp");
  return 0;
}
