/*
 * Finds recorder folders through the mount table: a parsed line yields a device number, whose
 * place in sysfs decides whether the drive counts, and each counting mount point is then probed
 * for the folder names. The scan depends only on the source passed to it and touches no shared
 * state. Around it sits one process-wide cache with the last successful list and the source to
 * use, both behind one reader-writer lock. Installing another source leaves the cached list alone
 * until the next forced scan.
 */
#include "audio_recorder/recording_roots.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <sstream>

#include "platform/text/text.hpp"

namespace quor::audio {
namespace {

namespace fs = std::filesystem;

struct Cache {
  std::shared_mutex mu;
  std::vector<std::string> roots;
  RootsSource source;
};

Cache& cache() {
  static Cache c;
  return c;
}

std::string read_small(const fs::path& p) {
  std::ifstream in(p);
  std::string s;
  std::getline(in, s);
  return s;
}

// A block device counts when the disk it belongs to is removable, or when it
// hangs below a USB controller.
bool removable_block_device(const fs::path& sysfs, const std::string& dev_numbers) {
  std::error_code ec;
  fs::path link = sysfs / "dev" / "block" / dev_numbers;
  // The entry under dev/block is a link, and only its resolved path names the disk and the
  // controllers above it. Numbers without such an entry fail here and count as not removable.
  fs::path device = fs::canonical(link, ec);
  if (ec) return false;
  fs::path disk = device;
  // A partition's directory lies inside its disk's directory, and the removable flag is read from
  // the disk.
  if (fs::exists(device / "partition", ec)) disk = device.parent_path();
  if (read_small(disk / "removable") == "1") return true;
  for (const auto& part : disk) {
    const std::string s = part.native();
    if (s.starts_with("usb")) return true;
  }
  return false;
}

bool is_directory_following_links(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string unescape_mount_field(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      // The first digit stops at 3 so that the value fits a byte: \303 gives 3*64 + 0*8 + 3 = 195
      // and \377 gives 255. Any other backslash is copied as it stands.
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

Result<std::vector<std::string>> scan_recording_roots(const RootsSource& source) {
  int fd = ::open(source.mountinfo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err("Failed to enumerate logical drives: " + text::os_error_text(errno));
  ::close(fd);
  std::ifstream in(source.mountinfo);
  if (!in) return err("Failed to enumerate logical drives: " + text::os_error_text(EIO));
  // One entry per mount point: a later mount on the same point hides the earlier one.
  std::map<std::string, bool> mounts;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers, root, mount_point;
    if (!(fields >> id >> parent >> numbers >> root >> mount_point)) continue;
    mounts[unescape_mount_field(mount_point)] = removable_block_device(source.sysfs, numbers);
  }
  std::vector<std::string> out;
  for (const auto& [mount_point, removable] : mounts) {
    if (!removable) continue;
    for (const char* name : {"RECORDER", "RECORD"}) {
      fs::path candidate = fs::path(mount_point) / name;
      if (is_directory_following_links(candidate)) out.push_back(text::lossy_utf8(candidate.native()));
    }
  }
  return out;
}

void set_recording_roots_source(RootsSource source) {
  std::unique_lock<std::shared_mutex> g(cache().mu);
  cache().source = std::move(source);
}

Result<std::vector<std::string>> recording_roots(bool force) {
  if (!force) {
    std::shared_lock<std::shared_mutex> g(cache().mu);
    return cache().roots;
  }
  RootsSource source;
  {
    // The source is copied out so that readers are not blocked during the file system work. A
    // failed scan returns before the cache is written, so the old list stays.
    std::shared_lock<std::shared_mutex> g(cache().mu);
    source = cache().source;
  }
  auto scanned = scan_recording_roots(source);
  if (!scanned) return scanned;
  std::unique_lock<std::shared_mutex> g(cache().mu);
  cache().roots = *scanned;
  return *scanned;
}

}  // namespace quor::audio
