// The main window's microphone grant: its own packaged page gets the microphone without a prompt.
//
//   quillory::install_microphone_grant(shell::webkit_view(app.web_view("main")));   // once, at set-up
//
// Only requests of the main window's web view while it shows the packaged origin
// (quillory://localhost) are answered; everything else keeps WebKit's default handling.
#pragma once

#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace quillory {

// True when `uri` is on quillory://localhost: scheme and host in any case, no port, no user info.
bool is_packaged_origin(std::string_view uri);

struct MediaRequest {
  bool audio = false;
  bool video = false;
  bool display = false;  // screen or window capture
};

// Whether the main window allows `request` made while its web view shows `view_uri`: audio-only
// microphone requests, and screen-share requests (the system's picker is the user's consent).
bool main_window_allows(const MediaRequest& request, std::string_view view_uri);

// Turns on media streams for `main_view` and answers its permission requests as above.
void install_microphone_grant(WebKitWebView* main_view);

}  // namespace quillory
