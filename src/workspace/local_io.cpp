/*
 * Opens, writes and copies local files through bare descriptors. Both writers go through
 * open_regular_file, which refuses anything but a regular file before content is touched, and they
 * truncate only afterwards. Failures travel as errno values and become a Status at the end. A
 * failed write or copy can leave the target shortened, as there is no temporary file or rollback.
 */
#include "workspace/local_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/text/text.hpp"

namespace quor::workspace {
namespace {

Status os_failure(int e) { return err(text::os_error_text(e)); }

// write may take fewer bytes than asked, so the rest is sent again from where it stopped.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

int open_regular_file(const std::filesystem::path& path, bool write, FinalLink final_link) {
  if (path.native().find('\0') != std::string::npos) return -EINVAL;
  // O_TRUNC is left out on purpose: it would empty the file before the checks of the type and, in
  // a copy, of the identity.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (write ? O_WRONLY | O_CREAT : O_RDONLY);
  if (final_link == FinalLink::refuse) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return -errno;
  struct stat st {};
  int failure = 0;
  if (::fstat(fd, &st) != 0) {
    failure = errno;
  } else if (!S_ISREG(st.st_mode)) {
    failure = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  } else {
    // Non-blocking mode was needed only for the open; later reads and writes expect a blocking
    // descriptor.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) failure = errno;
  }
  if (failure != 0) {
    ::close(fd);
    return -failure;
  }
  return fd;
}

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes, FinalLink final_link) {
  Fd out;
  out.fd = open_regular_file(path, true, final_link);
  if (out.fd < 0) return os_failure(-out.fd);
  if (::ftruncate(out.fd, 0) != 0 || !write_all(out.fd, bytes.data(), bytes.size())) return os_failure(errno);
  // close can report a write error that came late, so it is called by hand. Clearing out.fd first
  // keeps the destructor from closing the same number twice.
  const int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return os_failure(errno);
  return ok();
}

Status copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to, FinalLink to_link) {
  Fd in;
  in.fd = open_regular_file(from, false, FinalLink::follow);
  if (in.fd < 0) return os_failure(-in.fd);
  Fd out;
  out.fd = open_regular_file(to, true, to_link);
  if (out.fd < 0) return os_failure(-out.fd);
  struct stat src {};
  struct stat dst {};
  if (::fstat(in.fd, &src) != 0 || ::fstat(out.fd, &dst) != 0) return os_failure(errno);
  // This must precede the truncation, which would otherwise empty the source too.
  if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) return os_failure(EINVAL);
  if (::ftruncate(out.fd, 0) != 0) return os_failure(errno);
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in.fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || !write_all(out.fd, buf.data(), static_cast<std::size_t>(n))) return os_failure(errno);
    if (n == 0) break;
  }
  const int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) return os_failure(errno);
  return ok();
}

bool is_regular_file_following_links(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace quor::workspace
