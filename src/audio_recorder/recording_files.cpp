/*
 * Creates a recording's file, gives it its final name, and removes it when the recording is
 * cancelled. start_recording reserves a hidden temporary file, hands its descriptor to a new
 * recorder thread and blocks until that thread reports the file's identity or fails.
 * finalize_recording finishes the writer before it renames the file; if either step fails, the
 * recording stays under its temporary name, which the error text gives. delete_recording_file
 * unlinks only after the file on disk has matched the identity its caller passes in.
 */
#include "audio_recorder/recording_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <thread>

#include "audio_recorder/capture/capture_log.hpp"
#include "audio_recorder/capture/recorder_thread.hpp"
#include "audio_recorder/recording_record.hpp"
#include "platform/text/text.hpp"

namespace quor::audio {
namespace {

// Wait in milliseconds after each failed rename; the length is also the number of attempts. The
// waits add up to 10000 ms, and the last is 0 because no attempt follows it.
constexpr std::array<int, 8> kRenameDelaysMs = {100, 200, 400, 800, 1600, 3200, 3700, 0};

// Returns 0 or an errno value, EEXIST when the target name is taken. Only EINVAL and ENOSYS lead
// to the link fallback.
int rename_without_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int e = errno;
  if (e != EINVAL && e != ENOSYS) return e;
  // The file system has no no-replace rename: a hard link fails on an
  // existing target the same way.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  // The file has two names at this point. If the old one cannot be removed, the new one is taken
  // back, so that a retry starts from the temporary name alone; errno is saved first because the
  // second unlink may change it.
  if (::unlink(from.c_str()) != 0) {
    int u = errno;
    (void)::unlink(to.c_str());
    return u;
  }
  return 0;
}

std::optional<fs::path> canonical_of(const fs::path& p) {
  // Given a null buffer, realpath allocates the result, which has to be freed here.
  char* real = ::realpath(p.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  fs::path out(real);
  std::free(real);
  return out;
}

// Looks at the entry itself, so a dangling link also counts as a taken name.
bool entry_exists(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

}  // namespace

CaptureEnv default_capture_env() {
  CaptureEnv env;
  env.host = std::shared_ptr<audio_input::AudioHost>(audio_input::pulse_host().release());
  env.open_writer = [](int fd) { return open_recording_writer(fd); };
  env.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  env.rename_noreplace = rename_without_replace;
  return env;
}

std::string format_label(std::uint32_t rate, std::uint32_t bit_rate) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f kHz / %u kbps", static_cast<double>(rate) / 1000.0, bit_rate / 1000);
  return buf;
}

std::string path_text(const fs::path& path) { return text::lossy_utf8(path.native()); }

bool is_reparse_point(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

Result<fs::path> resolve_recording_folder(const fs::path& path) {
  struct stat st;
  // The link test has to come before canonical_of: once resolved, a link can no longer be told
  // from the directory it names.
  if (::lstat(path.c_str(), &st) != 0) return err("录音目录不可用");
  if (!S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return err("录音目录不可用");
  if (is_reparse_point(path)) return err("录音目录不可用");
  auto canonical = canonical_of(path);
  if (!canonical) return err("录音目录不可用");
  return *canonical;
}

Result<FileIdentity> read_fd_identity(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return err("录音文件不可用");
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

Result<FileIdentity> read_file_identity(const fs::path& path) {
  // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps it from waiting on a FIFO. The
  // identity then comes from the descriptor, so it belongs to the file that was opened.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return err("录音文件不可用");
  UniqueFd guard(fd);
  return read_fd_identity(fd);
}

std::string temp_file_name(std::int64_t secs, std::uint64_t generation, std::uint64_t n) {
  // delete_recording_file demands this prefix and the ".m4a.tmp" ending, so both places must
  // change together. 1700000000, 3 and 2 give ".recording-1700000000-3-2.m4a.tmp".
  std::string base = ".recording-" + std::to_string(secs) + "-" + std::to_string(generation);
  if (n == 0) return base + ".m4a.tmp";
  return base + "-" + std::to_string(n) + ".m4a.tmp";
}

// Names are precise to the second only; finalize_recording numbers a second recording that gets
// the same one.
std::string final_file_name(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d_%H-%M-%S", &local);
  return std::string("local ") + buf + ".m4a";
}

RecordingOutcome finalize_recording(const fs::path& temp_path, const fs::path& final_path,
                                    std::unique_ptr<RecordingWriter> writer, std::optional<std::string> warning_input,
                                    const CaptureEnv& env) {
  std::optional<std::string> notice;
  if (auto f = writer->format(); f && !(*f == kContractPreset)) {
    notice = "本次录音的默认格式（" + format_label(kContractPreset.rate, kContractPreset.bit_rate) +
             "）不可用，已自动改用 " + format_label(f->rate, f->bit_rate) + "。";
  }
  // Only a finished file may get the final name, so a failure here returns before any rename.
  Status finished = writer->finish();
  writer.reset();
  if (!finished) {
    if (capture_log_enabled(LogLevel::Error)) capture_log(LogLevel::Error, "recording finalize failed: " + finished.error());
    return err("录音已保留在 " + path_text(temp_path) + "：" + finished.error());
  }

  const fs::path folder = final_path.parent_path();
  const std::string stem = final_path.stem().native();
  std::string last_error;
  for (int attempt = 1; attempt <= static_cast<int>(kRenameDelaysMs.size()); ++attempt) {
    // Each attempt starts again from the unnumbered name. With "x.m4a" and "x (2).m4a" present,
    // the target becomes "x (3).m4a". This lookup only picks a candidate; the rename itself
    // refuses a name taken in between.
    fs::path target = final_path;
    if (entry_exists(target)) {
      for (std::uint64_t n = 2;; ++n) {
        target = folder / (stem + " (" + std::to_string(n) + ").m4a");
        if (!entry_exists(target)) break;
        if (n == std::numeric_limits<std::uint64_t>::max()) break;
      }
    }
    int e = env.rename_noreplace(temp_path, target);
    if (e == 0) {
      if (capture_log_enabled(LogLevel::Info)) {
        capture_log(LogLevel::Info, "recording rename succeeded after " + std::to_string(attempt) + " attempts");
        capture_log(LogLevel::Info, "recording finalized: " + path_text(target));
      }
      PublishedRecording published{target, std::nullopt, notice};
      if (warning_input) published.warning = "录音中途出错，已保存出错前的部分：" + *warning_input;
      return published;
    }
    last_error = text::os_error_text(e);
    // A name taken since it was checked: the next attempt picks the next free
    // name at once.
    if (e == EEXIST) continue;
    // Attempts count from 1, so the third failure reads index 2 and waits 400 ms. A taken name
    // skips the wait but still uses up an attempt.
    int delay = kRenameDelaysMs[static_cast<std::size_t>(attempt - 1)];
    if (delay > 0) env.sleep(std::chrono::milliseconds(delay));
  }
  std::string reason = "recording rename failed after " + std::to_string(kRenameDelaysMs.size()) + " attempts for " +
                       path_text(final_path) + ": " + last_error;
  if (capture_log_enabled(LogLevel::Error)) capture_log(LogLevel::Error, "recording rename exhausted: " + reason);
  return err("录音已保留在 " + path_text(temp_path) + "：" + reason);
}

// The checks run from plain comparisons to file system lookups, and the first that fails returns
// with the file untouched. A current_generation of 0 skips the generation check. The identity
// check keeps a different file that has since taken the same name from being deleted.
Status delete_recording_file(std::uint64_t recording_generation, std::uint64_t current_generation,
                             const fs::path& folder, const fs::path& temp_path, const FileIdentity& identity) {
  // 1.
  if (current_generation != 0 && recording_generation != current_generation) {
    return err("recording generation mismatch");
  }
  // 2.
  if (!temp_path.has_parent_path() || temp_path.parent_path().empty() ||
      !(temp_path.parent_path().compare(folder) == 0)) {
    return err("recording path mismatch");
  }
  // 3.
  const std::string name = temp_path.filename().native();
  if (name.empty() || !text::is_valid_utf8(name) || !name.starts_with(".recording-") || !name.ends_with(".m4a.tmp")) {
    return err("recording path mismatch");
  }
  // 4.
  auto canonical_folder = resolve_recording_folder(folder);
  if (!canonical_folder) return err(canonical_folder.error());
  // 5.
  struct stat st;
  if (::lstat(temp_path.c_str(), &st) != 0) return err("recording file unavailable");
  // 6.
  if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) || is_reparse_point(temp_path) || !S_ISREG(st.st_mode)) {
    return err("recording file is not a regular file");
  }
  // 7.
  auto read = read_file_identity(temp_path);
  if (!read) return err(read.error());
  // 8.
  if (!(*read == identity)) return err("recording file identity mismatch");
  // 9.
  auto parent = canonical_of(temp_path.parent_path());
  // The earlier folder check compared the paths as written; this one compares where they really
  // lead.
  if (!parent || *parent != *canonical_folder) return err("recording path mismatch");
  // 10.
  auto canonical_file = canonical_of(temp_path);
  if (!canonical_file || !canonical_file->has_parent_path() || canonical_file->parent_path() != *canonical_folder) {
    return err("recording path mismatch");
  }
  // 11.
  if (::unlink(temp_path.c_str()) != 0) return err("recording file delete failed");
  return ok();
}

Result<ActiveRecording> start_recording(const std::string& dir, std::uint64_t generation, const CaptureEnv& env) {
  // 1. A NUL would cut the path short at the system call, so that a folder
  // other than the one named would be created and recorded into.
  if (dir.find('\0') != std::string::npos) {
    return err("Could not create the recording folder " + dir + ": " + text::os_error_text(EINVAL));
  }
  std::error_code ec;
  // A folder that already exists is no error; the error_code overload reports failures without
  // throwing.
  fs::create_directories(fs::path(dir), ec);
  if (ec) return err("Could not create the recording folder " + dir + ": " + text::os_error_text(ec.value()));
  // 2.
  auto folder_r = resolve_recording_folder(fs::path(dir));
  if (!folder_r) return err("录音目录不可用");
  const fs::path folder = *folder_r;
  // 3.
  const std::time_t now = std::time(nullptr);
  // One clock reading serves both names, so the final name carries the time the recording started,
  // not when it ended.
  const auto secs = static_cast<std::int64_t>(now);
  // 4. Reserve the temporary file; its descriptor is the one the writer uses.
  fs::path temp_path;
  UniqueFd temp_fd;
  for (std::uint64_t n = 0;; ++n) {
    temp_path = folder / temp_file_name(secs, generation, n);
    // O_EXCL makes creating the file the reservation: an existing name fails with EEXIST and the
    // loop tries the next suffix, while any other error ends the start.
    int fd = ::open(temp_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      temp_fd.reset(fd);
      break;
    }
    int e = errno;
    if (e == EEXIST) {
      if (n == std::numeric_limits<std::uint64_t>::max()) return err("recording filename suffix space exhausted");
      continue;
    }
    return err("Could not reserve the recording file: " + text::os_error_text(e));
  }
  // 5.
  const fs::path final_path = folder / final_file_name(now);
  // 6.
  RecordingShared shared;
  auto [commands, commands_rx] = make_writer_commands();
  shared.commands = commands;
  auto [ready_tx, ready_rx] = make_oneshot<Result<FileIdentity>>();
  // 7.
  auto inputs = std::make_shared<CaptureInputs>();
  inputs->commands_rx = std::move(commands_rx);
  inputs->ready = std::move(ready_tx);
  inputs->folder = folder;
  inputs->temp_path = temp_path;
  inputs->temp_fd = std::move(temp_fd);
  inputs->final_path = final_path;
  inputs->shared = shared;
  inputs->generation = generation;
  std::unique_ptr<RecorderThread> thread;
  // If the thread cannot be created, nothing will ever write to the reserved file, so it is
  // removed before returning.
  try {
    // The closure shares the inputs by pointer and moves them out once it runs. env is copied, so
    // the thread does not depend on the caller's reference.
    thread = std::make_unique<RecorderThread>([inputs, env]() mutable {
      return run_capture(std::move(*inputs), env);
    });
  } catch (const std::system_error& e) {
    // 8.
    (void)::unlink(temp_path.c_str());
    return err("Could not start the recorder thread: " + text::os_error_text(e.code().value()));
  }
  // Gives up this side's share, leaving the ready sender to the thread's closure. An empty result
  // from recv then stands for a thread that never answered.
  inputs.reset();
  // 9.
  std::optional<Result<FileIdentity>> ready = ready_rx.recv();
  // Three cases follow: an identity yields the active recording, an error is passed on after the
  // join, and no answer at all shuts the thread down. The identity and generation are kept for a
  // later delete to compare.
  if (ready && ready->ok()) {
    ActiveRecording active;
    active.folder = folder;
    active.temp_path = temp_path;
    active.shared = shared;
    active.thread = std::move(thread);
    active.identity = **ready;
    active.start_generation = generation;
    return active;
  }
  if (ready) {
    (void)thread->join();
    return err(ready->error());
  }
  // join waits for the thread to end, so its commands are closed and the stop flag is set first.
  close_writer_commands(*shared.commands);
  shared.stop->store(true);
  (void)thread->join();
  return err("The recorder thread stopped before it could start.");
}

}  // namespace quor::audio
