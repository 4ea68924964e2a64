// A private folder for one whisper.cpp run, inside a temporary directory that others may share.
//
//   auto folder = quillory::RunFolder::make(quillory::system_temp_directory());
//   if (!folder) return fail(folder.error());        // the OS error text
//   std::string audio = (*folder)->path() + "/quillory_1.wav";
//   …                                                // gone, with all it holds, with the folder
//   quillory::remove_stale_run_folders(quillory::system_temp_directory());   // at start-up
//
// In a shared directory such as /tmp every name is known to every user: one of them could plant
// a link at the name of the transcript before whisper.cpp writes it. A folder made by mkdtemp is
// ours alone (mode 0700), so nothing can be planted inside it. Its name carries our process id and
// the open folder stays locked (flock) while it exists, so a later start can tell a folder that a
// killed process left behind from one in use.
#pragma once

#include <expected>
#include <memory>
#include <string>

namespace quillory {

class RunFolder {
 public:
  // "quillory-<pid>-XXXXXX" in `temp_directory` (absolute, ending in "/").
  static std::expected<std::shared_ptr<RunFolder>, std::string> make(const std::string& temp_directory);

  ~RunFolder();  // removes the folder and everything in it
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  RunFolder(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_;
};

// Removes the run folders in `temp_directory` that are ours (same user) and whose process has
// ended: neither locked nor named after a running process. Others' folders are left alone.
void remove_stale_run_folders(const std::string& temp_directory);

}  // namespace quillory
