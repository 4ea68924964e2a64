// The "System audio" source: the default output's sound as an ordinary audio input the pages can
// open, made on the running sound server.
//
//   system_audio_source(reply);   // reply("System audio"), or an error text
//
// On PipeWire it is a module loaded into this process: it follows the default output and vanishes
// with the process, even when it is killed. On a plain PulseAudio server it is a module of the server
// on the default output's monitor: it moves when the default output changes, is unloaded at exit, and
// one left behind by a killed run is replaced. The sound server is reached on a worker thread and the
// reply waits at most a few seconds, so a slow or absent server never freezes a window; a later
// call after a failure tries again, and so does one after the server went away.
#pragma once

#include <string_view>

#include "shell/command_result.hpp"

namespace quillory {

inline constexpr std::string_view kSystemAudioLabel = "System audio";

void system_audio_source(shell::CommandReply reply);

}  // namespace quillory
