// The web processes that this test program's shell (or the program `parent_program`) started, found in /proc.
//
//   for (const pid_t pid : quillory::test::web_processes()) kill(pid, SIGKILL);
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace quillory::test {

inline std::vector<pid_t> web_processes(pid_t parent_program = getpid()) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos || line.find("(WebKitWebProces") == std::string::npos) continue;
    int parent = 0;
    std::sscanf(line.c_str() + name_end + 2, "%*c %d", &parent);
    if (parent == parent_program) found.push_back(pid);
  }
  closedir(proc);
  return found;
}

}  // namespace quillory::test
