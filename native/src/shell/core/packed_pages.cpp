// Page lookup in the packed set and brotli decoding of a page.
#include "shell/core/packed_pages.hpp"

#include <algorithm>
#include <string>

#include <brotli/decode.h>

namespace quillory::shell {

// Binary search over `pages`, so it finds a page only while the span stays sorted by path in the
// same byte order that `std::string_view` comparison uses.
const PackedPage* PackedPageSet::find(std::string_view path) const {
  auto it = std::lower_bound(pages.begin(), pages.end(), path,
                             [](const PackedPage& page, std::string_view p) { return page.path < p; });
  // `lower_bound` yields the first page not ordered before `path`, which may be a neighbour, so an
  // exact match is still checked.
  if (it == pages.end() || it->path != path) return nullptr;
  return &*it;
}

const PackedPage* PackedPageSet::lookup(std::string_view path) const {
  if (const auto* page = find(path)) return page;
  // For "/settings" the tries are "/settings", "/settings.html", "/settings/index.html", then
  // "/index.html".
  if (const auto* page = find(std::string(path) + ".html")) return page;
  std::string dir(path);
  // Avoids a doubled slash: "/docs/" becomes "/docs/index.html", not "/docs//index.html".
  if (!dir.ends_with('/')) dir += '/';
  if (const auto* page = find(dir + "index.html")) return page;
  return find("/index.html");
}

std::expected<std::string, std::string> decompress(const PackedPage& page) {
  // The buffer holds exactly the recorded size, so a stream that decodes to more bytes fails
  // inside the decoder.
  std::string out(page.size, '\0');
  // Passed in as the buffer's capacity and set by the decoder to the bytes it wrote.
  std::size_t decoded = out.size();
  const auto status = BrotliDecoderDecompress(
      page.brotli.size(), reinterpret_cast<const std::uint8_t*>(page.brotli.data()), &decoded,
      reinterpret_cast<std::uint8_t*>(out.data()));
  // A stream that ends early decodes successfully, so the count is compared as well.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != page.size)
    return std::unexpected("packed page " + std::string(page.path) + " does not decode");
  return out;
}

}  // namespace quillory::shell
