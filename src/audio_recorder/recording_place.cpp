/*
 * Ties recordings to the signed-in user: who owns one, and which single folder that user may
 * record into. current_recording_identity builds the owner text from the deployment scope and user
 * id, and owner_of_recording_file rebuilds it from a file's path alone; both go through
 * recording_owner_text so that the results can match. own_recording_folder takes such an identity
 * and accepts a requested folder only if it is the user's own, creating it when needed.
 */
#include "audio_recorder/recording_place.hpp"

#include <sys/stat.h>

#include <exception>

#include "platform/json/json.hpp"
#include "platform/text/text.hpp"
#include "service_credentials/service_credentials.hpp"
#include "workspace/folder_guards.hpp"
#include "workspace/layout.hpp"
#include "workspace/root.hpp"

namespace quor::audio {
namespace fs = std::filesystem;
namespace {

constexpr const char* kFolderRefused = "录音目录不可用";

// Links resolved as far as the path exists, the rest lexically; no trailing separator.
std::optional<fs::path> comparable(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(p, ec);
  if (ec) return std::nullopt;
  // "/w/raw/" has an empty file name, so the loop below steps up to "/w/raw"; it stops at "/",
  // which has no relative part.
  out = out.lexically_normal();
  while (out.has_filename() == false && out.has_relative_path()) out = out.parent_path();
  return out;
}

// The path as written, without trailing separators (so that the entry itself is looked at, not what a link names).
fs::path without_trailing_separators(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return fs::path(dir);
}

std::optional<RecordingIdentity> identity_in(const fs::path& root, const std::string& scope) {
  auto user = service_credentials::read_current_user_id(root);
  // A failed read and nobody being signed in both end as no identity.
  if (!user || !user->has_value()) return std::nullopt;
  return RecordingIdentity{recording_owner_text(scope, **user), root, **user};
}

}  // namespace

std::string recording_owner_text(const std::string& scope, const std::string& user_id) {
  // An array keeps the two parts apart: "a" with "b/c" and "a/b" with "c" would be equal if joined
  // by a slash.
  return json::dump(json::Json::array({scope, user_id}));
}

async::Task<std::optional<RecordingIdentity>> current_recording_identity() {
  std::optional<RecordingIdentity> out;
  try {
    auto context = co_await workspace::resolve_workspace_context();
    if (!context) co_return std::nullopt;
    // A profile's deployment id wins over the packaged one. The fallback text must stay equal to
    // the one in owner_of_recording_file, or the owners would differ.
    std::string scope = "legacy-root";
    if (context->profile) {
      scope = context->profile->deployment_id;
    } else if (context->packaged_legacy_deployment) {
      scope = context->packaged_legacy_deployment->deployment_id;
    }
    const fs::path root = context->workspace_root;
    // Captures copies, since the job runs on another thread.
    auto job = [root, scope] { return identity_in(root, scope); };
    auto task = async::run_blocking(std::move(job));
    out = co_await std::move(task);
  } catch (...) {
    out.reset();
  }
  co_return out;
}

Result<fs::path> own_recording_folder(const RecordingIdentity& who, const std::string& dir) {
  // The empty test must come first, because front() is undefined on an empty string.
  if (dir.empty() || dir.find('\0') != std::string::npos || dir.front() != '/') return err(kFolderRefused);
  const fs::path& root = who.workspace_root;
  const fs::path own = workspace::user_folder_path(root, who.user_id, who.user_id) / "sources" / "raw";
  // Compared before anything is made: a folder that is not the user's own is never created.
  const auto want = comparable(own);
  const auto asked = comparable(fs::path(dir));
  if (!want || !asked || *want != *asked) return err(kFolderRefused);

  auto canonical_root = workspace::checked_real_directory(root, "workspace");
  if (!canonical_root) return err(kFolderRefused);
  if (!workspace::ensure_workspace_folder(root, *canonical_root, own, "recordings sources/raw")) {
    return err(kFolderRefused);
  }
  auto folder = workspace::checked_real_directory(own, "recordings sources/raw");
  // Checked again after creation, on resolved paths, so a folder that leads out of the workspace
  // is refused.
  if (!folder || !workspace::path_is_under(*folder, *canonical_root)) return err(kFolderRefused);
  // The folder as asked for is that very directory, not a link to it.
  const fs::path entry = without_trailing_separators(dir);
  struct stat st {};
  if (::lstat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return err(kFolderRefused);
  auto named = workspace::canonicalize(entry);
  if (!named || *named != *folder) return err(kFolderRefused);
  // Callers get the resolved folder, not the text they passed in.
  return *folder;
}

// Works on the path's text and never touches the disk. "/w/quor/users/u1/sources/raw/a.m4a" gives
// scope "legacy-root" and user "u1"; with "/d/deployments/x" in place of "/w" the scope is "x".
std::optional<std::string> owner_of_recording_file(const fs::path& file, const std::optional<std::string>& user_hint) {
  const fs::path p = file.lexically_normal();
  const fs::path raw = p.parent_path();
  const fs::path sources = raw.parent_path();
  const fs::path user = sources.parent_path();
  const fs::path users = user.parent_path();
  const fs::path quor = users.parent_path();
  const fs::path root = quor.parent_path();
  if (raw.filename() != "raw" || sources.filename() != "sources" || users.filename() != "users" ||
      quor.filename() != "quor" || root.empty() || !user.has_filename()) {
    return std::nullopt;
  }
  std::string user_id = user.filename().native();
  if (user_id.empty() || user_id == "." || user_id == ".." || !text::is_valid_utf8(user_id)) return std::nullopt;
  // Owner texts differ by letter case, so a hint that matches the folder name apart from ASCII
  // case supplies the spelling.
  if (user_hint && text::ascii_iequals(*user_hint, user_id)) user_id = *user_hint;
  const std::string scope = root.parent_path().filename() == "deployments" && root.has_filename()
                                ? root.filename().native()
                                : std::string("legacy-root");
  if (!text::is_valid_utf8(scope)) return std::nullopt;
  return recording_owner_text(scope, user_id);
}

}  // namespace quor::audio
