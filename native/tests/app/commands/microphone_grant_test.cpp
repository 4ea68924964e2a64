// The microphone grant in real WebKitGTK views under Xvfb, with WebKit's mock capture devices, and
// the origin rule it applies.
#include "app/commands/microphone_grant.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "web_view_driver.hpp"

namespace quillory {
namespace {

// The cases pin an exact-origin rule. Scheme and host match without regard to case, and any path,
// query or fragment may follow. An explicit port fails, even the default one, as do userinfo, a
// longer host, a single slash after the scheme, any other scheme, the empty string and text that
// is not a URL.
TEST(PackagedOrigin, MatchesQuilloryLocalhostOnly) {
  const std::pair<std::string, bool> cases[] = {
      {"quillory://localhost", true},
      {"quillory://localhost/", true},
      {"quillory://localhost/index.html?window=overlay#x", true},
      {"QUILLORY://LOCALHOST/", true},
      {"quillory://localhost?x", true},
      {"quillory://localhost:80/", false},
      {"quillory://localhost:1420/", false},
      {"quillory://localhost.evil/", false},
      {"quillory://localhostx/", false},
      {"quillory://user@localhost/", false},
      {"quillory://localhost@evil/", false},
      {"quillory://evil/", false},
      {"quillory:/localhost/", false},
      {"https://localhost/", false},
      {"http://localhost/", false},
      {"foreign://localhost/", false},
      {"", false},
      {"not a url", false},
  };
  for (const auto& [uri, matches] : cases) {
    // Each failure is labelled with its URI, so that one loop can show which case broke.
    SCOPED_TRACE(uri);
    EXPECT_EQ(is_packaged_origin(uri), matches);
  }
}

// The rule combines the flags. Audio alone is allowed, and any request with display is allowed
// whatever audio or video it also names. Video without display is refused, as are audio with video
// and an empty request. Every case from a URI other than the packaged page is refused.
TEST(MainWindowAllows, MicrophoneAndScreenShareFromThePackagedPageOnly) {
  const std::string page = "quillory://localhost/index.html";
  struct Case {
    MediaRequest request;
    std::string uri;
    bool allowed;
  };
  // Designated initializers leave the unnamed members at their defaults, so {.audio = true} is an
  // audio-only request.
  const Case cases[] = {
      {{.audio = true}, page, true},
      {{.video = true}, page, false},
      {{.audio = true, .video = true}, page, false},
      {{.video = true, .display = true}, page, true},
      {{.audio = true, .video = true, .display = true}, page, true},
      {{}, page, false},
      {{.audio = true}, "foreign://localhost/", false},
      {{.video = true, .display = true}, "https://example.com/", false},
      {{.audio = true}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri + (c.request.audio ? " audio" : "") + (c.request.video ? " video" : "") +
                 (c.request.display ? " display" : ""));
    EXPECT_EQ(main_window_allows(c.request, c.uri), c.allowed);
  }
}

// This handler serves every registered scheme and answers every request with the same fixed
// document, whatever its path or query.
void serve_page(WebKitURISchemeRequest* request, gpointer) {
  static const char kPage[] = "<!doctype html><html><head><title>test</title></head><body>page</body></html>";
  // kPage is static, so the stream may point at it with no copy and no destroy notify; the length
  // leaves out the array's trailing NUL.
  GInputStream* body = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, body, sizeof kPage - 1, "text/html");
  g_object_unref(body);
}

// Views that share one web context which serves a blank page on quillory:// and foreign://.
class MicrophoneGrantInAView : public ::testing::Test {
 protected:
  // One web context is made once for the whole suite and is shared by every view. Both schemes are
  // marked secure so that their pages count as secure contexts, which the media capture calls
  // require.
  static void SetUpTestSuite() {
    context_ = webkit_web_context_new();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    for (const char* scheme : {"quillory", "foreign"}) {
      webkit_web_context_register_uri_scheme(context_, scheme, serve_page, nullptr, nullptr);
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    }
  }

  // Destroying each toplevel window also destroys the view inside it, so no view outlives its
  // test.
  void TearDown() override {
    for (GtkWidget* window : windows_) gtk_widget_destroy(window);
  }

  // A shown window with a view that may capture (with mock devices), granted or not.
  WebKitWebView* make_view(bool with_grant) {
    // The settings are changed before any load, so the first page already runs with media streams
    // on and WebKit's mock devices in place of real hardware.
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    // A view made without the grant keeps WebKit's default permission handling; the tests use that
    // as the overlay window.
    if (with_grant) install_microphone_grant(view);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    windows_.push_back(window);
    return view;
  }

  // This blocks on the main loop until the view reports WEBKIT_LOAD_FINISHED. The capture-less
  // lambda turns into a plain function pointer with unary +, as G_CALLBACK needs. The flag points
  // at the local `finished`, which stays valid because the handler is disconnected before return.
  static void load(WebKitWebView* view, const std::string& uri) {
    bool finished = false;
    const gulong handler = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event,
                                                                                   gpointer flag) {
                                              if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                                            }),
                                            &finished);
    webkit_web_view_load_uri(view, uri.c_str());
    // A load that never finishes is recorded as a failure, and the handler is still disconnected
    // below.
    EXPECT_TRUE(test::run_until([&] { return finished; })) << "page did not load: " << uri;
    g_signal_handler_disconnect(view, handler);
  }

  // The script's value is "granted " plus the sorted track kinds joined by "+", for example
  // "granted audio" or "granted audio+video". On a rejection it is the error's name, for example
  // "NotAllowedError". Every track is stopped before the value is returned, so the next request in
  // the same test starts with no capture running.
  static std::string capture(WebKitWebView* view, const std::string& call) {
    return test::evaluate(view, "try { const stream = await " + call +
                              "; const kinds = stream.getTracks().map(t => t.kind).sort().join('+');"
                              " stream.getTracks().forEach(t => t.stop()); return 'granted ' + kinds; }"
                              " catch (e) { return e.name; }");
  }

  static std::string microphone(WebKitWebView* view) {
    return capture(view, "navigator.mediaDevices.getUserMedia({audio: true})");
  }

 private:
  // This is shared by every test of the suite and set once in SetUpTestSuite.
  static inline WebKitWebContext* context_ = nullptr;
  // The windows belong to one test, because gtest builds a new fixture object for each test.
  std::vector<GtkWidget*> windows_;
};

// Two requests in a row must both succeed, so the grant is not used up by the first one.
TEST_F(MicrophoneGrantInAView, TheMainPageGetsTheMicrophoneEveryTime) {
  WebKitWebView* main_view = make_view(true);
  load(main_view, "quillory://localhost/index.html");
  EXPECT_EQ(microphone(main_view), "granted audio");
  EXPECT_EQ(microphone(main_view), "granted audio");
}

// A camera request, alone or together with the microphone, falls through to the default, which
// here ends in NotAllowedError.
TEST_F(MicrophoneGrantInAView, CameraRequestsKeepTheDefault) {
  WebKitWebView* main_view = make_view(true);
  load(main_view, "quillory://localhost/index.html");
  EXPECT_EQ(capture(main_view, "navigator.mediaDevices.getUserMedia({video: true})"), "NotAllowedError");
  EXPECT_EQ(capture(main_view, "navigator.mediaDevices.getUserMedia({audio: true, video: true})"), "NotAllowedError");
}

// The page is the same packaged page, but no grant is installed on this view, so the origin alone
// grants nothing.
TEST_F(MicrophoneGrantInAView, AViewWithoutTheGrantKeepsTheDefault) {
  WebKitWebView* overlay_view = make_view(false);
  load(overlay_view, "quillory://localhost/index.html?window=overlay");
  EXPECT_EQ(microphone(overlay_view), "NotAllowedError");
}

// The grant is installed, but the page comes from another scheme with the same host, so
// is_packaged_origin fails and the default applies.
TEST_F(MicrophoneGrantInAView, AnotherOriginInTheMainViewKeepsTheDefault) {
  WebKitWebView* main_view = make_view(true);
  load(main_view, "foreign://localhost/index.html");
  EXPECT_EQ(microphone(main_view), "NotAllowedError");
}

// The main view with the grant lets display capture through, while a view without the grant is
// refused. So display capture also depends on the installed grant, not on the page.
TEST_F(MicrophoneGrantInAView, ScreenShareFromTheMainPageIsLetThrough) {
  WebKitWebView* main_view = make_view(true);
  load(main_view, "quillory://localhost/index.html");
  EXPECT_EQ(capture(main_view, "navigator.mediaDevices.getDisplayMedia({video: true})"), "granted video");
  WebKitWebView* overlay_view = make_view(false);
  load(overlay_view, "quillory://localhost/index.html?window=overlay");
  EXPECT_EQ(capture(overlay_view, "navigator.mediaDevices.getDisplayMedia({video: true})"), "NotAllowedError");
}

}  // namespace
}  // namespace quillory

// InitGoogleTest runs first and takes its own flags out of argv before GTK parses what is left.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // gtk_init_check returns false when there is no display, where gtk_init would end the process,
  // so the suite can exit with its own message.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
