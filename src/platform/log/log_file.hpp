#pragma once
// The application log: one file, quor.log, in the log folder, moved aside
// under a UTC time-stamped name when it would grow past the size limit, with
// a fixed number of moved-aside files kept.
//
// Every level is written; records go to the file only.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/core/result.hpp"

namespace quor::logging {

enum class LogLevel { trace = 1, debug = 2, info = 3, warn = 4, error = 5 };
std::string_view level_name(LogLevel level);

class LogFile {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  struct Options {
    std::filesystem::path folder = {};
    std::string base_name = "quor";
    std::uint64_t max_bytes = 5'000'000;
    std::size_t keep = 5;
    Clock clock = {};  // defaults to the system clock
  };

  explicit LogFile(Options options);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Creates the folder, opens (appending) the file, moves it aside when it has
  // reached the limit, then prunes the moved-aside files to `keep`.
  Status open();

  // Writes one record; rotates first when the file is not empty and the
  // record would take it past the limit. Thread-safe; failures are swallowed.
  void write(LogLevel level, std::string_view target, std::string_view message);
  // Writes already formatted bytes (one batch) with the same rotation rule.
  Status write_raw(std::string_view bytes);

  // The record's line: "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message\n" (UTC).
  static std::string format_line(std::chrono::system_clock::time_point at, LogLevel level,
                                 std::string_view target, std::string_view message);
  // "quor_YYYY-MM-DD_HH-MM-SS.log" for the given instant (UTC).
  static std::string moved_aside_name(std::string_view base_name, std::chrono::system_clock::time_point at);

  std::filesystem::path path() const;

 private:
  Status rotate_locked();
  Status prune_locked(std::size_t keep);
  Status open_file_locked();

  Options options_;
  mutable std::mutex mutex_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// The process-wide log used by the core and by the page's plugin:log|log.
// Until the log plugin installs a file, records are dropped.
void install_process_log(LogFile* file);
void log(LogLevel level, std::string_view target, std::string_view message);

}  // namespace quor::logging
