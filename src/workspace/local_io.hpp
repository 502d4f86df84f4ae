#pragma once
// Plain one-attempt file writes and copies for the local-file commands; the
// error is the system's text ("<message> (os error N)").
//
// Every file is opened without blocking and checked to be a regular file
// before a byte moves: a FIFO or device at a path would otherwise hold the
// calling thread (the GTK thread, for staging) until someone opens the other
// end. Such a path fails with EINVAL's text (a FIFO that nobody reads fails
// at the open with ENXIO's).

#include <filesystem>
#include <string_view>

#include "platform/core/result.hpp"

namespace quor::workspace {

// Whether a link in the last component of a path we write is followed. A
// path the user chose in a save dialog follows it (the link is their choice);
// paths the core names itself (staged files, temporary files) refuse it.
enum class FinalLink { follow, refuse };

// Opens `path` for reading (`write` false) or for writing, creating a missing
// file with mode 0644 (`write` true), and answers the descriptor of a regular
// file in blocking mode, or -errno. Nothing is truncated.
int open_regular_file(const std::filesystem::path& path, bool write, FinalLink final_link);

// Creates or truncates `path` and writes exactly `bytes`.
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes, FinalLink final_link);

// Copies a regular file (links followed) over `to` (created or replaced).
// Copying a file onto itself (same device and inode, also through a link) is
// refused with EINVAL's text, so the source is never truncated.
Status copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to, FinalLink to_link);

// stat (links followed) says regular file. A path holding a NUL byte names no
// file (the system would see only the part before it).
bool is_regular_file_following_links(const std::filesystem::path& path);

}  // namespace quor::workspace
