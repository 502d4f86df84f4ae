#pragma once
// Bodies of the local-file commands that hand files to the desktop, stage
// picked files and save downloads. The command table unpacks the page's
// arguments and calls these with desktop::desktop() (and, where the runtime
// is involved, runtime::runtime_request).
//
// The synchronous bodies (open/authorise) run inside the command dispatch;
// the Task bodies do their file work on the blocking pool and await the
// dialogs without occupying a thread. Revealing may have to wait for a file
// manager to start, so both reveal commands are Tasks around blocking bodies.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/async/async.hpp"
#include "platform/core/result.hpp"
#include "platform/desktop/desktop.hpp"
#include "platform/json/json.hpp"

namespace quor::workspace {

// ------------------------------------------------------ open, reveal, media

// quor_open_artifact_folder {ref}: the blocking body and the command's Task.
Result<json::Json> open_artifact_folder(std::string_view reference, desktop::Desktop& desktop);
async::Task<Result<json::Json>> open_artifact_folder_task(std::string reference, desktop::Desktop& desktop);
// quor_reveal_local_file {path}: the blocking body and the command's Task.
Result<json::Json> reveal_local_file(std::string_view path, desktop::Desktop& desktop);
async::Task<Result<json::Json>> reveal_local_file_task(std::string path, desktop::Desktop& desktop);
// quor_open_local_file {path}: the blocking body (it reads the file to refuse a
// runnable one, then starts its program) and the command's Task.
Result<json::Json> open_local_file(std::string_view path, desktop::Desktop& desktop);
async::Task<Result<json::Json>> open_local_file_task(std::string path, desktop::Desktop& desktop);
// quor_authorize_local_media {path}; `allow_file` adds one file to the asset
// protocol's scope (the command layer passes asset_scope().allow_file).
using AllowMediaFile = std::function<Status(const std::filesystem::path&)>;
Result<json::Json> authorize_local_media(std::string_view path, const AllowMediaFile& allow_file);

// The path a recording job command hands to the runtime (ingest with
// `staged_allowed`, decode completion without): the canonical path of the
// signed-in user's own file, or the path rule's refusal. Blocking: it reads
// the settings and the file system.
Result<std::string> recording_job_file(std::string path, bool staged_allowed);

// ------------------------------------------------------------------ picker

// Trim, drop leading dots, ASCII lower-case; keep 1..16 ASCII letters/digits.
std::vector<std::string> normalize_picker_extensions(const std::vector<std::string>& extensions);
desktop::OpenDialogOptions picker_dialog_options(const std::optional<std::string>& title,
                                                 const std::optional<std::string>& filter_name,
                                                 const std::optional<std::vector<std::string>>& extensions);
// quor_pick_source_files {title?, filterName?, extensions?}
async::Task<Result<json::Json>> pick_source_files(std::optional<std::string> title,
                                                  std::optional<std::string> filter_name,
                                                  std::optional<std::vector<std::string>> extensions,
                                                  desktop::Desktop& desktop);

// --------------------------------------------------------------- downloads

inline constexpr std::size_t kMaxMinutesBytes = 16777216;

// quor_recordings_save_document {fileName, content}
async::Task<Result<json::Json>> save_document(std::string file_name, std::string content, desktop::Desktop& desktop);
// quor_recordings_reveal_saved_document
async::Task<Result<json::Json>> reveal_saved_document(desktop::Desktop& desktop);

// The runtime's single request operation (runtime::runtime_request).
using RuntimeRequest = std::function<async::Task<Result<json::Json>>(std::string action, json::Json input)>;

// 1..128 bytes of ASCII letters, digits, '-', '.', '_', and neither "." nor "..".
bool is_material_id(std::string_view id);

// The cached file must lie at <root>/quor/users/<user folder>/.state/
// quillmart-project-material-downloads/<project>/<material>/<name>, the user
// folder being the one user_folder_path finds for the stored id.
Result<std::filesystem::path> check_material_cache_file(std::string_view file_path, std::string_view user_id,
                                                        std::string_view project_id, std::string_view material_id);

// quor_pmo_material_action {action, projectId, materialId}
async::Task<Result<json::Json>> pmo_material_action(std::string action, std::string project_id,
                                                    std::string material_id, RuntimeRequest runtime,
                                                    desktop::Desktop& desktop);

// quor_save_fetched_source {kind, id, sourceId?, fileName, openAfterSave?}
async::Task<Result<json::Json>> save_fetched_source(std::string kind, std::string id,
                                                    std::optional<std::string> source_id, std::string file_name,
                                                    bool open_after_save, RuntimeRequest runtime,
                                                    desktop::Desktop& desktop);

}  // namespace quor::workspace
