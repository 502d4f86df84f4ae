/*
 * Wraps POSIX file calls to read a regular file whole and to replace a file in one step, and tests
 * whether one path lies below another. The functions keep no state between calls. Failure shows
 * only in the return value, without its cause.
 */
#include "deployment_binding/fs_util.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace quor::binding::detail {

namespace fs = std::filesystem;

std::optional<std::string> read_regular_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Checks the opened descriptor, not the path, so the file tested is the very one read below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may accept fewer bytes than offered; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool atomic_replace(const fs::path& folder, std::string_view name, std::string_view bytes) {
  // Created inside the target folder so that the rename stays within one file system.
  std::string pattern = (folder / ".atomicwriteXXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return false;
  const fs::path temp_folder(buffer.data());
  const fs::path temp_file = temp_folder / "tmpfile.tmp";
  bool ok = false;
  const int fd = ::open(temp_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content.
    const bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (written && closed && ::rename(temp_file.c_str(), (folder / name).c_str()) == 0) {
      ok = true;
      const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
    }
  }
  std::error_code ec;
  fs::remove_all(temp_folder, ec);
  return ok;
}

// "/a/bc" is not inside "/a/b", though the text starts alike. Nothing is normalised: ".." counts
// as an ordinary component.
bool is_inside(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace quor::binding::detail
