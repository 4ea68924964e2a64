// The application builder and the event loop of the GTK/WebKitGTK backend.
#include <fcntl.h>
#include <glib-unix.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <vector>

#include "shell/core/policy.hpp"
#include "shell/core/startup_script.hpp"
#include "shell/core/z85.hpp"
#include "shell/gtk/state.hpp"

namespace quillory::shell {

namespace {

// The share of the volume the packaged origin's page storage may take (a browser allows as much).
constexpr double kOriginStorageRatio = 0.6;

std::string make_bridge_key() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    // getrandom only fails on kernels older than 3.17; there is no safe key without it.
    if (got < 0) std::abort();
    filled += static_cast<std::size_t>(got);
  }
  return *z85_encode(bytes);
}

// Asked to quit (the session ending, a terminal's Ctrl+C, a service manager's stop): close the
// first window as its close button would, so its page may save first.
gboolean on_quit_signal(gpointer data) {
  auto& state = *static_cast<App::State*>(data);
  guarded(state, [&] {
    if (state.windows.empty() || state.windows.front()->window == nullptr) return state.quit();
    close_window(*state.windows.front());
  });
  return G_SOURCE_CONTINUE;
}

// Whatever the web processes write (page storage, caches) is the user's alone: they inherit the
// process's mask when WebKit starts them. Returns the mask the process started with, which the
// files the user asked for (downloads) keep.
mode_t private_umask() {
  static const mode_t started_with = umask(077);
  return started_with;
}

// The pages' saved calls and documents: the folder is the owner's alone (0700). A folder made
// by an older version with looser modes is tightened, and so is everything already inside it; a
// link or another user's folder in its place is refused.
std::expected<std::string, std::string> private_folder(const char* base) {
  char* folder = g_build_filename(base, "quillory", nullptr);
  std::string result = folder;
  g_free(folder);
  if (g_mkdir_with_parents(result.c_str(), 0700) != 0)
    return std::unexpected("cannot create " + result + ": " + g_strerror(errno));
  struct stat info {};
  const bool loose = lstat(result.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
                     (info.st_mode & 077) != 0;
  if (loose) {
    chmod(result.c_str(), 0700);
    namespace fs = std::filesystem;
    std::error_code ignored;
    for (fs::recursive_directory_iterator it(result, ignored), end; it != end; it.increment(ignored)) {
      if (it->is_symlink(ignored)) continue;
      fs::permissions(it->path(), fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove,
                      ignored);
    }
  }
  auto checked = open_private_folder(AT_FDCWD, result);
  if (!checked) return std::unexpected(checked.error());
  close(*checked);
  return result;
}

}  // namespace

Builder::Builder() : key_(make_bridge_key()), startup_script_(bridge_script(key_)) {}

Builder& Builder::plugin_opener() {
  opener_ = true;
  return *this;
}

Builder& Builder::restarted() {
  restarted_ = true;
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

std::expected<App, std::string> Builder::build(AppDescription description) {
  // Window positions need X11; under Wayland the X11 compatibility server serves.
  gdk_set_allowed_backends("x11,*");
  if (!gtk_init_check(nullptr, nullptr))
    return std::unexpected("cannot open a display (neither DISPLAY nor WAYLAND_DISPLAY works)");

  auto state = std::make_unique<App::State>();
  state->description = std::move(description);
  state->key = key_;
  state->bridge_script = startup_script_;
  state->opener = opener_;
  state->restarted = restarted_;
  state->handler = std::move(handler_);
  state->setup = std::move(setup_);
  state->policy = policy_header(state->description.policy, state->description.pages.script_hashes);

  state->user_umask = private_umask();
  // Page storage (the saved calls) lives here, keyed by the packaged origin.
  const auto data = private_folder(g_get_user_data_dir());
  if (!data) return std::unexpected(data.error());
  const auto cache = private_folder(g_get_user_cache_dir());
  if (!cache) return std::unexpected(cache.error());
  // The saved calls are the user's own and only grow: WebKit's default of 1 GiB per origin holds
  // fewer than 2,000 one-hour calls, so the packaged origin may use most of the volume instead.
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data->c_str(), "base-cache-directory", cache->c_str(),
      "origin-storage-ratio", kOriginStorageRatio, nullptr);
  state->context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // Pages come from memory: no need for a large page cache.
  webkit_web_context_set_cache_model(state->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_page_server(*state);
  connect_downloads(*state);
  return App(std::move(state));
}

App::State::~State() {
  g_cancellable_cancel(first_paint);
  g_object_unref(first_paint);
  destroy_windows(*this);
  if (context) g_object_unref(context);
}

WebView* App::State::web_view(std::string_view label) const {
  const ShellWindow* window = find(label);
  return window ? web_view_handle(window->view) : nullptr;
}

ShellWindow* App::State::find(std::string_view label) const {
  for (const auto& window : windows)
    if (window->label == label && window->window) return window.get();
  return nullptr;
}

void App::State::fail(std::string message) {
  if (!fatal) fatal = std::move(message);
  quit();
}

void App::State::quit() {
  if (!looping) return;
  looping = false;
  gtk_main_quit();
}

App::App(std::unique_ptr<State> state) : state_(std::move(state)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

std::expected<void, std::string> App::run() {
  State& state = *state_;
  if (state.started) return std::unexpected("the application has already run");
  state.started = true;
  state.looping = true;
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto& state = *static_cast<State*>(data);
        guarded(state, [&] {
          create_windows(state);
          if (state.live_windows == 0) return state.quit();
          if (!state.setup) return;
          auto hook = std::move(state.setup);
          if (auto ready = hook(state); !ready) state.fail("set-up failed: " + ready.error());
        });
        return G_SOURCE_REMOVE;
      },
      &state, nullptr);
  std::vector<guint> quit_signals;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    quit_signals.push_back(g_unix_signal_add(signal, on_quit_signal, &state));
  register_with_session(state);
  gtk_main();
  for (const guint source : quit_signals) g_source_remove(source);
  state.looping = false;
  destroy_windows(state);
  leave_session(state);
  if (state.fatal) return std::unexpected(*state.fatal);
  return {};
}

}  // namespace quillory::shell
