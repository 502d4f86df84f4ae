/*
 * Wraps writing, reading, renaming and folder creation in one retry loop. Each operation passes
 * with_retry a closure that does the whole step and returns 0 or an errno; the loop decides
 * whether to pause and run it again. Because a closure may run several times, it must start from
 * scratch and close its descriptor on every way out. The final errno becomes a FileError.
 */
#include "workspace/file_ops.hpp"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/text/text.hpp"
#include "workspace/local_io.hpp"

namespace quor::workspace {
namespace {

std::mutex hooks_mutex;
RetryHooks hooks;

RetryHooks current_hooks() {
  std::lock_guard lock(hooks_mutex);
  return hooks;
}

// Runs `attempt` (returning 0 or an errno) under the retry rule.
template <class Attempt>
int with_retry(std::string_view op, Attempt&& attempt) {
  // Works on a copy of the hooks, so hooks_mutex is not held during a pause or an attempt.
  const RetryHooks h = current_hooks();
  std::chrono::milliseconds pause{25};
  int result = 0;
  for (int n = 1; n <= kMaxAttempts; ++n) {
    result = h.inject_errno ? h.inject_errno(op, n) : 0;
    if (result == 0) result = attempt();
    // The last attempt returns before pausing, so nine attempts have eight pauses: 25 + 50 + ... +
    // 3200 = 6375 ms of waiting at most. An injected errno skips the real attempt but follows the
    // same rule.
    if (result == 0 || !is_retryable(result) || n == kMaxAttempts) return result;
    if (h.sleep) {
      h.sleep(pause);
    } else {
      std::this_thread::sleep_for(pause);
    }
    pause *= 2;
  }
  return result;
}

// One write call may accept fewer bytes than asked, so it continues from `done`; an interrupted
// call is repeated without counting as a retry.
int write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

void set_retry_hooks_for_tests(RetryHooks h) {
  std::lock_guard lock(hooks_mutex);
  hooks = std::move(h);
}
void reset_retry_hooks_for_tests() { set_retry_hooks_for_tests({}); }

bool is_retryable(int errnum) { return errnum == EACCES || errnum == EPERM; }

FileError os_file_error(int errnum) { return FileError{errnum, text::os_error_text(errnum)}; }

FileResult<Unit> write_with_retry(const std::filesystem::path& file, std::string_view bytes) {
  const int e = with_retry("write", [&]() -> int {
    // Never blocks on a FIFO at the name, never writes through a link.
    const int fd = open_regular_file(file, true, FinalLink::refuse);
    if (fd < 0) return -fd;
    int rc = ::ftruncate(fd, 0) == 0 ? write_all(fd, bytes) : errno;
    // Flushes before reporting success, so a caller that renames the file next does not publish a
    // name whose data is still unwritten.
    if (rc == 0 && ::fsync(fd) != 0) rc = errno;
    ::close(fd);
    return rc;
  });
  if (e != 0) return {false, {}, os_file_error(e)};
  return {true, {}, {}};
}

FileResult<std::string> read_with_retry(const std::filesystem::path& file) {
  std::string text;
  const int e = with_retry("read", [&]() -> int {
    // Drops whatever an earlier attempt had read, or a retry would append the file to its own
    // beginning.
    text.clear();
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the type check
    // on the open descriptor then rejects it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int rc = errno;
      ::close(fd);
      return rc;
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      return EISDIR;
    }
    if (!S_ISREG(st.st_mode)) {  // a FIFO or device would block or never end
      ::close(fd);
      return EINVAL;
    }
    char buffer[65536];
    while (true) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        const int rc = errno;
        ::close(fd);
        return rc;
      }
      if (n == 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return 0;
  });
  if (e != 0) return {false, {}, os_file_error(e)};
  // Checked on the whole text, since a character may be split between two 64 KiB reads. Code 0
  // marks this as no system error, so callers testing for ENOENT and the like do not match it.
  if (!text::is_valid_utf8(text)) {
    return {false, {}, FileError{0, "stream did not contain valid UTF-8"}};
  }
  return {true, std::move(text), {}};
}

FileResult<Unit> rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int e = with_retry("rename", [&]() -> int { return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno; });
  if (e != 0) return {false, {}, os_file_error(e)};
  return {true, {}, {}};
}

FileResult<Unit> create_dir_all_with_retry(const std::filesystem::path& folder) {
  const int e = with_retry("create_dir_all", [&]() -> int {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec) return 0;
    // The folder may already be there in a form the library reports as an error. stat follows
    // links, so a link to a directory counts as success.
    if (ec == std::errc::file_exists || ec == std::errc::not_a_directory) {
      struct stat st {};
      if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    }
    return ec.value();
  });
  if (e != 0) return {false, {}, os_file_error(e)};
  return {true, {}, {}};
}

}  // namespace quor::workspace
