/*
 * Turns a path text from the page into a canonical path under the data folder, or refuses it.
 * resolve does the shared work: it cleans the text, tries a list of candidate places, takes the
 * first that exists, and tests its canonical form against the permitted folders. The public checks
 * add narrower rules on top, such as a regular file in the user's own folder. The tests compare
 * canonical paths, so links and ".." are resolved before a prefix is judged.
 */
#include "workspace/local_paths.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/text/text.hpp"
#include "workspace/folder_guards.hpp"
#include "workspace/layout.hpp"

namespace quor::workspace {
namespace fs = std::filesystem;

namespace {

// A relative path starting with one of these is also looked for in the user's own folders.
constexpr std::array<std::string_view, 9> kUserRelativePrefixes = {
    "workspace/", "context/", "sources/", "inbox/", "outbox/", "sessions/", "conversations/", "receipts/", "quor/"};

// A path with a NUL byte names nothing: the system would stop reading at it.
bool exists_following_links(const fs::path& p) {
  if (p.native().find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}
bool is_dir_following_links(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool is_file_following_links(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Walks from `from` through `components` without following links.
bool walk_without_links(fs::path current, const std::vector<std::string_view>& components) {
  // Each level is tested before the next is added, so a link in the middle is caught as well as
  // one at the end. The starting folder itself is not tested.
  for (const auto& c : components) {
    current /= std::string(c);
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  }
  return true;
}

constexpr std::string_view kOpenOnlyUserFolders = "只能打开当前用户的录音、纪要或模板目录";
constexpr std::string_view kOnlyLibraryFiles = "只能打开 Quor 已收录到本地资料库的文件";

// Whether P (canonical, under the data folder) may be opened as a file: files
// under <Q>/users only inside the signed-in user's own folders, the rest of the
// data folder freely. An own folder that is itself a link counts for nothing.
bool outside_other_accounts(const fs::path& p, const fs::path& q, const std::vector<fs::path>& own) {
  // When the users folder cannot be resolved, or the file lies elsewhere in the data folder, no
  // account owns it and the account rule does not apply.
  auto users = canonicalize(q / "users");
  if (!users.ok() || !path_is_under(p, *users)) return true;
  for (const auto& folder : own) {
    if (is_symlink_no_follow(folder)) continue;
    auto c = canonicalize(folder);
    if (c.ok() && path_is_under(p, *c)) return true;
  }
  return false;
}

Result<fs::path> resolve(std::string_view path, const fs::path& root, const std::optional<std::string>& user_id,
                         bool confine_to_own_account) {
  std::string s(text::trim(path));
  while (s.rfind("file://", 0) == 0) s.erase(0, 7);
  if (s.empty()) return err("文件路径为空");
  // Done before the prefix test below, so that "sources\raw\a.wav" also counts as starting with
  // "sources/".
  for (char& c : s) {
    if (c == '\\') c = '/';
  }

  const fs::path q = root / "quor";
  auto qc = canonicalize(q);
  if (!qc.ok()) return std::move(qc).take_error();

  const std::vector<fs::path> own = own_user_folders(root, user_id);
  std::vector<fs::path> candidates;
  if (s.front() == '/') {
    candidates.emplace_back(s);
  } else {
    // Order matters, as the first existing candidate wins. "sources/raw/a.wav" is tried under the
    // root, under quor, then for each own folder under cache/brain and directly.
    candidates.push_back(root / s);
    candidates.push_back(q / s);
    bool user_relative = false;
    for (const auto prefix : kUserRelativePrefixes) user_relative = user_relative || s.rfind(prefix, 0) == 0;
    if (user_relative) {
      for (const auto& folder : own) {
        if (!is_dir_following_links(folder)) continue;
        candidates.push_back(folder / "cache" / "brain" / s);
        candidates.push_back(folder / s);
      }
    }
  }

  // The choice is final: if the checks below refuse this candidate, later ones are not tried. The
  // pointer stays valid because the vector no longer grows.
  const fs::path* chosen = nullptr;
  for (const auto& c : candidates) {
    if (exists_following_links(c)) {
      chosen = &c;
      break;
    }
  }
  if (!chosen) return err("文件或目录不存在：" + std::string(path));

  auto p = canonicalize(*chosen);
  if (!p.ok()) return std::move(p).take_error();
  if (!path_is_under(*p, *qc)) return err(std::string(kOnlyLibraryFiles));
  // Files are settled here; what follows concerns folders, which have a stricter list whatever
  // confine_to_own_account says.
  if (!is_dir_following_links(*p)) {
    if (confine_to_own_account && !outside_other_accounts(*p, q, own)) return err(std::string(kOnlyLibraryFiles));
    return p;
  }

  if (!user_id || !is_user_folder_name(*user_id)) return err(std::string(kOpenOnlyUserFolders));
  const fs::path user_folder = user_folder_path(root, *user_id, *user_id);
  const std::string user_name = user_folder.filename().string();
  const std::vector<std::vector<std::string_view>> openable = {
      {"sources", "raw"}, {"sources", "processed", "recordings"}, {"workspace", "templates"}};
  for (const auto& tail : openable) {
    std::vector<std::string_view> steps = {"users", user_name};
    steps.insert(steps.end(), tail.begin(), tail.end());
    // Without this walk, a link on the way would make canonicalize return its target, and that
    // place would then count as an openable folder.
    if (!walk_without_links(q, steps)) continue;
    fs::path f = user_folder;
    for (const auto& c : tail) f /= std::string(c);
    auto fc = canonicalize(f);
    if (!fc.ok()) continue;
    // Folders below an openable one pass too, such as a single recording's folder under
    // sources/raw.
    if (path_is_under(*p, *fc)) return p;
  }
  return err(std::string(kOpenOnlyUserFolders));
}

}  // namespace

bool is_user_folder_name(std::string_view name) {
  // "quor-default" serves when no user is known, so it is not accepted as the name of an account.
  if (name.empty() || name == "." || name == ".." || name == "quor-default") return false;
  return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos;
}

std::vector<fs::path> own_user_folders(const fs::path& root, const std::optional<std::string>& user_id) {
  std::vector<fs::path> out;
  const std::optional<std::string_view> id = user_id ? std::optional<std::string_view>(*user_id) : std::nullopt;
  const std::string layout = user_id ? user_folder_name_from_id(*user_id) : std::string(kDefaultUserFolder);
  // The naming rule keeps dots, so an id of ".." would otherwise name the parent of the users
  // folder.
  if (layout != "." && layout != "..") out.push_back(user_folder_path(root, layout, id));
  if (user_id && is_user_folder_name(*user_id)) {
    fs::path by_id = user_folder_path(root, *user_id, id);
    // For "Wang Li" the two folders are "wang_li" and "Wang Li". For "Wang.Li" both lookups
    // usually meet in one folder, which is then listed once.
    if (std::find(out.begin(), out.end(), by_id) == out.end()) out.push_back(std::move(by_id));
  }
  return out;
}

Result<fs::path> resolve_local_path(std::string_view path, const fs::path& root,
                                    const std::optional<std::string>& user_id) {
  return resolve(path, root, user_id, true);
}

Result<fs::path> check_local_media_path(std::string_view path, const fs::path& root,
                                        const std::optional<std::string>& user_id) {
  if (!user_id) return err("请先登录 Quor，再打开录音所在位置");
  if (!is_user_folder_name(*user_id)) return err("只能定位当前用户的录音文件");
  // The check below, narrower than the account rule, answers in its own words.
  auto p = resolve(path, root, user_id, false);
  if (!p.ok()) return p;
  if (!is_file_following_links(*p)) return err("录音文件已不在本机，可能已被删除或移动");
  auto user_folder = canonicalize(user_folder_path(root, *user_id, *user_id));
  if (!user_folder.ok()) return std::move(user_folder).take_error();
  if (path_is_under(*p, *user_folder)) return p;
  return err("只能定位当前用户的录音文件");
}

Result<fs::path> check_recording_job_file(std::string_view path, const fs::path& root,
                                          const std::optional<std::string>& user_id, bool staged_allowed) {
  auto p = resolve_local_path(path, root, user_id);
  if (!p.ok()) return p;
  if (!is_file_following_links(*p)) return err(std::string(kOnlyLibraryFiles));
  std::vector<fs::path> places = own_user_folders(root, user_id);
  if (staged_allowed) places.push_back(root / "quor" / "staged-sources");
  // A linked place is skipped, since its canonical form would be the link's target and would admit
  // files from there.
  for (const auto& place : places) {
    if (is_symlink_no_follow(place)) continue;
    auto c = canonicalize(place);
    if (c.ok() && path_is_under(*p, *c)) return p;
  }
  return err(std::string(kOnlyLibraryFiles));
}

Result<std::string> check_desktop_path_length(std::string_view path) {
  std::string s(path);
  // The longer prefix is tested first because it also begins with the shorter one. "\\?\UNC\srv\a"
  // becomes "\\srv\a", and "\\?\C:\a" becomes "C:\a".
  if (s.rfind("\\\\?\\UNC\\", 0) == 0) {
    s = "\\\\" + s.substr(8);
  } else if (s.rfind("\\\\?\\", 0) == 0) {
    s.erase(0, 4);
  }
  // The limit of a path the system takes (PATH_MAX, the final NUL included).
  if (s.size() >= kDesktopPathLimitBytes) return err("材料缓存路径过长，无法交给桌面应用打开");
  return text::lossy_utf8(s);
}

}  // namespace quor::workspace
