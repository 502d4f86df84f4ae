#pragma once
// The recorder folders RECORDER and RECORD at the root of every mounted
// removable drive, from a process-wide cache that only a forced scan fills.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/result.hpp"

namespace quor::audio {

// Where the scan looks; tests point these at fixtures.
struct RootsSource {
  std::filesystem::path mountinfo = "/proc/self/mountinfo";
  std::filesystem::path sysfs = "/sys";
};

// Without force: a copy of the cache (empty until the first forced scan).
// With force: rescans, replaces the cache and answers the new list.
Result<std::vector<std::string>> recording_roots(bool force);

// The scan itself: mount points of file systems whose block device is
// removable or attached over USB, ordered by mount point, each with its
// existing RECORDER then RECORD folder.
Result<std::vector<std::string>> scan_recording_roots(const RootsSource& source);

// Decodes the octal escapes (\040 and the like) of a mountinfo field.
std::string unescape_mount_field(const std::string& field);

void set_recording_roots_source(RootsSource source);

}  // namespace quor::audio
