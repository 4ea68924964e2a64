// The "System audio" source: the default output's sound as an ordinary audio input the pages can
// open, made on the running sound server.
//
//   system_audio_source(reply);   // reply("System audio"), or an error text
//
// On PipeWire it is a module loaded into this process, answered only once the server lists its node:
// it follows the default output and vanishes with the process, even when it is killed. On a plain
// PulseAudio server it is a module of the server on the default output's monitor: when the default
// output changes it is made anew under the same name and the streams recording it are carried over,
// it is unloaded at exit (a server that does not answer within a second is left it), and every one
// left behind by a killed run is removed at the next start. A stream recording it that the server
// or anyone else moves to another input (the server's choice is the microphone) is ended there. The sound server is reached on a worker
// thread and the reply waits at most a few seconds, so a slow or absent server never freezes a
// window; a later call after a failure tries again, and so does one after the server went away or
// the source could not be kept.
#pragma once

#include <string_view>

#include "shell/command_result.hpp"

namespace quillory {

inline constexpr std::string_view kSystemAudioLabel = "System audio";

void system_audio_source(shell::CommandReply reply);

}  // namespace quillory
