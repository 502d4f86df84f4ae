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

}  // namespace

Status write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return os_failure(errno);
  if (!write_all(fd, bytes.data(), bytes.size())) {
    const int e = errno;
    ::close(fd);
    return os_failure(e);
  }
  if (::close(fd) != 0) return os_failure(errno);
  return ok();
}

Status copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return os_failure(errno);
  struct stat src {};
  if (::fstat(in, &src) != 0) {
    const int e = errno;
    ::close(in);
    return os_failure(e);
  }
  struct stat dst {};
  if (::stat(to.c_str(), &dst) == 0 && dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
    ::close(in);
    return os_failure(EINVAL);
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return os_failure(e);
  }
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || !write_all(out, buf.data(), static_cast<std::size_t>(n))) {
      const int e = errno;
      ::close(in);
      ::close(out);
      return os_failure(e);
    }
    if (n == 0) break;
  }
  ::close(in);
  if (::close(out) != 0) return os_failure(errno);
  return ok();
}

bool is_regular_file_following_links(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace quor::workspace
