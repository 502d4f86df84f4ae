/*
 * Finds the current user's folder under a workspace root and answers read-only questions about the
 * tree there. The id stored in settings.json becomes a folder name, which is then matched against
 * the entries really on disk, since the two may differ in letter case. Nothing here creates or
 * changes a file. Failures come back as an empty value, the default name or false, so callers get
 * no error to handle.
 */
#include "workspace/layout.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "deployment_binding/fs_util.hpp"
#include "platform/json/json.hpp"
#include "platform/text/text.hpp"

namespace quor::workspace {
namespace fs = std::filesystem;

namespace {

bool is_plain_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool is_real_dir(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string user_folder_name_from_id(std::string_view user_id) {
  const std::string lowered = text::unicode_lower(text::trim(user_id));
  std::string out;
  // decode_utf8 moves pos past one character, so start to pos is its bytes. "Wang  Li!" becomes
  // "wang_li_" here and "wang_li" after the trimming below. Underscores in the id itself are
  // copied, so "a__b" keeps both.
  for (std::size_t pos = 0; pos < lowered.size();) {
    const std::size_t start = pos;
    const char32_t cp = text::decode_utf8(lowered, pos);
    if (cp < 0x80 && is_plain_name_char(static_cast<char>(cp))) {
      out.append(lowered, start, pos - start);
    } else if (out.empty() || out.back() != '_') {
      out.push_back('_');
    }
  }
  const auto first = out.find_first_not_of('_');
  if (first == std::string::npos) return std::string(kDefaultUserFolder);
  const auto last = out.find_last_not_of('_');
  return out.substr(first, last - first + 1);
}

std::optional<std::string> stored_user_id(const fs::path& root) {
  const auto text = binding::detail::read_regular_file(root / "quor" / "settings.json");
  if (!text) return std::nullopt;
  json::ReadOptions options;
  // A repeated key does not make the settings unreadable, which would drop the user to the default
  // folder.
  options.allow_duplicate_keys = true;
  auto parsed = json::parse(*text, options);
  if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
  const auto it = parsed->find("current_user_id");
  if (it == parsed->end() || !it->is_string()) return std::nullopt;
  return std::string(text::trim(it->get_ref<const std::string&>()));
}

std::string user_folder_name(const fs::path& root) {
  const auto id = stored_user_id(root);
  if (!id) return std::string(kDefaultUserFolder);
  return user_folder_name_from_id(*id);
}

fs::path user_folder_path(const fs::path& root, std::string_view name, std::optional<std::string_view> stored_id) {
  const fs::path users = root / "quor" / "users";
  const std::string wanted(name);
  // Such a name cannot match a single directory entry, so it is joined as it stands without a
  // search.
  if (wanted.empty() || wanted == "." || wanted == ".." || wanted.find('/') != std::string::npos) {
    return users / wanted;
  }
  struct stat st {};
  if (::lstat((users / wanted).c_str(), &st) == 0) return users / wanted;
  std::optional<std::string> best;
  for (auto& entry : list_names(users)) {
    // Taking the smallest match makes the answer independent of readdir's order: for "wang.li",
    // with both "Wang.Li" and "WANG.LI" present, it is "WANG.LI".
    if (text::ascii_iequals(entry, wanted) && (!best || entry < *best)) best = std::move(entry);
  }
  if (best) return users / *best;
  if (stored_id && text::ascii_iequals(*stored_id, wanted) && stored_id->find('/') == std::string_view::npos) {
    return users / std::string(*stored_id);
  }
  return users / wanted;
}

fs::path user_dir(const fs::path& root) {
  // The settings are read once, so the derived name and the raw spelling passed on belong to the
  // same id.
  const auto id = stored_user_id(root);
  const std::string name = id ? user_folder_name_from_id(*id) : std::string(kDefaultUserFolder);
  return user_folder_path(root, name, id ? std::optional<std::string_view>(*id) : std::nullopt);
}

bool is_symlink_no_follow(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::vector<std::string> list_names(const fs::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

bool any_session_running_under(const fs::path& root) {
  const fs::path users = root / "quor" / "users";
  for (const auto& user : list_names(users)) {
    const fs::path user_path = users / user;
    // list_names would follow a linked folder, so the lstat test has to come first; the same holds
    // for each session below.
    if (!is_real_dir(user_path)) continue;
    const fs::path sessions = user_path / "sessions";
    for (const auto& session : list_names(sessions)) {
      const fs::path session_path = sessions / session;
      if (!is_real_dir(session_path)) continue;
      const auto text = binding::detail::read_regular_file(session_path / "session.json");
      if (!text || !text::is_valid_utf8(*text)) continue;
      json::ReadOptions options;
      options.allow_duplicate_keys = true;
      auto parsed = json::parse(*text, options);
      if (!parsed.ok() || !parsed->is_object()) continue;
      const auto it = parsed->find("status");
      if (it != parsed->end() && it->is_string() && it->get_ref<const std::string&>() == "running") return true;
    }
  }
  return false;
}

}  // namespace quor::workspace
