// Start-up pieces registered from outside the shell's own library.
#include "lib/setup_hook.hpp"
#include "shell/setup.hpp"

namespace quor::lib {

void wire_startup() {
  // The setup step: application data folder, deployment binding, install
  // fingerprint, base folder. The application handle needs no cell of its
  // own here: the shell installs the process-wide event sink (app_events)
  // when it creates the window, before this step runs.
  set_setup_step([](const SetupInput& in) -> Status {
    shell::SetupOptions options;
    options.app_data_folder = shell::app_data_folder(in.identifier);
    options.version = in.version;
    return shell::run_setup_step(options);
  });
  // The exit flow's run-event hook registers here too: set_run_event_hook(...).
}

}  // namespace quor::lib
