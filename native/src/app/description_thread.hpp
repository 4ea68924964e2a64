// The description thread: the application description is built on a short-lived thread of its own
// with an 8 MiB stack, while the main thread waits for it without a time limit. The generated
// builder is one long straight-line routine whose frame grows with the description; on its own
// thread its room is a fixed 8 MiB, whatever stack limit the process was started with.
//
//   std::expected<shell::AppDescription, std::string> description =
//       quillory::obtain_app_description(quillory::shell::packed_pages());
//   if (!description) return quillory::report_fatal(description.error());   // exit status 101
//
// A thread that cannot be started or joined comes back as the error's text. A failure inside the
// description's builder never comes back: the thread reports it, and once it has ended the
// process writes one line more and exits with status 101 at once.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "shell/core/description.hpp"
#include "shell/core/packed_pages.hpp"

namespace quillory {

inline constexpr std::size_t description_stack_bytes = 8'388'608;
// Thread names are limited to 15 bytes.
inline constexpr char description_thread_name[] = "app-description";

// How the thread is started; tests pass a starter that refuses.
using ThreadStarter = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::expected<shell::AppDescription, std::string> obtain_app_description(shell::PackedPageSet pages);

// The mechanism behind obtain_app_description: runs `job` to its end on the description thread.
std::expected<void, std::string> run_on_description_thread(std::function<void()> job,
                                                           ThreadStarter start = pthread_create);

}  // namespace quillory
