// The microphone grant on the main window's web view.
#include "app/commands/microphone_grant.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>

namespace quillory {
namespace {

constexpr std::string_view kPackagedOrigin = "quillory://localhost";

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

gboolean on_permission_request(WebKitWebView* web_view, WebKitPermissionRequest* request, gpointer) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return FALSE;
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  const MediaRequest kind{
      .audio = webkit_user_media_permission_is_for_audio_device(media) != FALSE,
      .video = webkit_user_media_permission_is_for_video_device(media) != FALSE,
      .display = webkit_user_media_permission_is_for_display_device(media) != FALSE,
  };
  // Requests carry no origin of their own; the view's current page is the one asking.
  const char* uri = webkit_web_view_get_uri(web_view);
  if (!main_window_allows(kind, uri != nullptr ? uri : "")) return FALSE;
  webkit_permission_request_allow(request);
  return TRUE;
}

}  // namespace

bool is_packaged_origin(std::string_view uri) {
  if (uri.size() < kPackagedOrigin.size()) return false;
  if (!equals_ignoring_ascii_case(uri.substr(0, kPackagedOrigin.size()), kPackagedOrigin)) return false;
  const std::string_view rest = uri.substr(kPackagedOrigin.size());
  // A port, a longer host name or anything but the start of a path, query or fragment is another origin.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool main_window_allows(const MediaRequest& request, std::string_view view_uri) {
  if (!is_packaged_origin(view_uri)) return false;
  // WebKitGTK denies what nobody answers, so screen sharing is let through here and the system's
  // own picker asks the user.
  if (request.display) return true;
  return request.audio && !request.video;
}

void install_microphone_grant(WebKitWebView* main_view) {
  webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(main_view), TRUE);
  g_signal_connect(main_view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace quillory
