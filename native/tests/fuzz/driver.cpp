// The fuzzing driver: replays each target's corpus, then mutates it with a seeded random source for
// a share of the time budget. A failed check or a crash leaves the input in the findings folder.
//
//   quillory_fuzz --corpus tests/fuzz/corpus --findings build/fuzz-findings --seconds 60
//   quillory_fuzz --corpus tests/fuzz/corpus --seconds 0            # replay only
//   quillory_fuzz … --seed 42 base64 glob                           # some targets, another seed
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz.hpp"

namespace fs = std::filesystem;
using quillory::fuzz::Finding;
using quillory::fuzz::FuzzTarget;

namespace {

// The input being run, for the crash handler to save with async-signal-safe calls only.
std::string g_current;
// Set once in main before the signal handlers are installed; the handler only reads its c_str().
std::string g_crash_file;

// Truncates crash-input and writes the input that was running, so a later crash replaces an
// earlier one's file. It then restores the default action and raises the same signal again, so the
// process still ends by that signal.
void save_on_crash(int signal) {
  const int fd = open(g_crash_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t written = write(fd, g_current.data(), g_current.size());
    close(fd);
  }
  const char note[] = "fuzz: crashed; the input is in the findings folder as crash-input\n";
  // The size minus one leaves out the literal's terminating zero.
  [[maybe_unused]] const ssize_t shown = write(STDERR_FILENO, note, sizeof note - 1);
  // Without going back to SIG_DFL first, the raise below would run this handler again instead of
  // ending the process.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// Shows at most the first 96 bytes, two hex digits each, so 192 characters plus an ellipsis when
// cut. For example, "A\n" gives "410a". The pair buffer holds two digits and snprintf's
// terminating zero.
std::string hex(std::string_view bytes) {
  std::string out;
  char pair[4];
  for (const unsigned char c : bytes.substr(0, 96)) {
    std::snprintf(pair, sizeof pair, "%02x", c);
    out += pair;
  }
  return bytes.size() > 96 ? out + "…" : out;
}

class Mutator {
 public:
  Mutator(std::uint64_t seed, const FuzzTarget& target) : random_(seed), target_(target) {}

  // Applies 1 to 4 random steps and then cuts the result to the target's max_size, so no chain of
  // inserts can go past it.
  std::string mutate(std::string input, const std::vector<std::string>& pool) {
    const int steps = 1 + pick(4);
    for (int i = 0; i < steps; ++i) step(input, pool);
    if (input.size() > target_.max_size) input.resize(target_.max_size);
    return input;
  }

 private:
  // Gives a uniform value in [0, n-1]. For n == 0 it gives 0 rather than building a distribution
  // with an upper bound of n - 1 wrapped round.
  std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  void step(std::string& input, const std::vector<std::string>& pool) {
    // Ranges over 0..size inclusive, so inserts may also append at the end.
    const std::size_t at = pick(input.size() + 1);
    switch (pick(8)) {
      case 0:  // flip one bit
        // Skipped on empty input, since there is no byte to flip.
        if (!input.empty()) input[pick(input.size())] ^= static_cast<char>(1u << pick(8));
        break;
      case 1:  // any byte
        input.insert(at, 1, static_cast<char>(pick(256)));
        break;
      case 2: {  // a byte that parsers care about
        static constexpr char kBytes[] = "\0\x01\x7f\x80\xbf\xc0\xff/\\.=*{}[]\"\n ";
        // The size minus one leaves out the literal's terminating zero, while the zero byte
        // written at its start stays selectable.
        input.insert(at, 1, kBytes[pick(sizeof kBytes - 1)]);
        break;
      }
      // Two of the eight cases, so tokens are inserted twice as often as any other single kind of
      // step.
      case 3:
      case 4:  // a token of the target
        if (!target_.tokens.empty()) input.insert(at, target_.tokens[pick(target_.tokens.size())]);
        break;
      case 5:  // cut a piece out
        // erase removes only what is left after at, so cutting near or at the end is in range.
        input.erase(at, pick(9));
        break;
      case 6: {  // repeat a piece, to reach sizes and depths
        // When at equals the size the piece is empty and nothing is added. Otherwise a piece of up
        // to 8 bytes goes in 1 to 16 times, so "ab" repeated three times inserts "ababab".
        const std::string piece = input.substr(at, 1 + pick(8));
        for (std::size_t n = 1 + pick(16); n > 0; --n) input.insert(at, piece);
        break;
      }
      default: {  // splice in part of another input
        // The pool is never empty, because fuzz_target adds an empty input. from and the length
        // both stay within other's size.
        const std::string& other = pool[pick(pool.size())];
        const std::size_t from = pick(other.size() + 1);
        input.insert(at, other.substr(from, pick(other.size() - from + 1)));
      }
    }
  }

  std::mt19937_64 random_;
  // Held by reference, so the target must outlive the mutator.
  const FuzzTarget& target_;
};

struct Options {
  fs::path corpus;
  fs::path findings = "fuzz-findings";
  double seconds = 60;
  std::uint64_t seed = 20260401;
  std::vector<std::string> only;
};

// Saves the input that failed and tells where; true when the input passed.
bool run_one(const FuzzTarget& target, const std::string& input, const Options& options) {
  // Recorded before the run, so a crash inside target.run saves exactly this input.
  g_current = input;
  try {
    target.run(input);
    return true;
  } catch (const Finding& finding) {
    fs::create_directories(options.findings);
    // Named by the target and the input's hash, so the same failing input found again rewrites its
    // own file.
    const fs::path file = options.findings / (std::string(target.name) + "-" +
                                              std::to_string(std::hash<std::string>{}(input)));
    std::ofstream(file, std::ios::binary) << input;
    std::fprintf(stderr, "fuzz %.*s: %s\n  input (hex): %s\n  saved as %s\n", int(target.name.size()),
                 target.name.data(), finding.what(), hex(input).c_str(), file.c_str());
    return false;
  }
}

bool fuzz_target(const FuzzTarget& target, double seconds, const Options& options) {
  std::vector<std::string> pool;
  // When the target has no corpus folder, the pool starts as one empty input, so there is still
  // something to replay and mutate.
  if (fs::is_directory(options.corpus / target.name))
    for (const auto& entry : fs::directory_iterator(options.corpus / target.name)) pool.push_back(read_file(entry.path()));
  if (pool.empty()) pool.emplace_back();
  // Every seed is replayed before any mutation, and the first failure ends this target.
  for (const auto& input : pool)
    if (!run_one(target, input, options)) return false;
  const std::size_t seeds = pool.size();

  // Mixing in the name's hash gives each target its own mutation stream, while choose uses the
  // plain seed. The same seed and targets repeat the same inputs on the same build.
  Mutator mutator(options.seed ^ std::hash<std::string_view>{}(target.name), target);
  std::mt19937_64 choose(options.seed);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::size_t runs = 0;
  // The clock is checked only between batches of 256, so a target can run one batch past its
  // share.
  while (std::chrono::steady_clock::now() < until) {
    for (int batch = 0; batch < 256; ++batch, ++runs) {
      const std::string input = mutator.mutate(pool[choose() % pool.size()], pool);
      if (!run_one(target, input, options)) return false;
      // A rolling window of recent inputs lets mutations build on each other.
      if (pool.size() < seeds + 512) pool.push_back(input);
      else pool[seeds + choose() % 512] = input;
    }
  }
  // Reports the budgeted seconds, not the measured time.
  std::printf("fuzz %-14.*s %zu seeds, %zu mutated inputs in %.1f s: no finding\n", int(target.name.size()),
              target.name.data(), seeds, runs, seconds);
  return true;
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as this option's value and advances i. A missing value exits with
    // status 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "fuzz: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    // Anything that is not a known option is taken as a target name.
    if (arg == "--corpus") options.corpus = value();
    else if (arg == "--findings") options.findings = value();
    else if (arg == "--seconds") options.seconds = std::stod(value());
    else if (arg == "--seed") options.seed = std::stoull(value());
    else options.only.push_back(arg);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  std::vector<const FuzzTarget*> chosen;
  // An empty list chooses every target. Names that match no target are ignored unless none match
  // at all.
  for (const auto& target : quillory::fuzz::fuzz_targets())
    if (options.only.empty() || std::find(options.only.begin(), options.only.end(), target.name) != options.only.end())
      chosen.push_back(&target);
  if (chosen.empty()) {
    std::fprintf(stderr, "fuzz: no such target\n");
    return 2;
  }
  fs::create_directories(options.findings);
  // Set before the handlers below are installed, so a crash always has a path to write to.
  g_crash_file = (options.findings / "crash-input").string();
  for (const int signal : {SIGSEGV, SIGABRT, SIGFPE, SIGBUS}) std::signal(signal, save_on_crash);
  std::printf("fuzz: seed %llu, %.0f s over %zu targets\n", static_cast<unsigned long long>(options.seed),
              options.seconds, chosen.size());
  bool clean = true;
  // The budget is split evenly, so 60 s over 3 targets gives 20 s each. fuzz_target is called
  // before clean is read, so every target runs even after one has failed.
  for (const FuzzTarget* target : chosen) clean = fuzz_target(*target, options.seconds / chosen.size(), options) && clean;
  return clean ? 0 : 1;
}
