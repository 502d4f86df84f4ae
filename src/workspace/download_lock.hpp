#pragma once
// The one switch/download lock and the remembered location of the last saved
// minutes document.
//
// download_lock() is a FIFO reader-writer lock (waiters are served in arrival
// order; a queued writer holds back later readers):
//   shared    - the download commands: saving and revealing minutes, the
//               locked part of a business-material action, saving a fetched
//               source;
//   exclusive - logout and the switches of user and company.
// It is the lock other parts of the core call user_switch_lock or
// account_switch_lock: there is only this one.
//
// Lock order: download_lock -> runtime_usage_lock -> ...;
//             download_lock -> the mutex of last_saved_download (a leaf: held
//             only for one copy, replacement or emptying, never across a wait).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/async/async.hpp"

namespace quor::workspace {

async::AsyncRwLock& download_lock();

struct SavedDownload {
  std::string user_id;           // as read_current_user_id answered it
  std::filesystem::path path;    // as the save dialog answered it
};

// The slot of the last saved minutes document (process lifetime only).
std::optional<SavedDownload> last_saved_download();
void remember_saved_download(SavedDownload download);
// Empties the slot. Callers (logout, switches) hold download_lock exclusively.
void clear_saved_download();

// Direction marks, embeddings, overrides and isolates (U+200E/F, U+202A-E,
// U+2066-9) are dropped; control characters, '"', '*', '/', ':', '<', '>',
// '?', '\' and '|' become '_'; '.' and ' ' are trimmed at both ends; empty gives `default_name`;
// otherwise the first 180 characters, shortened before the extension to fit
// the 255 bytes of a file name.
std::string sanitize_download_name(std::string_view name, std::string_view default_name);

}  // namespace quor::workspace
