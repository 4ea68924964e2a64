// The application description compiled into the program, and the icon of its windows.
//
//   quillory::shell::AppDescription description =
//       quillory::build_app_description(quillory::shell::packed_pages());
//   GdkPixbuf* icon = gdk_pixbuf_new_from_data(quillory::window_icon_rgba.data(),
//       GDK_COLORSPACE_RGB, TRUE, 8, quillory::window_icon_size, quillory::window_icon_size,
//       quillory::window_icon_size * 4, nullptr, nullptr);
//
// The definitions are generated at build time from native/app/ (see tools/gen_description), which
// checks every value, so building the description cannot fail on its own constants. It copies the
// page set's descriptor, never a page.
#pragma once

#include <array>
#include <cstddef>

#include "shell/core/description.hpp"
#include "shell/core/packed_pages.hpp"

namespace quillory {

shell::AppDescription build_app_description(const shell::PackedPageSet& pages);

inline constexpr int window_icon_size = 32;
inline constexpr std::size_t window_icon_bytes = window_icon_size * window_icon_size * 4;
// Row by row, four bytes per pixel: red, green, blue, alpha (not premultiplied).
extern const std::array<unsigned char, window_icon_bytes> window_icon_rgba;

}  // namespace quillory
