// The application's command handler: dispatches the pages' calls of transcribe_local, of the
// secret store and of the system-audio sources, after reading each command's arguments.
//
//   builder.invoke_handler(quillory::app_invoke_handler);
//   // page: invoke("secret_get", {name: "Quillory.groqKey"}) -> the stored text, or null
//
//   quillory::read_string_arg(payload, "transcribe_local", "mime");
//   // the text, or e.g. "invalid args `mime` for command `transcribe_local`: invalid type: null,
//   // expected a string"
//
// A name that is no application command is declined (false) without a reply, and the shell
// answers "Command <name> not found". For a name it knows, the handler reads the arguments in a
// fixed order, answers the first rejection itself, and otherwise hands the texts to the command,
// which replies through `reply` exactly once.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/command_result.hpp"
#include "shell/app.hpp"

namespace quillory {

bool app_invoke_handler(std::string_view command, const shell::InvokePayload& payload,
                        CommandReply reply);

// The argument `key` of a call of `command` as text, or the rejection text of a bytes body, of a
// missing key (a body that is not an object has no keys) or of a value that is not a JSON string.
std::expected<std::string, std::string> read_string_arg(const shell::InvokePayload& payload,
                                                        std::string_view command,
                                                        std::string_view key);

}  // namespace quillory
