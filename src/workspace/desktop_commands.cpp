/*
 * Carries out the file actions that involve the desktop: showing and opening files, staging picked
 * ones, and saving documents and downloaded materials. Paths named by a caller or returned by the
 * runtime for a material are checked against the workspace before use, while targets picked in a
 * save dialog are taken as chosen. The coroutines await dialogs and the runtime directly and hand
 * file copying and desktop opening to run_blocking. The save and reveal-saved flows hold the read
 * side of download_lock, and save_document leaves the record that reveal_saved_document later
 * reads.
 */
#include "workspace/desktop_commands.hpp"

// g++ 12 reports a false mismatched-new-delete on Asio coroutine frames.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "deployment_binding/runtime_context.hpp"
#include "platform/text/text.hpp"
#include "service_credentials/service_credentials.hpp"
#include "workspace/artifact_paths.hpp"
#include "workspace/download_lock.hpp"
#include "workspace/folder_guards.hpp"
#include "workspace/layout.hpp"
#include "workspace/local_io.hpp"
#include "workspace/local_paths.hpp"
#include "workspace/root.hpp"
#include "workspace/staging.hpp"

namespace quor::workspace {
namespace fs = std::filesystem;
using json::Json;

namespace {

Json status_reply(std::string_view status) { return Json{{"status", status}}; }
Json file_status_reply(std::string_view file_name, std::string_view status) {
  return Json{{"file_name", file_name}, {"status", status}};
}

// Nothing for a bare name such as "a.md", which has no parent, and for "/", whose parent_path is
// itself.
std::optional<fs::path> parent_of(const fs::path& p) {
  if (!p.has_parent_path() || p.parent_path() == p) return std::nullopt;
  return p.parent_path();
}

// The last component as UTF-8 text, or nothing.
std::optional<std::string> file_name_text(const fs::path& p) {
  // A path that ends in a slash has an empty filename. Text that is not valid UTF-8 is refused
  // because callers put the name into JSON replies.
  const std::string name = p.filename().string();
  if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace

// ------------------------------------------------------ open, reveal, media

Result<Json> open_artifact_folder(std::string_view reference, desktop::Desktop& desktop) {
  const fs::path root = resolve_workspace_root();
  auto p = resolve_artifact_path(root, reference);
  if (!p.ok()) return std::move(p).take_error();
  // Revealing selects the file itself. When that fails, opening the parent folder is the fallback,
  // and the status tells the caller which of the two happened.
  if (desktop.reveal(p->string()).ok()) return status_reply("revealed");
  const auto parent = parent_of(*p);
  if (!parent) return err("Artifact folder is missing");
  auto opened = desktop.open_path(parent->string());
  if (!opened.ok()) return std::move(opened).take_error();
  return status_reply("folder_opened");
}

Result<Json> reveal_local_file(std::string_view path, desktop::Desktop& desktop) {
  const fs::path root = resolve_workspace_root();
  auto user = service_credentials::read_current_user_id(root);
  if (!user.ok()) return std::move(user).take_error();
  // `*user` is still an optional here, so nobody being signed in is left for
  // check_local_media_path to judge.
  auto p = check_local_media_path(path, root, *user);
  if (!p.ok()) return std::move(p).take_error();
  if (desktop.reveal(p->string()).ok()) return status_reply("revealed");
  const auto parent = parent_of(*p);
  if (!parent) return err("录音文件所在文件夹不可用");
  auto shown = check_desktop_path_length(parent->string());
  if (!shown.ok()) return std::move(shown).take_error();
  auto opened = desktop.open_path(*shown);
  if (!opened.ok()) return std::move(opened).take_error();
  return status_reply("folder_opened");
}

namespace {

// The wrappers own their string, since a string_view could outlive the caller's text once the work
// runs on another thread. The desktop travels as a pointer and is not owned, so it must live until
// the task has finished.
Result<Json> open_artifact_folder_blocking(std::string reference, desktop::Desktop* desktop) {
  return open_artifact_folder(reference, *desktop);
}

Result<Json> reveal_local_file_blocking(std::string path, desktop::Desktop* desktop) {
  return reveal_local_file(path, *desktop);
}

Result<Json> open_local_file_blocking(std::string path, desktop::Desktop* desktop) {
  return open_local_file(path, *desktop);
}

}  // namespace

async::Task<Result<Json>> open_artifact_folder_task(std::string reference, desktop::Desktop& desktop) {
  co_return co_await async::run_blocking(&open_artifact_folder_blocking, std::move(reference), &desktop);
}

async::Task<Result<Json>> reveal_local_file_task(std::string path, desktop::Desktop& desktop) {
  co_return co_await async::run_blocking(&reveal_local_file_blocking, std::move(path), &desktop);
}

async::Task<Result<Json>> open_local_file_task(std::string path, desktop::Desktop& desktop) {
  co_return co_await async::run_blocking(&open_local_file_blocking, std::move(path), &desktop);
}

Result<Json> open_local_file(std::string_view path, desktop::Desktop& desktop) {
  const fs::path root = resolve_workspace_root();
  auto user = service_credentials::read_current_user_id(root);
  if (!user.ok()) return std::move(user).take_error();
  // Goes through resolve_local_path, not the media check that revealing and playback use. Success
  // is answered with a JSON null, as there is no fallback to report.
  auto p = resolve_local_path(path, root, *user);
  if (!p.ok()) return std::move(p).take_error();
  auto opened = desktop.open_path(p->string());
  if (!opened.ok()) return std::move(opened).take_error();
  return Json(nullptr);
}

Result<Json> authorize_local_media(std::string_view path, const AllowMediaFile& allow_file) {
  const fs::path root = resolve_workspace_root();
  auto user = service_credentials::read_current_user_id(root);
  if (!user.ok()) return std::move(user).take_error();
  auto p = check_local_media_path(path, root, *user);
  if (!p.ok()) return std::move(p).take_error();
  // Permission is granted for the checked path, not for the text the caller passed, and the same
  // path goes back in the reply. lossy_utf8 keeps that reply valid JSON text even when the file
  // name is not UTF-8.
  auto allowed = allow_file(*p);
  if (!allowed.ok()) return err("无法放行本机录音播放：" + allowed.error());
  return Json(text::lossy_utf8(p->native()));
}

// Gives the checked path as plain text for a recording job. `staged_allowed` is passed on
// unchanged, so check_recording_job_file alone decides what it permits.
Result<std::string> recording_job_file(std::string path, bool staged_allowed) {
  const fs::path root = resolve_workspace_root();
  auto user = service_credentials::read_current_user_id(root);
  if (!user.ok()) return std::move(user).take_error();
  auto p = check_recording_job_file(path, root, *user, staged_allowed);
  if (!p.ok()) return std::move(p).take_error();
  return text::lossy_utf8(p->native());
}

// ------------------------------------------------------------------ picker

std::vector<std::string> normalize_picker_extensions(const std::vector<std::string>& extensions) {
  // Order and duplicates are kept, and unusable entries are dropped without an error. " .PDF"
  // becomes "pdf"; "tar.gz" is dropped for its inner dot, "*" for not being a letter or digit, and
  // "..." because nothing remains once its leading dots are gone. An entry may have at most 16
  // characters.
  std::vector<std::string> out;
  for (const auto& raw : extensions) {
    std::string e(text::trim(raw));
    e.erase(0, e.find_first_not_of('.') == std::string::npos ? e.size() : e.find_first_not_of('.'));
    e = text::ascii_lower(e);
    const bool plain = std::all_of(e.begin(), e.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    if (!e.empty() && e.size() <= 16 && plain) out.push_back(std::move(e));
  }
  return out;
}

desktop::OpenDialogOptions picker_dialog_options(const std::optional<std::string>& title,
                                                 const std::optional<std::string>& filter_name,
                                                 const std::optional<std::vector<std::string>>& extensions) {
  desktop::OpenDialogOptions o;
  o.title = title.value_or("选择 Quor 资料");
  o.multiple = true;
  if (extensions) {
    auto accepted = normalize_picker_extensions(*extensions);
    // A filter is added only if at least one extension survived. With none left the dialog gets no
    // filter, and `filter_name` goes unused.
    if (!accepted.empty()) o.filters.push_back({filter_name.value_or("支持的文件"), std::move(accepted)});
  }
  return o;
}

namespace {

// Stages the chosen files in order; the first failure ends it.
Result<Json> stage_picked(const std::vector<desktop::ChosenLocation>& chosen) {
  Json records = Json::array();
  const fs::path root = resolve_workspace_root();
  // Locations without a local path and anything that is not a regular file are skipped silently,
  // so the reply can hold fewer records than files chosen.
  for (const auto& c : chosen) {
    if (!c.path) continue;
    const fs::path source(*c.path);
    if (!is_regular_file_following_links(source)) continue;
    const std::string display = file_name_text(source).value_or("source");
    const std::string path_text = text::lossy_utf8(source.native());
    // The hash covers the whole source path, not just the name, so two files called "a.docx" from
    // different folders are told apart. It goes into both the staging location and the record's
    // id.
    const std::string hash = hash_text(path_text);
    auto staged = stage_clipboard_file_in(root, hash, display);
    if (!staged.ok()) return std::move(staged).take_error();
    // The target lies in the staging area and was not picked by the user, so a link in its final
    // place is refused, unlike in the save flows.
    auto copied = copy_file_replacing(source, *staged, FinalLink::refuse);
    if (!copied.ok()) return err(stage_failure_text(display, copied.error()));
    records.push_back(describe_source_file("source_" + hash, display, *staged, std::nullopt));
  }
  return records;
}

}  // namespace

async::Task<Result<Json>> pick_source_files(std::optional<std::string> title, std::optional<std::string> filter_name,
                                            std::optional<std::vector<std::string>> extensions,
                                            desktop::Desktop& desktop) {
  desktop::OpenDialogOptions options = picker_dialog_options(title, filter_name, extensions);
  auto chosen = co_await desktop.open_dialog(std::move(options));
  // A cancelled dialog gives the same empty array as a choice with nothing usable in it, not an
  // error.
  if (!chosen) co_return Json::array();
  co_return co_await async::run_blocking(&stage_picked, std::move(*chosen));
}

// --------------------------------------------------------------- downloads

namespace {

// The target is the user's choice in the save dialog: a link there is followed.
Status write_minutes(fs::path path, std::string content) {
  return write_whole_file(path, content, FinalLink::follow);
}

Status open_blocking(desktop::Desktop* d, std::string path) { return d->open_path(path); }

}  // namespace

async::Task<Result<Json>> save_document(std::string file_name, std::string content, desktop::Desktop& desktop) {
  // The guard lives in the coroutine frame, so the read lock is held until the coroutine ends,
  // including the time the dialog is open.
  auto guard = co_await download_lock().read();
  auto context = co_await resolve_workspace_context();
  if (!context.ok()) co_return std::move(context).take_error();
  auto user = co_await service_credentials::read_current_user_id_async(context->workspace_root);
  if (!user.ok()) co_return std::move(user).take_error();
  if (!*user) co_return err("请先登录 Quor，再保存会议纪要");
  // Sign-in and size are checked before the dialog, so the user is not asked for a location that
  // could not be used. The limit counts bytes, not characters.
  if (content.size() > kMaxMinutesBytes) co_return err("会议纪要内容过大，无法保存");
  const std::string suggested = sanitize_download_name(file_name, "会议纪要.md");

  desktop::SaveDialogOptions options;
  options.file_name = suggested;
  auto chosen = co_await desktop.save_dialog(std::move(options));
  if (!chosen) co_return file_status_reply(suggested, "cancelled");
  if (!chosen->path) co_return err(desktop::kNotALocalPath);
  const fs::path target(*chosen->path);
  // The user may have changed the name in the dialog, so the reply reports the chosen one and
  // falls back to the suggestion if that is not valid UTF-8.
  const std::string reply_name = file_name_text(target).value_or(suggested);
  // `target` is copied into the call because it is needed again for the record below, while
  // `content` is moved.
  auto written = co_await async::run_blocking(&write_minutes, target, std::move(content));
  if (!written.ok()) co_return std::move(written).take_error();
  // Recorded only after the write succeeded, together with the user id, which
  // reveal_saved_blocking compares before it shows the location.
  remember_saved_download(SavedDownload{**user, target});
  co_return file_status_reply(reply_name, "saved");
}

namespace {

Result<Json> reveal_saved_blocking(desktop::Desktop* d, std::string user_id) {
  auto saved = last_saved_download();
  if (!saved) return err("还没有可打开位置的下载文件");
  // The record may date from before a change of user, so a file saved by one user is not shown to
  // the next.
  if (saved->user_id != user_id) return err("当前登录用户不能打开其他用户的下载位置");
  // The file can have been moved or deleted since it was saved, so its presence is tested anew on
  // each request.
  if (!is_regular_file_following_links(saved->path)) return err("下载文件已不存在，请重新下载");
  if (d->reveal(saved->path.string()).ok()) return Json{{"status", "revealed"}};
  const auto parent = parent_of(saved->path);
  if (!parent) return err("下载文件所在文件夹不可用");
  auto opened = d->open_path(parent->string());
  if (!opened.ok()) return std::move(opened).take_error();
  return Json{{"status", "folder_opened"}};
}

}  // namespace

async::Task<Result<Json>> reveal_saved_document(desktop::Desktop& desktop) {
  auto guard = co_await download_lock().read();
  auto context = co_await resolve_workspace_context();
  if (!context.ok()) co_return std::move(context).take_error();
  auto user = co_await service_credentials::read_current_user_id_async(context->workspace_root);
  if (!user.ok()) co_return std::move(user).take_error();
  if (!*user) co_return err("请先登录 Quor，再打开会议纪要位置");
  co_return co_await async::run_blocking(&reveal_saved_blocking, &desktop, **user);
}

// Accepts 1 to 128 ASCII letters, digits, "-", "." and "_". As "/" is excluded, an accepted id is
// exactly one path component, which the fixed depth in check_material_cache_file depends on.
bool is_material_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  // The runtime may join the ids into its cache path: these two would step out of it.
  if (id == "." || id == "..") return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

Result<fs::path> check_material_cache_file(std::string_view file_path, std::string_view user_id,
                                           std::string_view project_id, std::string_view material_id) {
  const fs::path given{std::string(file_path)};
  if (!given.is_absolute() || !is_regular_file_following_links(given)) return err("材料缓存文件不存在");
  const fs::path root = resolve_workspace_root();
  auto base = canonicalize(root / "quor");
  if (!base.ok()) return std::move(base).take_error();
  auto canonical = canonicalize(given);
  if (!canonical.ok()) return std::move(canonical).take_error();
  if (!path_is_under(*canonical, *base)) return err("材料缓存文件不在Quor用户目录");

  // Only the last component of the user's folder path is taken, to be compared as one element of
  // `expected`.
  const std::string user_folder = user_folder_path(root, user_id, user_id).filename().string();
  const std::vector<std::string> expected = {"users", user_folder, ".state", "quillmart-project-material-downloads",
                                             std::string(project_id), std::string(material_id)};
  std::vector<std::string> rest;
  auto it = canonical->begin();
  // Steps over the components of the base: for "/w/quor" these are "/", "w" and "quor", so `rest`
  // starts at "users". The path_is_under test above must come first, as it ensures that the
  // canonical path has that many components.
  for (auto b = base->begin(); b != base->end(); ++b) ++it;
  for (; it != canonical->end(); ++it) rest.push_back(it->string());
  // Six components are fixed and the seventh, the file name, is free. The size test has to come
  // first because std::equal reads six elements from `rest`.
  if (rest.size() != 7 || !std::equal(expected.begin(), expected.end(), rest.begin())) {
    return err("材料缓存路径不符合受控目录契约");
  }
  return canonical;
}

namespace {

struct MaterialChecked {
  fs::path canonical;
  std::string file_name;
};

// Joins the sign-in check with the cache-path check, so that the path is measured against the user
// signed in at this moment. The result carries the canonical path and its name for the open or
// save step.
Result<MaterialChecked> check_material_blocking(std::string file_path, std::string project_id,
                                                std::string material_id) {
  const fs::path root = resolve_workspace_root();
  auto user = service_credentials::read_current_user_id(root);
  if (!user.ok()) return std::move(user).take_error();
  if (!*user) return err("当前用户未登录，请重新执行原件操作");
  auto canonical = check_material_cache_file(file_path, **user, project_id, material_id);
  if (!canonical.ok()) return std::move(canonical).take_error();
  auto name = file_name_text(*canonical);
  if (!name) return err("材料原始文件名无效");
  return MaterialChecked{*canonical, *name};
}

Result<Json> open_material_blocking(desktop::Desktop* d, MaterialChecked m) {
  auto shown = check_desktop_path_length(m.canonical.string());
  if (!shown.ok()) return std::move(shown).take_error();
  auto opened = d->open_path(*shown);
  if (!opened.ok()) return std::move(opened).take_error();
  return file_status_reply(m.file_name, "opened");
}

// The target comes from the save dialog, so a link there is followed, as in write_minutes.
Status copy_blocking(fs::path from, fs::path to) { return copy_file_replacing(from, to, FinalLink::follow); }

}  // namespace

// Has the runtime fetch the original into its cache, checks the path it returns, then opens that
// file or copies it to a chosen place. The action and both ids are checked first, so a bad request
// never reaches the runtime.
async::Task<Result<Json>> pmo_material_action(std::string action, std::string project_id, std::string material_id,
                                              RuntimeRequest runtime, desktop::Desktop& desktop) {
  if (action != "download" && action != "open") co_return err("不支持的材料原件操作");
  if (!is_material_id(project_id) || !is_material_id(material_id)) co_return err("材料原件操作包含非法ID");
  Json input = Json::object();
  input["material_id"] = material_id;
  input["project_id"] = project_id;
  auto reply = co_await runtime("project-material-download", std::move(input));
  if (!reply.ok()) co_return std::move(reply).take_error();
  // The reply's shape is tested before the value is read, so a missing or non-string file_path
  // ends as an error result.
  if (!reply->is_object() || !reply->contains("file_path") || !(*reply)["file_path"].is_string()) {
    co_return err("材料下载未返回本地文件");
  }
  std::string file_path = (*reply)["file_path"].get<std::string>();

  // The lock is taken only after the runtime has answered, so the fetch itself does not hold it.
  // It then covers the check, the dialog and the copy.
  auto guard = co_await download_lock().read();
  auto checked = co_await async::run_blocking(&check_material_blocking, std::move(file_path), project_id, material_id);
  if (!checked.ok()) co_return std::move(checked).take_error();

  // `checked` can be moved here because this branch returns. The save branch below copies the path
  // instead, since it still needs the file name for its replies.
  if (action == "open") co_return co_await async::run_blocking(&open_material_blocking, &desktop, std::move(*checked));

  desktop::SaveDialogOptions options;
  options.file_name = checked->file_name;
  auto chosen = co_await desktop.save_dialog(std::move(options));
  if (!chosen) co_return file_status_reply(checked->file_name, "cancelled");
  if (!chosen->path) co_return err(desktop::kNotALocalPath);
  // Unlike save_document, this does not call remember_saved_download after the copy.
  auto copied = co_await async::run_blocking(&copy_blocking, checked->canonical, fs::path(*chosen->path));
  if (!copied.ok()) co_return std::move(copied).take_error();
  co_return file_status_reply(checked->file_name, "saved");
}

// Here the runtime writes the file itself: this code only picks the target and passes it on as
// `target_path`. The read lock is therefore held across the runtime call as well as the dialog.
async::Task<Result<Json>> save_fetched_source(std::string kind, std::string id, std::optional<std::string> source_id,
                                              std::string file_name, bool open_after_save, RuntimeRequest runtime,
                                              desktop::Desktop& desktop) {
  auto guard = co_await download_lock().read();
  auto context = co_await binding::resolve_runtime_deployment_context();
  if (!context.ok()) co_return std::move(context).take_error();
  auto user = co_await service_credentials::read_current_user_id_async(context->workspace_root);
  if (!user.ok()) co_return std::move(user).take_error();
  if (!*user) co_return err("请先登录 Quor，再下载材料");
  const std::string suggested = sanitize_download_name(file_name, "材料.md");

  desktop::SaveDialogOptions options;
  options.file_name = suggested;
  auto chosen = co_await desktop.save_dialog(std::move(options));
  if (!chosen) co_return file_status_reply(suggested, "cancelled");
  if (!chosen->path) co_return err(desktop::kNotALocalPath);
  const std::string target = text::lossy_utf8(*chosen->path);

  Json input = Json::object();
  input["id"] = id;
  input["kind"] = kind;
  // The key is always sent, with null standing for an absent source id.
  input["source_id"] = source_id ? Json(*source_id) : Json(nullptr);
  input["target_path"] = target;
  auto reply = co_await runtime("save-fetched-source", std::move(input));
  if (!reply.ok()) co_return std::move(reply).take_error();
  // Only an object whose status is the string "saved" counts as saved. Other replies skip the
  // opening step and go back to the caller as they are.
  const bool saved = reply->is_object() && reply->contains("status") && (*reply)["status"].is_string() &&
                     (*reply)["status"].get<std::string>() == "saved";
  if (saved && open_after_save) {
    auto shown = check_desktop_path_length(target);
    if (!shown.ok()) co_return std::move(shown).take_error();
    // An error from the length check or from opening replaces the runtime's reply, although the
    // runtime has already reported the file as saved.
    auto opened = co_await async::run_blocking(&open_blocking, &desktop, *shown);
    if (!opened.ok()) co_return std::move(opened).take_error();
  }
  co_return std::move(*reply);
}

}  // namespace quor::workspace
