/*
 * Both hooks sit in function-local statics, built on first use. The setters take no lock and the
 * getters return references, so register before start-up reads them.
 */
#include "lib/setup_hook.hpp"

namespace quor::lib {
namespace {
SetupStep& registered() {
  static SetupStep step;
  return step;
}
RunEventHook& registered_run_event_hook() {
  static RunEventHook hook;
  return hook;
}
}  // namespace

void set_run_event_hook(RunEventHook hook) { registered_run_event_hook() = std::move(hook); }
const RunEventHook& run_event_hook() { return registered_run_event_hook(); }

void set_setup_step(SetupStep step) { registered() = std::move(step); }
const SetupStep& setup_step() { return registered(); }

}  // namespace quor::lib
