// The shell's built-in commands: windows, events between windows, the link opener, app identity.
#include <algorithm>
#include <string>
#include <vector>

#include "shell/core/access.hpp"
#include "shell/core/call_arguments.hpp"
#include "shell/core/placement.hpp"
#include "shell/gtk/state.hpp"

namespace quillory::shell {

namespace {

bool on_screen(const ShellWindow& window) {
  // Counts as on screen only when the window exists, is visible, is realized and is not minimized.
  if (window.window == nullptr || !gtk_widget_get_visible(window.window)) return false;
  GdkWindow* gdk_window = gtk_widget_get_window(window.window);
  return gdk_window != nullptr && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) == 0;
}

// A window kept above the others catches the clicks meant for the app's windows it covers (the
// main window's End & Summarize), so it is shown clear of them wherever the screen has room.
void move_clear_of_other_windows(ShellWindow& window) {
  GtkWindow* gtk_window = GTK_WINDOW(window.window);
  Rect wanted;
  // The window's own size is used, while the other windows are measured by their frame extents,
  // decorations included.
  gtk_window_get_position(gtk_window, &wanted.x, &wanted.y);
  gtk_window_get_size(gtk_window, &wanted.width, &wanted.height);
  std::vector<Rect> others;
  GdkWindow* first_other = nullptr;
  for (const auto& other : window.state->windows) {
    if (other.get() == &window || !on_screen(*other)) continue;
    GdkWindow* gdk_window = gtk_widget_get_window(other->window);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    others.push_back({frame.x, frame.y, frame.width, frame.height});
    if (first_other == nullptr) first_other = gdk_window;
  }
  // With no other window on screen there is nothing to avoid, and the window stays where it is.
  if (first_other == nullptr) return;
  GdkRectangle area{};
  // The free area is taken from the monitor showing the first other window, so the new place is
  // chosen within that monitor's work area.
  gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_window_get_display(first_other), first_other),
                           &area);
  const Rect place = clear_place(wanted, others, {area.x, area.y, area.width, area.height});
  // The window is moved only when clear_place gives a place different from where it already is.
  if (place != wanted) gtk_window_move(gtk_window, place.x, place.y);
}

using nlohmann::json;

// A callback id may be any number, because it is stored as a double; an event id must be an
// integer, because it is compared with the listener ids.
constexpr ArgType kCallbackIdArg{"a callback id", [](const json& v) { return v.is_number(); }};
constexpr ArgType kEventIdArg{"an event id", [](const json& v) { return v.is_number_integer(); }};

// The window a window command names with `label`; the calling window when the label is absent.
std::expected<ShellWindow*, std::string> target_window(ShellWindow& caller, const json& args,
                                                       std::string_view command) {
  // Arguments that are not an object, or a label of null, also mean the calling window.
  if (!args.is_object() || !args.contains("label") || args.at("label").is_null()) return &caller;
  auto label = read_string_arg(args, command, "label");
  if (!label) return std::unexpected(label.error());
  ShellWindow* window = caller.state->find(*label);
  if (window == nullptr) return std::unexpected("window not found: " + *label);
  return window;
}

std::expected<std::string, std::string> event_arg(const json& args, std::string_view command) {
  auto name = read_string_arg(args, command, "event");
  if (!name) return name;
  // The name is checked only after it has been read as a string, so a missing or non-string event
  // keeps read_string_arg's own rejection.
  if (!is_valid_event_name(*name))
    return std::unexpected(argument_rejection(command, "event",
                                              "Event name must include only alphanumeric characters, "
                                              "`-`, `/`, `:` and `_`."));
  return name;
}

// The name of an event a page sends; the shell's own events may only be listened to.
std::expected<std::string, std::string> sent_event_arg(const json& args, std::string_view command) {
  auto name = event_arg(args, command);
  if (name && is_shell_event_name(*name))
    return std::unexpected(argument_rejection(command, "event", "only the shell sends " + *name));
  return name;
}

// With no label, every matching listener in every window is reached; with a label, only listeners
// registered by that window.
void emit_matching(App::State& state, std::optional<std::string_view> label, std::string_view event,
                   const json& payload) {
  // Copy first: a page callback never runs synchronously here, but a window may go away.
  const std::vector<Listener> listeners = state.listeners;
  for (const auto& listener : listeners) {
    if (listener.event != event || (label && listener.label != *label)) continue;
    // A listener whose window no longer exists is skipped but stays in the list.
    if (ShellWindow* window = state.find(listener.label)) deliver_event(*window, listener, payload);
  }
}

// name is the part after the bar, used for the rejections of arguments; command is the full text,
// used when the command is unknown.
CommandResult window_command(ShellWindow& caller, std::string_view name, const json& args,
                             std::string_view command) {
  App::State& state = *caller.state;
  // Lists only windows that still have a toolkit window, and needs no target.
  if (name == "get_all_windows") {
    json labels = json::array();
    for (const auto& window : state.windows)
      if (window->window) labels.push_back(window->label);
    return labels;
  }
  auto target = target_window(caller, args, name);
  if (!target) return std::unexpected(target.error());
  ShellWindow& window = **target;
  GtkWindow* gtk_window = GTK_WINDOW(window.window);
  if (name == "show") {
    // The window is moved before it is shown, so it appears already clear of the others.
    if (window.always_on_top) move_clear_of_other_windows(window);
    gtk_widget_show(window.window);
    return nullptr;
  }
  if (name == "hide") {
    gtk_widget_hide(window.window);
    return nullptr;
  }
  if (name == "set_always_on_top") {
    auto always_on_top = read_arg(args, name, "alwaysOnTop", kBooleanArg);
    if (!always_on_top) return std::unexpected(always_on_top.error());
    // The flag is stored on the window as well because the toolkit call does not report it back;
    // is_always_on_top and show both read it.
    window.always_on_top = (*always_on_top)->get<bool>();
    gtk_window_set_keep_above(gtk_window, window.always_on_top);
    return nullptr;
  }
  if (name == "destroy") {
    // The answer to a close the shell asked the page about; no page closes another's window.
    if (&window != &caller) return std::unexpected("destroy: a page may only close its own window");
    destroy_soon(window);
    return nullptr;
  }
  if (name == "set_focus") {
    gtk_window_present(gtk_window);
    return nullptr;
  }
  if (name == "start_dragging") {
    // The drag starts from the pointer's current position on the screen, as if the primary button
    // had just been pressed there.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window.window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return std::unexpected("start_dragging: no pointer");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(gtk_window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
    return nullptr;
  }
  // A minimized window still counts as visible here, unlike in on_screen.
  if (name == "is_visible") return static_cast<bool>(gtk_widget_get_visible(window.window));
  if (name == "is_focused") return static_cast<bool>(gtk_window_is_active(gtk_window));
  if (name == "is_always_on_top") return window.always_on_top;
  if (name == "is_decorated") return static_cast<bool>(gtk_window_get_decorated(gtk_window));
  if (name == "title") {
    const char* title = gtk_window_get_title(gtk_window);
    return std::string(title ? title : "");
  }
  return std::unexpected(not_found_text(command));
}

// args is taken by mutable reference so that the payload can be moved out of it; args["payload"]
// is not read again afterwards.
CommandResult event_command(ShellWindow& caller, std::string_view name, json& args) {
  App::State& state = *caller.state;
  // Moved out, not copied: the payload may be the bulk of the call.
  const json payload = args.is_object() && args.contains("payload") ? std::move(args["payload"]) : json();
  if (name == "emit") {
    auto event = sent_event_arg(args, name);
    if (!event) return std::unexpected(event.error());
    // The page's word on its running call, which the window remembers through its page's deaths.
    if (*event == kCallKeptEvent) caller.call_kept = payload.is_boolean() && payload.get<bool>();
    // Without a label the event also reaches listeners in the sending window.
    emit_matching(state, std::nullopt, *event, payload);
    return nullptr;
  }
  if (name == "emit_to") {
    auto event = sent_event_arg(args, name);
    if (!event) return std::unexpected(event.error());
    // The target may be a plain label or an object with a string label, for example "main" or
    // {"label":"main"}; an empty or missing label is refused.
    const json target = args.value("target", json());
    std::string label;
    if (target.is_string()) label = target.get<std::string>();
    if (target.is_object() && target.contains("label") && target.at("label").is_string())
      label = target.at("label").get<std::string>();
    if (label.empty())
      return std::unexpected(argument_rejection(name, "target", "expected a window label"));
    emit_matching(state, label, *event, payload);
    return nullptr;
  }
  if (name == "listen") {
    auto event = event_arg(args, name);
    if (!event) return std::unexpected(event.error());
    auto handler = read_arg(args, name, "handler", kCallbackIdArg);
    if (!handler) return std::unexpected(handler.error());
    // Each listen creates a new listener with the next id, even for an event and handler the
    // window already listens to. The page gets that id back for unlisten.
    const Listener listener{state.next_listener++, caller.label, *event, (*handler)->get<double>()};
    state.listeners.push_back(listener);
    return listener.id;
  }
  if (name == "unlisten") {
    auto event_id = read_arg(args, name, "eventId", kEventIdArg);
    if (!event_id) return std::unexpected(event_id.error());
    // Unlistening an unknown id, or another window's id, succeeds and changes nothing.
    const auto id = (*event_id)->get<std::uint64_t>();
    // A page removes only its own window's listeners.
    std::erase_if(state.listeners,
                  [&](const Listener& l) { return l.id == id && l.label == caller.label; });
    return nullptr;
  }
  // This function is not given the full command, so the command text is rebuilt from its group and
  // name.
  return std::unexpected(not_found_text("plugin:event|" + std::string(name)));
}

// Returns true whenever the call has been answered or handed on to an asynchronous launch, and
// false only for an unknown name, which run_builtin's caller reports as not found.
bool opener_command(ShellWindow& caller, std::string_view name, const json& args, CommandReply& reply) {
  App::State& state = *caller.state;
  auto refuse = [&reply](std::string message) {
    reply(std::unexpected(std::move(message)));
    return true;
  };
  if (name == "open_url") {
    auto url = read_string_arg(args, name, "url");
    if (!url) return refuse(url.error());
    // Naming the program to open with would let a page choose what runs: not offered.
    if (args.contains("with") && !args.at("with").is_null())
      return refuse("open_url: choosing the program is not supported");
    if (!url_in_scope(state.description.opener_scope, *url))
      return refuse("Not allowed to open url " + *url);
    launch_uri(*url, std::move(reply));
    return true;
  }
  if (name == "reveal_item_in_dir") {
    std::string path;
    // Only the first entry of paths is used; without such an entry a single path is read instead,
    // and its rejection is what the page receives.
    if (args.is_object() && args.contains("paths") && args.at("paths").is_array() &&
        !args.at("paths").empty() && args.at("paths").at(0).is_string())
      path = args.at("paths").at(0).get<std::string>();
    else if (auto single = read_string_arg(args, name, "path"))
      path = *single;
    else
      return refuse(single.error());
    if (!g_path_is_absolute(path.c_str()) || !g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
      return refuse("reveal_item_in_dir: no such file: " + path);
    GFile* file = g_file_new_for_path(path.c_str());
    GFile* parent = g_file_get_parent(file);
    // The folder holding the item is opened, not the item itself; a path without a parent, such as
    // "/", opens itself.
    char* uri = g_file_get_uri(parent ? parent : file);
    launch_uri(uri, std::move(reply));
    g_free(uri);
    if (parent) g_object_unref(parent);
    g_object_unref(file);
    return true;
  }
  return false;
}

// Each answer is taken from the app's packaged identity.
CommandResult app_command(App::State& state, std::string_view name, std::string_view command) {
  const Identity& identity = state.description.identity;
  if (name == "name") return identity.product_name;
  if (name == "version") return identity.version;
  if (name == "identifier") return identity.identifier;
  return std::unexpected(not_found_text(command));
}

}  // namespace

void launch_uri(std::string uri, CommandReply reply) {
  // The system's handler for the URI's scheme, started by GIO: no shell, no command line.
  uri = mail_draft_only(uri);
  // Heap-allocated because it must survive until GIO calls back; the callback takes ownership and
  // frees it on every outcome.
  struct Pending {
    CommandReply reply;
    std::string scheme;
  };
  const char* scheme = g_uri_peek_scheme(uri.c_str());  // interned: not freed
  // An address without a scheme keeps an empty scheme, which only the no-handler message uses.
  auto* pending = new Pending{std::move(reply), scheme ? scheme : ""};
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        const bool launched = g_app_info_launch_default_for_uri_finish(result, &error);
        // GIO says only "Operation not supported" when no program handles the scheme.
        const std::string message =
            error == nullptr ? "cannot open"
            : g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)
                ? "No application is set up to open " + pending->scheme + ": links"
                : error->message;
        if (error) g_error_free(error);
        // The reply can run arbitrary code and throw, so any exception is stopped here before it
        // reaches GIO.
        try {
          if (launched) return pending->reply(nullptr);
          pending->reply(std::unexpected(message));
        } catch (...) {
          // Dropping the reply rejects the page's call; nothing may unwind into GIO.
        }
      },
      pending);
}

// Lets other files send an event to one window's listeners, for example the end of a download.
void emit_to_window(App::State& state, std::string_view label, std::string_view event,
                    const nlohmann::json& payload) {
  emit_matching(state, label, event, payload);
}

// Splits the command at the first bar: "plugin:window|show" gives the group "window" and the name
// "show". A command with no bar is reported as not found by the caller.
bool run_builtin(ShellWindow& caller, std::string_view command, json args, CommandReply reply) {
  const auto bar = command.find('|');
  if (bar == std::string_view::npos) return false;
  const std::string_view group = command.substr(std::string_view("plugin:").size(),
                                                bar - std::string_view("plugin:").size());
  const std::string_view name = command.substr(bar + 1);
  // The window, event and app groups always answer synchronously and return true.
  if (group == "window") {
    reply(window_command(caller, name, args, command));
    return true;
  }
  if (group == "event") {
    reply(event_command(caller, name, args));
    return true;
  }
  if (group == "app") {
    reply(app_command(*caller.state, name, command));
    return true;
  }
  // The opener group exists only while the state has an opener; otherwise its commands are
  // reported as not found.
  if (group == "opener" && caller.state->opener) return opener_command(caller, name, args, reply);
  return false;
}

}  // namespace quillory::shell
