#pragma once
// The entry of the program's core: assembles the shell and runs its event
// loop. Called once, by main, on the process's main thread.

namespace quor::lib {

// Returns the process's exit code once the event loop has ended; fatal
// start-up errors end the process with a non-zero code.
int run(int argc, char** argv);

}  // namespace quor::lib
