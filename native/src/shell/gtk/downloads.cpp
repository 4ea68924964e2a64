// Downloads the pages start. WebKit writes each one into a private folder of ours; once complete
// it is copied into the user's download folder under a plain name that no entry holds yet (a
// planted link is never followed, no file is replaced), and the page hears how it ended through
// the event "download:done" ({url, name} or {url, error}).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib/gstdio.h>

#include <cerrno>
#include <memory>
#include <string>

#include "shell/core/download_name.hpp"
#include "shell/gtk/state.hpp"

namespace quillory::shell {

namespace {

constexpr int kMaxNumberedNames = 10000;

struct DownloadJob {
  App::State* state = nullptr;
  std::string url;
  std::string name;     // the plain name the page's suggestion reduces to
  std::string staging;  // our private folder that WebKit writes into
  std::string error;    // why the download failed, once it has
};

std::string download_folder() {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (special != nullptr && *special != '\0') return special;
  char* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  std::string folder = fallback;
  g_free(fallback);
  return folder;
}

std::string errno_text(const std::string& what) { return what + ": " + g_strerror(errno); }

bool copy_all(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    for (ssize_t written = 0; written < got;) {
      const ssize_t put = write(to, buffer + written, static_cast<std::size_t>(got - written));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return false;
      written += put;
    }
  }
}

// Copies the finished file into the download folder; the name placed, or why not.
std::expected<std::string, std::string> place(const DownloadJob& job, const std::string& staged) {
  const std::string folder = download_folder();
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    return std::unexpected(errno_text("cannot create the download folder " + folder));
  const int from = open(staged.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (from < 0) return std::unexpected(errno_text("cannot read the download"));
  std::expected<std::string, std::string> outcome = std::unexpected("no free file name in " + folder);
  for (int n = 0; n < kMaxNumberedNames; ++n) {
    const std::string name = numbered_name(job.name, n);
    const std::string path = folder + "/" + name;
    // O_EXCL refuses every existing entry, a dangling link included, and never follows one.
    const int to = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (to < 0 && errno == EEXIST) continue;
    if (to < 0) {
      outcome = std::unexpected(errno_text("cannot create " + path));
      break;
    }
    // The process runs with a private mask; the user's own file gets the user's own mask.
    const bool copied = fchmod(to, 0666 & ~job.state->user_umask) == 0 && copy_all(from, to);
    const bool closed = close(to) == 0;
    if (copied && closed) {
      outcome = name;
      break;
    }
    outcome = std::unexpected(errno_text("cannot write " + path));
    unlink(path.c_str());
    break;
  }
  close(from);
  return outcome;
}

void tell_page(WebKitDownload* download, const DownloadJob& job, const nlohmann::json& outcome) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  nlohmann::json payload = outcome;
  payload["url"] = job.url;
  for (const auto& window : job.state->windows)
    if (window->view != nullptr && window->view == view)
      emit_to_window(*job.state, window->label, "download:done", payload);
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer data) {
  auto& job = *static_cast<DownloadJob*>(data);
  guarded(*job.state, [&] {
    job.name = plain_file_name(suggested ? suggested : "");
    char* cache = g_build_filename(g_get_user_cache_dir(), "quillory", nullptr);
    std::string pattern = std::string(cache) + "/download-XXXXXX";
    const bool made = g_mkdir_with_parents(cache, 0700) == 0 && g_mkdtemp(pattern.data()) != nullptr;
    g_free(cache);
    if (made) job.staging = pattern;
    if (!made) {
      job.error = errno_text("cannot make a private folder for the download");
      webkit_download_cancel(download);
      return;
    }
    const std::string staged = job.staging + "/" + job.name;
    webkit_download_set_allow_overwrite(download, FALSE);
    // A file path: WebKitGTK takes one since 2.40, the oldest the build accepts (it was a URI before).
    webkit_download_set_destination(download, staged.c_str());
  });
  return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto& job = *static_cast<DownloadJob*>(data);
  guarded(*job.state, [&] {
    if (job.error.empty()) job.error = error && error->message ? error->message : "the download failed";
  });
}

void on_finished(WebKitDownload* download, gpointer data) {
  auto& job = *static_cast<DownloadJob*>(data);
  guarded(*job.state, [&] {
    const std::string staged = job.staging + "/" + job.name;
    if (job.error.empty()) {
      auto placed = place(job, staged);
      if (!placed) job.error = placed.error();
      if (placed) tell_page(download, job, {{"name", *placed}});
    }
    if (!job.error.empty()) {
      g_warning("download of %s failed: %s", job.name.c_str(), job.error.c_str());
      tell_page(download, job, {{"error", job.error}});
    }
    if (job.staging.empty()) return;
    g_unlink(staged.c_str());
    g_rmdir(job.staging.c_str());
  });
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* job = new DownloadJob;
  job->state = static_cast<App::State*>(data);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  job->url = uri ? uri : "";
  // The job lives as long as the download and its signals.
  g_object_set_data_full(G_OBJECT(download), "quillory-download-job", job,
                         [](gpointer job) { delete static_cast<DownloadJob*>(job); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), job);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), job);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), job);
}

}  // namespace

void connect_downloads(App::State& state) {
  g_signal_connect(state.context, "download-started", G_CALLBACK(on_download_started), &state);
}

}  // namespace quillory::shell
