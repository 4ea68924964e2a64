// The fuzz targets: each takes one input, runs the code under test on it and checks the result
// against a small reference or a property; a failed check throws Finding.
//
//   for (const FuzzTarget& target : fuzz_targets()) target.run(input);   // throws Finding
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::fuzz {

struct Finding : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws Finding with `what` when `holds` is false.
inline void expect(bool holds, const std::string& what) {
  if (!holds) throw Finding(what);
}

struct FuzzTarget {
  std::string_view name;                  // also the corpus folder's name
  void (*run)(std::string_view input);    // throws Finding
  std::vector<std::string_view> tokens;   // pieces the mutator splices in
  std::size_t max_size = 512;
};

std::span<const FuzzTarget> fuzz_targets();

}  // namespace quillory::fuzz
