// The description thread: builds the application description on an 8 MiB stack.
#include "app/description_thread.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "app/app_description.hpp"
#include "app/fatal_report.hpp"

namespace quillory {
namespace {

// What the thread leaves for the main thread. Shared, so that neither side can outlive it.
struct ResultSlot {
  bool failed = false;
};

// Handed to the thread, which owns and releases it; released by the main thread when the thread
// cannot be started.
struct StartRecord {
  std::function<void()> job;
  std::shared_ptr<ResultSlot> slot;
};

const char* error_kind(int error_number) {
  switch (error_number) {
    case EAGAIN:
      return "WouldBlock";
    case EINVAL:
      return "InvalidInput";
    case EPERM:
      return "PermissionDenied";
    case ESRCH:
      return "NotFound";
    case EDEADLK:
      return "Deadlock";
    case ENOMEM:
      return "OutOfMemory";
    default:
      return "Uncategorized";
  }
}

// An OS error in its diagnostic form: code, kind and the system's message.
std::string os_error_diagnostic(int error_number) {
  char buffer[256];
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  return "Os { code: " + std::to_string(error_number) + ", kind: " + error_kind(error_number) +
         ", message: \"" + message + "\" }";
}

void* description_thread_main(void* raw_record) {
  std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(raw_record));
  pthread_setname_np(pthread_self(), description_thread_name);
  // Nothing may leave the thread: a failure is reported here and left in the slot.
  try {
    record->job();
  } catch (const std::exception& failure) {
    report_failure(description_thread_name, failure.what());
    record->slot->failed = true;
  } catch (...) {
    report_failure(description_thread_name, "unknown failure");
    record->slot->failed = true;
  }
  return nullptr;
}

}  // namespace

std::expected<void, std::string> run_on_description_thread(std::function<void()> job,
                                                           ThreadStarter start) {
  pthread_attr_t settings;
  if (const int error = pthread_attr_init(&settings); error != 0) {
    return std::unexpected("unable to create thread with 8MiB stack: " + os_error_diagnostic(error));
  }
  // The stack is mapped, not committed: only the pages the builder touches take memory.
  if (const int error = pthread_attr_setstacksize(&settings, description_stack_bytes); error != 0) {
    pthread_attr_destroy(&settings);
    return std::unexpected("unable to create thread with 8MiB stack: " + os_error_diagnostic(error));
  }

  auto slot = std::make_shared<ResultSlot>();
  auto record = std::make_unique<StartRecord>(StartRecord{std::move(job), slot});
  pthread_t thread;
  const int start_error = start(&thread, &settings, description_thread_main, record.get());
  pthread_attr_destroy(&settings);
  if (start_error != 0) {
    return std::unexpected("unable to create thread with 8MiB stack: " +
                           os_error_diagnostic(start_error));
  }
  record.release();  // the thread owns it now

  if (const int error = pthread_join(thread, nullptr); error != 0) {
    return std::unexpected("failed to join on thread: " + os_error_diagnostic(error));
  }
  if (slot->failed) {
    write_stderr_line("the generated application description failed during its creation");
    std::fflush(stdout);
    _exit(fatal_exit_status);
  }
  return {};
}

std::expected<shell::AppDescription, std::string> obtain_app_description(shell::PackedPageSet pages) {
  auto description = std::make_shared<std::optional<shell::AppDescription>>();
  auto built = run_on_description_thread(
      [pages, description] { description->emplace(build_app_description(pages)); });
  if (!built) return std::unexpected(std::move(built.error()));
  return std::move(**description);
}

}  // namespace quillory
