// The one declarative table of the 154 commands: name, synchronous or not,
// runtime action (written out, never derived from the name), arguments in
// extraction order with their type words, input keys and absent rules, and
// the body. Plain forwarded commands use the frame `forward`.
#include <exception>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands/command_table.hpp"
#include "commands/handlers.hpp"

namespace quor::commands {
namespace {

using A = ArgSpec;
using T = ArgType;

// ------------------------------------------------------------ argument words
A str(std::string_view key, std::string_view target = {}) { return {key, T::String, target}; }
// `absent` says what the input gets when the page sends no value. The entries below give a
// `default_text` only together with `Absent::Text`, as with "manual" for the sync reason.
A ostr(std::string_view key, std::string_view target = {}, Absent absent = Absent::Null,
       std::string_view default_text = {}) {
  return {key, T::OptString, target, absent, default_text};
}
A bol(std::string_view key, std::string_view target = {}) { return {key, T::Bool, target}; }
// The default rule is null. Entries whose runtime action expects a plain flag ask for
// `Absent::False` instead, such as `forceScan`.
A obol(std::string_view key, std::string_view target = {}, Absent absent = Absent::Null) {
  return {key, T::OptBool, target, absent};
}
// Used with `kWholeInput` as the target when the page's value is the entire input. The bodies of
// those entries read `values[0]`, so such an argument must stand first in its list.
A val(std::string_view key, std::string_view target = {}) { return {key, T::Value, target}; }
A oval(std::string_view key, std::string_view target = {}) { return {key, T::OptValue, target}; }
A list(std::string_view key, std::string_view target = {}) { return {key, T::StringList, target}; }
// As with the other optional words, absent means null unless the entry says otherwise;
// `allowRelativeDirs` asks for an empty list.
A olist(std::string_view key, std::string_view target = {}, Absent absent = Absent::Null) {
  return {key, T::OptStringList, target, absent};
}
A u8(std::string_view key, std::string_view target = {}) { return {key, T::U8, target}; }
A u32(std::string_view key, std::string_view target = {}) { return {key, T::U32, target}; }
A ou32(std::string_view key, std::string_view target = {}) { return {key, T::OptU32, target}; }
A oi64(std::string_view key, std::string_view target = {}) { return {key, T::OptI64, target}; }
A u64(std::string_view key, std::string_view target = {}) { return {key, T::U64, target}; }
A ou64(std::string_view key, std::string_view target = {}) { return {key, T::OptU64, target}; }
// Takes no target: the only entry using it is answered locally and sends no runtime input.
A files(std::string_view key) { return {key, T::ClipboardFiles, {}}; }

// ----------------------------------------------------------------- entries
struct Entry {
  // A view, not a copy: it has to refer to text that outlives the table, which the string literals
  // below do.
  std::string_view name;
  // Decides which of the two body pointers is set and, later, which handler the public command
  // receives.
  bool synchronous = false;
  // Sent to the runtime exactly as written. Two entries may share one action: both the session
  // file and the artifact content commands send "artifact-content" with different arguments.
  std::string_view action;
  // Owns the argument list. Commands and invocations hold only spans into it, so it must not
  // change once the table is built.
  std::vector<ArgSpec> args;
  // Exactly one of the two body pointers is set, in step with `synchronous`; the makers below keep
  // that rule, so entries should be created through them.
  SyncBody sync_body = nullptr;
  AsyncBody async_body = nullptr;
};

// The list is taken by value and moved in, so an entry may be written with shared argument words
// without touching them.
Entry fwd(std::string_view name, std::string_view action, std::vector<ArgSpec> args = {}) {
  return {name, false, action, std::move(args), nullptr, &forward};
}
// For commands that talk to the runtime but need steps around the request. The body still finds
// the action in its invocation and decides itself whether to use the built input.
Entry special(std::string_view name, std::string_view action, std::vector<ArgSpec> args, AsyncBody body) {
  return {name, false, action, std::move(args), nullptr, body};
}
// Leaves the action empty, so the body given here must not be one that forwards `inv.action`. The
// arguments need no target, because bodies read them by the page's key.
Entry local(std::string_view name, std::vector<ArgSpec> args, AsyncBody body) {
  return {name, false, {}, std::move(args), nullptr, body};
}
// The only maker of synchronous entries. Its body runs on the thread that dispatches, so work that
// may wait belongs in an asynchronous entry instead.
Entry local_sync(std::string_view name, std::vector<ArgSpec> args, SyncBody body) {
  return {name, true, {}, std::move(args), body, nullptr};
}

// Returns a fresh list on each call; `table()` calls it once and keeps the result. The words
// declared first are shared by several entries, so changing one changes each command that uses it.
std::vector<Entry> entries() {
  // Pairs the page's camelCase key with the runtime's name: a page sending {"jobId": "j1"} has
  // "j1" placed under `job_id`.
  const A job = str("jobId", "job_id");
  // For commands whose page key is `sessionId`. Some session commands take the key `id` instead
  // and spell out their own word with the same runtime target.
  const A session = str("sessionId", "session_id");
  const A operation = str("operationId", "operation_id");
  // Shared by the commands that create or regenerate a document share, so the accepted number type
  // is the same for all of them.
  const A days = u8("durationDays", "duration_days");
  const A notification = str("notificationId", "notification_id");
  // In plain forwarded entries the target names the input key. The decision commands read the
  // value by `taskId` and build their input afresh, so there the target has no effect on what is
  // sent.
  const A task = str("taskId", "task_id");
  const A idempotency = str("idempotencyKey", "idempotency_key");
  // Not called `login`, because a local of that name would hide the body function that `&login`
  // refers to in the list below.
  const A login_id = str("loginId", "login_id");
  const A group = str("groupId", "group_id");
  const A ticket = str("ticketId", "ticket_id");
  const A title = str("title", "title");
  // Key and target are both `id`. The session entries that map the page's `id` to `session_id`
  // cannot use this word.
  const A id = str("id", "id");
  // Carries a target because the inbox commands forward it. The local file commands declare `path`
  // without one, since nothing is sent for them.
  const A path = str("path", "path");

  // Each name must be unique and 10 to 44 bytes long, or `find_command` will not reach the entry.
  // Both limits are in use: "ble_advise" has 10 bytes and
  // "quor_get_operating_overview_bootstrap_status" has 44.
  return {
      // Notifications and the home brief feed.
      fwd("quor_list_notifications", "list-notifications"),
      fwd("quor_archive_notification", "archive-notification", {notification}),
      fwd("quor_mark_notification_read", "mark-notification-read", {notification}),
      fwd("quor_home_brief_feed", "home-brief-feed"),
      fwd("quor_home_brief_feed_mark_read", "home-brief-feed-mark-read"),
      fwd("quor_restore_notification", "restore-notification", {notification}),

      // Sessions and messages.
      fwd("quor_list_sessions", "list-sessions"),
      fwd("quor_list_session_groups", "list-session-groups"),
      fwd("quor_get_session_snapshot", "session", {str("id", "session_id")}),
      fwd("quor_delete_session", "delete-session", {str("id", "session_id")}),
      fwd("quor_get_session_file_content", "artifact-content", {session, str("filePath", "file_path")}),
      fwd("quor_create_session_group", "create-session-group", {title}),
      fwd("quor_move_session_to_group", "move-session-to-group", {session, ostr("groupId", "group_id")}),
      special("quor_submit_user_message", "send-message", {val("input")}, &submit_user_message),
      fwd("quor_get_entry_workspace", "entry-workspace", {val("entry", "entry")}),
      special("quor_create_session", "create-session", {val("seed", "seed")}, &create_session),
      special("quor_poll_session_events", "events", {session, u64("cursor", "cursor")}, &poll_session_events),
      fwd("quor_rename_session", "rename-session", {session, title}),
      fwd("quor_abort_session", "abort-session", {session, ostr("summary", "summary")}),
      fwd("quor_update_session_entry", "update-session-entry", {str("id", "session_id"), val("entry", "entry")}),
      fwd("quor_list_session_trace_ids", "list-session-trace-ids", {session}),
      fwd("quor_delete_session_group", "delete-session-group", {group}),
      fwd("quor_rename_session_group", "rename-session-group", {group, title}),
      fwd("quor_get_artifact_content", "artifact-content", {session, str("artifactId", "artifact_id")}),

      // Answers, adjudications, skills and search.
      special("quor_adjudicate_answer", "adjudicate-answer", {val("input", kWholeInput)}, &forward_whole_input),
      special("quor_get_attribution", "get-attribution", {val("input", kWholeInput)}, &forward_whole_input),
      special("quor_log_answer_feedback", "log-answer-feedback", {val("input", kWholeInput)}, &forward_whole_input),
      fwd("quor_list_adjudications", "list-adjudications", {session}),
      fwd("quor_list_skills", "list-skills", {ostr("agentRuntime", "agent_runtime", Absent::Omit)}),
      fwd("quor_search_workspace", "search", {str("query", "query")}),
      fwd("quor_search_workspace_aggregate", "search-aggregate", {str("query", "query")}),

      // Recording jobs.
      special("quor_recordings_snapshot", "recordings-snapshot", {obol("forceScan", "force_scan", Absent::False)},
              &recordings_snapshot),
      fwd("quor_recordings_hotwords", "recordings-hotwords"),
      fwd("quor_recordings_retry", "recordings-retry", {job}),
      fwd("quor_recordings_stop_processing", "recordings-stop-processing", {job}),
      fwd("quor_recordings_continue", "recordings-continue", {job}),
      fwd("quor_recordings_regenerate", "recordings-regenerate", {job, str("templateId", "template_id")}),
      fwd("quor_recordings_update_title", "recordings-update-title", {job, title}),
      fwd("quor_recordings_share", "recordings-share", {job, list("recipientQueries", "recipient_queries")}),
      fwd("quor_recordings_note_content", "recordings-note-content", {job}),
      fwd("quor_recordings_transcript_content", "recordings-transcript-content", {job}),
      special("quor_recordings_live_transcription", "recordings-live-transcription", {val("input", kWholeInput)},
              &recordings_live_transcription),
      fwd("quor_recordings_origin_session_job", "recordings-origin-session-job", {session}),
      special("quor_recordings_ingest_file", "recordings-ingest-file",
              {str("filePath", "file_path"), ostr("templateId", "template_id"), ostr("profileId", "profile_id"),
               ostr("originName", "origin_name"), ou64("originSizeBytes", "origin_size_bytes"),
               ostr("originSessionId", "origin_session_id")},
              &recordings_ingest_file),
      fwd("quor_recordings_resume_processing", "recordings-resume-processing", {job, str("mode", "mode")}),
      special("quor_recordings_decode_complete", "recordings-decode-complete",
              {job, str("decodedPath", "decoded_path")}, &recordings_decode_complete),
      fwd("quor_recordings_cancel", "recordings-cancel", {job}),
      fwd("quor_recordings_save_hotwords", "recordings-save-hotwords", {list("hotwords", "hotwords")}),
      fwd("quor_recordings_delete", "recordings-delete", {job}),
      fwd("quor_recordings_templates", "recordings-templates",
          {ostr("templateId", "template_id"), ostr("createName", "create_name"), ostr("content", "content"),
           obol("setDefault", "set_default", Absent::False)}),

      // Document shares.
      fwd("quor_create_recording_note_document_share", "create-recording-note-document-share",
          {job, operation, days}),
      fwd("quor_create_artifact_document_share", "create-artifact-document-share",
          {session, str("artifactId", "artifact_id"), operation, days}),
      fwd("quor_cancel_document_share_creation", "cancel-document-share-creation", {operation}),
      fwd("quor_create_answer_document_share", "create-answer-document-share",
          {session, str("messageId", "message_id"), operation, days}),
      fwd("quor_document_share_creation_status", "document-share-creation-status", {operation}),
      fwd("quor_retry_document_share_persistence", "retry-document-share-persistence", {operation}),
      fwd("quor_regenerate_document_share", "regenerate-document-share", {ticket, days}),
      fwd("quor_revoke_document_share", "revoke-document-share", {ticket}),

      // Knowledge folders.
      fwd("quor_knowledge_folder_status", "knowledge-folder-status"),
      fwd("quor_knowledge_folder_list_children", "knowledge-folder-list-children", {str("rootPath", "root_path")}),
      fwd("quor_knowledge_folder_connect", "knowledge-folder-connect",
          {str("rootPath", "root_path"), olist("allowRelativeDirs", "allow_relative_dirs", Absent::EmptyList)}),
      fwd("quor_knowledge_folder_disconnect", "knowledge-folder-disconnect"),

      // Account, setup, users and settings.
      fwd("quor_personal_token_usage", "personal-token-usage"),
      fwd("quor_get_setup_state", "setup-state"),
      special("quor_bootstrap", "bootstrap", {}, &bootstrap),
      special("quor_validate_service_auth", "validate-service-auth", {}, &validate_service_auth_command),
      special("quor_switch_user", "switch-user", {str("userId", "user_id")}, &switch_account),
      special("quor_switch_company", "switch-company", {str("companySlug", "company_slug")}, &switch_account),
      fwd("quor_get_current_profile", "profile"),
      fwd("quor_get_users", "users"),
      fwd("quor_get_users_by_ids", "users-by-ids", {list("userIds", "user_ids")}),
      fwd("quor_save_user", "save-user", {val("user", "user")}),
      fwd("quor_complete_local_setup", "complete-local-setup", {val("setup", "setup")}),
      fwd("quor_get_agent_settings", "agent-settings"),
      fwd("quor_update_agent_settings", "update-agent-settings", {val("settings", "settings")}),
      fwd("quor_get_user_profile_prompt", "get-user-profile-prompt"),
      fwd("quor_set_user_profile_prompt", "set-user-profile-prompt", {str("text", "text")}),

      // Lark.
      fwd("quor_lark_auth_status", "lark-auth-status", {obol("verify", "verify", Absent::False)}),
      fwd("quor_start_lark_login", "start-lark-login"),
      fwd("quor_poll_lark_login", "poll-lark-login", {login_id}),
      fwd("quor_cancel_lark_login", "cancel-lark-login", {login_id}),
      fwd("quor_complete_lark_login", "complete-lark-login", {login_id}),
      fwd("quor_lark_logout", "lark-logout"),

      // Workspace sync (resolveConflicts keeps its camelCase name in the input).
      fwd("quor_sync_up", "brain-sync-up", {ostr("reason", "reason", Absent::Text, "manual")}),
      fwd("quor_sync_now", "brain-sync-now",
          {ostr("reason", "reason", Absent::Text, "manual"),
           obol("resolveConflicts", "resolveConflicts", Absent::False)}),

      // Inbox.
      fwd("quor_list_inbox_items", "list-inbox-items"),
      fwd("quor_archive_inbox_item", "archive-inbox-item", {path}),
      fwd("quor_restore_inbox_item", "restore-inbox-item", {path}),
      fwd("quor_mark_inbox_item_read", "mark-inbox-item-read", {path}),
      fwd("quor_s2m_inbox", "s2m-inbox"),
      fwd("quor_s2m_inbox_adopt", "s2m-inbox-adopt", {id}),
      fwd("quor_s2m_inbox_ignore", "s2m-inbox-ignore", {id}),
      fwd("quor_s2m_inbox_seen", "s2m-inbox-seen", {list("ids", "ids")}),

      // Business flows.
      fwd("quor_business_flows", "business-flows", {str("status", "status")}),
      fwd("quor_business_flow_tasks", "business-flow-tasks", {ostr("status", "status", Absent::Omit)}),
      fwd("quor_business_flow_task", "business-flow-task", {task}),
      fwd("quor_business_flow_people", "business-flow-people",
          {str("q", "q"), oi64("limit", "limit"), oi64("cursor", "cursor")}),
      special("quor_business_flow_confirm", "business-flow-confirm",
              {task, idempotency, ostr("comment", "comment")}, &business_flow_decision_command),
      special("quor_business_flow_reject", "business-flow-reject", {task, idempotency, str("comment", "comment")},
              &business_flow_decision_command),
      special("quor_business_flow_submit", "business-flow-submit",
              {task, idempotency, val("formData", "form_data"), ostr("comment", "comment")},
              &business_flow_decision_command),
      fwd("quor_business_flow_form", "business-flow-form", {task}),

      // Business materials (fetch-source keeps its camelCase keys).
      fwd("quor_archive_output_material", "archive-output-material", {id}),
      fwd("quor_delete_output_material", "delete-output-material", {id}),
      fwd("quor_restore_output_material", "restore-output-material", {id}),
      fwd("quor_owner_material_review", "owner-material-review",
          {id, str("action", "action"), ostr("adjustedContent", "adjusted_content")}),
      fwd("quor_resolve_business_material_ref", "resolve-business-material-ref",
          {str("kind", "kind"), id, ostr("sourceId", "source_id"), ostr("sourceRef", "source_ref")}),
      fwd("quor_business_materials", "business-materials",
          {str("category", "category"), ostr("query", "query"), ostr("timeRange", "time_range"),
           ostr("group", "group"), ostr("readState", "read_state"), obol("includeArchived", "include_archived"),
           ostr("cursor", "cursor"), ou32("limit", "limit")}),
      fwd("quor_fetch_source", "fetch-source", {str("sourceId", "sourceId"), ostr("locator", "locator")}),
      fwd("quor_project_api_overview_read", "project-api-overview-read", {str("projectId", "project_id")}),

      // Action items and the operating overview.
      fwd("quor_list_action_items", "list-action-items", {ostr("status", "status")}),
      fwd("quor_update_action_item_status", "update-action-item-status",
          {id, str("status", "status"), ostr("note", "note")}),
      fwd("quor_get_workspace_overview", "overview"),
      fwd("quor_start_operating_overview_bootstrap", "operating-overview-bootstrap-start",
          {ostr("reason", "reason", Absent::Text, "manual-retry"), obol("force", "force", Absent::False)}),
      fwd("quor_get_operating_overview_bootstrap_status", "operating-overview-bootstrap-status"),

      // Object workbench.
      fwd("quor_list_object_bookmarks", "list-object-bookmarks"),
      fwd("quor_object_workbench_resolve", "object-workbench-resolve",
          {str("query", "query"), oval("filters", "filters")}),
      fwd("quor_object_workbench_read", "object-workbench-read", {val("objectRef", "object_ref")}),
      fwd("quor_follow_object", "follow-object", {str("objectName", "objectName"), bol("follow", "follow")}),
      special("quor_object_workbench_judgement", "object-workbench-judgement", {val("request")},
              &object_workbench_judgement),
      fwd("quor_set_object_bookmark", "set-object-bookmark",
          {str("objectType", "object_type"), str("objectId", "object_id"), ostr("displayName", "display_name"),
           bol("bookmarked", "bookmarked")}),
      fwd("quor_object_workbench_directory", "object-workbench-directory",
          {str("objectType", "object_type"), u32("page", "page"), u32("pageSize", "page_size"),
           oval("filters", "filters")}),

      // Login and logout.
      local("quor_login", {str("username"), str("password")}, &login),
      local("quor_logout", {}, &logout),

      // Desktop shell and local files.
      local("quor_reveal_local_file", {str("path")}, &reveal_local_file),
      local_sync("quor_stage_clipboard_source_files", {files("files")}, &stage_clipboard_source_files),
      local_sync("quor_copy_artifact_file", {str("ref")}, &copy_artifact_file),
      local("quor_open_artifact_folder", {str("ref")}, &open_artifact_folder),
      local_sync("quor_list_intents", {}, &list_intents),
      local_sync("quor_authorize_local_media", {str("path")}, &authorize_local_media),
      local("quor_open_local_file", {str("path")}, &open_local_file),
      local("quor_read_user_quor_file", {str("fileName")}, &read_user_quor_file),
      local("quor_obsidian_vaults", {}, &obsidian_vaults),
      local("quor_write_entry_sessions", {str("content")}, &write_entry_sessions),
      local("quor_recordings_save_document", {str("fileName"), str("content")}, &recordings_save_document),
      local("quor_open_obsidian", {ostr("vaultId")}, &open_obsidian),
      local("quor_recordings_reveal_saved_document", {}, &recordings_reveal_saved_document),
      local("quor_pick_source_files", {ostr("title"), ostr("filterName"), olist("extensions")}, &pick_source_files),
      local("quor_write_entry_registry", {str("content")}, &write_entry_registry),
      local("quor_pmo_material_action", {str("action"), str("projectId"), str("materialId")}, &pmo_material_action),
      local("quor_save_fetched_source",
            {str("kind"), str("id"), ostr("sourceId"), str("fileName"), obol("openAfterSave")}, &save_fetched_source),

      // Deployment binding.
      local_sync("quor_get_deployment_binding", {}, &get_deployment_binding),

      // Audio recording.
      local("quor_recording_pause", {}, &recording_pause),
      local("quor_recording_resume", {}, &recording_resume),
      local("quor_recording_status", {}, &recording_status),
      local("quor_recording_cancel", {}, &recording_cancel),
      local("quor_recording_stop", {}, &recording_stop),
      local("quor_recording_start", {str("dir"), ostr("owner")}, &recording_start),
      local("quor_recording_audio_capability", {}, &recording_audio_capability),

      // Recorder device.
      local_sync("ble_advise", {u64("sizeBytes")}, &ble_advise),
      local_sync("ble_cancel_pull", {}, &ble_cancel_pull),
      local("ble_status", {}, &ble_status),
      local("ble_pull_file", {str("name")}, &ble_pull_file),
      local("ble_list_files", {}, &ble_list_files),
      local("quor_import_tq19_file", {str("srcPath"), str("destPath")}, &import_tq19_file),
  };
}

// ------------------------------------------------------------- the handlers

Invocation make_invocation(const Entry& entry, Extracted extracted) {
  // Joins the fixed part of a command, taken from its entry, with the values of one call. The
  // views and the span point into the entry, so the entry must outlive the invocation.
  Invocation inv;
  inv.command = entry.name;
  inv.action = entry.action;
  inv.args = entry.args;
  // Values stay in the order of `args`, which `Invocation::get` relies on when it pairs the two by
  // position.
  inv.values = std::move(extracted.values);
  inv.input = std::move(extracted.input);
  return inv;
}

// Sequence for a synchronous call: extract, build the invocation, run the body. `entry` comes from
// the static table and is never null.
Result<Json> run_entry_sync(const Entry* entry, const Json& args) {
  auto extracted = extract_args(entry->name, args, entry->args);
  // An argument error is the whole answer; the body never sees a call whose arguments failed
  // extraction.
  if (!extracted) return err(extracted.error());
  // Lives on this stack frame until the body returns, so pointers the body gets from `get` stay
  // good for the whole call.
  const Invocation inv = make_invocation(*entry, std::move(*extracted));
  return entry->sync_body(inv);
}

// The arguments are taken by value so that the coroutine frame owns them; a reference could dangle
// once the caller has moved on. The entry may stay a pointer because it lives in the static table.
async::Task<Result<Json>> run_entry_async(const Entry* entry, Json args) {
  // As a coroutine step this happens when the task runs, and an extraction error becomes the
  // task's answer.
  auto extracted = extract_args(entry->name, args, entry->args);
  if (!extracted) co_return err(extracted.error());
  Invocation inv = make_invocation(*entry, std::move(*extracted));
  // The invocation is moved into the body's by-value parameter, so the body's own frame owns it
  // and may move values and input out. `inv` is not to be used after this.
  async::Task<Result<Json>> body = entry->async_body(std::move(inv));
  // Awaiting consumes the task, hence the move; the body's value or error text becomes this task's
  // answer without change.
  co_return co_await std::move(body);
}

struct Table {
  // Owns the argument lists. The commands' spans and their handlers' pointers lead here, so no
  // entry may be added, removed or moved after the commands are built.
  std::vector<Entry> entries;
  // In the same order as `entries`, with one command for each entry, so a position means the same
  // row in both.
  std::vector<Command> commands;
  // Maps a name to a position in `commands`. The keys are views of the entry names, so no text is
  // copied and a lookup by view needs no temporary string.
  std::unordered_map<std::string_view, std::size_t> index;
};

// Builds everything on first use and then hands out the same constant object. Initialisation of a
// local static runs once even with several threads calling, and later lookups only read.
const Table& table() {
  static const Table t = [] {
    Table built;
    // The list must be complete before the loop below takes addresses of its elements.
    built.entries = entries();
    // Saves regrowth only. The index stores positions and not pointers, so it would stay right
    // even if the vector moved its elements.
    built.commands.reserve(built.entries.size());
    for (const Entry& e : built.entries) {
      // Taken from the loop's reference, so this is the address of the element in the vector, not
      // of a copy. The handlers keep it for as long as the table exists.
      const Entry* entry = &e;
      Command command;
      command.name = e.name;
      command.synchronous = e.synchronous;
      command.action = e.action;
      // Becomes a span over the entry's own vector; nothing is copied.
      command.args = e.args;
      // Only the handler that fits is set and the other stays empty. Calling an empty
      // `std::function` throws, so users of a command must look at `synchronous` first.
      if (e.synchronous) {
        command.sync = [entry](const Json& args) { return run_entry_sync(entry, args); };
      } else {
        // The lambda is not a coroutine itself. It passes the pointer and the arguments to one
        // that keeps them in its own frame, so the returned task does not depend on the closure.
        command.async = [entry](Json args) { return run_entry_async(entry, std::move(args)); };
      }
      // Must come before the `push_back`: the present size is the position the new command is
      // about to take, 0 for the first. For a repeated name `emplace` keeps the earlier row, and
      // the later one stays listed but cannot be found by name.
      built.index.emplace(e.name, built.commands.size());
      built.commands.push_back(std::move(command));
    }
    // Returning the local elides or moves it, and a moved vector keeps its elements in place. The
    // captured pointers and the spans therefore stay valid; a copy of the table would leave them
    // pointing into the old one.
    return built;
  }();
  return t;
}

}  // namespace

// A view of the static table in the order of the entries; callers may keep it and the pointers
// into it, since the vector is not changed after it is built.
std::span<const Command> command_table() { return table().commands; }

// Looks the name up in the hash index after a length check, so a hit costs no scan over the
// commands.
const Command* find_command(std::string_view name) {
  // Both limits are inclusive: "quor_login" with 10 bytes goes on, "logout" with 6 returns at
  // once. A new command outside the limits would appear in the table but never be found, so the
  // constants have to grow with it.
  if (name.size() < kMinNameBytes || name.size() > kMaxNameBytes) return nullptr;
  const Table& t = table();
  auto it = t.index.find(name);
  // The pointer leads into the static table, so it may be kept after the call and the caller does
  // not free it.
  return it == t.index.end() ? nullptr : &t.commands[it->second];
}

}  // namespace quor::commands
