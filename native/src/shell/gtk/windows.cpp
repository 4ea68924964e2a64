// The windows of the description: each a GTK window with one web view on the shared context,
// kept on the packaged pages; closing the first window ends the application. A page that listens
// for "window:close-requested" gets to save before its window closes, and a page whose web process
// died is loaded again, after a pause that grows with each death, until it has died too often:
// then the window says so and offers to try again. Every window's page runs in the first window's
// web process, and a window hidden at start loads its page once the first window's page has painted.
#include <algorithm>
#include <string>
#include <vector>

#include "shell/core/access.hpp"
#include "shell/core/startup_script.hpp"
#include "shell/gtk/state.hpp"

namespace quillory::shell {

namespace {

constexpr std::string_view kCloseRequestedEvent = "window:close-requested";
// Where the window shows that it stopped reloading a page that kept dying.
constexpr std::string_view kStoppedPageUri = "quillory://localhost/stopped";
// A page that has not answered by then is dead or hung; the user's close wins.
constexpr guint kCloseAnswerSeconds = 5;

void drop_listeners(ShellWindow& window) {
  std::erase_if(window.state->listeners, [&](const Listener& l) { return l.label == window.label; });
}

// The address that tells the page it replaces one whose web process died.
std::string restarted_uri(const std::string& uri) {
  return uri + (uri.find('?') == std::string::npos ? "?" : "&") + "restarted=1";
}

void end_closing(ShellWindow& window) {
  if (window.closing != 0) g_source_remove(window.closing);
  window.closing = 0;
}

// A page that dies this often within a minute dies at every load: reloading it again would only
// keep a processor busy, and every web process started is one more that can die while WebKit
// still waits for it to start, which ends the whole program.
constexpr std::size_t kDeathsBeforeGivingUp = 4;
constexpr gint64 kDeathMemory = 60 * G_USEC_PER_SEC;
constexpr guint kFirstReloadMs = 500;

void end_reloading(ShellWindow& window) {
  if (window.reloading != 0) g_source_remove(window.reloading);
  window.reloading = 0;
}

std::string html_text(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '&') escaped += "&amp;";
    else if (c == '<') escaped += "&lt;";
    else if (c == '>') escaped += "&gt;";
    else if (c == '"') escaped += "&quot;";
    else escaped += c;
  }
  return escaped;
}

// A page of the shell's own, without scripts: it needs nothing of the web process that keeps dying
// but to be drawn. Its one link loads the app page again.
void show_stopped_page(ShellWindow& window) {
  const std::string page =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Quillory stopped</title>"
      "<style>body{font:15px/1.5 system-ui,sans-serif;background:#16181f;color:#e6e8ee;margin:0;"
      "display:flex;align-items:center;justify-content:center;min-height:100vh}"
      "main{max-width:34em;padding:1.5em}h1{font-size:1.3em;margin:0 0 .6em}"
      "a{display:inline-block;margin-top:1em;padding:.5em 1.2em;border-radius:6px;background:#4f7cff;"
      "color:#fff;text-decoration:none;font-weight:600}</style></head><body><main>"
      "<h1>Quillory stopped reloading this window</h1>"
      "<p>Its page stopped unexpectedly " + std::to_string(window.deaths.size()) +
      " times within a minute, so it is not loaded again by itself.</p>"
      + std::string(window.call_kept ? "<p>A call that was running was kept: it will be in the history.</p>" : "") +
      "<a id=\"try-again\" href=\"" + html_text(restarted_uri(window.start_uri)) + "\">Try again</a>"
      "</main></body></html>";
  webkit_web_view_load_alternate_html(window.view, page.c_str(), kStoppedPageUri.data(), nullptr);
}

gboolean on_reload_due(gpointer data) {
  auto& window = *static_cast<ShellWindow*>(data);
  window.reloading = 0;
  guarded(*window.state, [&] {
    if (window.view == nullptr) return;
    if (window.deaths.size() >= kDeathsBeforeGivingUp) return show_stopped_page(window);
    webkit_web_view_load_uri(window.view, restarted_uri(window.start_uri).c_str());
  });
  return G_SOURCE_REMOVE;
}

gboolean on_closing_due(gpointer data) {
  auto& window = *static_cast<ShellWindow*>(data);
  window.closing = 0;
  guarded(*window.state, [&] {
    if (window.window) gtk_widget_destroy(window.window);
  });
  return G_SOURCE_REMOVE;
}

// Where a web view may go: the packaged pages and their object URLs (downloads). Decided on the
// request: the navigation cannot tell the window from its frames, and a window sent to the empty
// page or to inline content (about:srcdoc) keeps its address while its document has no app. A
// form's answer from an object URL is the object shown as the window's document, which no check of
// the response catches; the pages send no form anywhere.
bool stays_inside(std::string_view uri, WebKitNavigationType kind) {
  if (is_packaged_uri(uri)) return true;
  if (kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED || kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED) return false;
  return uri.starts_with("blob:") && is_packaged_uri(uri.substr(5));
}

// An object URL shown as the window's own document would leave no app in the window; a download
// never gets this far, and a frame's document is no main resource. The navigation cannot tell the
// window from its frames, the response can.
bool replaces_the_app(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return false;
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  return uri == nullptr || !is_packaged_uri(uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& window = *static_cast<ShellWindow*>(data);
  gboolean handled = FALSE;
  guarded(*window.state, [&] {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      if (!replaces_the_app(WEBKIT_RESPONSE_POLICY_DECISION(decision))) return;
      webkit_policy_decision_ignore(decision);
      handled = TRUE;
      return;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        stays_inside(target, webkit_navigation_action_get_navigation_type(action)))
      return;
    // Never leave the packaged pages and never open a window. The links that go to the system's
    // handler are taken by the opener's page script before the web view sees them; whatever it
    // leaves to the page (a click with Alt or Meta, the middle button, a plain link) goes nowhere.
    webkit_policy_decision_ignore(decision);
    handled = TRUE;
  });
  return handled;
}

// The context menu keeps what edits, copies or plays what is on the page. The items that load,
// open or save something (Open Link, Download Linked File, Open Image, Reload, …) would go around
// the link opener, whose rule is the one way out of the packaged pages.
bool keeps_menu_item(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS:
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP:
    case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE:
      return true;
    default:
      return false;
  }
}

// Leaves the kept items (and submenus that still hold some), with no separator at either end or
// next to another.
void keep_safe_items(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> dropped;
  bool after_separator = true;
  WebKitContextMenuItem* last_separator = nullptr;
  for (GList* entry = webkit_context_menu_get_items(menu); entry; entry = entry->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    if (webkit_context_menu_item_is_separator(item)) {
      if (after_separator) dropped.push_back(item);
      else last_separator = item;
      after_separator = true;
      continue;
    }
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item);
    // The characters and input methods a text field offers are items of the application's own
    // making (custom actions): they only type.
    const bool typing = action == WEBKIT_CONTEXT_MENU_ACTION_UNICODE || action == WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS;
    if (submenu && !typing) keep_safe_items(submenu);
    const bool kept = submenu ? webkit_context_menu_get_n_items(submenu) > 0 : keeps_menu_item(action);
    if (!kept) {
      dropped.push_back(item);
      continue;
    }
    after_separator = false;
    last_separator = nullptr;
  }
  if (last_separator) dropped.push_back(last_separator);
  for (WebKitContextMenuItem* item : dropped) webkit_context_menu_remove(menu, item);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
  auto& window = *static_cast<ShellWindow*>(data);
  gboolean handled = FALSE;
  guarded(*window.state, [&] {
    keep_safe_items(menu);
    // Nothing left to offer: no menu at all rather than an empty one.
    handled = webkit_context_menu_get_n_items(menu) == 0;
  });
  return handled;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto& window = *static_cast<ShellWindow*>(data);
  gboolean handled = FALSE;
  guarded(*window.state, [&] {
    // Screen capture from the packaged page: the desktop's own picker asks the user, so the web
    // view need not refuse it (unhandled requests are denied). Everything else stays default.
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return;
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const char* uri = webkit_web_view_get_uri(view);
    if (!webkit_user_media_permission_is_for_display_device(media) || uri == nullptr ||
        !is_packaged_uri(uri))
      return;
    webkit_permission_request_allow(request);
    handled = TRUE;
  });
  return handled;
}

void load_start_page(ShellWindow& window) {
  window.waits_for_first_paint = false;
  const std::string uri = window.state->restarted ? restarted_uri(window.start_uri) : window.start_uri;
  webkit_web_view_load_uri(window.view, uri.c_str());
}

void on_first_window_painted(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
    g_object_unref(value);
  // Cancelled: the application has ended and `data` is gone. Any other failure (the page went
  // away or its process died) must not keep the hidden pages from loading.
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (cancelled) return;
  auto& state = *static_cast<App::State*>(data);
  guarded(state, [&] {
    for (const auto& window : state.windows)
      if (window->waits_for_first_paint && window->view) load_start_page(*window);
  });
}

// Two animation frames after the load, the page's first content is on screen; a page in a
// window that cannot paint (minimized at once) still lets the others load after a second.
void after_first_paint(App::State& state, WebKitWebView* view) {
  static constexpr char kPainted[] =
      "await new Promise((done) => { requestAnimationFrame(() => requestAnimationFrame(done));"
      " setTimeout(done, 1000); }); return 0;";
  // A world of the shell's own: the page's globals are neither seen nor touched.
  webkit_web_view_call_async_javascript_function(view, kPainted, -1, nullptr, "quillory-shell", nullptr,
                                                 state.first_paint, on_first_window_painted, &state);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& window = *static_cast<ShellWindow*>(data);
  if (event == WEBKIT_LOAD_FINISHED && !window.state->first_paint_asked &&
      window.state->windows.front().get() == &window) {
    window.state->first_paint_asked = true;
    after_first_paint(*window.state, view);
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new document: the old page's callbacks are gone with it.
  drop_listeners(window);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto& window = *static_cast<ShellWindow*>(data);
  guarded(*window.state, [&] {
    // The page's callbacks died with it; a close asked of it now closes at once.
    drop_listeners(window);
    if (window.closing != 0) {
      end_closing(window);
      gtk_widget_destroy(window.window);
      return;
    }
    const gint64 now = g_get_monotonic_time();
    std::erase_if(window.deaths, [&](gint64 died) { return now - died > kDeathMemory; });
    window.deaths.push_back(now);
    // 0.5 s, 1 s, 2 s, then the stopped page after 4 s; its own death brings it back after 4 s.
    const std::size_t doublings = std::min(window.deaths.size(), kDeathsBeforeGivingUp) - 1;
    end_reloading(window);
    window.reloading = g_timeout_add(kFirstReloadMs << doublings, on_reload_due, &window);
  });
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& window = *static_cast<ShellWindow*>(data);
  guarded(*window.state, [&] { close_window(window); });
  return TRUE;
}

gboolean on_focus_change(GtkWidget*, GdkEventFocus* event, gpointer data) {
  auto& window = *static_cast<ShellWindow*>(data);
  guarded(*window.state, [&] {
    emit_to_window(*window.state, window.label, event->in ? "window:focus" : "window:blur", nullptr);
  });
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto& window = *static_cast<ShellWindow*>(data);
  App::State& state = *window.state;
  guarded(state, [&] {
    end_closing(window);
    end_reloading(window);
    window.window = nullptr;
    window.view = nullptr;
    drop_listeners(window);
    --state.live_windows;
    // The first window is the application: the hidden overlay must not keep an invisible
    // process alive after it.
    if (!state.windows.empty() && state.windows.front().get() == &window) destroy_windows(state);
    if (state.live_windows == 0) state.quit();
  });
}

// The theme's panel colour (--panel in the pages' stylesheet): what a see-through window shows
// when no compositor blends it with the desktop, instead of black.
constexpr GdkRGBA kPanelColour{0x16 / 255.0, 0x18 / 255.0, 0x1f / 255.0, 1};

void paint_see_through(WebKitWebView* view, GdkScreen* screen) {
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, gdk_screen_is_composited(screen) ? &clear : &kPanelColour);
}

void on_composited_changed(GdkScreen* screen, gpointer view) {
  paint_see_through(WEBKIT_WEB_VIEW(view), screen);
}

WebKitSettings* make_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
#ifdef QUILLORY_SHELL_TEST_BUILD
  webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#endif
  return settings;
}

WebKitUserContentManager* make_content_manager(const App::State& state) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // WebKit injects the scripts into packaged pages only; the scripts check the origin again.
  const std::string packaged_pages = std::string(kPackagedOrigin) + "/*";
  const char* const allow_list[] = {packaged_pages.c_str(), nullptr};
  auto add = [&](const std::string& source) {
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  };
  add(state.bridge_script);
  if (state.opener) add(opener_click_script());
  return manager;
}

GtkWindow* make_toplevel(const WindowSpec& spec) {
  GtkWindow* gtk_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(gtk_window, spec.title.c_str());
  gtk_window_set_default_size(gtk_window, spec.width, spec.height);
  if (spec.min_size) {
    GdkGeometry geometry{};
    geometry.min_width = spec.min_size->width;
    geometry.min_height = spec.min_size->height;
    gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (spec.position) gtk_window_move(gtk_window, spec.position->x, spec.position->y);
  // GTK draws a shadow only around a decorated window's frame, so `shadow` follows `decorations`.
  gtk_window_set_decorated(gtk_window, spec.decorations);
  gtk_window_set_keep_above(gtk_window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(gtk_window, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(gtk_window, spec.skip_taskbar);
  gtk_window_set_focus_on_map(gtk_window, spec.focus);
  if (spec.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(gtk_window))))
      gtk_widget_set_visual(GTK_WIDGET(gtk_window), rgba);
    gtk_widget_set_app_paintable(GTK_WIDGET(gtk_window), TRUE);
  }
  return gtk_window;
}

void create_window(App::State& state, const WindowSpec& spec) {
  auto owned = std::make_unique<ShellWindow>();
  ShellWindow& window = *owned;
  window.state = &state;
  window.label = spec.label;
  window.always_on_top = spec.always_on_top;
  state.windows.push_back(std::move(owned));

  WebKitSettings* settings = make_settings();
  WebKitUserContentManager* manager = make_content_manager(state);
  connect_bridge(window, manager);
  // One web process for all pages: a second one would start, and hold its memory, beside the
  // first's for a window that stays hidden most of the time. Each page keeps its own bridge.
  const ShellWindow* first = state.windows.front().get();
  window.view = first == &window
                    ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state.context, "settings",
                                                   settings, "user-content-manager", manager, nullptr))
                    : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first->view, "settings",
                                                   settings, "user-content-manager", manager, nullptr));
  g_object_unref(settings);
  g_object_unref(manager);
  g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
  g_signal_connect(window.view, "permission-request", G_CALLBACK(on_permission_request), &window);
  g_signal_connect(window.view, "context-menu", G_CALLBACK(on_context_menu), &window);
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), &window);
  g_signal_connect(window.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &window);

  std::string url = spec.url;
  while (url.starts_with('/')) url.erase(0, 1);
  window.start_uri = std::string(kPackagedOrigin) + "/" + url;
  // The web process starts with the load, so the load goes first: the window is made while the
  // process starts. A hidden page loaded at once would take the web process from the first
  // window's page before it has painted, and nobody sees it before then.
  if (first == &window || spec.visible)
    load_start_page(window);
  else
    window.waits_for_first_paint = true;

  GtkWindow* gtk_window = make_toplevel(spec);
  window.window = GTK_WIDGET(gtk_window);
  if (spec.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window.window);
    paint_see_through(window.view, screen);
    // Ends with the view: the screen outlives every window.
    g_signal_connect_object(screen, "composited-changed", G_CALLBACK(on_composited_changed), window.view,
                            GConnectFlags{});
  }
  gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(window.view));
  g_signal_connect(gtk_window, "delete-event", G_CALLBACK(on_delete), &window);
  g_signal_connect(gtk_window, "focus-in-event", G_CALLBACK(on_focus_change), &window);
  g_signal_connect(gtk_window, "focus-out-event", G_CALLBACK(on_focus_change), &window);
  g_signal_connect(gtk_window, "destroy", G_CALLBACK(on_destroy), &window);
  ++state.live_windows;

  gtk_widget_show(GTK_WIDGET(window.view));
  if (!spec.visible) return;
  gtk_widget_show(window.window);
  if (spec.focus) gtk_window_present(gtk_window);
}

}  // namespace

void create_windows(App::State& state) {
  for (const auto& spec : state.description.windows) create_window(state, spec);
}

void destroy_windows(App::State& state) {
  for (const auto& window : state.windows)
    if (window->window) gtk_widget_destroy(window->window);
}

void close_window(ShellWindow& window) {
  if (window.window == nullptr || window.closing != 0) return;
  const auto listens = [&](const Listener& l) {
    return l.label == window.label && l.event == kCloseRequestedEvent;
  };
  if (std::ranges::none_of(window.state->listeners, listens)) {
    gtk_widget_destroy(window.window);
    return;
  }
  // The page answers with plugin:window|destroy once what it must keep is stored.
  window.closing = g_timeout_add_seconds(kCloseAnswerSeconds, on_closing_due, &window);
  emit_to_window(*window.state, window.label, kCloseRequestedEvent, nullptr);
}

void destroy_soon(ShellWindow& window) {
  if (window.window == nullptr) return;
  end_closing(window);
  window.closing = g_idle_add(on_closing_due, &window);
}

}  // namespace quillory::shell
