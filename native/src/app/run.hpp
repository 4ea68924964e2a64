// The application: assembles it from the window shell and runs it for the life of the process.
//
//   int main() { return quillory::run(); }
//
// run() returns the process's exit status: 0 once the last window is gone, 101 after a fatal
// start-up failure, which it has reported on standard error. Both windows carry the application's
// 32x32 icon.
#pragma once

#include <expected>
#include <string>

#include "shell/app.hpp"

namespace quillory {

// `restarted`: the program was started again after a crash, and its pages are told so.
int run(bool restarted = false);

// The set-up hook: once the windows exist, the main window's page gets the microphone without a
// prompt. The overlay keeps the default handling.
std::expected<void, std::string> app_setup(shell::AppHandle& app);

}  // namespace quillory
