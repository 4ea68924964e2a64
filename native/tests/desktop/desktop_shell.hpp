// The real shell with the packed pages, for the desktop tests that drive its web views from outside.
//
//   const auto ran = quillory::test::run_shell([&](quillory::shell::AppHandle& app) { seen = play(app); });
//   ASSERT_TRUE(ran.has_value()) << ran.error();
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "shell/app.hpp"

namespace quillory::test {

// Builds the shell with the application's description and set-up and runs it; `play` runs once the
// loop turns (the pages load while it waits on them), then the windows close. The pages' commands
// are declined, so the secret read at start-up finds no key and no credential store of this machine
// is touched. An error when the shell could not be built or ended with one.
std::expected<void, std::string> run_shell(const std::function<void(shell::AppHandle&)>& play);

}  // namespace quillory::test
