#pragma once
// The pull's records, its progress events and the disk step that checks,
// writes and publishes a pulled recording in the staging folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ble/transport/transport.hpp"
#include "platform/core/result.hpp"

namespace quor::ble {

namespace fs = std::filesystem;

inline constexpr const char* kAlreadyPulledWarning = "这条录音已经拉过了，已跳过。";
inline constexpr const char* kPullCancelledText = "已取消 TQ19 文件拉取。";

// Emits one event to every target of the application; an error text when the
// shell refused it.
using EventEmitter = std::function<Status(std::string_view event, std::string_view payload_json)>;
// The application's own emitter (quor::emit_event).
EventEmitter app_event_emitter();

struct PullOutcome {
  std::optional<std::string> path;
  std::optional<std::string> warning;
  std::uint64_t bytes = 0;
  bool skipped = false;
};

struct PullRequest {
  EventEmitter app;  // empty: no application handle
  std::string name;
  std::string staging_folder;
  CancelFlag cancel;
  std::function<void(Result<PullOutcome>)> reply;
};

struct PullResult {
  std::optional<std::string> path;
  std::uint64_t bytes = 0;
  bool skipped = false;
  std::optional<std::string> warning;
};
std::string to_json_text(const PullResult& result);

struct PullProgressEvent {
  enum class Kind { Started, Progress, Finished } kind = Kind::Started;
  std::string name;      // Started
  std::uint64_t got = 0;  // Progress, Finished
  std::uint64_t total = 0;
  std::uint64_t eta_seconds = 0;  // Started, Progress
  std::optional<std::string> path;     // Finished
  std::optional<std::string> warning;  // Finished
};
std::string to_json_text(const PullProgressEvent& event);
PullProgressEvent pull_started(std::string name, std::uint64_t total);
PullProgressEvent pull_progress(std::uint64_t got, std::uint64_t total);
PullProgressEvent pull_finished(std::uint64_t got, std::uint64_t total, const PullOutcome& outcome);

// ceil(bytes * 10 / 62464) without overflow.
std::uint64_t transfer_eta_seconds(std::uint64_t bytes);

void emit_pull_progress(const EventEmitter& app, const PullProgressEvent& event);

Result<fs::path> check_pull_file_name(const fs::path& staging_folder, std::string_view name);
fs::path pull_temp_path(const fs::path& staging_folder, std::string_view name);
Result<PullOutcome> write_pulled_recording(const std::string& staging_folder, std::string_view name,
                                           const fs::path& temp, const std::vector<std::uint8_t>& received,
                                           std::uint64_t expected, const CancelFlag& cancel);
Result<PullOutcome> publish_pulled_recording(const fs::path& temp, const fs::path& destination,
                                             std::uint64_t expected);
PullOutcome already_pulled_result(const fs::path& destination);

}  // namespace quor::ble
