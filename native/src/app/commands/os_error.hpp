// The text of an operating-system error as the commands show it to the pages.
//
//   quillory::os_error_text(ENOENT);   // "No such file or directory (os error 2)"
//
// The system's own message for the error number (in the current locale), then the number.
#pragma once

#include <string>

namespace quillory {

std::string os_error_text(int error_number);

}  // namespace quillory
