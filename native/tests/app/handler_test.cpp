// The command handler: which names it takes, how it reads arguments, and what reaches the page.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/command_handler.hpp"
#include "main_loop.hpp"
#include "shell/core/call_arguments.hpp"

namespace quillory {
namespace {

using nlohmann::json;
using shell::InvokePayload;
using shell::RawBytes;

// Parses the text into a payload of the JSON kind. Malformed text throws, so each test body must
// be valid JSON.
InvokePayload args(std::string_view json_text) { return json::parse(json_text); }

// command and key appear in the rejection's prefix, so both are part of what the expected text
// checks.
struct ReadCase {
  std::string command;
  std::string key;
  std::string body;  // JSON text; empty for a bytes body
  std::string expected;  // "=text" for a returned text, else the rejection
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.command << " " << c.key << " " << c.body; }

class ReadStringArg : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadStringArg, ReturnsTheTextOrTheExactRejection) {
  const ReadCase& c = GetParam();
  // An empty body selects a bytes payload of three arbitrary bytes. That is how the table reaches
  // the bytes-payload rejection, since an empty string cannot be parsed as JSON.
  const InvokePayload payload = c.body.empty() ? InvokePayload(RawBytes{{1, 2, 3}}) : args(c.body);
  auto text = shell::read_string_arg(payload, c.command, c.key);
  // The "=" marker separates the two outcomes: "=QUJD" expects the text QUJD, and "=" alone
  // expects the empty string.
  if (c.expected.starts_with("=")) {
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, c.expected.substr(1));
    return;
  }
  // A rejection must match in full, including the prefix naming the argument and the command.
  ASSERT_FALSE(text.has_value()) << *text;
  EXPECT_EQ(text.error(), c.expected);
}

// tl is the prefix every audioBase64 rejection for transcribe_local carries; the cases append the
// specific reason to it.
const std::string tl = "invalid args `audioBase64` for command `transcribe_local`: ";

// Keys match exactly, so audio_base64 and AudioBase64 count as missing, and arrays, strings and
// null count as lacking the key. Numbers are reported in their parsed form: 1e-7 prints as
// 0.0000001 and 2.5e3 as 2500. 18446744073709551616 is one past the largest 64-bit unsigned value,
// so it parses as a double and prints as 18446744073709552000. The NUL case uses the length-taking
// string constructor because a plain literal would stop at the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadStringArg,
    testing::Values(
        ReadCase{"transcribe_local", "audioBase64", R"({"audioBase64":"QUJD"})", "=QUJD"},
        ReadCase{"transcribe_local", "audioBase64", R"({"audioBase64":""})", "="},
        ReadCase{"transcribe_local", "audioBase64", R"({"audioBase64":"  a\n\"b\\ \u00e9 "})",
                 "=  a\n\"b\\ \xc3\xa9 "},
        ReadCase{"secret_set", "value", R"({"value":"a\u0000b"})", std::string("=a\0b", 4)},
        ReadCase{"transcribe_local", "audioBase64", R"({"x":1,"audioBase64":"Q","mime":[]})", "=Q"},
        ReadCase{"transcribe_local", "audioBase64", "{}",
                 tl + "command transcribe_local missing required key audioBase64"},
        ReadCase{"transcribe_local", "audioBase64", R"({"audio_base64":"QUJD"})",
                 tl + "command transcribe_local missing required key audioBase64"},
        ReadCase{"transcribe_local", "audioBase64", R"({"AudioBase64":"QUJD"})",
                 tl + "command transcribe_local missing required key audioBase64"},
        ReadCase{"transcribe_local", "audioBase64", R"(["QUJD"])",
                 tl + "command transcribe_local missing required key audioBase64"},
        ReadCase{"transcribe_local", "audioBase64", R"("QUJD")",
                 tl + "command transcribe_local missing required key audioBase64"},
        ReadCase{"transcribe_local", "audioBase64", "null",
                 tl + "command transcribe_local missing required key audioBase64"},
        ReadCase{"transcribe_local", "audioBase64", "",
                 tl + "command transcribe_local expected a value for key audioBase64 but the IPC "
                      "call used a bytes payload"},
        ReadCase{"transcribe_local", "audioBase64", R"({"audioBase64":null})",
                 tl + "invalid type: null, expected a string"},
        ReadCase{"transcribe_local", "audioBase64", R"({"audioBase64":5})",
                 tl + "invalid type: integer `5`, expected a string"},
        ReadCase{"transcribe_local", "audioBase64", R"({"audioBase64":-9223372036854775808})",
                 tl + "invalid type: integer `-9223372036854775808`, expected a string"},
        ReadCase{"transcribe_local", "audioBase64", R"({"audioBase64":18446744073709551615})",
                 tl + "invalid type: integer `18446744073709551615`, expected a string"},
        ReadCase{"transcribe_local", "audioBase64", R"({"audioBase64":1.5})",
                 tl + "invalid type: floating point `1.5`, expected a string"},
        ReadCase{"transcribe_local", "audioBase64", R"({"audioBase64":-0.25})",
                 tl + "invalid type: floating point `-0.25`, expected a string"},
        ReadCase{"transcribe_local", "audioBase64", R"({"audioBase64":1e-7})",
                 tl + "invalid type: floating point `0.0000001`, expected a string"},
        ReadCase{"transcribe_local", "audioBase64", R"({"audioBase64":18446744073709551616})",
                 tl + "invalid type: floating point `18446744073709552000`, expected a string"},
        ReadCase{"transcribe_local", "audioBase64", R"({"audioBase64":2.5e3})",
                 tl + "invalid type: floating point `2500`, expected a string"},
        ReadCase{"transcribe_local", "audioBase64", R"({"audioBase64":true})",
                 tl + "invalid type: boolean `true`, expected a string"},
        ReadCase{"transcribe_local", "audioBase64", R"({"audioBase64":false})",
                 tl + "invalid type: boolean `false`, expected a string"},
        ReadCase{"transcribe_local", "audioBase64", R"({"audioBase64":["QUJD"]})",
                 tl + "invalid type: sequence, expected a string"},
        ReadCase{"transcribe_local", "audioBase64", R"({"audioBase64":{"data":"QUJD"}})",
                 tl + "invalid type: map, expected a string"},
        ReadCase{"transcribe_local", "mime", R"({"audioBase64":"QUJD","mime":null})",
                 "invalid args `mime` for command `transcribe_local`: invalid type: null, expected a "
                 "string"},
        ReadCase{"secret_get", "name", R"({"Name":"Quillory.groqKey"})",
                 "invalid args `name` for command `secret_get`: command secret_get missing required "
                 "key name"}));

// What the handler did with one call: whether it took it, and every reply it sent.
struct Outcome {
  // handled is the handler's return value: whether it took the command name at all.
  bool handled = false;
  // Every invocation of the reply callback is kept, so a test can check that a call was answered
  // exactly once.
  std::vector<shell::CommandResult> replies;
};

// Replies may arrive during the call or later from the main loop; only the tests that run the loop
// see the later ones.
Outcome call(std::string_view command, const InvokePayload& payload) {
  Outcome outcome;
  outcome.handled = app_invoke_handler(command, payload,
                                       [&](shell::CommandResult result) { outcome.replies.push_back(result); });
  return outcome;
}

// Runs the main context until the call has its reply (the command may answer from the loop).
void wait_for_reply(const Outcome& outcome) {
  test::run_until([&outcome] { return !outcome.replies.empty(); });
}

// With both variables unset, transcribe_local has no configuration, so any answer other than an
// argument rejection comes from the command itself.
class Unconfigured : public testing::Test {
 protected:
  void SetUp() override {
    unsetenv("WHISPER_CPP_PATH");
    unsetenv("WHISPER_MODEL_PATH");
  }
};

TEST_F(Unconfigured, DeclinesEveryNameThatIsNotExactlyACommand) {
  // This view has length 11, keeping the trailing zero byte, so it differs from secret_get only in
  // that byte. A comparison that stopped at the zero byte would take it.
  const std::vector<std::string_view> names = {
      "Transcribe_local", "transcribe_local ", " secret_get", "secret_GET", "secret",
      std::string_view("secret_get\0", 11), "", "plugin:window|show"};
  for (std::string_view name : names) {
    // The payload carries every argument any of the commands reads, so a decline can only come
    // from the name.
    Outcome outcome = call(name, args(R"({"name":"a","value":"b","audioBase64":"","mime":""})"));
    EXPECT_FALSE(outcome.handled) << name;
    EXPECT_TRUE(outcome.replies.empty()) << name;
  }
}

// Because nothing is configured, a rejection that names an argument proves arguments are read
// before the configuration is consulted.
TEST_F(Unconfigured, ReadsEveryArgumentBeforeTheCommandLooksAtItsConfiguration) {
  struct Case {
    std::string command;
    InvokePayload payload;
    std::string rejection;
  };
  // The order in which arguments are read shows in these cases. With audioBase64 as 5 and mime as
  // null, the audioBase64 error is reported, and secret_set reports a missing name before it looks
  // at value.
  const std::vector<Case> cases = {
      {"transcribe_local", args("{}"),
       tl + "command transcribe_local missing required key audioBase64"},
      {"transcribe_local", args(R"({"mime":"audio/wav"})"),
       tl + "command transcribe_local missing required key audioBase64"},
      {"transcribe_local", args(R"({"audioBase64":"QUJD"})"),
       "invalid args `mime` for command `transcribe_local`: command transcribe_local missing "
       "required key mime"},
      {"transcribe_local", args(R"({"audioBase64":5,"mime":null})"),
       tl + "invalid type: integer `5`, expected a string"},
      {"transcribe_local", RawBytes{{0x52, 0x49, 0x46, 0x46}},
       tl + "command transcribe_local expected a value for key audioBase64 but the IPC call used a "
            "bytes payload"},
      {"secret_set", args(R"({"value":"v"})"),
       "invalid args `name` for command `secret_set`: command secret_set missing required key name"},
      {"secret_set", args(R"({"name":"n","value":7})"),
       "invalid args `value` for command `secret_set`: invalid type: integer `7`, expected a string"},
      {"secret_get", args("[]"),
       "invalid args `name` for command `secret_get`: command secret_get missing required key name"},
      {"secret_delete", RawBytes{},
       "invalid args `name` for command `secret_delete`: command secret_delete expected a value for "
       "key name but the IPC call used a bytes payload"},
  };
  // No loop is run here, so each rejection must arrive during the call itself, as a single error
  // reply.
  for (const Case& c : cases) {
    Outcome outcome = call(c.command, c.payload);
    EXPECT_TRUE(outcome.handled) << c.rejection;
    ASSERT_EQ(outcome.replies.size(), 1u) << c.rejection;
    ASSERT_FALSE(outcome.replies[0].has_value()) << c.rejection;
    EXPECT_EQ(outcome.replies[0].error(), c.rejection);
  }
}

TEST_F(Unconfigured, HandsBothTextsToTranscribeLocalWhenTheyAreStrings) {
  // Empty texts are accepted, so the command itself answers: here with its configuration message.
  Outcome outcome = call("transcribe_local", args(R"({"audioBase64":"","mime":"","extra":1})"));
  wait_for_reply(outcome);
  EXPECT_TRUE(outcome.handled);
  ASSERT_EQ(outcome.replies.size(), 1u);
  ASSERT_FALSE(outcome.replies[0].has_value());
  EXPECT_EQ(outcome.replies[0].error(),
            "Local STT not configured: set WHISPER_CPP_PATH to your whisper.cpp CLI binary.");
}

class FakeWhisper : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("quillory-app-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // The command's temporary files land under dir_, which TearDown removes with everything else.
    setenv("TMPDIR", dir_.c_str(), 1);
    setenv("WHISPER_MODEL_PATH", (dir_ / "model.bin").c_str(), 1);
  }
  // The variables are unset before the folder goes, so later tests in the process see no
  // configuration.
  void TearDown() override {
    unsetenv("TMPDIR");
    unsetenv("WHISPER_CPP_PATH");
    unsetenv("WHISPER_MODEL_PATH");
    std::filesystem::remove_all(dir_);
  }
  // A stand-in for the whisper.cpp program; "$7" is the output base after "-of".
  void fake_program(const std::string& body) {
    const std::filesystem::path program = dir_ / "whisper";
    std::ofstream(program) << "#!/bin/sh\n" << body << "\n";
    // owner_all gives the owner read, write and execute, which the handler needs to run the
    // script.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    setenv("WHISPER_CPP_PATH", program.c_str(), 1);
  }
  std::filesystem::path dir_;
};

TEST_F(FakeWhisper, TheTranscriptReachesThePageAsAJsonStringWithOnlyTheNecessaryEscapes) {
  // printf writes surrounding spaces, a quoted word, a backslash, a newline, byte 1 and the two
  // bytes of é into the transcript file.
  fake_program(R"(printf ' he said "hi" \\ back\nline\001 \303\251 ' > "$7.txt")");
  Outcome outcome = call("transcribe_local", args(R"({"audioBase64":"UklGRg==","mime":"audio/wav"})"));
  wait_for_reply(outcome);
  ASSERT_EQ(outcome.replies.size(), 1u);
  ASSERT_TRUE(outcome.replies[0].has_value()) << outcome.replies[0].error();
  // The outer spaces are trimmed, and the dump escapes only the quotes, the backslash, the newline
  // and byte 1. The é bytes pass through as UTF-8 rather than as an escape.
  EXPECT_EQ(outcome.replies[0]->dump(), "\"he said \\\"hi\\\" \\\\ back\\nline\\u0001 \xc3\xa9\"");
}

TEST_F(FakeWhisper, AnEmptyTranscriptResolvesWithTheEmptyString) {
  // ": >" creates the transcript file with no content at all.
  fake_program(R"(: > "$7.txt")");
  Outcome outcome = call("transcribe_local", args(R"({"audioBase64":"","mime":""})"));
  wait_for_reply(outcome);
  ASSERT_EQ(outcome.replies.size(), 1u);
  ASSERT_TRUE(outcome.replies[0].has_value()) << outcome.replies[0].error();
  // An empty transcript resolves with the JSON string "", not with null and not with an error.
  EXPECT_EQ(*outcome.replies[0], json(""));
}

TEST_F(FakeWhisper, ACommandMessageReachesThePageUnchanged) {
  // The script writes to standard error and exits with 3. The reply is "whisper.cpp failed: "
  // followed by that text, with its quotes, newline and backslash left unescaped.
  fake_program(R"(printf 'model "x"\nnot found \\ here' >&2; exit 3)");
  Outcome outcome = call("transcribe_local", args(R"({"audioBase64":"UklGRg==","mime":"audio/wav"})"));
  wait_for_reply(outcome);
  ASSERT_EQ(outcome.replies.size(), 1u);
  ASSERT_FALSE(outcome.replies[0].has_value());
  EXPECT_EQ(outcome.replies[0].error(), "whisper.cpp failed: model \"x\"\nnot found \\ here");
}

}  // namespace
}  // namespace quillory
