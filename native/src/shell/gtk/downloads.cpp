// Downloads the pages start. WebKit writes each one into a private folder of ours, which the shell
// opens once and from then on reaches only through that descriptor; once complete it is copied into
// the user's download folder under a plain name that no entry holds yet (a planted link is never
// followed, no file is replaced), and the page hears how it ended through the event
// "download:done" ({url, name} or {url, error}).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include "shell/core/download_name.hpp"
#include "shell/core/owned_fd.hpp"
#include "shell/gtk/state.hpp"

namespace quillory::shell {

namespace {

constexpr int kMaxNumberedNames = 10000;
constexpr int kStagingNameTries = 100;

struct DownloadJob {
  App::State* state = nullptr;
  std::string url;
  std::string name;          // the plain name the page's suggestion reduces to
  OwnedFd cache;             // our cache folder, checked when the download started
  std::string staging_name;  // our private folder in it that WebKit writes into
  OwnedFd staging;           // that folder, opened once and checked
  std::string error;         // why the download failed, once it has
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

// The finished download in the staging folder, opened only when it is a plain file of ours there.
std::expected<OwnedFd, std::string> open_staged(const DownloadJob& job) {
  struct stat info {};
  if (fstatat(job.staging.get(), job.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(errno_text("cannot find the download"));
  if (!S_ISREG(info.st_mode) || info.st_uid != geteuid())
    return std::unexpected("the download is not a plain file of this user");
  OwnedFd from(openat(job.staging.get(), job.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!from) return std::unexpected(errno_text("cannot read the download"));
  return from;
}

// Copies the finished file into the download folder; the name placed, or why not.
std::expected<std::string, std::string> place(const DownloadJob& job) {
  const std::string folder = download_folder();
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    return std::unexpected(errno_text("cannot create the download folder " + folder));
  // The user's download folder may be a link of the user's own; once open, it stays the same folder.
  const OwnedFd target(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!target) return std::unexpected(errno_text("cannot open the download folder " + folder));
  auto from = open_staged(job);
  if (!from) return std::unexpected(from.error());
  for (int n = 0; n < kMaxNumberedNames; ++n) {
    const std::string name = numbered_name(job.name, n);
    const std::string path = folder + "/" + name;
    // O_EXCL refuses every existing entry, a dangling link included, and never follows one.
    OwnedFd to(openat(target.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to && errno == EEXIST) continue;
    if (!to) return std::unexpected(errno_text("cannot create " + path));
    // The process runs with a private mask; the user's own file gets the user's own mask.
    const bool copied = fchmod(to.get(), 0666 & ~job.state->user_umask) == 0 && copy_all(from->get(), to.get());
    // A write the disk refuses may show only at close.
    if (copied && to.close()) return name;
    const std::string failure = errno_text("cannot write " + path);
    unlinkat(target.get(), name.c_str(), 0);
    return std::unexpected(failure);
  }
  return std::unexpected("no free file name in " + folder);
}

void tell_page(WebKitDownload* download, const DownloadJob& job, const nlohmann::json& outcome) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  nlohmann::json payload = outcome;
  payload["url"] = job.url;
  for (const auto& window : job.state->windows)
    if (window->view != nullptr && window->view == view)
      emit_to_window(*job.state, window->label, "download:done", payload);
}

// A new folder of ours, owner only, in the checked cache folder: its name and the open folder.
std::expected<std::pair<std::string, OwnedFd>, std::string> make_staging(int cache) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < kStagingNameTries; ++attempt) {
    std::string name = "download-";
    for (int i = 0; i < 6; ++i) name += kLetters[g_random_int_range(0, sizeof kLetters - 1)];
    if (mkdirat(cache, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(errno_text("cannot make a private folder for the download"));
    }
    auto opened = open_private_folder(cache, name);
    if (!opened) return std::unexpected(opened.error());
    return std::pair{std::move(name), OwnedFd(*opened)};
  }
  return std::unexpected("cannot make a private folder for the download: no free name");
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer data) {
  auto& job = *static_cast<DownloadJob*>(data);
  guarded(*job.state, [&] {
    job.name = plain_file_name(suggested ? suggested : "");
    char* cache_path = g_build_filename(g_get_user_cache_dir(), "quillory", nullptr);
    const std::string cache_folder = cache_path;
    g_free(cache_path);
    auto cache = open_private_folder(AT_FDCWD, cache_folder);
    if (cache) job.cache.reset(*cache);
    auto staging = cache ? make_staging(job.cache.get()) : std::unexpected(cache.error());
    if (!staging) {
      job.error = staging.error();
      webkit_download_cancel(download);
      return;
    }
    job.staging_name = staging->first;
    job.staging = std::move(staging->second);
    // WebKit writes by path, in its own process; the path names the folder through this process's
    // descriptor of it, so that a folder put in its place meanwhile is never written into.
    const std::string staged =
        "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(job.staging.get()) + "/" + job.name;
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
    if (job.error.empty()) {
      auto placed = place(job);
      if (!placed) job.error = placed.error();
      if (placed) tell_page(download, job, {{"name", *placed}});
    }
    if (!job.error.empty()) {
      g_warning("download of %s failed: %s", job.name.c_str(), job.error.c_str());
      tell_page(download, job, {{"error", job.error}});
    }
    if (!job.staging) return;
    unlinkat(job.staging.get(), job.name.c_str(), 0);
    // Removes the folder only while the name still holds it: a link put there is not a folder.
    struct stat named {}, opened {};
    if (fstatat(job.cache.get(), job.staging_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        fstat(job.staging.get(), &opened) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
      unlinkat(job.cache.get(), job.staging_name.c_str(), AT_REMOVEDIR);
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

std::expected<int, std::string> open_private_folder(int parent, const std::string& name) {
  OwnedFd folder(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) {
    const std::string failure = errno_text("cannot open " + name);
    struct stat entry {};
    if (fstatat(parent, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode))
      return std::unexpected(name + " is a link, not a folder of Quillory's own");
    return std::unexpected(failure);
  }
  struct stat info {};
  std::string refusal;
  if (fstat(folder.get(), &info) != 0) refusal = errno_text("cannot check " + name);
  else if (info.st_uid != geteuid()) refusal = name + " belongs to another user";
  else if ((info.st_mode & 077) != 0) refusal = name + " is open to other users";
  if (!refusal.empty()) return std::unexpected(refusal);
  return folder.release();
}

void connect_downloads(App::State& state) {
  g_signal_connect(state.context, "download-started", G_CALLBACK(on_download_started), &state);
}

}  // namespace quillory::shell
