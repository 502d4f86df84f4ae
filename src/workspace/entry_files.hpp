#pragma once
// The signed-in user's entry files, kept for the page's entry screens:
// entry-sessions.json and entry-registry.json (written by the page, JSON
// checked before anything is replaced) and operating-overview.md (read only).
// Blocking: run on the blocking pool.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/result.hpp"

namespace quor::workspace {

struct EntryFileReply {
  bool exists = false;
  std::string content;
  std::optional<std::uint64_t> mtime_ms;
};
// {"content":…,"exists":…,"mtime_ms":…} as compact JSON text.
std::string entry_file_reply_json(const EntryFileReply& reply);

Result<std::filesystem::path> entry_file_path(const std::filesystem::path& root, std::string_view name);
Result<EntryFileReply> read_user_quor_file(const std::filesystem::path& root, std::string_view file_name);
Result<EntryFileReply> write_entry_json(const std::filesystem::path& root, std::string_view name,
                                        std::string_view content);

// Last-modified time in ms since the epoch; nothing when unknown or before 1970.
std::optional<std::uint64_t> modified_ms(const std::filesystem::path& file);

}  // namespace quor::workspace
