/*
 * Takes the bytes received for one recording from memory to a file in the staging folder, and
 * builds the progress events and JSON that describe the transfer. The name is checked first, then
 * the bytes go to a temporary file beside the destination, and a publish step that never replaces
 * an existing file gives them the final name. A destination that already exists is a success
 * marked as skipped, with a warning. Cancellation is checked before and after the write, but not
 * once publishing has begun.
 */
#include "ble/mod/pull.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/app_events.hpp"
#include "platform/text/text.hpp"
#include "tq19_opus/json_text.hpp"
#include "tq19_opus/tq19_opus.hpp"

namespace quor::ble {
namespace {

using tq19::json_string;

std::string opt_string(const std::optional<std::string>& s) { return s ? json_string(*s) : "null"; }
std::string show(const fs::path& p) { return text::lossy_utf8(p.native()); }

void remove_quietly(const fs::path& p) { ::unlink(p.c_str()); }

}  // namespace

EventEmitter app_event_emitter() {
  return [](std::string_view event, std::string_view payload) -> Status {
    // The result is fixed to success, so through this emitter a lost event is not reported to the
    // caller.
    emit_event(event, payload);
    return ok();
  };
}

std::string to_json_text(const PullResult& r) {
  return "{\"path\":" + opt_string(r.path) + ",\"bytes\":" + std::to_string(r.bytes) +
         ",\"skipped\":" + (r.skipped ? "true" : "false") + ",\"warning\":" + opt_string(r.warning) + "}";
}

std::uint64_t transfer_eta_seconds(std::uint64_t bytes) {
  // Ten times the bytes over 62464 is a rate of 6246.4 bytes a second, kept in whole numbers;
  // adding 62463 rounds up. So 0 bytes gives 0, 1 byte gives 1 and 62464 bytes gives 10. The
  // 128-bit product keeps very large sizes from wrapping.
  const unsigned __int128 product = static_cast<unsigned __int128>(bytes) * 10;
  return static_cast<std::uint64_t>((product + 62463) / 62464);
}

PullProgressEvent pull_started(std::string name, std::uint64_t total) {
  PullProgressEvent e;
  e.kind = PullProgressEvent::Kind::Started;
  e.name = std::move(name);
  e.total = total;
  e.eta_seconds = transfer_eta_seconds(total);
  return e;
}

PullProgressEvent pull_progress(std::uint64_t got, std::uint64_t total) {
  PullProgressEvent e;
  e.kind = PullProgressEvent::Kind::Progress;
  e.got = got;
  e.total = total;
  // The values are unsigned, so receiving more than the announced total would wrap to a huge
  // estimate without this test.
  e.eta_seconds = transfer_eta_seconds(got >= total ? 0 : total - got);
  return e;
}

PullProgressEvent pull_finished(std::uint64_t got, std::uint64_t total, const PullOutcome& outcome) {
  PullProgressEvent e;
  e.kind = PullProgressEvent::Kind::Finished;
  e.got = got;
  e.total = total;
  e.path = outcome.path;
  e.warning = outcome.warning;
  return e;
}

std::string to_json_text(const PullProgressEvent& e) {
  switch (e.kind) {
    case PullProgressEvent::Kind::Started:
      return "{\"event\":\"Started\",\"data\":{\"name\":" + json_string(e.name) + ",\"total\":" +
             std::to_string(e.total) + ",\"eta_seconds\":" + std::to_string(e.eta_seconds) + "}}";
    case PullProgressEvent::Kind::Progress:
      return "{\"event\":\"Progress\",\"data\":{\"got\":" + std::to_string(e.got) + ",\"total\":" +
             std::to_string(e.total) + ",\"eta_seconds\":" + std::to_string(e.eta_seconds) + "}}";
    case PullProgressEvent::Kind::Finished:
      return "{\"event\":\"Finished\",\"data\":{\"got\":" + std::to_string(e.got) + ",\"total\":" +
             std::to_string(e.total) + ",\"path\":" + opt_string(e.path) + ",\"warning\":" + opt_string(e.warning) +
             "}}";
  }
  return "{}";
}

void emit_pull_progress(const EventEmitter& app, const PullProgressEvent& event) {
  // Progress is optional: no emitter means no event, and a failed one is logged without disturbing
  // the transfer.
  if (!app) return;
  Status s = app("ble-pull-progress", to_json_text(event));
  if (!s.ok()) write_stderr_line("[BLE] could not emit pull progress: " + s.error());
}

Result<fs::path> check_pull_file_name(const fs::path& staging_folder, std::string_view name) {
  const auto refused = [] { return err("TQ19 录音文件名不安全，已拒绝拉取。"); };
  // A NUL would cut the path short at the system call (and hide the extension).
  if (name.empty() || tq19::has_nul(name) || name.front() == '.' || name.size() < 5) return refused();
  const fs::path p{std::string(name)};
  // A name must be a single path component: \"a/b.opus\" has the file name \"b.opus\", differs
  // from it and is refused.
  if (p.filename().native() != name) return refused();
  if (name.substr(name.size() - 5) != ".opus") return refused();
  return staging_folder / p;
}

fs::path pull_temp_path(const fs::path& staging_folder, std::string_view name) {
  // For \"a.opus\" in process 42 this gives \".a.opus.ble-pull-42.tmp\". It lies in the
  // destination's own folder, since a hard link or rename cannot cross file systems.
  return staging_folder / ("." + std::string(name) + ".ble-pull-" + std::to_string(::getpid()) + ".tmp");
}

PullOutcome already_pulled_result(const fs::path& destination) {
  PullOutcome out;
  out.path = show(destination);
  out.warning = kAlreadyPulledWarning;
  struct stat st{};
  // The size is that of the file on disk, not of the recording on the device; if it cannot be
  // read, 0 is reported and the result still counts as skipped.
  out.bytes = ::stat(destination.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  out.skipped = true;
  return out;
}

Result<PullOutcome> publish_pulled_recording(const fs::path& temp, const fs::path& destination,
                                             std::uint64_t expected) {
  const auto [outcome, code] = tq19::publish_no_replace(temp, destination);
  // The destination can appear after the caller's own check, so this case gets the same answer as
  // an early find.
  if (outcome == tq19::PublishOutcome::Exists) {
    remove_quietly(temp);
    return already_pulled_result(destination);
  }
  if (outcome == tq19::PublishOutcome::Error) {
    remove_quietly(temp);
    return err("无法发布录音到 " + show(destination) + "：" + text::os_error_text(code) + "。");
  }
  remove_quietly(temp);  // the hard link keeps the data; the rename fallback left nothing here
  PullOutcome out;
  out.path = show(destination);
  out.bytes = expected;
  return out;
}

Result<PullOutcome> write_pulled_recording(const std::string& staging_folder, std::string_view name,
                                           const fs::path& temp, const std::vector<std::uint8_t>& received,
                                           std::uint64_t expected, const CancelFlag& cancel) {
  auto destination = check_pull_file_name(fs::path(staging_folder), name);
  if (!destination) return err(destination.error());
  struct stat st{};
  // This comes before the integrity check, so an existing recording is reported as skipped even
  // when the received bytes are incomplete.
  if (::stat(destination->c_str(), &st) == 0) {
    remove_quietly(temp);
    return already_pulled_result(*destination);
  }
  // The count must match and be a whole number of 40-byte units: 4000 of 4000 passes, while 4010
  // of 4010 fails with 10 bytes over.
  if (received.size() != expected || expected % 40 != 0) {
    remove_quietly(temp);
    return err("TQ19 录音完整性检查失败：收到 " + std::to_string(received.size()) + " / " + std::to_string(expected) +
               " 字节，40 字节对齐=" + (expected % 40 == 0 ? "true" : "false") + "。");
  }
  if (cancelled(cancel)) {
    remove_quietly(temp);
    return err(kPullCancelledText);
  }
  {
    // A file of our own: whatever holds the name now (a leftover, a link) is
    // removed, and the create neither reuses nor follows anything.
    remove_quietly(temp);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return err("无法写入蓝牙临时文件 " + show(temp) + "：" + text::os_error_text(errno) + "。");
    std::size_t done = 0;
    int error = 0;
    while (done < received.size()) {
      // A write may take only part of the data, so the loop continues from what was accepted and
      // retries when a signal interrupts it.
      const ssize_t n = ::write(fd, received.data() + done, received.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so its error counts too, unless an
    // earlier one already explains the failure.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) return err("无法写入蓝牙临时文件 " + show(temp) + "：" + text::os_error_text(error) + "。");
  }
  // Catches a cancel that arrived during the write, the last point at which the recording can
  // still be dropped unpublished.
  if (cancelled(cancel)) {
    remove_quietly(temp);
    return err(kPullCancelledText);
  }
  return publish_pulled_recording(temp, *destination, expected);
}

}  // namespace quor::ble
