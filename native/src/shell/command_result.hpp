// The result of one command a page calls, and the callback through which the command replies.
//
//   void secret_get(const std::string& name, quillory::shell::CommandReply reply) {
//     reply(quillory::shell::CommandResult{nullptr});   // success: JSON null
//     reply(std::unexpected("secret_get: …"));          // failure: the bare error text
//   }
//
// A command calls its reply exactly once, on the event-loop thread, either before it returns or
// later (a command that waits on a child process replies when the process ends).
#pragma once

#include <expected>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace quillory::shell {

using CommandResult = std::expected<nlohmann::json, std::string>;
using CommandReply = std::function<void(CommandResult)>;

}  // namespace quillory::shell
