// The GTK backend's web view behind the shell's opaque WebView, for code that uses WebKitGTK itself.
//
//   if (WebKitWebView* main = quillory::shell::webkit_view(app.web_view("main")))
//     webkit_web_view_reload(main);
#pragma once

#include <webkit2/webkit2.h>

#include "shell/app.hpp"

namespace quillory::shell {

// This backend's handle is the WebKitWebView itself, so both ways are a cast; nullptr stays nullptr.
inline WebKitWebView* webkit_view(WebView* view) { return reinterpret_cast<WebKitWebView*>(view); }
inline WebView* web_view_handle(WebKitWebView* view) { return reinterpret_cast<WebView*>(view); }

}  // namespace quillory::shell
