// The whisper.cpp runner against fake programs written by the tests: arguments, streams, exit
// statuses, launch failures, program search and the transcript file.
#include "app/commands/whisper_runner.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace quillory {
namespace {

using test::TempDir;

// Beside the test binary, built with it.
std::string print_arguments_program() { return current_program_search().executable_directory + "quillory_print_args"; }

// Turns the callback-based run_whisper_cli into a blocking call through test::wait_for; callers
// treat an empty optional as a failed run by asserting on it before looking inside.
std::optional<WhisperRun> run(const std::string& program, const std::string& model, const std::string& audio) {
  return test::wait_for<WhisperRun>(
      [&](std::function<void(WhisperRun)> done) { run_whisper_cli(program, model, audio, std::move(done)); });
}

// Uses a fixed model name and passes the run to finish_whisper_run, so a test sees what a caller
// would see: the reply text or the error message. A missing run becomes the error "no outcome",
// which matches none of the runner's own messages.
std::expected<std::string, std::string> run_and_finish(const std::string& program, const std::string& audio) {
  auto outcome = run(program, "model.bin", audio);
  if (!outcome) return std::unexpected(std::string("no outcome"));
  return finish_whisper_run(std::move(*outcome));
}

// The helper prints each argument on its own line. The expected output fixes the positions the
// fake scripts below rely on: $1 -m, $2 the model, $3 -f, $4 the audio, $5 -otxt, $6 -of, $7 the
// audio again. Because -of takes the audio path, the transcript lands at the audio path with
// ".txt" added.
TEST(WhisperRunner, PassesEachArgumentUnchangedWithTheProgramPathAsRead) {
  TempDir dir;
  const std::string audio = dir.path() + "/with blank/quillory_1.wav";
  const auto outcome = run(print_arguments_program(), "/models/my model.bin", audio);
  ASSERT_TRUE(outcome && outcome->outcome.has_value());
  // The blanks in "my model.bin" and "with blank" stay inside one argument each, and argv[0] is
  // the program path exactly as it was passed.
  EXPECT_EQ(outcome->outcome->standard_output, print_arguments_program() + "\n-m\n/models/my model.bin\n-f\n" +
                                                   audio + "\n-otxt\n-of\n" + audio + "\n-nt\n");
  EXPECT_EQ(outcome->audio_path, audio);
}

// readlink shows that standard input is /dev/null, so cat ends at once instead of waiting. umask
// prints 0077, and the file the child creates comes out with mode 600.
TEST(WhisperRunner, ChildReadsEndOfInputAndCreatesPrivateFiles) {
  TempDir dir;
  const std::string program = dir.write_script(
      "whisper", "readlink /proc/self/fd/0; cat; umask; echo transcript > \"$7.txt\"; stat -c %a \"$7.txt\"");
  const auto outcome = run(program, "m", dir.file("a.wav"));
  ASSERT_TRUE(outcome && outcome->outcome.has_value());
  EXPECT_EQ(outcome->outcome->standard_output, "/dev/null\n0077\n600\n");
}

TEST(WhisperRunner, ChildGetsNoDescriptorBeyondItsStandardStreams) {
  TempDir dir;
  // Opened the way a library might: without close-on-exec.
  const int stray = open("/dev/null", O_RDONLY);
  // The high, fixed number lets the script probe /proc/self/fd/50 by name.
  ASSERT_EQ(dup2(stray, 50), 50);
  const std::string program = dir.write_script("whisper", "[ -e /proc/self/fd/50 ] && echo leaked || echo closed");
  const auto outcome = run(program, "m", dir.file("a.wav"));
  // Both descriptors are closed before the asserts, so a failing case cannot leave them open for
  // later tests.
  close(50);
  close(stray);
  ASSERT_TRUE(outcome && outcome->outcome.has_value());
  EXPECT_EQ(outcome->outcome->standard_output, "closed\n");
}

TEST(WhisperRunner, DrainsBothStreamsAtOnce) {
  TempDir dir;
  // Each burst is far beyond a pipe's buffer, so reading one stream to its end before the other
  // would leave the program stuck writing.
  const std::string burst = "head -c 2097152 /dev/zero | tr '\\0' ";
  // Each burst is 2097152 bytes (2 << 20). Standard error gets two bursts, 4 MiB of 'e', and
  // standard output gets one burst of 'o'. Exit status 4 makes the run a failure.
  const std::string program =
      dir.write_script("whisper", burst + "e >&2; " + burst + "o; " + burst + "e >&2; exit 4");
  auto outcome = run(program, "m", dir.file("a.wav"));
  ASSERT_TRUE(outcome && outcome->outcome.has_value());
  EXPECT_EQ(outcome->outcome->standard_output, std::string(2 << 20, 'o'));
  EXPECT_EQ(outcome->outcome->standard_error.size(), 4u << 20);
  const auto reply = finish_whisper_run(std::move(*outcome));
  ASSERT_FALSE(reply.has_value());
  // The failure message carries all 4 MiB of standard error with no truncation.
  EXPECT_EQ(reply.error(), "whisper.cpp failed: " + std::string(4 << 20, 'e'));
}

// A nonzero exit or death by a signal each gives "whisper.cpp failed: " followed by standard error
// exactly as written, trailing newline included. Standard output is left out ("echo out" never
// shows). The byte \377 is replaced with U+FFFD. An empty standard error leaves only the prefix.
TEST(WhisperRunner, FailedRunsReplyWithTheWholeStandardError) {
  const std::pair<std::string, std::string> cases[] = {
      {"exit 3", "whisper.cpp failed: "},
      {"echo out; printf 'error: model not found\\n  at load\\n' >&2; exit 1",
       "whisper.cpp failed: error: model not found\n  at load\n"},
      {"printf 'bad \\377 byte' >&2; exit 2", "whisper.cpp failed: bad \xef\xbf\xbd byte"},
      {"echo crashing >&2; kill -SEGV $$", "whisper.cpp failed: crashing\n"},
      {"kill -KILL $$", "whisper.cpp failed: "},
      {"exit 255", "whisper.cpp failed: "},
  };
  for (const auto& [body, message] : cases) {
    SCOPED_TRACE(body);
    // A fresh directory for each case keeps one case's script and files away from the next.
    TempDir dir;
    const auto reply = run_and_finish(dir.write_script("whisper", body), dir.file("a.wav"));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), message);
  }
}

// The transcript written by a failed program is neither read nor removed.
TEST(WhisperRunner, FailedRunLeavesTheTranscriptAlone) {
  TempDir dir;
  const auto reply =
      run_and_finish(dir.write_script("whisper", "echo partial > \"$7.txt\"; exit 1"), dir.file("a.wav"));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(test::read_file(dir.file("a.wav.txt")), "partial\n");
}

// The reply is trimmed at both ends, here including U+3000 and "\r\n". An inner blank line and a
// leading byte-order mark are kept. Text made only of white space, or text that is not valid
// UTF-8, gives an empty reply rather than an error.
TEST(WhisperRunner, SuccessfulRunRepliesWithTheTrimmedTranscriptAndRemovesIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"  Hello there.\n", "Hello there."},
      {"\nfirst line\n\nsecond line \xe3\x80\x80\r\n", "first line\n\nsecond line"},
      {"\xef\xbb\xbf" "BOM stays\n", "\xef\xbb\xbf" "BOM stays"},
      {" \n\t", ""},
      {"bad \xff utf-8", ""},
  };
  for (const auto& [transcript, reply_text] : cases) {
    SCOPED_TRACE(transcript);
    TempDir dir;
    const std::string audio = dir.file("a.wav");
    // The fake takes the audio file's bytes as its transcript.
    test::write_file(audio, transcript);
    // The script copies $4, the -f audio path, to $7.txt, the path built from the -of value.
    const auto reply = run_and_finish(dir.write_script("whisper", "cat \"$4\" > \"$7.txt\""), audio);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(*reply, reply_text);
    // After a successful run the transcript file is gone.
    EXPECT_FALSE(test::read_file(audio + ".txt").has_value());
  }
}

// A successful exit that wrote no transcript is not an error.
TEST(WhisperRunner, SuccessWithoutATranscriptRepliesWithEmptyText) {
  TempDir dir;
  const auto reply = run_and_finish(dir.write_script("whisper", "exit 0"), dir.file("a.wav"));
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, "");
}

// outcome->outcome is empty for each case, which separates a program that never started from one
// that started and then failed. The message repeats the program string as given.
TEST(WhisperRunner, ProgramsThatCannotStartAreLaunchFailures) {
  TempDir dir;
  test::write_file(dir.file("not-executable"), "#!/bin/sh\nexit 0\n");
  // The file keeps a valid script but loses its execute bits.
  chmod(dir.file("not-executable").c_str(), 0644);
  const std::string bad_interpreter = dir.file("bad-interpreter");
  test::write_file(bad_interpreter, "#!/nonexistent/interpreter\n");
  chmod(bad_interpreter.c_str(), 0755);
  // A working "whisper" script exists here, so the quoted case fails only because of the quote
  // characters.
  dir.write_script("whisper", "exit 0");
  // Quote characters typed into the variable stay part of the path, so this names a file that does
  // not exist.
  const std::string quoted = "\"" + dir.file("whisper") + "\"";

  // An empty path or one ending in "/" is refused before any launch. A missing file or a missing
  // interpreter gives errno 2. A file without execute bits, or a directory, gives errno 13. A bare
  // name found nowhere gives "program not found".
  const std::pair<std::string, std::string> cases[] = {
      {"", "program path has no file name"},
      {dir.path() + "/", "program path has no file name"},
      {dir.file("missing"), "No such file or directory (os error 2)"},
      {dir.file("not-executable"), "Permission denied (os error 13)"},
      {dir.path(), "Permission denied (os error 13)"},
      {bad_interpreter, "No such file or directory (os error 2)"},
      // Quotes typed into the variable are part of the name.
      {quoted, "No such file or directory (os error 2)"},
      {"quillory-no-such-whisper", "program not found"},
  };
  for (const auto& [program, reason] : cases) {
    SCOPED_TRACE(program);
    auto outcome = run(program, "m", dir.file("a.wav"));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->outcome.has_value());
    const auto reply = finish_whisper_run(std::move(*outcome));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), "could not run whisper.cpp at " + program + ": " + reason);
  }
}

// "first" holds a whisper-cli without execute bits, which is skipped in favour of the one in
// "second". The working directory holds whisper-here.
TEST(WhisperRunner, BareNamesAreSearchedInOurDirectoryThenPathButNeverTheWorkingDirectory) {
  TempDir first, second, own, working;
  const std::string in_second = second.write_script("whisper-cli", "exit 0");
  const std::string in_own = own.write_script("whisper-own", "exit 0");
  test::write_file(first.file("whisper-cli"), "not executable");
  working.write_script("whisper-here", "exit 0");
  // Saved so the working directory can be restored after the test changes it.
  const std::string cwd = std::filesystem::current_path();
  ASSERT_EQ(chdir(working.path().c_str()), 0);

  // The PATH value holds an empty entry, a relative entry and ".". None of them may lead to the
  // working directory, so whisper-here is not found. Names containing a slash come back unchanged,
  // even relative ones. The own directory ends with "/" just as the executable_directory from
  // current_program_search() does.
  const ProgramSearch search{own.path() + "/", first.path() + "::relative:.:" + second.path()};
  const std::pair<std::string, std::expected<std::string, std::string>> cases[] = {
      {"whisper-cli", in_second},
      {"whisper-own", in_own},
      {"whisper-here", std::unexpected(std::string("program not found"))},
      {"./whisper-here", "./whisper-here"},
      {"bin/whisper", "bin/whisper"},
  };
  for (const auto& [program, resolved] : cases) {
    SCOPED_TRACE(program);
    EXPECT_EQ(resolve_program(program, search), resolved);
  }
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

// With PATH empty, the bare name is still found beside the test binary. argv[0] stays the bare
// name as typed, not the resolved path.
TEST(WhisperRunner, FindsAProgramBesideOurOwnExecutableByItsBareName) {
  test::ScopedEnv path("PATH", "");
  EXPECT_EQ(resolve_program("quillory_print_args", current_program_search()), print_arguments_program());
  const auto outcome = run("quillory_print_args", "m", "a.wav");
  ASSERT_TRUE(outcome && outcome->outcome.has_value());
  EXPECT_TRUE(outcome->outcome->standard_output.starts_with("quillory_print_args\n-m\n"));
}

// Each script waits for the "go" file and then prints $2, its model argument. "first" and "second"
// therefore show which callback received which run.
TEST(WhisperRunner, RunsDoNotHoldTheEventLoopAndEachGetsItsOwnOutcome) {
  TempDir dir;
  // Both runs wait until the loop has turned a few times, so a runner that holds the loop never ends.
  const std::string go = dir.file("go");
  const std::string program =
      dir.write_script("whisper", "while [ ! -e '" + go + "' ]; do sleep 0.02; done; printf '%s' \"$2\"");
  int ticks = 0;
  // Counts turns of the GLib loop every 20 ms, so the test can check that the loop keeps turning
  // while both children wait.
  const guint ticker = g_timeout_add(
      20,
      [](gpointer count) -> gboolean {
        ++*static_cast<int*>(count);
        return G_SOURCE_CONTINUE;
      },
      &ticks);
  std::optional<WhisperRun> first, second;
  run_whisper_cli(program, "first", dir.file("1.wav"), [&](WhisperRun r) { first = std::move(r); });
  run_whisper_cli(program, "second", dir.file("2.wav"), [&](WhisperRun r) { second = std::move(r); });
  // Neither callback runs inside run_whisper_cli itself.
  EXPECT_FALSE(first || second);
  EXPECT_TRUE(test::run_until([&] { return ticks > 5; })) << "the loop stood still while the runs waited";
  test::write_file(go, "");
  const bool both = test::run_until([&] { return first.has_value() && second.has_value(); });
  // The source holds a pointer to ticks, so it is removed before ticks leaves scope.
  g_source_remove(ticker);
  ASSERT_TRUE(both && first && second);
  EXPECT_EQ(first->outcome->standard_output, "first");
  EXPECT_EQ(second->outcome->standard_output, "second");
}

TEST(WhisperRunner, NeverReadsATranscriptThatIsALinkOrAnotherUsersFile) {
  TempDir dir;
  const std::string audio = dir.file("a.wav");
  test::write_file(dir.file("elsewhere"), "planted text");
  ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), (audio + ".txt").c_str()), 0);
  // A default ProcessExit counts as a successful run. With a symlink in place of the transcript
  // the reply is empty, and the file the link points to keeps its text.
  auto reply = finish_whisper_run(WhisperRun{"whisper", audio, ProcessExit{}});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, "");
  EXPECT_EQ(test::read_file(dir.file("elsewhere")), "planted text");

  // Only root can give the file away with chown, so the second half is skipped for other users.
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  test::write_file(audio + ".txt", "planted text");
  // The transcript gets an owner other than the running user, and its text must still not reach
  // the reply.
  ASSERT_EQ(chown((audio + ".txt").c_str(), 65534, 65534), 0);
  reply = finish_whisper_run(WhisperRun{"whisper", audio, ProcessExit{}});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, "");
}

}  // namespace
}  // namespace quillory
