/*
 * Appends records to one size-limited file and moves that file aside when the next batch would not
 * fit. A record goes from log() through the installed LogFile to write(), which formats it, and on
 * to write_raw(), which takes the mutex, rotates if needed and writes. The mutex guards fd_, which
 * is -1 while no file is open, and size_, the byte count of the open file. Until open() has opened
 * a file, write_raw() refuses bytes. The _locked methods expect the caller to hold the mutex and
 * must not take it again.
 */
#include "platform/log/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/text/text.hpp"

namespace quor::logging {
namespace fs = std::filesystem;

namespace {

std::tm utc_parts(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm parts{};
  gmtime_r(&t, &parts);
  return parts;
}

Error os_failure(std::string_view what, int errnum) {
  std::string text(what);
  text += ": ";
  text += text::os_error_text(errnum);
  return err(std::move(text));
}

bool is_moved_aside(std::string_view name, std::string_view base) {
  // "<base>_" ... ".log"; the live file "<base>.log" is not one of them.
  if (name.size() < base.size() + 1 + 4) return false;
  return name.starts_with(base) && name[base.size()] == '_' && name.ends_with(".log");
}

// Borrowed, not owned: an installed file must outlive its use by log(), or be replaced with null
// first.
std::atomic<LogFile*> process_log{nullptr};

}  // namespace

std::string_view level_name(LogLevel level) {
  switch (level) {
    case LogLevel::trace: return "TRACE";
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return "INFO";
    case LogLevel::warn: return "WARN";
    case LogLevel::error: return "ERROR";
  }
  return "INFO";
}

LogFile::LogFile(Options options) : options_(std::move(options)) {
  // Calling an empty std::function throws, so the default is filled in once here.
  if (!options_.clock) options_.clock = [] { return std::chrono::system_clock::now(); };
}

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

fs::path LogFile::path() const { return options_.folder / (options_.base_name + ".log"); }

std::string LogFile::format_line(std::chrono::system_clock::time_point at, LogLevel level, std::string_view target,
                                 std::string_view message) {
  const std::tm p = utc_parts(at);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d]", p.tm_year + 1900, p.tm_mon + 1, p.tm_mday,
                p.tm_hour, p.tm_min, p.tm_sec);
  std::string line = stamp;
  line += '[';
  line += target;
  line += "][";
  line += level_name(level);
  line += "] ";
  line += text::lossy_utf8(message);
  line += '\n';
  return line;
}

std::string LogFile::moved_aside_name(std::string_view base_name, std::chrono::system_clock::time_point at) {
  const std::tm p = utc_parts(at);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "_%04d-%02d-%02d_%02d-%02d-%02d.log", p.tm_year + 1900, p.tm_mon + 1,
                p.tm_mday, p.tm_hour, p.tm_min, p.tm_sec);
  return std::string(base_name) + stamp;
}

Status LogFile::open_file_locked() {
  const fs::path file = path();
  // O_APPEND puts each write at the current end of the file; O_NOFOLLOW makes the open fail when
  // the log's own name is a symbolic link.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return os_failure("cannot open the log file", errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close() may overwrite errno, so it is saved first.
    const int e = errno;
    ::close(fd);
    return os_failure("cannot read the log file's size", e);
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return ok();
}

Status LogFile::open() {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  fs::create_directories(options_.folder, ec);
  if (ec) return os_failure("cannot create the log folder", ec.value());
  QUOR_TRY_STATUS(open_file_locked());
  // A file exactly at the limit is rotated here, while write_raw() lets a record fill the file
  // exactly to the limit.
  if (size_ >= options_.max_bytes) QUOR_TRY_STATUS(rotate_locked());
  return prune_locked(options_.keep);
}

Status LogFile::prune_locked(std::size_t keep) {
  std::error_code ec;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(options_.folder, ec)) {
    std::string name = entry.path().filename().string();
    if (is_moved_aside(name, options_.base_name)) names.push_back(std::move(name));
  }
  if (ec) return os_failure("cannot list the log folder", ec.value());
  // Every name carries the same time-stamp layout after "<base>_", so the
  // byte order of the names is the order of their time stamps.
  std::sort(names.begin(), names.end());
  // With 7 names and keep 5 the two oldest go. The comparison comes first because the unsigned
  // subtraction would wrap when there are fewer names than keep.
  std::size_t excess = names.size() > keep ? names.size() - keep : 0;
  for (std::size_t i = 0; i < excess; ++i) {
    fs::remove(options_.folder / names[i], ec);
  }
  return ok();
}

Status LogFile::rotate_locked() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Callers read fd_ after a failed rotation to learn whether a file is open, so it must not
    // keep the closed number.
    fd_ = -1;
  }
  std::error_code ec;
  const fs::path live = path();
  if (fs::exists(fs::symlink_status(live, ec))) {
    // Makes room for the file about to be moved: with keep 5, at most 4 older ones stay and the
    // new one is the fifth.
    QUOR_TRY_STATUS(prune_locked(options_.keep > 0 ? options_.keep - 1 : 0));
    const fs::path aside = options_.folder / moved_aside_name(options_.base_name, options_.clock());
    // Names resolve to one second, so a second rotation within it gets the same name, and rename
    // would replace the earlier file.
    if (fs::exists(fs::symlink_status(aside, ec))) {
      fs::path bak = aside;
      bak += ".bak";
      fs::rename(aside, bak, ec);
    }
    fs::rename(live, aside, ec);
    if (ec) {
      // Keep logging into the old file rather than losing records.
      QUOR_TRY_STATUS(open_file_locked());
      return os_failure("cannot move the log file aside", ec.value());
    }
  }
  return open_file_locked();
}

Status LogFile::write_raw(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (fd_ < 0) return err("the log file is not open");
  // With a limit of 5,000,000 and size_ at 4,999,950, an 80-byte record rotates first and a
  // 50-byte one still fits. An empty file takes a record of any length, since rotating would gain
  // nothing.
  if (size_ > 0 && size_ + bytes.size() > options_.max_bytes) {
    Status rotated = rotate_locked();
    // A failed rotation may have reopened the old file; then fd_ is valid and the bytes go there.
    if (fd_ < 0) return rotated;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure("cannot write the log file", errno);
    }
    done += static_cast<std::size_t>(n);
    // Counted per write, so size_ stays right when a later part of the batch fails.
    size_ += static_cast<std::uint64_t>(n);
  }
  return ok();
}

void LogFile::write(LogLevel level, std::string_view target, std::string_view message) {
  (void)write_raw(format_line(options_.clock(), level, target, message));
}

void install_process_log(LogFile* file) { process_log.store(file); }

void log(LogLevel level, std::string_view target, std::string_view message) {
  if (LogFile* file = process_log.load()) file->write(level, target, message);
}

}  // namespace quor::logging
