/*
 * Builds a text that identifies the installed program by build, path, size and file times, and
 * records it in a JSON file together with the text of the previous start. The path is optional all
 * the way through: when the executable can't be read, the nullopt goes straight into the text
 * builder, which then returns the build alone. The writer has to read the old file before it opens
 * the same path for truncation, or the previous value would be lost.
 */
#include "shell/install_fingerprint.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/text/text.hpp"

namespace quor::shell {

namespace {

// Rounds down to whole milliseconds: 1 s plus 2,500,000 ns gives 1002. Negative seconds are caught
// first because the unsigned cast would turn them into a huge number.
std::uint64_t to_ms(const struct statx_timestamp& t) {
  if (t.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(t.tv_sec) * 1000u + t.tv_nsec / 1000000u;
}

}  // namespace

std::optional<std::filesystem::path> running_executable() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    // readlink neither adds a terminator nor reports truncation, so a result that fills the whole
    // buffer may be cut short and is read again with twice the room.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::filesystem::path(std::string(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

std::string install_fingerprint_text(std::string_view build, const std::optional<std::filesystem::path>& executable) {
  std::string text(build);
  if (!executable) return text;
  text += "|exe=" + text::lossy_utf8(executable->string());
  struct statx st {};
  if (::statx(AT_FDCWD, executable->c_str(), 0, STATX_SIZE | STATX_MTIME | STATX_BTIME, &st) != 0) return text;
  // statx can succeed without delivering a birth time; only the returned mask tells.
  const std::uint64_t created = (st.stx_mask & STATX_BTIME) ? to_ms(st.stx_btime) : 0;
  text += "|len=" + std::to_string(st.stx_size) + "|modified=" + std::to_string(to_ms(st.stx_mtime)) +
          "|created=" + std::to_string(created);
  return text;
}

bool write_install_fingerprint(const std::filesystem::path& quor_folder, std::string_view fingerprint,
                               std::string_view build, std::uint64_t now_ms) {
  const std::filesystem::path file = quor_folder / "install-fingerprint.json";
  // Stays null, and is written as null, when the old file is absent, doesn't parse or holds no
  // string fingerprint.
  json::Json previous = nullptr;
  {
    std::ifstream in(file, std::ios::binary);
    if (in) {
      std::stringstream ss;
      ss << in.rdbuf();
      json::ReadOptions lenient;
      lenient.allow_duplicate_keys = true;
      auto old = json::parse(ss.str(), lenient);
      if (old.ok() && old->is_object()) {
        auto it = old->find("fingerprint");
        if (it != old->end() && it->is_string()) previous = *it;
      }
    }
  }
  json::Json doc = json::Json::object();
  doc["build_fingerprint"] = std::string(build);
  doc["fingerprint"] = std::string(fingerprint);
  doc["preserved_user_data"] = true;
  doc["previous_fingerprint"] = previous;
  doc["updated_at"] = now_ms;
  const std::string text = json::dump_pretty(doc, 2);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << text;
  // Pushes buffered bytes out first, so that a write error such as a full disk shows in the stream
  // state returned below.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace quor::shell
