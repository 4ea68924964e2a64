// What the System audio source's worker asks of each sound server, for the command's own files.
//
//   if (auto made = make_on_pipewire()) return *made;   // nothing when no PipeWire server answers
//   return make_on_pulseaudio();
//   pipewire_source_may_be_gone() || pulseaudio_source_may_be_gone();   // the answer given is untrue
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

namespace quillory::system_audio {

using Made = std::expected<std::string, std::string>;

// A sound server that takes longer than this is treated as absent for this call; the page then
// falls back, and the source still appears if the server answers later.
inline constexpr auto kReplyLimit = std::chrono::seconds(4);

std::optional<Made> make_on_pipewire();
bool pipewire_source_may_be_gone();

Made make_on_pulseaudio();
bool pulseaudio_source_may_be_gone();

}  // namespace quillory::system_audio
