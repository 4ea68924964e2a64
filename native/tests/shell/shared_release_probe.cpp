// Meets the sanitizer report that ubsan.supp suppresses: an instrumented program whose standard
// library code handles the shared pointers of a library built without RTTI, as the shell does with
// JavaScriptCore's. Exits 0 when the suppression holds (halt_on_error ends it otherwise).
#include <cstdio>
#include <memory>

void share_and_release_engine_objects();

namespace {

struct ProgramObject {
  virtual ~ProgramObject() = default;
};

}  // namespace

int main() {
  // The program's own use of the same code, which makes the linker export its instrumented copy.
  auto own = std::make_shared<ProgramObject>();
  auto copy = own;
  own.reset();
  share_and_release_engine_objects();
  std::puts("released");
  return 0;
}
