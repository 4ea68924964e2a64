// The desktop session's end, as GNOME's session manager tells the programs registered with it: the
// first window then closes as its close button would (its page saving first), and the session
// waits for that before it ends. Without a session manager nothing happens here.
#include "shell/gtk/state.hpp"

namespace quillory::shell {

namespace {

constexpr const char* kManager = "org.gnome.SessionManager";
constexpr const char* kManagerPath = "/org/gnome/SessionManager";
constexpr const char* kClientInterface = "org.gnome.SessionManager.ClientPrivate";

void respond(App::State& state) {
  g_dbus_connection_call(state.session.bus, kManager, state.session.client.c_str(), kClientInterface,
                         "EndSessionResponse", g_variant_new("(bs)", TRUE, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void on_client_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                      GVariant*, gpointer data) {
  auto& state = *static_cast<App::State*>(data);
  guarded(state, [&] {
    const std::string_view name = signal;
    // Asked whether the session may end: it may; what is unsaved is saved when it does.
    if (name == "QueryEndSession") return respond(state);
    if (name != "EndSession" && name != "Stop") return;
    state.session.ending = name == "EndSession";
    if (state.windows.empty() || state.windows.front()->window == nullptr) return state.quit();
    close_window(*state.windows.front());
  });
}

void on_registered(GObject* bus, GAsyncResult* result, gpointer data) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  // No session manager on this bus (the session's end then reaches the program as a signal), or
  // the application has already ended.
  if (reply == nullptr) return;
  auto& state = *static_cast<App::State*>(data);
  const char* client = nullptr;
  g_variant_get(reply, "(&o)", &client);
  state.session.client = client;
  g_variant_unref(reply);
  state.session.subscription = g_dbus_connection_signal_subscribe(
      state.session.bus, kManager, kClientInterface, nullptr, state.session.client.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_client_signal, &state, nullptr);
}

}  // namespace

void register_with_session(App::State& state) {
  state.session.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (state.session.bus == nullptr) return;
  state.session.registering = g_cancellable_new();
  // The session manager hands a started program its id once; the web processes must not reuse it.
  const char* startup = g_getenv("DESKTOP_AUTOSTART_ID");
  const std::string startup_id = startup ? startup : "";
  g_unsetenv("DESKTOP_AUTOSTART_ID");
  g_dbus_connection_call(state.session.bus, kManager, kManagerPath, kManager, "RegisterClient",
                         g_variant_new("(ss)", state.description.identity.identifier.c_str(),
                                       startup_id.c_str()),
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
                         state.session.registering, on_registered, &state);
}

void leave_session(App::State& state) {
  if (state.session.bus == nullptr) return;
  g_cancellable_cancel(state.session.registering);
  g_object_unref(state.session.registering);
  if (state.session.subscription != 0)
    g_dbus_connection_signal_unsubscribe(state.session.bus, state.session.subscription);
  // The program ends right after: the answer must be on the bus before it does.
  if (state.session.ending) {
    GVariant* answered = g_dbus_connection_call_sync(
        state.session.bus, kManager, state.session.client.c_str(), kClientInterface,
        "EndSessionResponse", g_variant_new("(bs)", TRUE, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, nullptr);
    if (answered) g_variant_unref(answered);
  }
  g_object_unref(state.session.bus);
  state.session = {};
}

}  // namespace quillory::shell
