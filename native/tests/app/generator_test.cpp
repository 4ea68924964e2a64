// The description generator: every value that could not be built into the program stops the build.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A missing or malformed file makes json::parse throw, which ends the calling test with an error
// instead of running the generator on partial input.
json read_json(const fs::path& path) {
  std::ifstream in(path);
  return json::parse(in);
}

// status holds the raw wait status from pclose, left at -1 until the run ends. output holds the
// generator's combined output, or the generated source when the run succeeded.
struct GeneratorRun {
  int status = -1;
  std::string output;
};

// Runs the generator on the project's inputs after `edit` changed the configuration or the
// permission file.
GeneratorRun generate(const std::function<void(json& config, json& capability)>& edit) {
  const fs::path native = QUILLORY_NATIVE_DIR;
  // The process id in the folder name keeps test processes that run at the same time from writing
  // into one another's inputs.
  const fs::path dir = fs::temp_directory_path() / ("quillory-gen-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  json config = read_json(native / "app/quillory.conf.json");
  json capability = read_json(native / "app/capabilities/default.json");
  // The edit changes parsed copies, and the copies are what the generator reads, so the project's
  // own configuration and permission files stay untouched.
  edit(config, capability);
  std::ofstream(dir / "config.json") << config.dump();
  std::ofstream(dir / "capability.json") << capability.dump();

  // popen runs this through the shell, so each path is single-quoted to keep spaces in one
  // argument. 2>&1 folds the generator's error messages into the captured text that the refusal
  // tests search.
  const std::string command = std::string("'") + QUILLORY_GEN_DESCRIPTION + "' --native-dir '" +
                              native.string() + "' --config '" + (dir / "config.json").string() +
                              "' --capability '" + (dir / "capability.json").string() +
                              "' --catalogue '" +
                              (native / "tools/gen_description/shell_permissions.json").string() +
                              "' --out '" + (dir / "out.cpp").string() + "' 2>&1";
  GeneratorRun run;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[512];
  // Reads in 512-byte chunks until fread returns 0 at the end of the stream, so output of any
  // length is kept whole.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  run.status = pclose(pipe);
  // On success the messages are replaced by the generated file, so the success tests search the
  // emitted C++ rather than anything the generator printed.
  if (run.status == 0) {
    std::ifstream generated(dir / "out.cpp");
    run.output.assign(std::istreambuf_iterator<char>(generated), {});
  }
  // The folder is removed whether the run succeeded or not.
  fs::remove_all(dir);
  return run;
}

// With an edit that changes nothing, the project's shipped inputs must generate, and the result
// must define the description builder.
TEST(Generator, BuildsTheProjectsOwnDescription) {
  GeneratorRun run = generate([](json&, json&) {});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("shell::AppDescription build_app_description("), std::string::npos);
}

TEST(Generator, WritesEveryTextByteForByteIntoTheProgram) {
  GeneratorRun run = generate([](json& config, json&) {
    // The literal is split so that \x01 ends before the 4; written as one literal, a hex escape
    // would take in the following digit. The title holds a quote, a backslash, a newline and byte
    // 1, followed by the character 4.
    config["app"]["windows"][1]["title"] = "HUD \"one\" \\ two\nthree\x01" "4";
  });
  ASSERT_EQ(run.status, 0) << run.output;
  // The expected output uses octal escapes: the newline becomes \012 and byte 1 becomes \001. An
  // octal escape stops after three digits, so \0014 reads back as byte 1 followed by 4, and the
  // text round-trips byte for byte.
  EXPECT_NE(run.output.find(R"(.title = "HUD \"one\" \\ two\012three\0014")"), std::string::npos);
}

// what names the case and becomes the test name. edit breaks exactly one value. message is a
// fragment that must appear in the generator's output.
struct BadInput {
  std::string what;
  std::function<void(json& config, json& capability)> edit;
  std::string message;
};

// GoogleTest prints the parameter in failure reports with this, so the short description is shown
// in place of the raw bytes of the struct and its std::function.
void PrintTo(const BadInput& input, std::ostream* out) { *out << input.what; }

class GeneratorRefuses : public testing::TestWithParam<BadInput> {};

TEST_P(GeneratorRefuses, WithAMessageNamingTheValue) {
  GeneratorRun run = generate(GetParam().edit);
  // A refusal needs both a nonzero exit and the message. Either one alone would pass a generator
  // that failed for some other reason.
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.output.find(GetParam().message), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Table, GeneratorRefuses,
    testing::Values(
        BadInput{"a version without its patch number",
                 [](json& c, json&) { c["version"] = "0.1"; },
                 "config.version \"0.1\" is not major.minor.patch"},
        BadInput{"a version with a pre-release part",
                 [](json& c, json&) { c["version"] = "0.1.0-beta"; }, "is not major.minor.patch"},
        BadInput{"a development address without a scheme",
                 [](json& c, json&) { c["build"]["devUrl"] = "localhost:1420"; },
                 "config.build.devUrl \"localhost:1420\" is not an http address"},
        BadInput{"a bundle icon that does not exist",
                 [](json& c, json&) { c["bundle"]["icon"].push_back("icons/missing.png"); },
                 "icons/missing.png does not exist"},
        BadInput{"a window icon of the wrong size",
                 [](json& c, json&) { c["bundle"]["windowIcon"] = "icons/128x128.png"; },
                 "must be a 32x32 RGBA image"},
        BadInput{"a window option the shell does not know",
                 [](json& c, json&) { c["app"]["windows"][0]["parent"] = "overlay"; },
                 "config.app.windows[0].parent is not a window option"},
        BadInput{"a window option the shell cannot vary",
                 [](json& c, json&) { c["app"]["windows"][1]["resizable"] = false; },
                 "config.app.windows[1].resizable can only be true"},
        BadInput{"a window flag left out",
                 [](json& c, json&) { c["app"]["windows"][1].erase("visible"); },
                 "config.app.windows[1].visible is missing"},
        BadInput{"half a position",
                 [](json& c, json&) { c["app"]["windows"][1].erase("y"); }, "needs both x and y"},
        BadInput{"two windows with one label",
                 [](json& c, json&) { c["app"]["windows"][1]["label"] = "main"; },
                 "the label main appears twice"},
        BadInput{"a policy source with a separator in it",
                 [](json& c, json&) { c["app"]["security"]["csp"][0][1][0] = "'self'; script-src *"; },
                 "default-src has a malformed source"},
        BadInput{"a grant for a window that does not exist",
                 [](json&, json& p) { p["windows"].push_back("hud"); },
                 "capability.windows: no window is labelled hud"},
        BadInput{"a grant for remote pages",
                 [](json&, json& p) { p["local"] = false; }, "capability.local must be true"},
        BadInput{"a permission of an unknown group",
                 [](json&, json& p) { p["permissions"].push_back("fs:default"); },
                 "capability: unknown permission fs:default"},
        BadInput{"a permission for a command the group lacks",
                 [](json&, json& p) { p["permissions"].push_back("core:window:allow-teleport"); },
                 "capability: core:window has no command teleport"},
        BadInput{"a deny list for the link opener",
                 [](json&, json& p) { p["openerScope"]["deny"].push_back({{"url", "http://x/*"}}); },
                 "the link opener has no deny list"},
        BadInput{"a scope pattern without a scheme",
                 [](json&, json& p) { p["openerScope"]["allow"].push_back({{"url", "*"}}); },
                 "\"*\" does not begin with a scheme"}),
    [](const testing::TestParamInfo<BadInput>& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so "half a position" becomes
      // "half_a_position". The cast to unsigned char keeps isalnum defined for bytes above 127.
      for (char c : info.param.what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
