// Downloads the pages start: saved in the user's download folder, under a plain file name, never
// over an existing file.
#include <glib/gstdio.h>

#include <string>

#include "shell/core/download_name.hpp"
#include "shell/gtk/state.hpp"

namespace quillory::shell {

namespace {

std::string download_folder() {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (special != nullptr && *special != '\0') return special;
  char* fallback = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  std::string folder = fallback;
  g_free(fallback);
  return folder;
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer data) {
  auto& state = *static_cast<App::State*>(data);
  guarded(state, [&] {
    const std::string folder = download_folder();
    g_mkdir_with_parents(folder.c_str(), 0700);
    const std::string path = free_download_path(folder, plain_file_name(suggested ? suggested : ""),
                                                [](const std::string& p) {
                                                  return g_file_test(p.c_str(), G_FILE_TEST_EXISTS);
                                                });
    // Should another program take the name meanwhile, the download fails instead of replacing it.
    webkit_download_set_allow_overwrite(download, FALSE);
    compat::set_download_destination(download, path.c_str());
  });
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
}

}  // namespace

void connect_downloads(App::State& state) {
  g_signal_connect(state.context, "download-started", G_CALLBACK(on_download_started), &state);
}

}  // namespace quillory::shell
