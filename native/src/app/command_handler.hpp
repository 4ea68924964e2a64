// The application's command handler: dispatches the pages' calls of transcribe_local, of the
// secret store and of the system-audio sources, after reading each command's arguments.
//
//   builder.invoke_handler(quillory::app_invoke_handler);
//   // page: invoke("secret_get", {name: "Quillory.groqKey"}) -> the stored text, or null
//
// A name that is no application command is declined (false) without a reply, and the shell
// answers "Command <name> not found". For a name it knows, the handler reads the arguments in a
// fixed order with the shell's argument reader, answers the first rejection itself, and otherwise
// hands the texts to the command, which replies through `reply` exactly once.
#pragma once

#include <string_view>

#include "shell/command_result.hpp"
#include "shell/core/call_arguments.hpp"

namespace quillory {

bool app_invoke_handler(std::string_view command, const shell::InvokePayload& payload,
                        shell::CommandReply reply);

}  // namespace quillory
