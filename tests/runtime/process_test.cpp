// The child-process layer: spawn errors, exit status, group kill, descriptors.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process/process.hpp"
#include "support/wait.hpp"

namespace {

using namespace std::chrono_literals;
using quor::testing::process_ended;
namespace pr = quor::process;

// The test's own close: the value closes whatever it still holds when it goes.
void close_fd(int& fd) {
  ::close(fd);
  // Marks the descriptor as given up. Otherwise the value would close the same number again later,
  // when it might already belong to another open file.
  fd = -1;
}

// Blocks until end of file, which comes once each process holding the write end has closed it. A
// read error also ends the loop, with what was read so far.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

pr::SpawnSpec sh(std::string script) {
  pr::SpawnSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", std::move(script)};
  // MARK is echoed by the first test to show that the child gets this environment.
  spec.env = {"PATH=/usr/bin:/bin", "MARK=42"};
  return spec;
}

TEST(Process, RunsWithGivenEnvironmentCwdAndStatus) {
  auto spec = sh("echo \"$MARK $(pwd)\"; echo err >&2; exit 7");
  spec.cwd = "/tmp";
  auto child = pr::spawn(spec);
  ASSERT_TRUE(child.ok()) << child.error();
  close_fd(child->stdin_fd);
  // Reading stdout to its end before touching stderr works because the script's few bytes of
  // stderr fit in the pipe; a child that filled it would block.
  EXPECT_EQ(read_all(child->stdout_fd), "42 /tmp\n");
  EXPECT_EQ(read_all(child->stderr_fd), "err\n");
  EXPECT_TRUE(child->child.wait(5000ms));
  EXPECT_EQ(child->child.exit_status(), 7);
  // The child was already reaped by the wait above, so this answer has to come from the remembered
  // state.
  EXPECT_EQ(child->child.try_wait(), pr::ChildState::Exited);
  close_fd(child->stdout_fd);
  close_fd(child->stderr_fd);
}

TEST(Process, ExecAndFolderFailuresAreReported) {
  pr::SpawnSpec missing;
  missing.program = "/nonexistent/program";
  auto r = pr::spawn(missing);
  ASSERT_FALSE(r.ok());
  // Error 2 is ENOENT. The failed exec has to surface from spawn itself, not as the exit status of
  // a child.
  EXPECT_NE(r.error().find("(os error 2)"), std::string::npos) << r.error();
  auto spec = sh("true");
  spec.cwd = "/nonexistent-folder";
  EXPECT_FALSE(pr::spawn(spec).ok());
}

TEST(Process, OnlyStandardStreamsAreInherited) {
  int leaky = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC on purpose
  ASSERT_GE(leaky, 0);
  // Had the child inherited the extra descriptor, the listing would be one line longer.
  auto child = pr::spawn(sh("ls /proc/self/fd"));
  ::close(leaky);
  ASSERT_TRUE(child.ok());
  // The core's own pipe ends are close-on-exec.
  for (int fd : {child->stdin_fd, child->stdout_fd, child->stderr_fd}) EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  close_fd(child->stdin_fd);
  // ls itself opens one descriptor for the listing (3).
  EXPECT_EQ(read_all(child->stdout_fd), "0\n1\n2\n3\n");
  child->child.wait();
}

TEST(Process, KillEndsTheWholeGroup) {
  // The shell prints the pid of its background sleep, then stays in wait, so the group has two
  // members when the kill comes.
  auto child = pr::spawn(sh("sleep 1000 & echo $!; wait"));
  ASSERT_TRUE(child.ok());
  // Zeroed, and read one byte short, so the text stays terminated for stoi.
  char buf[64] = {};
  ssize_t n = ::read(child->stdout_fd, buf, sizeof buf - 1);
  ASSERT_GT(n, 0);
  const int grandchild = std::stoi(buf);
  EXPECT_EQ(child->child.try_wait(), pr::ChildState::Running);
  EXPECT_EQ(child->child.poll_exit(), pr::ChildState::Running);
  EXPECT_TRUE(child->child.kill());
  EXPECT_TRUE(child->child.wait(5000ms));
  bool gone = false;
  // The grandchild is not this process's child and cannot be waited for, so its end is polled for
  // up to 200 × 10 ms, 2 seconds.
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = process_ended(grandchild);
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);
  EXPECT_TRUE(child->child.kill());  // after the reap: nothing to do, no stray signal
  close_fd(child->stdin_fd);
  close_fd(child->stdout_fd);
  close_fd(child->stderr_fd);
}

TEST(Process, DroppedChildIsKilledReapedAndItsPipesClosed) {
  // Taken before the spawn, so a pipe end left open afterwards shows up as a difference.
  const auto before = pr::open_descriptors();
  int pid;
  {
    auto child = pr::spawn(sh("sleep 1000"));
    ASSERT_TRUE(child.ok());
    pid = child->child.pid();
  }
  // Signal 0 delivers nothing and just asks whether the pid exists; a zombie still does.
  EXPECT_TRUE(quor::testing::eventually([&] { return ::kill(pid, 0) != 0; }));  // reaped, not merely a zombie
  EXPECT_TRUE(quor::testing::eventually([&] { return pr::open_descriptors() == before; }));
}

TEST(Process, BoundedWaitExpires) {
  auto child = pr::spawn(sh("sleep 1000"));
  ASSERT_TRUE(child.ok());
  // False means that the time ran out, not that the child ended: it is still running and has to be
  // killed before the second wait can succeed.
  EXPECT_FALSE(child->child.wait(100ms));
  child->child.kill();
  EXPECT_TRUE(child->child.wait(5000ms));
  close_fd(child->stdin_fd);
  close_fd(child->stdout_fd);
  close_fd(child->stderr_fd);
}

}  // namespace
