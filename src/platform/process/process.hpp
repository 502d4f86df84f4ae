#pragma once
// Child processes with strict hygiene:
//  - the three standard streams are O_CLOEXEC pipes; the child inherits no
//    other descriptor (everything from 3 up is closed before exec);
//  - the child leads a process group of its own and is killed as a group while
//    its leader is unreaped (so a grandchild cannot keep the pipes open);
//  - the child is held as a pidfd: queries and kills never hit a reused pid;
//  - PR_SET_PDEATHSIG: the child dies with the core even after a crash. The
//    signal follows the forking *thread*, so every fork happens on one
//    process-lifetime spawner thread;
//  - SIGPIPE is ignored in the core and reset to default in the child;
//  - only this child's pidfd is ever waited for (never waitpid(-1)).

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/result.hpp"

namespace quor::process {

struct SpawnSpec {
  std::string program;                 // absolute path, executed as is
  std::vector<std::string> args;       // arguments after argv[0] (argv[0] = program)
  std::vector<std::string> env;        // the whole environment, "NAME=value"
  std::string cwd;                     // working folder; empty = inherit
};

enum class ChildState { Running, Exited, QueryFailed };

// Owns one child process (move-only). Thread-safe.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(int pid, int pidfd) noexcept : pid_(pid), pidfd_(pidfd) {}
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child still unreaped is killed (group first) and reaped off-thread.
  ~ChildProcess();

  int pid() const noexcept { return pid_; }
  int pidfd() const noexcept { return pidfd_; }
  bool valid() const noexcept { return pidfd_ >= 0; }
  bool reaped() const;

  // Non-blocking: reaps the child when it has exited.
  ChildState try_wait();
  // Whether the child has exited, without reaping it.
  ChildState poll_exit();
  // SIGKILL to the process group (while the leader is unreaped) and to the
  // leader through its pidfd. Returns false when the leader could not be
  // signalled (already gone counts as success).
  bool kill();
  // Kill only the rest of the group (used once the leader is known to have
  // exited, so that helpers holding the pipes end too).
  void kill_group();
  // Blocking reap; returns when the child has been reaped or the wait failed.
  // With a limit, returns false when it expired.
  bool wait(std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // Exit status once reaped (raw si_status / signal encoding), else nullopt.
  std::optional<int> exit_status() const;

 private:
  void release() noexcept;
  mutable std::mutex mutex_;
  int pid_ = -1;
  int pidfd_ = -1;
  bool reaped_ = false;
  std::optional<int> status_;
};

// The child and the core's ends of its three pipes. The descriptors belong to
// this value until taken (std::exchange(fd, -1)); whatever is still held when
// it goes is closed, so a start that is dropped leaks nothing.
struct SpawnedChild {
  ChildProcess child;
  int stdin_fd = -1;   // write end, O_CLOEXEC
  int stdout_fd = -1;  // read end, O_CLOEXEC
  int stderr_fd = -1;  // read end, O_CLOEXEC

  SpawnedChild() = default;
  SpawnedChild(SpawnedChild&& other) noexcept;
  SpawnedChild& operator=(SpawnedChild&& other) noexcept;
  SpawnedChild(const SpawnedChild&) = delete;
  SpawnedChild& operator=(const SpawnedChild&) = delete;
  ~SpawnedChild();
};

// Starts the child. Errors are the operating system's error text.
Result<SpawnedChild> spawn(const SpawnSpec& spec);

// Ignores SIGPIPE for the whole process (idempotent). spawn() calls it.
void ignore_sigpipe();

// The folder of the running executable.
Result<std::filesystem::path> executable_dir();

// The current environment as "NAME=value" entries.
std::vector<std::string> current_environment();

// The process's open descriptors (for leak tests).
std::vector<int> open_descriptors();

}  // namespace quor::process
