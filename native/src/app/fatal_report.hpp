// Fatal-error reports on standard error, and the exit status that follows them.
//
//   if (!app) return quillory::report_fatal("error while running Quillory: " + app.error());
//   // stderr: "thread 'main' failed at run.cpp:31:5: error while running Quillory: …"
//
// Reports are written with write(2) straight to descriptor 2: a closed or broken standard error
// loses the report but changes nothing else (no SIGPIPE, no error).
#pragma once

#include <source_location>
#include <string_view>

namespace quillory {

inline constexpr int fatal_exit_status = 101;

// Writes `line` and a line break to standard error, as far as it goes.
void write_stderr_line(std::string_view line);

// The report of a fatal error on the thread named `thread`, with where it was noticed.
void report_failure(std::string_view thread, std::string_view message,
                    std::source_location where = std::source_location::current());

// Reports a fatal error on the main thread and returns the exit status for it.
int report_fatal(std::string_view message,
                 std::source_location where = std::source_location::current());

}  // namespace quillory
