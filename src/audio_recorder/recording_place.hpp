#pragma once
// Who records and where: the signed-in user of the active workspace, named
// as the page names an owner (deployment, or "legacy-root", and user id), and
// that user's own sources/raw folder, the only folder a recording goes into.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/async/async.hpp"
#include "platform/core/result.hpp"

namespace quor::audio {

struct RecordingIdentity {
  // The compact JSON text ["<deployment id or legacy-root>","<user id>"].
  std::string owner;
  std::filesystem::path workspace_root;
  std::string user_id;
};

// ["<scope>","<user>"], written as compact JSON.
std::string recording_owner_text(const std::string& scope, const std::string& user_id);

// The identity of the moment: none when no workspace is bound, nobody is
// signed in, or the settings cannot be read. The settings are read on the
// blocking pool.
async::Task<std::optional<RecordingIdentity>> current_recording_identity();

// Blocking. The canonical sources/raw folder of `who`, when `dir` names it
// (compared in canonical form: a trailing slash or doubled slashes do not
// matter; links, "..", other folders do). The folder is created, through the
// folder guards, only once `dir` is known to name it. Anything else:
// "录音目录不可用", with nothing created.
Result<std::filesystem::path> own_recording_folder(const RecordingIdentity& who, const std::string& dir);

// The owner of a file lying in some user's sources/raw of a workspace, from
// the path alone: <root>/quor/users/<user>/sources/raw/<file>, where <root> is
// .../deployments/<id> for a deployment and anything else for the legacy root.
// `user_hint`: a user id to use instead of the folder name when the two differ
// only in letter case. None when the file lies in no such folder.
std::optional<std::string> owner_of_recording_file(const std::filesystem::path& file,
                                                   const std::optional<std::string>& user_hint);

}  // namespace quor::audio
