#pragma once
// File operations that retry while the system refuses them for access or
// locking reasons (EACCES/EPERM here), with pauses of 25 ms doubling up to
// 3,200 ms: at most 9 attempts. Every other failure ends the operation at once.
// They sleep on the calling thread: call them from the blocking pool.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/result.hpp"

namespace quor::workspace {

// A failure of one attempt: the errno and its display text.
struct FileError {
  int code = 0;          // errno; 0 for a non-OS failure such as invalid UTF-8
  std::string text;      // "<OS message> (os error N)" or a plain description
};

template <class T>
struct FileResult {
  bool ok = false;
  T value{};
  FileError error;
};
struct Unit {};

// Seams for tests: the pause function and a hook that may fail an attempt
// before it touches the file system (tests run as root, where chmod cannot
// produce EACCES).
struct RetryHooks {
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<int(std::string_view op, int attempt)> inject_errno;  // 0 = no injected failure
};
void set_retry_hooks_for_tests(RetryHooks hooks);
void reset_retry_hooks_for_tests();

constexpr int kMaxAttempts = 9;

// Creates or truncates a regular file; a link, FIFO or device at `file` fails.
FileResult<Unit> write_with_retry(const std::filesystem::path& file, std::string_view bytes);
FileResult<std::string> read_with_retry(const std::filesystem::path& file);  // UTF-8 text
FileResult<Unit> rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to);
FileResult<Unit> create_dir_all_with_retry(const std::filesystem::path& folder);

bool is_retryable(int errnum);
FileError os_file_error(int errnum);

}  // namespace quor::workspace
