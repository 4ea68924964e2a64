// OS error texts: the system's message for an errno value followed by its number.
#include "app/commands/os_error.hpp"

#include <cstring>

#include "app/commands/utf8.hpp"

namespace quillory {

std::string os_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r: returns a pointer to the message, which need not be `buffer`.
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  // The message follows the locale, whose character set need not be UTF-8; replies must be.
  return utf8_lossy(message) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace quillory
