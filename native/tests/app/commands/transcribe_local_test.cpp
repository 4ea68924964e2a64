// transcribe_local: the order of its steps and texts, the private temporary file, and whole runs
// through the real runner with a fake whisper.cpp program.
#include "app/commands/transcribe_local.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "app/commands/run_folder.hpp"
#include "test_support.hpp"

namespace quillory {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// The fixed clock is 1,700,000,000.123456789 s after the epoch. Its nanosecond count,
// 1700000000123456789, is what the expected file names contain.
constexpr auto kNow = std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'700'000'000'123'456'789));

// The system as the tests set it up: a fixed environment and clock, a private temporary directory
// and a runner that the test plays.
struct FakeSystem {
  // These are the variables the fake getter serves. A name that is not here reads as nullopt.
  std::map<std::string, std::string> environment;
  // Every name that is asked for is kept in order, so tests can check which variables were read
  // and in what order.
  std::vector<std::string> variables_read;
  TempDir temp;
  std::vector<std::vector<std::string>> runs;  // program, model, audio
  // By default the run ends at once, inside the runner call, with a default-constructed
  // ProcessExit.
  std::function<void(const std::string& audio, std::function<void(WhisperRun)> done)> runner =
      [](const std::string& audio, std::function<void(WhisperRun)> done) {
        done(WhisperRun{"whisper", audio, ProcessExit{}});
      };

  // The lambdas capture this, so the returned system must not be used after its FakeSystem is
  // gone.
  TranscribeLocalSystem system() {
    return {
        [this](const char* name) -> std::optional<std::string> {
          variables_read.push_back(name);
          const auto found = environment.find(name);
          if (found == environment.end()) return std::nullopt;
          return found->second;
        },
        [] { return kNow; },
        [this] { return temp.path() + "/"; },
        [this](std::string program, std::string model, std::string audio, std::function<void(WhisperRun)> done) {
          // Each run request is recorded before the test's runner sees it, so runs shows the
          // request even if the runner never completes.
          runs.push_back({program, model, audio});
          runner(audio, std::move(done));
        },
    };
  }
};

// A reply may come during transcribe_local itself or only later on the main loop, so the loop is
// run until it exists. If none comes, the result is a "no reply" error.
shell::CommandResult call(const std::string& audio_base64, const TranscribeLocalSystem& system,
                   const std::string& mime = "audio/wav") {
  std::optional<shell::CommandResult> reply;
  transcribe_local(audio_base64, mime, [&](shell::CommandResult r) { reply = std::move(r); }, system);
  test::run_until([&] { return reply.has_value(); });
  if (!reply) return std::unexpected(std::string("no reply"));
  return *reply;
}

// This overload passes no system, so the real environment, clock, temporary directory and runner
// are used.
shell::CommandResult call(const std::string& audio_base64) {
  std::optional<shell::CommandResult> reply;
  transcribe_local(audio_base64, "audio/wav", [&](shell::CommandResult r) { reply = std::move(r); });
  test::run_until([&] { return reply.has_value(); });
  if (!reply) return std::unexpected(std::string("no reply"));
  return *reply;
}

// Configuration is checked before the audio. The first case has invalid base64 but reports the
// missing program path, and WHISPER_MODEL_PATH is not read at all then. Empty values still count
// as set: the last case passes the configuration checks and fails only on the base64.
TEST(TranscribeLocal, ChecksConfigurationThenAudioBeforeWritingAnything) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::string audio_base64;
    std::vector<std::string> variables_read;
    std::string error;
  };
  const Case cases[] = {
      {{}, "not base64!", {"WHISPER_CPP_PATH"},
       "Local STT not configured: set WHISPER_CPP_PATH to your whisper.cpp CLI binary."},
      {{{"WHISPER_MODEL_PATH", "m"}}, "QUJD", {"WHISPER_CPP_PATH"},
       "Local STT not configured: set WHISPER_CPP_PATH to your whisper.cpp CLI binary."},
      {{{"WHISPER_CPP_PATH", "w"}}, "not base64!", {"WHISPER_CPP_PATH", "WHISPER_MODEL_PATH"},
       "Local STT not configured: set WHISPER_MODEL_PATH to a GGML model file."},
      {{{"WHISPER_CPP_PATH", "w"}, {"WHISPER_MODEL_PATH", "m"}}, "QQ", {"WHISPER_CPP_PATH", "WHISPER_MODEL_PATH"},
       "bad audio base64: Invalid padding"},
      {{{"WHISPER_CPP_PATH", ""}, {"WHISPER_MODEL_PATH", ""}}, "QUJD\n", {"WHISPER_CPP_PATH", "WHISPER_MODEL_PATH"},
       "bad audio base64: Invalid symbol 10, offset 4."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    FakeSystem fake;
    fake.environment = c.environment;
    const shell::CommandResult reply = call(c.audio_base64, fake.system());
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), c.error);
    EXPECT_EQ(fake.variables_read, c.variables_read);
    EXPECT_TRUE(fake.runs.empty());
    // On every error nothing is run and nothing is written to the temporary directory.
    EXPECT_TRUE(fake.temp.entries().empty());
  }
}

TEST(TranscribeLocal, WritesThePrivateAudioFileRunsTheProgramAndRemovesTheFileBeforeReplying) {
  FakeSystem fake;
  // The values keep their leading spaces and their quotes, and the checks below show they reach
  // the runner unchanged, with no trimming or quoting.
  fake.environment = {{"WHISPER_CPP_PATH", " /opt/whisper cli "}, {"WHISPER_MODEL_PATH", "\"my model\".bin"}};
  // In a folder of the call's own: "quillory-" + our process id + mkdtemp's six characters.
  const std::regex expected_audio(fake.temp.path() + "/quillory-" + std::to_string(getpid()) +
                                  "-[A-Za-z0-9]{6}/quillory_1700000000123456789\\.wav");
  // finish keeps the completion callback, so the test decides when the run ends. It ignores its
  // argument and reports a default exit.
  std::function<void(WhisperRun)> finish;
  // While the program "runs", the audio file must hold the decoded bytes with mode 0600 in a
  // folder with mode 0700. A transcript with surrounding whitespace is written at the audio path
  // plus ".txt".
  fake.runner = [&](const std::string& audio, std::function<void(WhisperRun)> done) {
    EXPECT_EQ(test::read_file(audio), "ABC");
    EXPECT_EQ(test::file_mode(audio), 0600u);
    EXPECT_EQ(test::file_mode(std::filesystem::path(audio).parent_path()), 0700u);
    test::write_file(audio + ".txt", " the words \n");
    finish = [audio, done](WhisperRun) { done(WhisperRun{"whisper", audio, ProcessExit{}}); };
  };

  std::optional<shell::CommandResult> reply;
  // An empty MIME type is accepted.
  transcribe_local("QUJD", "", [&](shell::CommandResult r) { reply = std::move(r); }, fake.system());
  ASSERT_EQ(fake.runs.size(), 1u);
  EXPECT_EQ(fake.runs[0][0], " /opt/whisper cli ");
  EXPECT_EQ(fake.runs[0][1], "\"my model\".bin");
  EXPECT_TRUE(std::regex_match(fake.runs[0][2], expected_audio)) << fake.runs[0][2];
  // The reply must wait for the run to end.
  EXPECT_FALSE(reply.has_value()) << "replied before the program ended";

  // Completing the run delivers the reply without any turn of the loop. The transcript comes back
  // trimmed, " the words \n" giving "the words", and the run's files and folder are gone.
  finish(WhisperRun{});
  ASSERT_TRUE(reply && reply->has_value());
  EXPECT_EQ(**reply, nlohmann::json("the words"));
  EXPECT_TRUE(fake.temp.entries().empty());
}

TEST(TranscribeLocal, EveryRunnerOutcomeRemovesTheAudioFile) {
  // These are the three outcomes. A launch failure gives an error with the program path. A nonzero
  // exit gives "whisper.cpp failed: " plus the standard error text. A clean exit with no
  // transcript file gives an empty string.
  const std::pair<ProcessOutcome, shell::CommandResult> cases[] = {
      {std::unexpected(std::string("Permission denied (os error 13)")),
       std::unexpected(std::string("could not run whisper.cpp at whisper: Permission denied (os error 13)"))},
      {ProcessExit{1 << 8, "", "no model"}, std::unexpected(std::string("whisper.cpp failed: no model"))},
      {ProcessExit{}, nlohmann::json("")},
  };
  for (const auto& [outcome, expected] : cases) {
    FakeSystem fake;
    fake.environment = {{"WHISPER_CPP_PATH", "whisper"}, {"WHISPER_MODEL_PATH", "m"}};
    // 99 can never be the size of the empty audio, so the check fails if the runner never ran.
    std::size_t audio_size = 99;
    fake.runner = [&](const std::string& audio, std::function<void(WhisperRun)> done) {
      audio_size = test::read_file(audio).value_or("missing").size();
      done(WhisperRun{"whisper", audio, outcome});
    };
    // No audio at all is still a file, and still a run.
    EXPECT_EQ(call("", fake.system()), expected);
    // Empty base64 decodes to zero bytes, and those are still written and run.
    EXPECT_EQ(audio_size, 0u);
    EXPECT_TRUE(fake.temp.entries().empty());
  }
}

// The name is the directory, then "quillory_", then nanoseconds since the epoch, then ".wav".
// Times before the epoch give 0, so -1 s gives quillory_0.wav. A present-day clock gives 19
// digits.
TEST(TranscribeLocal, NamesTheFileAfterTheClockInNanoseconds) {
  const auto at = [](std::chrono::nanoseconds since_epoch) {
    return std::chrono::system_clock::time_point(since_epoch);
  };
  EXPECT_EQ(temp_wav_path("/tmp/", at(1'700'000'000'123'456'789ns)), "/tmp/quillory_1700000000123456789.wav");
  EXPECT_EQ(temp_wav_path("/tmp/", at(0ns)), "/tmp/quillory_0.wav");
  EXPECT_EQ(temp_wav_path("/tmp/", at(-1'000'000'000ns)), "/tmp/quillory_0.wav");
  const std::string now = temp_wav_path("/", std::chrono::system_clock::now());
  EXPECT_EQ(now.size(), std::string("/quillory_.wav").size() + 19);
}

// An unset or empty TMPDIR gives /tmp/. A trailing slash is added only when it is missing. A
// relative value is resolved against the working directory, so "rel dir" gives cwd + "/rel dir/".
TEST(TranscribeLocal, TakesTheTemporaryDirectoryFromTmpdir) {
  const std::string cwd = std::filesystem::current_path();
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "/tmp/"}, {"", "/tmp/"}, {"/var/tmp", "/var/tmp/"}, {"/var/tmp/", "/var/tmp/"},
      {"rel dir", cwd + "/rel dir/"},
  };
  for (const auto& [variable, directory] : cases) {
    SCOPED_TRACE(variable.value_or("(unset)"));
    test::ScopedEnv tmpdir("TMPDIR", variable);
    EXPECT_EQ(system_temp_directory(), directory);
  }
}

// Values come back byte for byte, spaces and quotes included. A value that is not valid UTF-8
// reads as unset.
TEST(TranscribeLocal, ReadsVariablesUnchangedAndTreatsInvalidUtf8AsMissing) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},
      {"", ""},
      {" \"/opt/whisper\" ", " \"/opt/whisper\" "},
      {"/opt/caf\xc3\xa9", "/opt/caf\xc3\xa9"},
      {"/opt/\xff", std::nullopt},
  };
  for (const auto& [value, read] : cases) {
    test::ScopedEnv variable("QUILLORY_TEST_VARIABLE", value);
    EXPECT_EQ(read_environment_text("QUILLORY_TEST_VARIABLE"), read);
  }
}

TEST(WritePrivateFile, CreatesOrReplacesOurOwnFileForItsOwnerOnly) {
  TempDir dir;
  // With umask 0, a 0600 result shows that write_private_file sets the mode itself instead of
  // relying on the mask. The old mask is restored at once.
  const mode_t old_mask = umask(0);
  const auto created = write_private_file(dir.file("new.wav"), "fresh");
  umask(old_mask);
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_EQ(test::file_mode(dir.file("new.wav")), 0600u);

  test::write_file(dir.file("old.wav"), "a much longer earlier content");
  chmod(dir.file("old.wav").c_str(), 0644);
  // An existing file of ours is truncated, so no tail of the longer old content remains, and its
  // mode is narrowed from 0644 to 0600.
  const auto replaced = write_private_file(dir.file("old.wav"), "short");
  ASSERT_TRUE(replaced.has_value()) << replaced.error();
  EXPECT_EQ(test::read_file(dir.file("old.wav")), "short");
  EXPECT_EQ(test::file_mode(dir.file("old.wav")), 0600u);
}

// Each name holds something other than a regular file with a single link: a symbolic link, a
// second hard link, a FIFO, a directory, or a path under a missing folder. Each is refused with
// the system's error text and number, and the file they point at keeps its content.
TEST(WritePrivateFile, RefusesWhatAnotherUserCouldHavePlantedAtTheName) {
  TempDir dir;
  test::write_file(dir.file("victim"), "keep me");
  ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("link.wav").c_str()), 0);
  ASSERT_EQ(link(dir.file("victim").c_str(), dir.file("hardlink.wav").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo.wav").c_str(), 0666), 0);
  ASSERT_EQ(mkdir(dir.file("dir.wav").c_str(), 0700), 0);

  const std::pair<std::string, std::string> cases[] = {
      {"link.wav", "Too many levels of symbolic links (os error 40)"},
      {"hardlink.wav", "Permission denied (os error 13)"},
      {"fifo.wav", "No such device or address (os error 6)"},
      {"dir.wav", "Is a directory (os error 21)"},
      {"missing/a.wav", "No such file or directory (os error 2)"},
  };
  for (const auto& [name, error] : cases) {
    SCOPED_TRACE(name);
    const auto written = write_private_file(dir.file(name), "audio");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), error);
  }
  EXPECT_EQ(test::read_file(dir.file("victim")), "keep me");

  // The last case needs root to give a file away. Without root, the test ends here as skipped,
  // after the checks above have run.
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  test::write_file(dir.file("theirs.wav"), "theirs");
  // A file owned by another user is refused, and its content is left as it was.
  ASSERT_EQ(chown(dir.file("theirs.wav").c_str(), 65534, 65534), 0);
  const auto written = write_private_file(dir.file("theirs.wav"), "audio");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "Permission denied (os error 13)");
  EXPECT_EQ(test::read_file(dir.file("theirs.wav")), "theirs");
}

TEST(WritePrivateFile, AWriteThatFailsPartWayLeavesWhatWasWritten) {
  TempDir dir;
  const std::string path = dir.file("full.wav");
  int message_pipe[2];
  ASSERT_EQ(pipe(message_pipe), 0);
  // The file size limit and the ignored SIGXFSZ are set in a forked child, so they never affect
  // the test process. The child sends back only its result text, through the pipe.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A file size limit stands in for a full disk.
    const struct rlimit limit {10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the child.
    signal(SIGXFSZ, SIG_IGN);
    const auto written = write_private_file(path, std::string(100, 'x'));
    const std::string message = written ? "ok" : written.error();
    [[maybe_unused]] auto ignored = write(message_pipe[1], message.data(), message.size());
    // _exit leaves the child without running the exit handlers or destructors it copied from the
    // test process.
    _exit(0);
  }
  close(message_pipe[1]);
  char message[256];
  const ssize_t got = read(message_pipe[0], message, sizeof message);
  close(message_pipe[0]);
  waitpid(child, nullptr, 0);
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(message, static_cast<std::size_t>(got)), "File too large (os error 27)");
  // With a 10-byte limit and 100 bytes to write, the first 10 bytes stay in the file; the failure
  // does not remove it.
  EXPECT_EQ(test::read_file(path), std::string(10, 'x'));
}

// Whole runs: the process environment, $TMPDIR and a fake whisper.cpp that logs its arguments and
// takes the audio bytes as its transcript.
class TranscribeLocalRun : public ::testing::Test {
 protected:
  TempDir programs;
  // The name contains a space, so every path the run builds goes through a directory name with a
  // space.
  TempDir temp{"quillory test tmp-"};
  // log and whisper are built from programs, which is declared before them and so already exists
  // when they are initialized.
  std::string log = programs.file("arguments.log");
  // The fake appends each argument to the log on its own line and sleeps FAKE_DELAY seconds, 0 by
  // default. It then copies its fourth argument, the audio, to its seventh argument plus ".txt",
  // so the transcript equals the audio bytes.
  std::string whisper = programs.write_script(
      "fake whisper", "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log + "'; done\n" + "sleep \"${FAKE_DELAY:-0}\"\n" +
                          "cat \"$4\" > \"$7.txt\"");
  test::ScopedEnv tmpdir{"TMPDIR", temp.path()};
  test::ScopedEnv program{"WHISPER_CPP_PATH", whisper};
  test::ScopedEnv model{"WHISPER_MODEL_PATH", "/models/ggml base.en.bin"};
};

TEST_F(TranscribeLocalRun, RepliesWithTheTranscriptAndLeavesNoFileBehind) {
  // "  hello there \n"
  EXPECT_EQ(call("ICBoZWxsbyB0aGVyZSAK"), nlohmann::json("hello there"));
  std::vector<std::string> arguments;
  std::istringstream lines(test::read_file(log).value_or(""));
  for (std::string line; std::getline(lines, line);) arguments.push_back(line);
  // The argument list is fixed at eight entries. The output base after -of is the audio path
  // itself, so whisper.cpp writes the audio path plus ".txt".
  ASSERT_EQ(arguments.size(), 8u);
  const std::string audio = arguments[3];
  // The audio lies in a folder of the run's own, quillory-<pid>-<six characters>, under TMPDIR,
  // and the nanosecond part of its name is not zero.
  EXPECT_TRUE(std::regex_match(audio, std::regex(temp.path() + "/quillory-[0-9]+-[A-Za-z0-9]{6}/quillory_[1-9][0-9]*\\.wav")))
      << audio;
  EXPECT_EQ(arguments, (std::vector<std::string>{"-m", "/models/ggml base.en.bin", "-f", audio, "-otxt", "-of",
                                                 audio, "-nt"}));
  EXPECT_TRUE(temp.entries().empty());
}

TEST_F(TranscribeLocalRun, ConcurrentCallsEachGetTheirOwnReply) {
  // The 0.3 s delay keeps both runs alive at once, so each reply must still reach its own
  // callback.
  test::ScopedEnv delay("FAKE_DELAY", "0.3");
  std::optional<shell::CommandResult> first, second;
  transcribe_local("b25l", "audio/wav", [&](shell::CommandResult r) { first = std::move(r); });   // "one"
  transcribe_local("dHdv", "audio/webm", [&](shell::CommandResult r) { second = std::move(r); });  // "two"
  // Neither call has replied before the loop runs.
  EXPECT_FALSE(first || second);
  ASSERT_TRUE(test::run_until([&] { return first && second; }));
  EXPECT_EQ(*first, nlohmann::json("one"));
  EXPECT_EQ(*second, nlohmann::json("two"));
  EXPECT_TRUE(temp.entries().empty());
}

TEST_F(TranscribeLocalRun, StepFailuresOfARealRun) {
  test::write_file(programs.file("a file"), "");
  {
    // An empty program path fails at launch, and the run still leaves nothing behind.
    test::ScopedEnv empty_program("WHISPER_CPP_PATH", "");
    EXPECT_EQ(call("QUJD"),
              shell::CommandResult(std::unexpected(std::string("could not run whisper.cpp at : program path has no file name"))));
    EXPECT_TRUE(temp.entries().empty());
  }
  {
    // With TMPDIR naming a regular file, writing the audio fails with ENOTDIR's text after the
    // "write temp wav: " prefix.
    test::ScopedEnv not_a_directory("TMPDIR", programs.file("a file"));
    EXPECT_EQ(call("QUJD"), shell::CommandResult(std::unexpected(std::string("write temp wav: Not a directory (os error 20)"))));
  }
}

TEST_F(TranscribeLocalRun, LinksPlantedInASharedTemporaryDirectoryAreNeverFollowed) {
  // A directory that every user may write to, as /tmp is, with a link planted at the transcript's
  // name, which the fixed clock makes predictable: whisper.cpp's own write would follow it.
  FakeSystem fake;
  // 01777 makes the directory writable by everyone, with the sticky bit, so another user could
  // place the link found at the name the fixed clock predicts.
  ASSERT_EQ(chmod(fake.temp.path().c_str(), 01777), 0);
  const std::string victim = programs.file("victim");
  test::write_file(victim, "keep me");
  const std::string planted = fake.temp.file("quillory_1700000000123456789.wav");
  ASSERT_EQ(symlink(victim.c_str(), (planted + ".txt").c_str()), 0);
  const std::string reporter = programs.write_script(
      "reporter", "printf '%s %s' \"$(stat -c %a \"$(dirname \"$4\")\")\" \"$(basename \"$4\")\" > \"$7.txt\"");
  fake.environment = {{"WHISPER_CPP_PATH", reporter}, {"WHISPER_MODEL_PATH", "m"}};
  fake.runner = [&](const std::string& audio, std::function<void(WhisperRun)> done) {
    // Here the real run_whisper_cli runs the program, so the transcript is written by a real child
    // process.
    run_whisper_cli(reporter, "m", audio, std::move(done));
  };

  // The audio has the predicted base name but sits in a 0700 folder of its own, so the planted
  // link is never written through.
  EXPECT_EQ(call("QUJD", fake.system()), shell::CommandResult(nlohmann::json("700 quillory_1700000000123456789.wav")));
  EXPECT_EQ(test::read_file(victim), "keep me");
  // Afterwards the planted link is the only entry left; the run's folder is gone.
  EXPECT_EQ(fake.temp.entries(), (std::vector<std::string>{"quillory_1700000000123456789.wav.txt"}));
}

TEST_F(TranscribeLocalRun, AFailedRunLeavesNothingInTheTemporaryDirectory) {
  // The failing program writes a partial transcript before it exits with status 1. The error
  // carries its standard error text unchanged, newline included.
  const std::string failing = programs.write_script("failing", "echo partial > \"$7.txt\"; echo no model >&2; exit 1");
  test::ScopedEnv failing_program("WHISPER_CPP_PATH", failing);
  EXPECT_EQ(call("QUJD"), shell::CommandResult(std::unexpected(std::string("whisper.cpp failed: no model\n"))));
  EXPECT_TRUE(temp.entries().empty());
}

// A program of ours killed during a run: its folder stays until the next start clears it.
TEST(RunFolders, WhatAKilledProcessLeftIsRemovedAtTheNextStart) {
  TempDir temp;
  TempDir outside;
  const std::string victim = outside.file("victim");
  test::write_file(victim, "keep me");
  int path_pipe[2];
  ASSERT_EQ(pipe(path_pipe), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child makes a run folder holding audio and a link to a file outside, reports the folder's
  // path, and waits in pause until it is killed. So none of its own cleanup runs.
  if (child == 0) {
    auto folder = RunFolder::make(temp.path() + "/");
    if (!folder) _exit(1);
    test::write_file((*folder)->path() + "/quillory_1.wav", "audio");
    symlink(victim.c_str(), ((*folder)->path() + "/quillory_1.wav.txt").c_str());
    [[maybe_unused]] auto ignored = write(path_pipe[1], (*folder)->path().data(), (*folder)->path().size());
    pause();
    _exit(0);
  }
  close(path_pipe[1]);
  char buffer[4096];
  // The path is short enough to arrive in one read.
  const ssize_t got = read(path_pipe[0], buffer, sizeof buffer);
  close(path_pipe[0]);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_GT(got, 0) << "the child made no folder";
  const std::string killed_folder(buffer, static_cast<std::size_t>(got));
  ASSERT_TRUE(std::filesystem::exists(killed_folder));

  // This folder belongs to a live run of this process and must survive the cleanup.
  auto in_use = RunFolder::make(temp.path() + "/");
  ASSERT_TRUE(in_use.has_value()) << in_use.error();
  // Named after the dead process but locked: a run of a process that we cannot see.
  const std::string locked = temp.file("quillory-" + std::to_string(child) + "-locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0700), 0);
  const int lock = open(locked.c_str(), O_RDONLY | O_DIRECTORY);
  // The lock stays held across the cleanup. A folder that is locked is kept, even though its name
  // carries the dead child's process id.
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  // A name without the process-id form is not a run folder and is kept.
  ASSERT_EQ(mkdir(temp.file("quillory-notes").c_str(), 0700), 0);
  std::vector<std::string> kept = {std::filesystem::path((*in_use)->path()).filename(),
                                   "quillory-" + std::to_string(child) + "-locked", "quillory-notes"};
  if (geteuid() == 0) {  // giving a folder to another user needs root
    // Run as root, a folder owned by another user is also kept.
    const std::string theirs = temp.file("quillory-" + std::to_string(child) + "-theirs");
    ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    kept.push_back("quillory-" + std::to_string(child) + "-theirs");
  }

  // Only the killed child's folder goes away. The link inside it is removed without being
  // followed, so the file outside keeps its content.
  remove_stale_run_folders(temp.path() + "/");
  close(lock);
  EXPECT_FALSE(std::filesystem::exists(killed_folder));
  EXPECT_EQ(test::read_file(victim), "keep me");
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(temp.entries(), kept);

  const std::string in_use_path = (*in_use)->path();
  // Destroying the RunFolder removes its directory.
  in_use->reset();
  EXPECT_FALSE(std::filesystem::exists(in_use_path)) << "a folder is removed once its run is over";
}

}  // namespace
}  // namespace quillory
