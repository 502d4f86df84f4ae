#pragma once
// Shared fixture of the login tests: one base folder per test program (the
// base-folder cell is write-once), emptied between tests; the stand-in
// runtime reads its scenario from the workspace it runs in; credentials go to
// the session's real keyring.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "deployment_binding/runtime_context.hpp"
#include "deployment_binding/status.hpp"
#include "platform/async/async.hpp"
#include "platform/core/app_events.hpp"
#include "runtime/login/login.hpp"
#include "runtime/runtime.hpp"
#include "service_credentials/service_credentials.hpp"
#include "support/wait.hpp"

namespace login_test {

namespace fs = std::filesystem;
namespace sc = quor::service_credentials;
using namespace std::chrono_literals;
using quor::Result;
using quor::testing::eventually;
using quor::json::Json;

// A file that does not exist reads as an empty string, so a log nobody has written yet simply has
// no lines.
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A final newline adds no empty entry, while blank lines in between are kept: "a\n\nb\n" gives
// three entries.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// The static initialiser runs once, on the first call, so the folder is created and recorded a
// single time and later calls return the same path.
inline const fs::path& base_folder() {
  static const fs::path base = [] {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/quor-login-XXXXXX";
    fs::path p(::mkdtemp(tmpl));
    quor::binding::record_workspace_base_root(p);
    return p;
  }();
  return base;
}

// Filled by the event sink and read through logs(), both under the mutex.
struct Events {
  std::mutex mutex;
  std::vector<Json> runtime_logs;
};

// The workspace path, the keyring lookup and the credential reset all use this id, so these
// helpers do not cover a login to another deployment.
inline const char* kDeploymentId = "dep_glimhaven_local";

class LoginFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QUOR_RESOURCES_DIR", QUOR_TEST_RESOURCES_DIR, 1);
    ::unsetenv("QUOR_SERVICE_CREDENTIAL_BACKEND");
    // Must be set before clear_base, which walks this path.
    base_ = base_folder();
    clear_base();
    quor::runtime::set_runtime_services({});
    quor::runtime::RuntimeTimings t;
    t.reply_timeout = 20s;
    t.stop_grace = 3s;
    t.banner_timeout = 10s;
    t.exclusive_wait = 3s;
    quor::runtime::set_runtime_timings(t);
    quor::runtime::exit_flag().store(0);
    quor::login::install_login_hooks();
    // The check captures this, so TearDown has to remove it before the fixture object goes away.
    quor::login::set_session_running_check([this] { return session_running_.load(); });
    // The sink holds its own share of the event store, so an event that arrives late still has
    // somewhere valid to go.
    quor::set_event_sink([events = events_](std::string_view name, std::string_view payload) {
      if (name != "quor://runtime-log") return;
      std::lock_guard lock(events->mutex);
      events->runtime_logs.push_back(quor::json::parse(payload).value());
    });
  }

  void TearDown() override {
    quor::runtime::exit_flag().store(0);
    // Taken before the stop, while the daemon can still be looked up. A weak pointer does not keep
    // it alive, and with no daemon running it counts as expired at once.
    std::weak_ptr<quor::runtime::RuntimeDaemon> last = quor::async::block_on(quor::runtime::current_runtime_daemon());
    quor::async::block_on(quor::runtime::stop_runtime_daemon());
    // Waits up to three seconds for the last owner to let go. The result is not checked, so the
    // clean-up below runs either way.
    eventually([&] { return last.expired(); }, 3s);
    std::this_thread::sleep_for(50ms);
    reset_shared_state();
    quor::set_event_sink(nullptr);
    quor::login::set_session_running_check(nullptr);
    clear_base();
  }

  // Each slot is locked in its own block, so the first lock is released before the second is
  // taken. Only alice's credential state is forgotten; a test that logs in as someone else must
  // clear that account itself.
  static quor::async::Task<void> reset_task() {
    {
      auto& slot = quor::binding::pending_deployment_selection();
      auto g = co_await slot.mutex.lock();
      slot.selection.reset();
    }
    {
      auto& slot = quor::runtime::runtime_model_credential_slot();
      auto g = co_await slot.mutex.lock();
      slot.credential.reset();
    }
    sc::ServiceAccount a{kDeploymentId, "alice"};
    co_await sc::forget_account_credential_state(a);
    quor::login::runtime_restart_pending().store(false);
  }
  void reset_shared_state() { quor::async::block_on(reset_task()); }

  // Empties the folder but keeps it, because its path is recorded only once per program. If it
  // cannot be opened, the loop has nothing to visit.
  void clear_base() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(base_, ec)) fs::remove_all(entry.path(), ec);
  }

  // A committed legacy-root binding: requests then run without a parked selection.
  void bind_legacy() {
    // A failed assertion here leaves only this helper; the calling test carries on with the
    // failure recorded.
    auto bound = quor::binding::resolve_deployment_binding(base_, quor::binding::LegacyRootSelection{base_}, "0.2.45");
    ASSERT_TRUE(bound.ok()) << bound.error();
  }

  fs::path deployment_ws() const { return base_ / "deployments" / kDeploymentId; }

  // Call it before the login that should use it. The temporary stream closes at the end of its
  // statement, so the file is complete on return, and a second call replaces the first scenario.
  void scenario(const fs::path& ws, const std::string& json_text) {
    fs::create_directories(ws);
    std::ofstream(ws / "stand-in-scenario.json") << json_text;
  }
  std::vector<Json> received(const fs::path& ws) {
    std::vector<Json> out;
    for (const auto& l : lines_of(read_file(ws / "stand-in-received.log"))) {
      auto parsed = quor::json::parse(l);
      if (parsed) out.push_back(*parsed);
    }
    return out;
  }
  // Keeps the order of the log and expects each entry to have a string under "action".
  std::vector<std::string> actions(const fs::path& ws) {
    std::vector<std::string> out;
    for (const auto& r : received(ws)) out.push_back(r["action"].get<std::string>());
    return out;
  }
  std::vector<Json> logs() {
    std::lock_guard lock(events_->mutex);
    return events_->runtime_logs;
  }

  Result<Json> login(std::string user, std::string password = "pw") {
    return quor::async::block_on(quor::login::quor_login(std::move(user), std::move(password)));
  }
  Result<Json> logout() { return quor::async::block_on(quor::login::quor_logout()); }
  Result<Json> request(std::string action, Json input = Json::object()) {
    return quor::async::block_on(quor::runtime::runtime_request(std::move(action), std::move(input), false));
  }

  std::optional<quor::binding::DeploymentSelection> parked() {
    return quor::async::block_on(parked_task());
  }
  // Copies the selection while holding the slot's lock, so the caller can inspect it afterwards
  // without the lock.
  static quor::async::Task<std::optional<quor::binding::DeploymentSelection>> parked_task() {
    auto& slot = quor::binding::pending_deployment_selection();
    auto g = co_await slot.mutex.lock();
    co_return slot.selection;
  }
  std::optional<quor::runtime_credentials::RuntimeModelCredential> model_slot() {
    return quor::async::block_on(model_slot_task());
  }
  static quor::async::Task<std::optional<quor::runtime_credentials::RuntimeModelCredential>> model_slot_task() {
    auto& slot = quor::runtime::runtime_model_credential_slot();
    auto g = co_await slot.mutex.lock();
    co_return slot.credential;
  }
  bool runtime_running() { return quor::async::block_on(quor::runtime::current_runtime_daemon()) != nullptr; }

  // A failed read and a missing entry both come back as nullopt.
  std::optional<sc::ServiceCredential> keyring(const std::string& user = "alice") {
    auto r = sc::read_service_credential(sc::os_credential_store(), kDeploymentId, user);
    return r.ok() ? *r : std::nullopt;
  }

  fs::path base_;
  std::atomic<bool> session_running_{false};
  std::shared_ptr<Events> events_ = std::make_shared<Events>();
};

}  // namespace login_test
