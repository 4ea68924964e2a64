// What the system-audio source makes of a plain PulseAudio server's answers, as plain functions:
// any text field of an answer may be null, and a null is no answer, never a crash.
//
//   default_output(server);        // the default sink's name, or why there is none to use
//   monitor_of(sink);              // its monitor source's name, or nothing
//   is_our_remap(module);          // a module-remap-source that makes our source, whatever its suffix
//   remap_arguments("speakers.monitor");   // the module's arguments, the master quoted
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

struct pa_server_info;
struct pa_sink_info;
struct pa_module_info;

namespace quillory {

inline constexpr std::string_view kSystemAudioSourceName = "quillory_system_audio";
inline constexpr std::string_view kRemapModule = "module-remap-source";

std::expected<std::string, std::string> default_output(const pa_server_info& server);
std::optional<std::string> monitor_of(const pa_sink_info& sink);
bool is_our_remap(const pa_module_info& module);
std::string remap_arguments(std::string_view master);

}  // namespace quillory
