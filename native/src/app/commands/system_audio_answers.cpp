// What the System audio source makes of a plain PulseAudio server's answers.
#include "app/commands/system_audio_answers.hpp"

#include <pulse/pulseaudio.h>

#include "app/commands/system_audio.hpp"

namespace quillory {

std::expected<std::string, std::string> default_output(const pa_server_info& server) {
  // pipewire-pulse speaks this protocol too, but there the in-process loopback is the way.
  if (server.server_name != nullptr && std::string_view(server.server_name).find("PipeWire") != std::string_view::npos)
    return std::unexpected(std::string("No PipeWire sound server is running."));
  if (server.default_sink_name == nullptr || *server.default_sink_name == '\0')
    return std::unexpected(std::string("The sound server has no output."));
  return std::string(server.default_sink_name);
}

std::optional<std::string> monitor_of(const pa_sink_info& sink) {
  if (sink.monitor_source_name == nullptr || *sink.monitor_source_name == '\0') return std::nullopt;
  return std::string(sink.monitor_source_name);
}

// The module's arguments name the source it makes; the server may have given the source a suffix.
bool is_our_remap(const pa_module_info& module) {
  if (module.name == nullptr || module.name != kRemapModule || module.argument == nullptr) return false;
  const std::string_view arguments = module.argument;
  const std::string token = "source_name=" + std::string(kSystemAudioSourceName);
  for (auto at = arguments.find(token); at != std::string_view::npos; at = arguments.find(token, at + 1)) {
    const auto after = at + token.size();
    if ((at == 0 || arguments[at - 1] == ' ') && (after == arguments.size() || arguments[after] == ' ')) return true;
  }
  return false;
}

std::string remap_arguments(std::string_view master) {
  // The module's argument parser takes a double-quoted value with backslash escapes, so any name
  // stays one value; the property list's outer quotes hold it together, the inner ones the
  // description with its space.
  std::string quoted;
  for (const char c : master) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return "master=\"" + quoted + "\" source_name=" + std::string(kSystemAudioSourceName) +
         " source_properties='device.description=\"" + std::string(kSystemAudioLabel) + "\"'";
}

}  // namespace quillory
