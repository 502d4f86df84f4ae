/*
 * Lets several SingleInstance objects compete for one folder, to check who becomes primary and how
 * the others pass on their start arguments. acquire() comes first and settles the role; a
 * secondary then calls hand_over(), and the message travels over a Unix socket in that folder to
 * the callback given to the primary. Tests wait on an Inbox for its arrival. The remaining tests
 * cover peers of another user, the rights on the folder, its location and the wire form.
 */
#include <gtest/gtest.h>
#include <linux/securebits.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <mutex>
#include <optional>
#include <string>

#include "shell/single_instance.hpp"

namespace fs = std::filesystem;
using quor::shell::SecondStart;
using quor::shell::SingleInstance;

namespace {

// folder_ is only named here, not created, so that acquire() has to make it; the first test then
// checks that it came out with mode 0700.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() /
            ("quor-si-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_);
    ::chmod(base_.c_str(), 0700);
    folder_ = base_ / "instance";
  }
  void TearDown() override { fs::remove_all(base_); }

  // Collects the hand-overs a primary receives.
  struct Inbox {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<SecondStart> starts;
    SingleInstance::OnSecondStart callback() {
      // The callback keeps a pointer to this Inbox. Tests therefore declare the Inbox before the
      // primary, so that it is destroyed after it.
      return [this](SecondStart s) {
        std::lock_guard lock(mutex);
        starts.push_back(std::move(s));
        cv.notify_all();
      };
    }
    bool wait_for(std::size_t n) {
      std::unique_lock lock(mutex);
      // With the predicate, a hand-over that arrived before the call counts at once and a spurious
      // wake-up does not. The result is false if fewer than n have come within five seconds.
      return cv.wait_for(lock, std::chrono::seconds(5), [&] { return starts.size() >= n; });
    }
  };

  fs::path base_;
  fs::path folder_;
};

TEST_F(SingleInstanceTest, SecondStartHandsOverArgumentsAndWorkingFolder) {
  Inbox inbox;
  SingleInstance first(folder_);
  auto role = first.acquire(inbox.callback());
  ASSERT_TRUE(role.ok()) << role.error();
  EXPECT_EQ(*role, SingleInstance::Role::primary);

  // Both objects live in one process, so the lock must also conflict inside a process; one owned
  // by the process as a whole would let both become primary.
  SingleInstance second(folder_);
  auto role2 = second.acquire(nullptr);
  ASSERT_TRUE(role2.ok());
  EXPECT_EQ(*role2, SingleInstance::Role::secondary);
  // An empty argument and bytes that are not valid UTF-8 must arrive unchanged, so arguments are
  // to be treated as plain bytes.
  const SecondStart sent{"/home/u/work", {"quor", "--flag", "", "\xff\xfe bytes"}};
  ASSERT_TRUE(second.hand_over(sent).ok());
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.starts[0].working_folder, sent.working_folder);
  EXPECT_EQ(inbox.starts[0].args, sent.args);

  struct stat st {};
  // lstat looks at the entry itself, so a link in place of the folder would not be followed.
  ASSERT_EQ(::lstat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SingleInstanceTest, LockIsReleasedWithTheFirstInstanceAndAStaleSocketIsReplaced) {
  {
    SingleInstance first(folder_);
    ASSERT_EQ(*first.acquire(nullptr), SingleInstance::Role::primary);
  }
  // A socket file left by a crashed instance.
  std::ofstream(folder_ / "instance.sock") << "stale";
  Inbox inbox;
  SingleInstance next(folder_);
  // The role depends on the lock, not on whether a socket file exists. The hand-over below shows
  // that the leftover file was replaced by a working socket.
  ASSERT_EQ(*next.acquire(inbox.callback()), SingleInstance::Role::primary);
  SingleInstance other(folder_);
  ASSERT_EQ(*other.acquire(nullptr), SingleInstance::Role::secondary);
  ASSERT_TRUE(other.hand_over({"/", {}}).ok());
  EXPECT_TRUE(inbox.wait_for(1));
}

TEST_F(SingleInstanceTest, OversizedOrUnfinishedMessagesAreDropped) {
  Inbox inbox;
  SingleInstance first(folder_);
  ASSERT_EQ(*first.acquire(inbox.callback()), SingleInstance::Role::primary);

  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (folder_ / "instance.sock").string();
  // The extra byte copies the terminating zero, which size() does not count.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string big(SingleInstance::kMaxMessage + 10, 'a');
  std::size_t sent = 0;
  while (sent < big.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a hang-up by the
    // primary into an error return, where SIGPIPE would end the test program.
    ssize_t n = ::send(fd, big.data() + sent, big.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::close(fd);

  SingleInstance second(folder_);
  ASSERT_EQ(*second.acquire(nullptr), SingleInstance::Role::secondary);
  ASSERT_TRUE(second.hand_over({"/w", {"x"}}).ok());
  ASSERT_TRUE(inbox.wait_for(1));
  // wait_for(1) returns at the first arrival. The pause gives a wrongly accepted oversized message
  // time to show up as a second entry.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard lock(inbox.mutex);
  ASSERT_EQ(inbox.starts.size(), 1u);
  EXPECT_EQ(inbox.starts[0].working_folder, "/w");
}

// A peer running as another user is dropped unheard, even when it can reach
// the socket. Needs root: the child keeps its capabilities (so the private
// folder and the socket file let it through) while its effective uid, which
// SO_PEERCRED reports, becomes another user's.
TEST_F(SingleInstanceTest, PeersOfAnotherUserAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  Inbox inbox;
  SingleInstance first(folder_);
  ASSERT_EQ(*first.acquire(inbox.callback()), SingleInstance::Role::primary);

  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (folder_ / "instance.sock").string();
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Encoded before the fork, because allocating memory in the child of a threaded process could
  // block on a lock that another thread held.
  const std::string message = SingleInstance::encode({"/foreign", {"quor", "--evil"}});

  // Child: raw calls only (the parent has threads).
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Exit codes tell the parent what happened: 0 means no answer came, 1 that the peer was
  // answered, 77 that the uid could not be changed, 78 that no connection was made, and 79 that
  // sending failed in some other way.
  if (child == 0) {
    // Without this bit the kernel clears the effective capabilities when the effective uid changes
    // from 0 to another value, and the child could no longer get into the 0700 folder.
    if (::prctl(PR_SET_SECUREBITS, SECBIT_NO_SETUID_FIXUP) != 0) ::_exit(77);
    // Only this (single) thread's effective uid changes; capabilities stay.
    if (::syscall(SYS_setresuid, -1, 65534, -1) != 0) ::_exit(77);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(78);
    // The primary may drop the connection before the message is even sent;
    // a refused send is the same outcome as an unanswered one.
    if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) {
      ::_exit(errno == EPIPE || errno == ECONNRESET ? 0 : 79);
    }
    ::shutdown(fd, SHUT_WR);
    pollfd pfd{fd, POLLIN, 0};
    char ack = 0;
    // A hang-up wakes poll as well, but read then returns 0. Only a byte actually received counts
    // as an answer.
    const bool acked = ::poll(&pfd, 1, 5000) > 0 && ::read(fd, &ack, 1) == 1;
    ::_exit(acked ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot change the effective uid here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the foreign peer was answered (or could not connect)";

  // The primary still serves its own user, and only that hand-over arrived.
  SingleInstance second(folder_);
  ASSERT_EQ(*second.acquire(nullptr), SingleInstance::Role::secondary);
  ASSERT_TRUE(second.hand_over({"/own", {}}).ok());
  ASSERT_TRUE(inbox.wait_for(1));
  std::lock_guard lock(inbox.mutex);
  ASSERT_EQ(inbox.starts.size(), 1u);
  EXPECT_EQ(inbox.starts[0].working_folder, "/own");
}

TEST_F(SingleInstanceTest, UnsafeFoldersAreRefused) {
  // Open to others.
  fs::create_directories(folder_);
  ::chmod(folder_.c_str(), 0755);
  // A folder that already exists with wider rights is refused, not tightened; acquire() on the
  // same folder must fail as well.
  EXPECT_FALSE(quor::shell::prepare_private_folder(folder_).ok());
  SingleInstance a(folder_);
  EXPECT_FALSE(a.acquire(nullptr).ok());
  // A link to a private folder.
  const fs::path real = base_ / "real";
  fs::create_directories(real);
  ::chmod(real.c_str(), 0700);
  const fs::path link = base_ / "link";
  fs::create_directory_symlink(real, link);
  // The target has mode 0700 and would do by itself; being reached through a link is the reason
  // for the refusal.
  EXPECT_FALSE(quor::shell::prepare_private_folder(link).ok());
  // A plain file.
  std::ofstream(base_ / "file") << "x";
  EXPECT_FALSE(quor::shell::prepare_private_folder(base_ / "file").ok());
  // Missing: created 0700.
  EXPECT_TRUE(quor::shell::prepare_private_folder(base_ / "fresh").ok());
}

TEST_F(SingleInstanceTest, FolderComesFromXdgRuntimeDirOrPerUserTmp) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // The text is copied because the pointer from getenv may stop being valid once the variable is
  // changed. Afterwards saved only tells whether the variable was set.
  const std::string keep = saved != nullptr ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
  EXPECT_EQ(quor::shell::default_instance_folder("ai.tobrimax.quor"), fs::path("/run/user/1234/ai.tobrimax.quor"));
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(quor::shell::default_instance_folder("ai.tobrimax.quor"),
            fs::path("/tmp/ai.tobrimax.quor-" + std::to_string(::getuid())));
  if (saved != nullptr) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

TEST_F(SingleInstanceTest, WireFormRoundTripsAndRejectsTruncation) {
  // The empty folder and the empty first argument must come back as empty entries and not be
  // dropped.
  const SecondStart s{"", {"", "a b", "c"}};
  auto back = SingleInstance::decode(SingleInstance::encode(s));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->working_folder, "");
  EXPECT_EQ(back->args, s.args);
  EXPECT_FALSE(SingleInstance::decode("").ok());
  // The length is given because the text contains a zero byte, at which a plain C string would
  // end. The five bytes are "/w", the zero and "ab", an argument with no zero after it.
  EXPECT_FALSE(SingleInstance::decode(std::string("/w\0ab", 5)).ok());
}

}  // namespace
