/*
 * Starts child programs in process groups of their own and holds each through a pidfd, which keeps
 * naming the same process even if its pid is reused. spawn() hands the work to a lasting spawner
 * thread, which forks, learns over a report pipe whether exec worked, and returns the child with
 * its three pipe ends. try_wait() is where a ChildProcess gets reaped; wait() polls the pidfd and
 * then calls it. Under the object's mutex, reaped_ decides whether pid_ may still be signalled.
 * Dropping an unreaped child kills its group and leaves the reaping to a second thread.
 */
#include "platform/process/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <thread>

#include "platform/text/text.hpp"

extern char** environ;

namespace quor::process {
namespace {

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

// The kernel sets close-on-exec on the new descriptor itself, so no flag is needed.
int sys_pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int sys_pidfd_send_signal(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}
int sys_close_range(unsigned first, unsigned last, unsigned flags) {
  return static_cast<int>(::syscall(SYS_close_range, first, last, flags));
}

// A thread that lives as long as the process and runs queued jobs in order.
class WorkerThread {
 public:
  explicit WorkerThread(const char* name) {
    // The detached thread keeps using this object and the name pointer, so both must last as long
    // as the process.
    std::thread([this, name] {
      ::prctl(PR_SET_NAME, name, 0, 0, 0);
      run();
    }).detach();
  }
  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }

 private:
  [[noreturn]] void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wake-ups and a job posted before this thread began to
        // wait.
        cv_.wait(lock, [this] { return !jobs_.empty(); });
        // The job is moved out and run without the lock, so post() does not block behind a job
        // that is itself waiting on a child.
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // An exception leaving the thread function would terminate the process.
      try {
        job();
      } catch (...) {
      }
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
};

// Both leak on purpose: they must outlive every static destructor.
WorkerThread& spawner_thread() {
  static auto* t = new WorkerThread("quor-spawner");
  return *t;
}
WorkerThread& reaper_thread() {
  static auto* t = new WorkerThread("quor-reaper");
  return *t;
}

std::string os_error(int code) { return text::os_error_text(code); }

void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Moves a descriptor above 2 so that dup2 onto 0..2 in the child is safe.
int lift_fd(int fd) {
  if (fd > 2) return fd;
  // Takes the lowest free number from 3 up. A pipe end that already sat on its target, say 1,
  // would make dup2(1, 1) a no-op that leaves close-on-exec set, and the program would start
  // without it.
  int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return lifted;
}

struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
};

Status make_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return err(os_error(errno));
  p.read = lift_fd(fds[0]);
  p.write = lift_fd(fds[1]);
  if (p.read < 0 || p.write < 0) return err(os_error(errno));
  return ok();
}

void write_all_raw(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

// Runs on the spawner thread.
Result<SpawnedChild> spawn_on_this_thread(const SpawnSpec& spec) {
  // The destructors close whatever ends are still held on each return path; ends handed to the
  // caller are taken out first.
  Pipe in, out, errp, report;
  QUOR_TRY_STATUS(make_pipe(in));
  QUOR_TRY_STATUS(make_pipe(out));
  QUOR_TRY_STATUS(make_pipe(errp));
  QUOR_TRY_STATUS(make_pipe(report));

  // Everything the child needs is prepared before fork: after it only
  // async-signal-safe calls are allowed.
  std::vector<char*> argv;
  // The pointers borrow the strings of spec, which stay alive because spawn() blocks until this
  // function is done.
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : spec.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const char* cwd = spec.cwd.empty() ? nullptr : spec.cwd.c_str();
  struct rlimit nofile {};
  ::getrlimit(RLIMIT_NOFILE, &nofile);
  const long max_fd = nofile.rlim_cur == RLIM_INFINITY ? 65536 : static_cast<long>(nofile.rlim_cur);
  const pid_t parent = ::getpid();
  sigset_t all;
  sigfillset(&all);
  sigset_t old_mask;
  // Block signals around fork so no handler of the core runs in the child.
  ::pthread_sigmask(SIG_SETMASK, &all, &old_mask);

  pid_t pid = ::fork();
  if (pid == 0) {
    int failed_errno = 0;
    // Sends errno to the parent as raw bytes. _exit skips the exit handlers and stdio buffers
    // copied from the parent.
    auto fail = [&](int e) {
      failed_errno = e;
      write_all_raw(report.write, &failed_errno, sizeof failed_errno);
      ::_exit(127);
    };
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    // The death signal covers only a parent that ends after prctl; a changed parent pid reveals
    // one that ended before. The signal is tied to the forking thread, not the whole process,
    // which is why the fork runs on a thread that does not end.
    if (::getppid() != parent) ::_exit(127);  // the core already went away
    // Ignored signals stay ignored across exec, so without this the program would inherit the
    // SIGPIPE setting of ignore_sigpipe(). It precedes the unblocking below so that a pending
    // signal cannot run a handler of the parent.
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig == SIGKILL || sig == SIGSTOP) continue;
      ::signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // dup2 clears close-on-exec on the copies, so 0 to 2 stay open in the new program.
    if (::dup2(in.read, 0) < 0 || ::dup2(out.write, 1) < 0 || ::dup2(errp.write, 2) < 0) fail(errno);
    // Nothing above 2 survives exec: the report pipe is CLOEXEC already and
    // every other descriptor is closed at exec too.
    if (sys_close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (long fd = 3; fd < max_fd; ++fd) {
        int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
      }
    }
    // Comes before execve, so a relative program path is resolved against the new directory.
    if (cwd != nullptr && ::chdir(cwd) != 0) fail(errno);
    ::execve(argv[0], argv.data(), envp.data());
    fail(errno);
  }
  const int fork_errno = errno;
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  if (pid < 0) return err(os_error(fork_errno));

  ::setpgid(pid, pid);  // also from this side, so the group exists before we use it
  int pidfd = sys_pidfd_open(pid);
  const int pidfd_errno = errno;
  // The parent drops its copies of the child's ends: a write end kept here would hold off end of
  // file on that pipe, and the read loop below would never finish.
  close_fd(in.read);
  close_fd(out.write);
  close_fd(errp.write);
  close_fd(report.write);

  int child_errno = 0;
  size_t got = 0;
  // A successful exec closes the last write end, so read returns 0 and got stays 0. A failed step
  // delivers a whole int, for example ENOENT when the program does not exist.
  while (got < sizeof child_errno) {
    ssize_t n = ::read(report.read, reinterpret_cast<char*>(&child_errno) + got, sizeof child_errno - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (pidfd < 0) {
    // Cannot hold the child safely: it has not been waited for, so its pid is
    // still ours to kill and reap.
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return err(os_error(pidfd_errno));
  }
  ChildProcess child(pid, pidfd);
  // The program never ran; the forked process is reaped before its error is returned.
  if (got == sizeof child_errno) {
    child.wait();
    return err(os_error(child_errno));
  }
  SpawnedChild result;
  result.child = std::move(child);
  result.stdin_fd = std::exchange(in.write, -1);
  result.stdout_fd = std::exchange(out.read, -1);
  result.stderr_fd = std::exchange(errp.read, -1);
  return result;
}

}  // namespace

SpawnedChild::SpawnedChild(SpawnedChild&& other) noexcept
    : child(std::move(other.child)),
      stdin_fd(std::exchange(other.stdin_fd, -1)),
      stdout_fd(std::exchange(other.stdout_fd, -1)),
      stderr_fd(std::exchange(other.stderr_fd, -1)) {}

SpawnedChild& SpawnedChild::operator=(SpawnedChild&& other) noexcept {
  if (this != &other) {
    close_fd(stdin_fd);
    close_fd(stdout_fd);
    close_fd(stderr_fd);
    child = std::move(other.child);
    stdin_fd = std::exchange(other.stdin_fd, -1);
    stdout_fd = std::exchange(other.stdout_fd, -1);
    stderr_fd = std::exchange(other.stderr_fd, -1);
  }
  return *this;
}

SpawnedChild::~SpawnedChild() {
  close_fd(stdin_fd);
  close_fd(stdout_fd);
  close_fd(stderr_fd);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept {
  // Only the source needs locking, as no other thread can know the object under construction.
  std::lock_guard lock(other.mutex_);
  pid_ = std::exchange(other.pid_, -1);
  pidfd_ = std::exchange(other.pidfd_, -1);
  reaped_ = std::exchange(other.reaped_, false);
  status_ = std::exchange(other.status_, std::nullopt);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // Kills and hands off a child still held here. It takes mutex_ itself, so it must run before
    // the lock below; scoped_lock then takes both mutexes without deadlock even if two threads
    // assign crosswise.
    release();
    std::scoped_lock lock(mutex_, other.mutex_);
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    reaped_ = std::exchange(other.reaped_, false);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

// Does nothing on an empty object and only closes the pidfd of a reaped child. Otherwise it kills
// without waiting, so a destructor does not block on the child's exit.
void ChildProcess::release() noexcept {
  std::lock_guard lock(mutex_);
  if (pidfd_ < 0) return;
  if (reaped_) {
    ::close(pidfd_);
  } else {
    ::kill(-pid_, SIGKILL);
    // Reaches the leader even if it has moved to another group.
    sys_pidfd_send_signal(pidfd_, SIGKILL);
    const int fd = pidfd_;
    try {
      // Captures only the descriptor, because this object may be gone when the job runs.
      reaper_thread().post([fd] {
        siginfo_t info{};
        while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd), &info, WEXITED) != 0 &&
               errno == EINTR) {
        }
        ::close(fd);
      });
    } catch (...) {
      ::close(fd);
    }
  }
  pidfd_ = -1;
  pid_ = -1;
}

bool ChildProcess::reaped() const {
  std::lock_guard lock(mutex_);
  return reaped_;
}

std::optional<int> ChildProcess::exit_status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

ChildState ChildProcess::try_wait() {
  std::lock_guard lock(mutex_);
  if (reaped_) return ChildState::Exited;
  if (pidfd_ < 0) return ChildState::QueryFailed;
  siginfo_t info{};
  if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG) != 0) {
    return ChildState::QueryFailed;
  }
  // With WNOHANG, waitid also succeeds when nothing has exited; the zeroed si_pid tells the two
  // apart.
  if (info.si_pid == 0) return ChildState::Running;
  reaped_ = true;
  // Follows the shell convention: exit code 3 gives 3, death by SIGKILL (9) gives 137.
  status_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  return ChildState::Exited;
}

ChildState ChildProcess::poll_exit() {
  std::lock_guard lock(mutex_);
  if (reaped_) return ChildState::Exited;
  if (pidfd_ < 0) return ChildState::QueryFailed;
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped, so its pid stays reserved and kill_group() can still reach
  // the rest of the group after the leader's exit.
  if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return ChildState::QueryFailed;
  }
  return info.si_pid != 0 ? ChildState::Exited : ChildState::Running;
}

bool ChildProcess::kill() {
  std::lock_guard lock(mutex_);
  if (reaped_) return true;
  if (pidfd_ < 0) return false;
  // The leader is unreaped, so its pid (and the group id) cannot have been reused.
  ::kill(-pid_, SIGKILL);
  if (sys_pidfd_send_signal(pidfd_, SIGKILL) != 0 && errno != ESRCH) return false;
  return true;
}

void ChildProcess::kill_group() {
  std::lock_guard lock(mutex_);
  // After reaping, the number may belong to a stranger's group, so the group has to be killed
  // before try_wait() or wait() collects the leader.
  if (reaped_ || pidfd_ < 0) return;
  ::kill(-pid_, SIGKILL);
}

bool ChildProcess::wait(std::optional<std::chrono::milliseconds> limit) {
  int fd;
  {
    std::lock_guard lock(mutex_);
    if (reaped_) return true;
    if (pidfd_ < 0) return true;
    // Polling happens without the mutex, so another thread can call kill() meanwhile.
    fd = pidfd_;
  }
  // A pidfd becomes readable when the process exits. The descriptor stays
  // open until this object goes, so polling it unlocked is safe.
  const auto deadline = limit ? std::chrono::steady_clock::now() + *limit : std::chrono::steady_clock::time_point{};
  for (;;) {
    int timeout = -1;
    if (limit) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // A negative timeout makes poll wait without end, so a deadline passed by 3 ms must become
      // 0; -1 is kept for the case without a limit.
      timeout = static_cast<int>(std::max<long long>(0, left.count()));
    }
    struct pollfd p {fd, POLLIN, 0};
    int n = ::poll(&p, 1, timeout);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return false;
    ChildState s = try_wait();
    // Another thread may have reaped the child first, which also counts as exited. A failed query
    // ends the wait too.
    if (s != ChildState::Running) return true;
    if (limit && std::chrono::steady_clock::now() >= deadline) return false;
  }
}

Result<SpawnedChild> spawn(const SpawnSpec& spec) {
  // Writing to the stdin pipe of a child that has exited then fails with EPIPE instead of killing
  // this process.
  ignore_sigpipe();
  try {
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    auto promise = std::make_shared<std::promise<Result<SpawnedChild>>>();
    auto future = promise->get_future();
    // Capturing spec by reference works because future.get() below blocks until the job has set
    // its result.
    spawner_thread().post([promise, &spec] {
      try {
        promise->set_value(spawn_on_this_thread(spec));
      } catch (const std::exception& e) {
        promise->set_value(err(e.what()));
      }
    });
    return future.get();
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGPIPE, &sa, nullptr);
  });
}

Result<std::filesystem::path> executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return err(ec.message());
  return exe.parent_path();
}

std::vector<std::string> current_environment() {
  std::vector<std::string> out;
  // Copies "NAME=value" entries, the form SpawnSpec::env passes to execve. environ itself can be
  // null after clearenv().
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

std::vector<int> open_descriptors() {
  std::vector<int> fds;
  std::error_code ec;
  // The listing also contains the descriptor the iterator uses to read the directory, which is
  // closed again before the return.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    try {
      fds.push_back(std::stoi(entry.path().filename().string()));
    } catch (...) {
    }
  }
  return fds;
}

}  // namespace quor::process
