#include "lib/setup_hook.hpp"

namespace quor::lib {
namespace {
SetupStep& registered() {
  static SetupStep step;
  return step;
}
}  // namespace

void set_setup_step(SetupStep step) { registered() = std::move(step); }
const SetupStep& setup_step() { return registered(); }

}  // namespace quor::lib
