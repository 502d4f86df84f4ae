/*
 * Keeps two process-wide objects, the reader-writer lock and a mutex-guarded slot for the last
 * saved download, and turns a proposed name into one fit for saving. The slot's functions take
 * only the slot's own mutex, so ordering a save against a switch is left to callers holding the
 * reader-writer lock.
 */
#include "workspace/download_lock.hpp"

#include <mutex>

#include "workspace/codepoints.hpp"

namespace quor::workspace {
namespace {

struct Slot {
  std::mutex mutex;
  std::optional<SavedDownload> value;
};

Slot& slot() {
  static Slot s;
  return s;
}

}  // namespace

async::AsyncRwLock& download_lock() {
  static async::AsyncRwLock lock;
  return lock;
}

// Copies under the mutex, so a later replacement or clearing cannot change what the caller holds.
std::optional<SavedDownload> last_saved_download() {
  std::lock_guard<std::mutex> g(slot().mutex);
  return slot().value;
}

void remember_saved_download(SavedDownload download) {
  std::lock_guard<std::mutex> g(slot().mutex);
  slot().value = std::move(download);
}

void clear_saved_download() {
  std::lock_guard<std::mutex> g(slot().mutex);
  slot().value.reset();
}

std::string sanitize_download_name(std::string_view name, std::string_view default_name) {
  std::string mapped;
  for (const auto& c : detail::code_points(name)) {
    const char32_t v = c.value;
    // Direction marks, embeddings, overrides and isolates can make a name read as another type
    // ("report\u202Efdp.sh" shows as "reporths.pdf"): they are dropped, not replaced.
    const bool direction = v == 0x200E || v == 0x200F || (v >= 0x202A && v <= 0x202E) || (v >= 0x2066 && v <= 0x2069);
    if (direction) continue;
    const bool control = v <= 0x1F || (v >= 0x7F && v <= 0x9F);
    const bool reserved = v == '"' || v == '*' || v == '/' || v == ':' || v == '<' || v == '>' || v == '?' ||
                          v == '\\' || v == '|';
    if (control || reserved) {
      mapped.push_back('_');
    } else {
      mapped.append(c.bytes);
    }
  }
  // Trimming follows the mapping, so a dropped mark cannot shield a leading dot: U+200E followed
  // by ".a:b. " ends as "a_b". A name of only dots and spaces leaves nothing, and the default is
  // returned as given.
  const auto first = mapped.find_first_not_of(". ");
  if (first == std::string::npos) return std::string(default_name);
  mapped = mapped.substr(first, mapped.find_last_not_of(". ") - first + 1);
  return detail::fit_file_name(detail::first_code_points(mapped, 180), detail::kMaxFileNameBytes);
}

}  // namespace quor::workspace
