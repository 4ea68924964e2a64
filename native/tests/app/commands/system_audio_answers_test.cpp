// A plain PulseAudio server's answers as the system-audio source reads them: null texts are no
// answer, and every monitor name stays one quoted value of the remap's arguments.
#include "app/commands/system_audio_answers.hpp"

#include <pulse/introspect.h>

#include <gtest/gtest.h>

namespace {

using quillory::default_output;
using quillory::is_our_remap;
using quillory::monitor_of;
using quillory::remap_arguments;

// The info is zero-filled except the two given fields, so every other pointer in it is null.
pa_server_info server(const char* name, const char* default_sink) {
  pa_server_info info{};
  info.server_name = name;
  info.default_sink_name = default_sink;
  return info;
}

TEST(PulseAudioAnswers, TheServersDefaultOutput) {
  // The default sink's name is the answer, and a null server name does not stop it.
  EXPECT_EQ(default_output(server("pulseaudio", "speakers")), "speakers");
  EXPECT_EQ(default_output(server(nullptr, "speakers")), "speakers");
  // A null default sink gives the "no output" error, whether or not the server has a name.
  EXPECT_EQ(default_output(server("pulseaudio", nullptr)).error(), "The sound server has no output.");
  EXPECT_EQ(default_output(server(nullptr, nullptr)).error(), "The sound server has no output.");
  // This server name gives the PipeWire error even though a default sink is set.
  EXPECT_EQ(default_output(server("PulseAudio (on PipeWire 0.3.65)", "speakers")).error(),
            "No PipeWire sound server is running.");
}

// A null monitor name and an empty one both count as no monitor.
TEST(PulseAudioAnswers, TheOutputsMonitor) {
  pa_sink_info sink{};
  EXPECT_EQ(monitor_of(sink), std::nullopt);
  sink.monitor_source_name = "";
  EXPECT_EQ(monitor_of(sink), std::nullopt);
  sink.monitor_source_name = "speakers.monitor";
  EXPECT_EQ(monitor_of(sink), "speakers.monitor");
}

// A module is ours only when its name is module-remap-source and its arguments hold
// source_name=quillory_system_audio as a whole value. The master may be quoted or bare. A longer
// name sharing the prefix, another source name, another module, or a null name or argument each
// gives false.
TEST(PulseAudioAnswers, OurRemapsWhateverTheSourcesSuffix) {
  const struct {
    const char* name;
    const char* argument;
    bool ours;
  } cases[] = {
      {"module-remap-source", "master=\"speakers.monitor\" source_name=quillory_system_audio source_properties=x", true},
      {"module-remap-source", "master=speakers.monitor source_name=quillory_system_audio", true},
      {"module-remap-source", "source_name=quillory_system_audio_other master=a", false},
      {"module-remap-source", "source_name=test_microphone", false},
      {"module-null-sink", "sink_name=x source_name=quillory_system_audio", false},
      {"module-remap-source", nullptr, false},
      {nullptr, "source_name=quillory_system_audio", false},
  };
  for (const auto& c : cases) {
    pa_module_info module{};
    module.name = c.name;
    module.argument = c.argument;
    // A null pointer is printed as "(null)", because streaming a null char* is undefined
    // behaviour.
    EXPECT_EQ(is_our_remap(module), c.ours) << (c.name ? c.name : "(null)") << " " << (c.argument ? c.argument : "(null)");
  }
}

// The master is wrapped in double quotes, with backslashes and double quotes escaped by a
// backslash. Spaces and single quotes are left as they are, so a"b' c\d becomes "a\"b' c\\d". The
// rest of the arguments stays fixed.
TEST(PulseAudioAnswers, TheMasterIsOneQuotedValue) {
  const std::string rest = " source_name=quillory_system_audio source_properties='device.description=\"System audio\"'";
  EXPECT_EQ(remap_arguments("speakers.monitor"), "master=\"speakers.monitor\"" + rest);
  EXPECT_EQ(remap_arguments("my speakers.monitor"), "master=\"my speakers.monitor\"" + rest);
  EXPECT_EQ(remap_arguments("a\"b' c\\d"), "master=\"a\\\"b' c\\\\d\"" + rest);
}

}  // namespace
