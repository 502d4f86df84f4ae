// Start-up pieces registered from outside the shell's own library.
#include "lib/setup_hook.hpp"

namespace quor::lib {

void wire_startup() {
  // The setup step (application data folder, deployment binding, install
  // fingerprint, base folder) registers here once it exists:
  //   set_setup_step([](const SetupInput& in) { return quor::shell::run_setup_step(in); });
  // The exit flow's run-event hook registers the same way:
  //   set_run_event_hook(...);
}

}  // namespace quor::lib
