// The packed page set: the built pages compressed into the program, and how a request finds one.
//
//   const quillory::shell::PackedPageSet& set = quillory::shell::packed_pages();
//   if (const auto* page = set.lookup("/settings")) {          // falls back to "/index.html"
//     std::expected<std::string, std::string> body = quillory::shell::decompress(*page);
//     serve(page->mime, *body);
//   }
//
// `packed_pages()` is defined by the source that `quillory_pack_pages(<target> <dist-dir>)` (in
// shell.cmake) generates from a folder of built pages; a program links exactly one such library.
// The tables live in the program image: the descriptor holds spans only, so copying it copies no
// page.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace quillory::shell {

struct PackedPage {
  std::string_view path;     // from the folder's root, beginning with "/"
  std::string_view brotli;   // the compressed bytes
  std::string_view mime;     // e.g. "text/javascript", "application/wasm"
  std::size_t size = 0;      // the uncompressed size in bytes
};

// The hash sources of one HTML page's inline scripts (normally none).
struct InlineHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

struct PackedPageSet {
  std::span<const PackedPage> pages;               // sorted by path
  std::span<const std::string_view> script_hashes; // 'sha256-…' of every ".js" page, by path
  std::span<const InlineHashes> inline_hashes;     // one entry per HTML page, by path

  // The page stored at exactly this path, or nullptr.
  const PackedPage* find(std::string_view path) const;
  // Request order: the path, path + ".html", path + "/index.html", then "/index.html".
  // nullptr only when the set lacks even the entry page.
  const PackedPage* lookup(std::string_view path) const;
};

// The page's bytes as served; an error when the stored bytes do not decode to `size` bytes.
std::expected<std::string, std::string> decompress(const PackedPage& page);

// The set generated into the program (see the note above).
const PackedPageSet& packed_pages();

}  // namespace quillory::shell
