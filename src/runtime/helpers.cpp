// Shared state, settings and the pure helpers of the runtime bridge.

#include <cstdlib>
#include <mutex>

#include "deployment_binding/runtime_context.hpp"
#include "platform/core/app_events.hpp"
#include "platform/process/process.hpp"
#include "platform/text/text.hpp"
#include "runtime/daemon_internal.hpp"
#include "service_credentials/service_credentials.hpp"

#ifndef QUOR_DEFAULT_SYNC_SALT
#error "QUOR_DEFAULT_SYNC_SALT must be set by the build"
#endif
#ifndef QUOR_DEFAULT_BRAIN_ORIGIN
// Unlike the sync salt above, whose absence stops the build, this setting may be left out:
// default_brain_api_base_url() then turns to the catalogue.
#define QUOR_DEFAULT_BRAIN_ORIGIN ""
#endif

namespace quor::runtime {
namespace {

constexpr std::string_view kAppVersion = "0.2.45";

// Guards both cells below. They are returned by reference and do no locking themselves, so a
// caller takes this mutex first and keeps it until its copy or assignment is done.
std::mutex& settings_mutex() {
  static std::mutex m;
  return m;
}
RuntimeTimings& timings_cell() {
  static RuntimeTimings t;
  return t;
}
RuntimeServices& services_cell() {
  static RuntimeServices s;
  return s;
}

// Ordered environment table: inherited entries keep their place, a set
// replaces in place or appends.
class EnvTable {
 public:
  explicit EnvTable(const std::vector<std::string>& inherited) : entries_(inherited) {}
  // Splits at the first '=' only, so "A=b=c" gives "b=c" for A. An entry "A=" gives an empty
  // string, which is not the same as nullopt; the defaults in build_runtime_environment depend on
  // that difference.
  std::optional<std::string> get(std::string_view name) const {
    for (const auto& e : entries_) {
      auto eq = e.find('=');
      if (eq != std::string::npos && std::string_view(e).substr(0, eq) == name) {
        std::string value = e.substr(eq + 1);
        if (!text::is_valid_utf8(value)) return std::nullopt;  // not Unicode: counts as not set
        return value;
      }
    }
    return std::nullopt;
  }
  // Works on the first entry with the name, the same one get() finds, so a later get() sees the
  // new value. The new entry is built before the loop because `value` may view into the entry
  // being replaced.
  void set(std::string_view name, std::string_view value) {
    std::string entry = std::string(name) + "=" + std::string(value);
    for (auto& e : entries_) {
      auto eq = e.find('=');
      if (eq != std::string::npos && std::string_view(e).substr(0, eq) == name) {
        e = std::move(entry);
        return;
      }
    }
    entries_.push_back(std::move(entry));
  }
  // Empties the table, so it has to be the last call on it.
  std::vector<std::string> take() { return std::move(entries_); }

 private:
  std::vector<std::string> entries_;
};

}  // namespace

std::atomic<std::uint8_t>& exit_flag() {
  static std::atomic<std::uint8_t> flag{0};
  return flag;
}

// Allocated once and never deleted, like the two slots below: no destructor runs at process exit
// while a task or another thread may still be using the object.
async::AsyncRwLock& runtime_usage_lock() {
  static auto* lock = new async::AsyncRwLock();
  return *lock;
}

DaemonSlot& runtime_daemon_slot() {
  static auto* slot = new DaemonSlot();
  return *slot;
}

ModelCredentialSlot& runtime_model_credential_slot() {
  static auto* slot = new ModelCredentialSlot();
  return *slot;
}

void set_runtime_timings(const RuntimeTimings& timings) {
  std::lock_guard lock(settings_mutex());
  timings_cell() = timings;
}

// Hands out a copy, so a caller keeps one consistent set of limits even if set_runtime_timings()
// runs meanwhile.
RuntimeTimings runtime_timings() {
  std::lock_guard lock(settings_mutex());
  return timings_cell();
}

void set_runtime_services(RuntimeServices services) {
  std::lock_guard lock(settings_mutex());
  services_cell() = std::move(services);
}

// Copies the settings under the lock and fills the gaps after releasing it, so no default is
// looked up with the mutex held. The defaults are not written back; a later set_runtime_services()
// counts from the next call on. The store is a plain pointer that is not owned here: an injected
// one must outlive its users.
ResolvedServices runtime_services() {
  RuntimeServices s;
  {
    std::lock_guard lock(settings_mutex());
    s = services_cell();
  }
  ResolvedServices out;
  out.resolve_context = s.resolve_context;
  if (!out.resolve_context) out.resolve_context = [] { return binding::resolve_runtime_deployment_context(); };
  out.credential_store = s.credential_store ? s.credential_store : &service_credentials::os_credential_store();
  return out;
}

// The environment variable wins and is returned without checking that the folder exists. Otherwise
// the search climbs from the executable: for /opt/quor/bin it tries /opt/quor/bin/resources,
// /opt/quor/resources and /opt/resources, and the first existing folder is taken.
Result<std::filesystem::path> resources_dir() {
  if (const char* env = std::getenv("QUOR_RESOURCES_DIR"); env != nullptr && *env != '\0') {
    return std::filesystem::path(env);
  }
  auto exe = process::executable_dir();
  if (!exe) return err(exe.error());
  // With an error code passed in, a candidate that cannot be examined counts as no folder and the
  // search goes on; the other overload would throw.
  std::error_code ec;
  for (const auto& candidate : {*exe / "resources", exe->parent_path() / "resources",
                                exe->parent_path().parent_path() / "resources"}) {
    if (std::filesystem::is_directory(candidate, ec)) return candidate;
  }
  return err("no resources folder beside " + exe->string());
}

void emit_runtime_log(std::string_view level, std::string_view message) {
  emit_event("quor://runtime-log", runtime_log_payload(level, message));
}

std::string runtime_log_payload(std::string_view level, std::string_view message) {
  Json payload = Json::object();
  payload["source"] = "daemon";
  payload["level"] = std::string(level);
  payload["message"] = std::string(message);
  return json::dump(payload);
}

// Accepts a null pointer or any JSON shape. Fields that are not strings are ignored, so the
// default message stays unless a string replaces it. The code is tested for blankness after
// trimming but stored untrimmed.
RuntimeReplyError runtime_error_from_reply(const Json* error) {
  RuntimeReplyError out;
  out.message = "Unknown Quor runtime error";
  if (error == nullptr || !error->is_object()) return out;
  if (auto m = error->find("message"); m != error->end() && m->is_string()) out.message = m->get<std::string>();
  if (auto c = error->find("code"); c != error->end() && c->is_string()) {
    const auto& code = c->get_ref<const std::string&>();
    if (!text::trim(code).empty()) out.code = code;
  }
  return out;
}

// The result has two forms: the bare message when there is no usable code, else a JSON object as
// text. The ordered type keeps "code" ahead of "message".
std::string runtime_error_text(const std::optional<std::string>& code, std::string_view message) {
  if (!code || text::trim(*code).empty()) return std::string(message);
  json::OrderedJson object = json::OrderedJson::object();
  object["code"] = *code;
  object["message"] = std::string(message);
  return json::dump(object);
}

std::optional<std::string> control_line_restart_reason(const Json& value) {
  // The control field must stand alone: {"control":"recording_child_spawn_ebadf"} yields a reason,
  // while the same object with one more key yields none.
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  auto it = value.find("control");
  if (it == value.end() || !it->is_string() || it->get_ref<const std::string&>() != "recording_child_spawn_ebadf") {
    return std::nullopt;
  }
  return std::string("recording child spawn EBADF");
}

// Only a login reply is compared. For it, a missing user, a missing userId or one that is not a
// string counts as a mismatch.
bool reply_user_matches(std::string_view action, const Json& result, std::string_view expected_user_id) {
  if (action != "login") return true;
  if (!result.is_object()) return false;
  auto user = result.find("user");
  if (user == result.end() || !user->is_object()) return false;
  auto id = user->find("userId");
  return id != user->end() && id->is_string() && id->get_ref<const std::string&>() == expected_user_id;
}

std::string strip_verbatim_prefix(std::string_view path) {
  // Tested first because the shorter prefix below matches these paths too. \\?\UNC\srv\share
  // becomes \\srv\share, and \\?\C:\x becomes C:\x.
  if (path.starts_with("\\\\?\\UNC\\")) return "\\\\" + std::string(path.substr(8));
  if (path.starts_with("\\\\?\\")) return std::string(path.substr(4));
  return std::string(path);
}

std::string runtime_path_text(const std::filesystem::path& path) {
  return text::lossy_utf8(strip_verbatim_prefix(path.native()));
}

// Builds on the inherited entries, with set() overriding them. Exactly one source supplies the
// deployment values: the profile, else the packaged legacy settings, else the inherited variables
// with defaults. An error returns no environment at all, so a child never starts with half of one.
Result<std::vector<std::string>> build_runtime_environment(const RuntimeEnvInputs& in) {
  EnvTable env(in.inherited);
  std::filesystem::path root(in.workspace_root);
  env.set("QUOR_WORKSPACE_ROOT", in.workspace_root);
  env.set("QUOR_LOG_DIR", (root / ".local" / "logs").string());
  env.set("QUOR_APP_VERSION", kAppVersion);
  if (in.lark_cli_path) env.set("QUOR_LARK_CLI_PATH", *in.lark_cli_path);
  if (in.pi_tools_dir) {
    env.set("QUOR_PI_TOOLS_RESOURCE_DIR", *in.pi_tools_dir);
    // The tools folder first, then the core's PATH. An empty entry would mean
    // the current folder (the user's workspace), so empty entries are dropped.
    if (in.pi_tools_dir->find(':') == std::string::npos) {
      // A tools folder containing ':' would be read as two PATH entries, so PATH is left alone in
      // that case. Otherwise, tools "/t" and PATH "/a::/b:" give "/t:/a:/b".
      std::string joined = *in.pi_tools_dir;
      if (auto own = env.get("PATH")) {
        std::string_view rest = *own;
        for (;;) {
          auto colon = rest.find(':');
          auto entry = rest.substr(0, colon);
          if (!entry.empty()) joined += ":" + std::string(entry);
          // Has to come before remove_prefix: npos + 1 wraps to 0, nothing would be removed, and
          // the loop would never end.
          if (colon == std::string_view::npos) break;
          rest.remove_prefix(colon + 1);
        }
      }
      env.set("PATH", joined);
    }
  }
  if (in.model_credential) {
    const auto& c = *in.model_credential;
    env.set("QUOR_PI_PROVIDER", c.provider);
    env.set("QUOR_PI_MODEL", c.modelId);
    env.set("QUOR_PI_API_KEY", c.apiKey);
    auto config = runtime_credentials::runtime_provider_config_json(c);
    if (!config) return err(config.error());
    env.set("QUOR_PI_PROVIDER_CONFIG", *config);
  }
  if (in.profile) {
    const auto& p = *in.profile;
    env.set("QUOR_AUTH_MODE", p.auth.mode);
    env.set("QUOR_AUTH_ORIGIN", p.auth.origin);
    env.set("QUOR_BRAIN_API_BASE_URL", p.brain.origin);
    env.set("QUOR_DEFAULT_COMPANY_SLUG", p.company_slug);
    env.set("QUOR_DEPLOYMENT_ID", p.deployment_id);
    env.set("QUOR_DEPLOYMENT_CONFIG_REVISION", std::to_string(p.config_revision));
  } else if (in.packaged_legacy) {
    const auto& p = *in.packaged_legacy;
    env.set("QUOR_AUTH_MODE", p.auth_mode);
    env.set("QUOR_AUTH_ORIGIN", p.auth_origin);
    env.set("QUOR_BRAIN_API_BASE_URL", p.brain_origin);
    env.set("QUOR_DEFAULT_COMPANY_SLUG", p.company_slug);
    env.set("QUOR_DEPLOYMENT_ID", p.deployment_id);
  } else {
    // A blank inherited address counts as missing, and a usable one is written back trimmed. The
    // default is looked up only when needed, so its failure cannot spoil a start that has its own
    // address.
    std::optional<std::string> brain;
    if (auto own = env.get("QUOR_BRAIN_API_BASE_URL")) {
      auto trimmed = text::trim(*own);
      if (!trimmed.empty()) brain = std::string(trimmed);
    }
    if (!brain) {
      if (!in.default_brain_origin) return err("no default brain origin");
      auto fallback = in.default_brain_origin();
      if (!fallback) return err(fallback.error());
      brain = *fallback;
    }
    env.set("QUOR_BRAIN_API_BASE_URL", *brain);
    // Only an unset slug gets the default; one set to an empty string is kept. The salt below
    // follows the same rule.
    auto slug = env.get("QUOR_DEFAULT_COMPANY_SLUG");
    env.set("QUOR_DEFAULT_COMPANY_SLUG", slug ? *slug : std::string("glimhaven"));
    if (auto mode = env.get("QUOR_AUTH_MODE")) env.set("QUOR_AUTH_MODE", *mode);
    if (auto origin = env.get("QUOR_AUTH_ORIGIN")) env.set("QUOR_AUTH_ORIGIN", *origin);
  }
  auto salt = env.get("QUOR_TOBRIMAX_SYNC_CLIENT_TOKEN_SALT");
  env.set("QUOR_TOBRIMAX_SYNC_CLIENT_TOKEN_SALT", salt ? *salt : std::string(QUOR_DEFAULT_SYNC_SALT));
  env.set("QUOR_RUNTIME_CHANNEL", "release");
  return env.take();
}

// The built-in default origin: the build setting when not blank, else the
// catalogue's legacy-root address.
Result<std::string> default_brain_api_base_url() {
  auto setting = text::trim(QUOR_DEFAULT_BRAIN_ORIGIN);
  if (!setting.empty()) return std::string(setting);
  return binding::find_legacy_root_enterprise();
}

}  // namespace quor::runtime
