// The WebKitGTK and GTK version checks of the shell, kept in one place.
//
//   #include "shell/gtk/compat.hpp"
//   compat::set_download_destination(download, "/home/u/Downloads/notes.md");
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "the shell needs WebKitGTK 2.40 or newer: script messages with reply, JS calls with arguments"
#endif

namespace quillory::shell::compat {

// WebKitGTK 2.40 changed the destination from a URI to a file path.
inline void set_download_destination(WebKitDownload* download, const char* path) {
  webkit_download_set_destination(download, path);
}

}  // namespace quillory::shell::compat
