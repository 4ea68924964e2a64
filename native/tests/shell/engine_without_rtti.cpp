// Stands in for JavaScriptCore in shared_release_probe.cpp: a library built without RTTI and
// without the sanitizers that keeps shared pointers of its own.
#include <memory>

namespace {

struct EngineObject {
  virtual ~EngineObject() = default;
};

}  // namespace

void share_and_release_engine_objects() {
  auto kept = std::make_shared<EngineObject>();
  auto copy = kept;
  kept.reset();
  copy.reset();
}
