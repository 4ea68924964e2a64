// The real shell with the packed pages, for the desktop tests that drive its web views from outside.
//
//   const auto ran = quillory::test::run_shell([&](quillory::shell::AppHandle& app) { seen = play(app); });
//   ASSERT_TRUE(ran.has_value()) << ran.error();
//
// A test that needs a fresh start of the program (what one run stored, read by the next) runs its
// parts as stages, each in a process of its own with the same private home:
//
//   const bool registered = quillory::test::register_stage("read-history", [] { return read_history(); });
//   const auto run = quillory::test::run_stage("read-history");   // run.result is what it returned
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <set>
#include <string>

#include "shell/app.hpp"

namespace quillory::test {

// Builds the shell with the application's description and set-up and runs it; `play` runs once the
// loop turns (the pages load while it waits on them), then the windows close. Without a handler the
// pages' commands are declined, so the secret read at start-up finds no key and no credential store
// of this machine is touched. An error when the shell could not be built or ended with one.
std::expected<void, std::string> run_shell(const std::function<void(shell::AppHandle&)>& play,
                                           shell::InvokeHandler handler = nullptr);

// A handler for run_shell that hands the named application commands to the application's own
// handler and declines the rest (the secret store among them).
shell::InvokeHandler application_commands(std::set<std::string> names);

// The same, but after `play` the shell runs on until it ends by itself (its main window closed),
// or fails when that takes longer than `limit`.
std::expected<void, std::string> run_shell_until_closed(const std::function<void(shell::AppHandle&)>& play,
                                                        std::chrono::seconds limit);

using Stage = std::function<std::string()>;

// Makes `stage` runnable by run_stage under `name`; for a namespace-scope initialiser.
bool register_stage(const std::string& name, Stage stage);

struct StageRun {
  int status = -1;     // the stage process's wait status
  std::string result;  // what the stage returned
};

// Runs the stage in a new process of this test program, killed after `limit`; returns once it and
// every process it left behind (WebKit's, storing page storage) have ended.
StageRun run_stage(const std::string& name, std::chrono::seconds limit = std::chrono::minutes(4));

}  // namespace quillory::test
