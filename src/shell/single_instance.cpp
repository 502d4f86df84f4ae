/*
 * Decides by a file lock which process is the primary, and carries the start data of later
 * processes to it over a Unix socket. The lock alone settles the role in acquire; the socket is
 * just the channel. A primary runs listen_loop on its own thread, which serves one peer at a time
 * and passes each decoded message to the callback. A secondary goes on to hand_over, which retries
 * because the primary holds the lock shortly before it listens.
 */
#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/text/text.hpp"

namespace quor::shell {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
// Time a connected peer gets to send its whole message.
constexpr int kReadTimeoutMs = 2000;

Error os_failure(std::string what, int errnum) {
  what += ": ";
  what += text::os_error_text(errnum);
  return err(std::move(what));
}

// Refuses a path that does not fit together with its NUL instead of cutting it. On Linux sun_path
// has 108 bytes, so 107 characters are the most that pass.
bool fill_address(const fs::path& socket_path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& s = socket_path.native();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// Setting the descriptor to -1 makes a second call harmless.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

fs::path default_instance_folder(std::string_view identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A relative value is treated like an unset one. The user id in the fallback name keeps users
  // apart in the shared /tmp.
  if (runtime != nullptr && runtime[0] == '/') return fs::path(runtime) / std::string(identifier);
  return fs::path("/tmp") / (std::string(identifier) + "-" + std::to_string(::getuid()));
}

Status prepare_private_folder(const fs::path& folder) {
  // An existing folder is no error here; it has to pass the same checks below as a new one.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return os_failure("cannot create the instance folder " + folder.string(), errno);
  }
  struct stat st {};
  // lstat looks at the link itself, where stat would report on its target.
  if (::lstat(folder.c_str(), &st) != 0) return os_failure("cannot inspect the instance folder", errno);
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
    return err("the instance folder " + folder.string() + " is not a real directory");
  }
  if (st.st_uid != ::getuid()) return err("the instance folder " + folder.string() + " belongs to another user");
  // Mode 0750 gives 0750 & 077 = 050 and is refused; 0700 gives 0.
  if ((st.st_mode & 077) != 0) return err("the instance folder " + folder.string() + " is open to other users");
  return ok();
}

SingleInstance::SingleInstance(fs::path folder) : folder_(std::move(folder)) {}

// The order matters. The thread is woken and joined before the descriptors it polls are closed.
// The socket file is removed only by an instance that opened a listening socket, so a secondary
// leaves the primary's file alone. The lock goes last, so no new primary can have bound its socket
// before the unlink.
SingleInstance::~SingleInstance() {
  if (listener_.joinable()) {
    if (wake_fd_[1] >= 0) {
      const char c = 'x';
      [[maybe_unused]] ssize_t n = ::write(wake_fd_[1], &c, 1);
    }
    listener_.join();
  }
  close_fd(wake_fd_[0]);
  close_fd(wake_fd_[1]);
  if (listen_fd_ >= 0) {
    close_fd(listen_fd_);
    ::unlink((folder_ / kSocketName).c_str());
  }
  close_fd(lock_fd_);
}

Result<SingleInstance::Role> SingleInstance::acquire(OnSecondStart on_second_start) {
  QUOR_TRY_STATUS(prepare_private_folder(folder_));
  const fs::path lock_path = folder_ / kLockName;
  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) return os_failure("cannot open the instance lock", errno);
  // The kernel drops this lock when the process ends, even after a crash, so a leftover lock file
  // does not block the next start.
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    // Saved first because close may overwrite errno.
    const int e = errno;
    close_fd(lock_fd_);
    if (e == EWOULDBLOCK) return Role::secondary;
    return os_failure("cannot lock the instance lock", e);
  }

  // We hold the lock: any socket file left behind is stale.
  const fs::path socket_path = folder_ / kSocketName;
  sockaddr_un addr{};
  if (!fill_address(socket_path, addr)) return err("the instance socket path is too long");
  ::unlink(socket_path.c_str());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return os_failure("cannot create the instance socket", errno);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return os_failure("cannot bind the instance socket", errno);
  }
  ::chmod(socket_path.c_str(), 0600);
  if (::listen(listen_fd_, 8) != 0) return os_failure("cannot listen on the instance socket", errno);
  if (::pipe2(wake_fd_, O_CLOEXEC) != 0) return os_failure("cannot create the instance wake pipe", errno);
  // Set before the thread starts, as listen_loop reads it without a lock.
  on_second_start_ = std::move(on_second_start);
  listener_ = std::thread([this] { listen_loop(); });
  return Role::primary;
}

void SingleInstance::listen_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the socket, so a shutdown wins over a waiting connection.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int peer = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      ::close(peer);
      continue;
    }
    // Bounded read: at most kMaxMessage bytes within the time-out.
    std::string message;
    bool complete = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
    char buffer[4096];
    for (;;) {
      // The remaining time is worked out anew each round, so a peer sending single bytes cannot
      // stretch the limit: after 1500 ms, 500 are left.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd pfd{peer, POLLIN, 0};
      const int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      const ssize_t n = ::read(peer, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      // End of stream is the only sign of a whole message; hand_over causes it with shutdown. A
      // time-out, read error or oversized message leaves complete false, and the peer gets no ack.
      if (n == 0) {
        complete = true;
        break;
      }
      if (message.size() + static_cast<std::size_t>(n) > kMaxMessage) break;
      message.append(buffer, static_cast<std::size_t>(n));
    }
    if (complete) {
      // Sent before decoding and the callback, so it confirms receipt only and the secondary does
      // not wait for the callback.
      const char ack = '1';
      [[maybe_unused]] ssize_t w = ::send(peer, &ack, 1, MSG_NOSIGNAL);
    }
    ::close(peer);
    if (!complete) continue;
    auto start = decode(message);
    if (start && on_second_start_) {
      // An exception leaving the thread function would end the whole process.
      try {
        on_second_start_(std::move(start).value());
      } catch (...) {
      }
    }
  }
}

// Only the connection is retried, every 50 ms with a new socket. Once connected, a missing ack is
// final.
Status SingleInstance::hand_over(const SecondStart& start, std::chrono::milliseconds wait) {
  const fs::path socket_path = folder_ / kSocketName;
  sockaddr_un addr{};
  if (!fill_address(socket_path, addr)) return err("the instance socket path is too long");
  const std::string message = encode(start);
  if (message.size() > kMaxMessage) return err("the arguments are too long to hand over");
  const auto deadline = std::chrono::steady_clock::now() + wait;
  int last_error = 0;
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return os_failure("cannot create a socket", errno);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      std::size_t sent = 0;
      while (sent < message.size()) {
        // send may take only part of the message, so the loop continues from the bytes already
        // sent.
        const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(fd, SHUT_WR);
      pollfd pfd{fd, POLLIN, 0};
      char ack = 0;
      const bool acked = ::poll(&pfd, 1, kReadTimeoutMs) > 0 && ::read(fd, &ack, 1) == 1 && ack == '1';
      ::close(fd);
      if (acked) return ok();
      return err("the running instance did not accept the hand-over");
    }
    last_error = errno;
    ::close(fd);
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return os_failure("cannot reach the running instance", last_error);
}

// Wire form: the working folder, then each argument, each ended by a NUL byte.
std::string SingleInstance::encode(const SecondStart& start) {
  // Folder "/a" with the arguments "x" and "" becomes "/a\0x\0\0", 6 bytes. An empty folder still
  // writes its NUL, so the arguments keep their places.
  std::string out = start.working_folder;
  out += '\0';
  for (const std::string& arg : start.args) {
    out += arg;
    out += '\0';
  }
  return out;
}

Result<SecondStart> SingleInstance::decode(std::string_view bytes) {
  // The NUL required at the end guarantees that find below succeeds; with npos, end + 1 would wrap
  // to 0 and the loop would start over.
  if (bytes.empty() || bytes.back() != '\0') return err("malformed hand-over message");
  SecondStart start;
  bool first = true;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t end = bytes.find('\0', pos);
    std::string part(bytes.substr(pos, end - pos));
    if (first) {
      start.working_folder = std::move(part);
      first = false;
    } else {
      start.args.push_back(std::move(part));
    }
    pos = end + 1;
  }
  return start;
}

}  // namespace quor::shell
