/*
 * Reads and replaces a fixed set of files in the user's folder and reports each as existence,
 * content and modification time. Both directions first turn the name into a path through
 * entry_file_path, which refuses names outside the set. A write parses the content, then under
 * that file's lock writes a temporary sibling, renames it over the target and reads the result
 * back. The reply therefore describes what is on disk, not what was passed in.
 */
#include "workspace/entry_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "platform/json/json.hpp"
#include "platform/text/text.hpp"
#include "workspace/file_ops.hpp"
#include "workspace/layout.hpp"

namespace quor::workspace {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNames[] = {"entry-sessions.json", "entry-registry.json", "operating-overview.md"};

// Two overlapping writes of one file would share its temporary file; each
// file's writes are serialised from the temporary write to the read-back.
std::mutex& write_lock_for(const fs::path& file) {
  static std::mutex table_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  // Covers only the lookup; the caller locks the returned mutex after this one is released.
  // Entries are never erased, so the returned reference stays valid for later writers of the same
  // file.
  std::lock_guard lock(table_mutex);
  auto& slot = table[file.native()];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

// Flushes the directory entry, so that a completed rename also survives a power loss. Best effort:
// a failure here does not fail the write.
void fsync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// A failed read-back still answers that the file exists, with empty content, because the rename
// before it has succeeded.
EntryFileReply reply_after_read(const fs::path& file, FileResult<std::string> read) {
  EntryFileReply reply;
  reply.exists = true;
  if (read.ok) reply.content = std::move(read.value);
  reply.mtime_ms = modified_ms(file);
  return reply;
}

}  // namespace

std::optional<std::uint64_t> modified_ms(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  const auto seconds = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // Saturates instead of wrapping when the seconds cannot be expressed in milliseconds. Normally 5
  // s and 7,900,000 ns give 5007, the fraction being cut, not rounded.
  if (seconds > max / 1000) return max;
  const std::uint64_t ms = seconds * 1000;
  const auto extra = static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
  return ms > max - extra ? max : ms + extra;
}

std::string entry_file_reply_json(const EntryFileReply& reply) {
  json::Json value = {{"exists", reply.exists}, {"content", reply.content}};
  value["mtime_ms"] = reply.mtime_ms ? json::Json(*reply.mtime_ms) : json::Json(nullptr);
  return json::dump(value);
}

Result<fs::path> entry_file_path(const fs::path& root, std::string_view name) {
  bool known = false;
  for (const auto n : kNames) known = known || n == name;
  if (!known) return err("Unsupported Quor user file: " + std::string(name));
  return user_dir(root) / "quor" / std::string(name);
}

Result<EntryFileReply> read_user_quor_file(const fs::path& root, std::string_view file_name) {
  auto path = entry_file_path(root, file_name);
  if (!path.ok()) return std::move(path).take_error();
  auto read = read_with_retry(*path);
  if (!read.ok) {
    // A missing file, or a parent that is not a directory, is a normal answer with exists = false;
    // other failures are errors.
    if (read.error.code == ENOENT || read.error.code == ENOTDIR) return EntryFileReply{};
    return err(read.error.text);
  }
  return reply_after_read(*path, std::move(read));
}

Result<EntryFileReply> write_entry_json(const fs::path& root, std::string_view name, std::string_view content) {
  json::ReadOptions options;
  options.allow_duplicate_keys = true;
  options.max_depth = 128;
  auto parsed = json::parse(content, options);
  if (!parsed.ok()) return err(std::string(name) + " must be valid JSON: " + parsed.error());

  auto path = entry_file_path(root, name);
  if (!path.ok()) return std::move(path).take_error();
  const fs::path folder = path->parent_path();
  // The temporary file sits in the target's folder so that the rename stays within one directory
  // and readers see either the old or the new content, never a partial one.
  const fs::path temp = folder / (path->filename().string() + ".tmp");

  std::lock_guard lock(write_lock_for(*path));
  if (auto made = create_dir_all_with_retry(folder); !made.ok) return err(made.error.text);
  if (auto written = write_with_retry(temp, content); !written.ok) return err(written.error.text);
  if (auto moved = rename_with_retry(temp, *path); !moved.ok) return err(moved.error.text);
  fsync_folder(folder);
  return reply_after_read(*path, read_with_retry(*path));
}

}  // namespace quor::workspace
