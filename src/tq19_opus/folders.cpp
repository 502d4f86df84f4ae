// Folder and name rules of the recorder's files, and the import command body.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/text/text.hpp"
#include "tq19_opus/json_text.hpp"
#include "tq19_opus/tq19_opus.hpp"

namespace quor::tq19 {
namespace {

std::string show(const fs::path& p) { return text::lossy_utf8(p.native()); }
std::string os_text(int e) { return text::os_error_text(e); }

// Compares whole components, so /a/bc is not within /a/b, while a path is within itself. It does
// not resolve links or "..", so pass canonical paths.
bool path_within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    // A trailing slash on outer yields an empty last component, which must not count as a
    // mismatch.
    if (o->empty() && std::next(o) == outer.end()) break;
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// canonical needs an existing path, so a missing file or folder is an error here.
Result<fs::path> resolve(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec) return err(os_text(ec.value()));
  return c;
}

// A check supplied by the workspace takes the place of the built-in one.
Result<fs::path> checked_dir(const RecordingsWorkspace& ws, const fs::path& dir, std::string_view label) {
  if (ws.checked_real_directory) return ws.checked_real_directory(dir, label);
  return basic_checked_real_directory(dir, label);
}

}  // namespace

std::string json_string(std::string_view raw) { return text::json_quote(raw); }

// Only the last component is tested for being a link; links among its parents are followed, and
// the returned path is the canonical one.
Result<fs::path> basic_checked_real_directory(const fs::path& dir, std::string_view label) {
  const std::string l(label);
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) {
    return err("Could not inspect " + l + " folder " + show(dir) + ": " + os_text(errno));
  }
  if (S_ISLNK(st.st_mode)) return err("The " + l + " folder cannot traverse a symbolic link.");
  if (!S_ISDIR(st.st_mode)) return err("The " + l + " folder is not a directory: " + show(dir));
  auto c = resolve(dir);
  if (!c) return err("Could not resolve " + l + " folder " + show(dir) + ": " + c.error());
  return c;
}

// Walks from root down one component at a time, creating what is missing and testing each level
// before going deeper, so a link is refused before anything is created beneath it.
Status basic_ensure_workspace_folder(const fs::path& root, const fs::path& canonical_root, const fs::path& folder,
                                     std::string_view label) {
  const std::string l(label);
  // With root /w, /w/a/b gives a/b, while /x gives ../x and is refused. The result is empty when
  // no relative path exists, as between an absolute and a relative path.
  const fs::path rel = folder.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return err("The " + l + " folder must stay under the workspace.");
  fs::path current = root;
  for (const auto& part : rel) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return err("The " + l + " folder must stay under the workspace.");
    current /= part;
    struct stat st{};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) return err("Could not inspect " + l + " folder " + show(current) + ": " + os_text(errno));
      // EEXIST means something else created the name after the first lstat; the second lstat then
      // examines whatever is there now.
      if (::mkdir(current.c_str(), 0755) != 0 && errno != EEXIST) {
        return err("Could not create " + l + " folder " + show(current) + ": " + os_text(errno));
      }
      if (::lstat(current.c_str(), &st) != 0) {
        return err("Could not inspect " + l + " folder " + show(current) + ": " + os_text(errno));
      }
    }
    if (S_ISLNK(st.st_mode)) return err("The " + l + " folder cannot traverse a symbolic link.");
    if (!S_ISDIR(st.st_mode)) return err("The " + l + " folder is not a directory: " + show(current));
  }
  auto c = resolve(folder);
  if (!c) return err("Could not resolve " + l + " folder " + show(folder) + ": " + c.error());
  // The steps above go by names; this compares the real location with the real root.
  if (!path_within(*c, canonical_root)) return err("The " + l + " folder must stay under the workspace.");
  return ok();
}

Result<RecorderFolders> ble_staging_path(const RecordingsWorkspace& ws, const fs::path& root,
                                         std::string_view user_id) {
  // The id becomes a single folder name, so separators and the dot names, which would lead to
  // another level, are refused.
  if (user_id.empty() || user_id == "." || user_id == ".." || user_id.find('/') != std::string_view::npos ||
      user_id.find('\\') != std::string_view::npos || has_nul(user_id)) {
    return err("Recordings workspace user id is invalid.");
  }
  auto canonical_root = checked_dir(ws, root, "workspace");
  if (!canonical_root) return err(canonical_root.error());
  fs::path user_folder;
  if (ws.user_folder) {
    auto u = ws.user_folder(root, user_id);
    if (!u) return err(u.error());
    user_folder = *u;
  } else {
    user_folder = root / "quor" / "users" / std::string(user_id);
  }
  RecorderFolders out;
  out.wav_folder = user_folder / "sources" / "raw";
  out.staging_folder = user_folder / ".state" / "recordings" / "ble";
  // Uses the workspace's own function if there is one, otherwise the built-in walk; the label only
  // serves the messages.
  const auto ensure = [&](const fs::path& folder, std::string_view label) -> Status {
    if (ws.ensure_workspace_folder) return ws.ensure_workspace_folder(root, *canonical_root, folder, label);
    return basic_ensure_workspace_folder(root, *canonical_root, folder, label);
  };
  QUOR_TRY_STATUS(ensure(out.wav_folder, "recordings sources/raw"));
  QUOR_TRY_STATUS(ensure(out.staging_folder, "recordings BLE staging"));
  return out;
}

// The root comes first because the user lookup needs it. A missing callback and an absent user
// give the same message.
Result<RecorderFolders> current_recorder_folders(const RecordingsWorkspace& ws) {
  if (!ws.workspace_root || !ws.current_user_id) return err("recordings require a current Quor user");
  auto root = ws.workspace_root();
  if (!root) return err(root.error());
  auto user = ws.current_user_id(*root);
  if (!user) return err(user.error());
  if (!user->has_value()) return err("recordings require a current Quor user");
  return ble_staging_path(ws, *root, **user);
}

Result<fs::path> check_ble_staging_file(const RecordingsWorkspace& ws, const fs::path& staging_folder,
                                        const fs::path& file) {
  auto folder = checked_dir(ws, staging_folder, "recordings BLE staging");
  if (!folder) return err(folder.error());
  struct stat st{};
  // Has to look at the path as given: resolve follows links, so its result would no longer show
  // one. If lstat fails, resolve below reports the problem.
  if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return err("TQ19 Bluetooth staging file cannot be a symbolic link.");
  }
  auto c = resolve(file);
  if (!c) return err("Could not resolve TQ19 Bluetooth staging file " + show(file) + ": " + c.error());
  if (::lstat(c->c_str(), &st) != 0) {
    return err("Could not inspect TQ19 Bluetooth staging file " + show(file) + ": " + os_text(errno));
  }
  // Both paths are canonical here, which path_within relies on.
  if (!S_ISREG(st.st_mode) || !path_within(*c, *folder)) {
    return err("TQ19 Bluetooth staging file must stay under workspace recordings state.");
  }
  return c;
}

// The destination may not exist yet, so its parent is resolved in its place. The parent may also
// be an existing subfolder of raw. On success the path comes back as given, not in canonical form.
Result<fs::path> check_import_destination(const fs::path& wav_folder, const fs::path& destination) {
  auto folder = resolve(wav_folder);
  if (!folder) {
    return err("Could not resolve the recordings sources/raw folder " + show(wav_folder) + ": " + folder.error());
  }
  // For /w/quor/users/u1/sources/raw the last two names are raw and sources, which passes.
  if (folder->filename() != "raw" || folder->parent_path().filename() != "sources") {
    return err("TQ19 import workspace must point to its sources/raw folder.");
  }
  // The comparison is case-sensitive, so a.WAV is refused. So is a file named just .wav, which has
  // no extension for std::filesystem.
  if (destination.extension() != ".wav") return err("TQ19 import destination must be a WAV file.");
  const fs::path parent = destination.parent_path();
  // A bare name such as a.wav has no parent and stops here.
  if (parent.empty()) return err("TQ19 import destination has no parent folder.");
  auto canonical_parent = resolve(parent);
  if (!canonical_parent) {
    return err("Could not resolve TQ19 import destination folder " + show(parent) + ": " + canonical_parent.error());
  }
  if (!path_within(*canonical_parent, *folder)) return err("TQ19 import destination must stay under workspace sources/raw.");
  struct stat st{};
  // A failing lstat is accepted, since a new file is the normal case.
  if (::lstat(destination.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return err("TQ19 import destination cannot be a symbolic link.");
  }
  return destination;
}

Result<Tq19ConversionResult> import_tq19_file(const RecordingsWorkspace& ws, std::string_view src_path,
                                              std::string_view dest_path) {
  // A NUL would cut the path short at the system call.
  if (has_nul(src_path) || has_nul(dest_path)) return err("TQ19 import path contains a NUL character and was rejected.");
  // This also ensures that the user's raw and staging folders exist, so they can remain even if
  // the destination is refused afterwards.
  auto folders = current_recorder_folders(ws);
  if (!folders) return err(folders.error());
  auto dest = check_import_destination(folders->wav_folder, fs::path(std::string(dest_path)));
  if (!dest) return err(dest.error());
  return convert_tq19_opus_to_wav(fs::path(std::string(src_path)), *dest);
}

}  // namespace quor::tq19
