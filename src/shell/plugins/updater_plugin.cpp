// Checks for, downloads and installs updates (settings: config/updater_settings.hpp).
// The install folder is the folder of the executable as it was started; the
// page restarts the program after an install (plugin:process|restart).

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "config/updater_settings.hpp"
#include "deployment_binding/deployment_binding.hpp"
#include "platform/async/async.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/plugin.hpp"
#include "updater/updater.hpp"

namespace quor::shell {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> started_executable() {
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return std::nullopt;
  buffer.resize(static_cast<std::size_t>(n));
  return fs::path(buffer);
}

// Shared by the plugin and its background jobs through a shared_ptr, so a job that is still
// running keeps it alive. The mutex is held only for lookups and stores, not during a check,
// download or install, which work on copies.
struct UpdaterState {
  std::mutex mutex;
  updater::UpdaterConfig config;
  std::map<std::uint64_t, updater::Update> updates;
  std::map<std::uint64_t, fs::path> packages;
  std::uint64_t next_rid = 1;
  // 0 until a check finds an update; rids start at 1, so looking up 0 finds nothing.
  std::uint64_t last_rid = 0;
};

// Gives JSON null when there is no update, otherwise the update's record plus the rid that later
// download and install calls can name.
Result<json::Json> check_blocking(std::shared_ptr<UpdaterState> st, std::chrono::milliseconds timeout) {
  updater::UpdaterConfig config;
  {
    std::lock_guard g(st->mutex);
    config = st->config;
  }
  auto found = updater::check(config, timeout);
  if (!found.ok()) return std::move(found).take_error();
  if (!*found) return json::Json(nullptr);
  json::Json record = updater::update_record(**found);
  std::lock_guard g(st->mutex);
  // Numbered after the network work and under the lock, so two checks running at once get
  // different rids, say 1 and 2, and the one that finishes later becomes the default.
  const std::uint64_t rid = st->next_rid++;
  st->updates[rid] = std::move(**found);
  st->last_rid = rid;
  record["rid"] = rid;
  return record;
}

// Fetches into a new folder, then either installs at once or keeps the package path for
// install_blocking.
Result<json::Json> download_blocking(std::shared_ptr<UpdaterState> st, std::optional<std::uint64_t> rid,
                                     updater::ProgressSink sink, bool then_install) {
  updater::UpdaterConfig config;
  std::optional<updater::Update> update;
  std::uint64_t key = 0;
  {
    std::lock_guard g(st->mutex);
    config = st->config;
    // Settled once here, so a check that ends during the download cannot change the rid the
    // package is stored under.
    key = rid.value_or(st->last_rid);
    if (auto it = st->updates.find(key); it != st->updates.end()) update = it->second;
  }
  if (!update) return err("no update was found by a check; check for updates first");
  // A private folder (0700, unique): nobody else may swap the package between
  // its verification and its install.
  std::string pattern = (fs::temp_directory_path() / "quor-update-XXXXXX").string();
  // mkdtemp replaces the XXXXXX inside the string itself, so pattern holds the real folder name
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return err("the update cannot be prepared: no private download folder");
  const fs::path into(pattern);
  auto package = updater::download(config, *update, into, sink);
  std::error_code ec;
  if (!package.ok()) {
    fs::remove_all(into, ec);
    return std::move(package).take_error();
  }
  if (!then_install) {
    std::lock_guard g(st->mutex);
    st->packages[key] = *package;
    return json::Json(nullptr);
  }
  auto installed = updater::install(config, *package);
  // Runs before the result is looked at, so success and failure both clean up. With ec, a failed
  // removal does not throw and the install result stands.
  fs::remove_all(into, ec);
  if (!installed.ok()) return std::move(installed).take_error();
  return json::Json(nullptr);
}

Result<json::Json> install_blocking(std::shared_ptr<UpdaterState> st, std::optional<std::uint64_t> rid) {
  updater::UpdaterConfig config;
  std::optional<fs::path> package;
  {
    std::lock_guard g(st->mutex);
    config = st->config;
    // The default is the latest update found, not the latest one downloaded: with rid 1 downloaded
    // and rid 2 found afterwards, a call without a rid looks for 2 and gets the error below.
    if (auto it = st->packages.find(rid.value_or(st->last_rid)); it != st->packages.end()) package = it->second;
  }
  if (!package) return err("no downloaded update to install; download it first");
  auto installed = updater::install(config, *package);
  std::error_code ec;
  // Deletes the whole parent folder, so packages must only hold files in a folder of their own.
  // This also happens after a failed install, so another attempt needs a new download.
  fs::remove_all(package->parent_path(), ec);
  if (!installed.ok()) return std::move(installed).take_error();
  return json::Json(nullptr);
}

// A missing, negative or non-numeric rid counts as not given, and the callers then use last_rid.
std::optional<std::uint64_t> rid_of(const json::Json& args) {
  const auto it = args.find("rid");
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

class UpdaterPlugin final : public Plugin {
 public:
  std::string_view id() const override { return "updater"; }
  std::string_view command_namespace() const override { return "updater"; }

  Status init(PluginHost& host) override {
    host_ = &host;
    std::lock_guard g(state_->mutex);
    for (auto e : config::kUpdaterEndpoints) state_->config.endpoints.emplace_back(e);
    state_->config.pubkey = std::string(config::kUpdaterPubkey);
    state_->config.current_version = std::string(binding::kAppVersion);
    if (auto exe = started_executable()) {
      state_->config.install_dir = exe->parent_path();
      state_->config.executable_name = exe->filename().string();
    }
    return ok();
  }

  // Each job holds its own copies of the arguments and calls reply when it is done, so invoke
  // returns without waiting.
  void invoke(std::string_view command, json::Json args, PluginReply reply) override {
    if (command == "check") {
      std::chrono::milliseconds timeout{30000};
      // A timeout of 0 or of another type is ignored and the 30000 ms stay.
      if (const auto t = args.find("timeout"); t != args.end() && t->is_number_unsigned() && t->get<std::uint64_t>() > 0) {
        timeout = std::chrono::milliseconds(t->get<std::uint64_t>());
      }
      auto state = state_;
      auto job = [state, timeout, reply]() { reply(check_blocking(state, timeout)); };
      async::spawn_blocking(std::move(job), "updater check");
      return;
    }
    if (command == "download" || command == "download_and_install") {
      std::uint64_t channel = 0;
      if (const auto c = args.find("onEvent"); c != args.end()) channel = channel_id(*c);
      PluginHost* host = host_;
      // The host is captured as a raw pointer and must outlive the job. Channel 0 means no channel
      // was given; progress is then dropped.
      updater::ProgressSink sink = [host, channel](const json::Json& event) {
        if (channel != 0 && host != nullptr) host->send_to_channel(channel, event);
      };
      auto state = state_;
      const auto rid = rid_of(args);
      const bool then_install = command == "download_and_install";
      auto job = [state, rid, sink, then_install, reply]() {
        reply(download_blocking(state, rid, sink, then_install));
      };
      async::spawn_blocking(std::move(job), "updater download");
      return;
    }
    if (command == "install") {
      auto state = state_;
      const auto rid = rid_of(args);
      auto job = [state, rid, reply]() { reply(install_blocking(state, rid)); };
      async::spawn_blocking(std::move(job), "updater install");
      return;
    }
    Plugin::invoke(command, std::move(args), std::move(reply));
  }

 private:
  PluginHost* host_ = nullptr;
  std::shared_ptr<UpdaterState> state_ = std::make_shared<UpdaterState>();
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace quor::shell
