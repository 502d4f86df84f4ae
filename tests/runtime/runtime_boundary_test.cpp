// What a runtime can do wrong at the pipe boundary: bad bytes on stderr, a
// helper that keeps the output pipes open after the runtime ended, a reply
// nested too deeply to read. Each runs a small fake runtime: mostly
// fakes/boundary_runtime.mjs under Node, its behaviour picked through
// QUOR_FAKE_MODE, and a shell script where a start must be quick.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/async/async.hpp"
#include "platform/core/app_events.hpp"
#include "runtime/runtime.hpp"
#include "support/wait.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quor::Result;
using quor::async::Task;
using quor::binding::DeploymentContext;
using quor::json::Json;
using quor::testing::eventually;
using quor::testing::process_ended;
using namespace quor::runtime;

// The longest any step here may take before the test counts as hung.
constexpr auto kHung = 20s;

Task<Result<DeploymentContext>> context_at(fs::path root) {
  DeploymentContext ctx;
  ctx.workspace_root = std::move(root);
  co_return ctx;
}

struct Events {
  std::mutex mutex;
  std::vector<Json> logs;
};

class RuntimeBoundary : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quor-boundary-XXXXXX";
    base_ = fs::path(::mkdtemp(tmpl));
    ws_ = base_ / "workspace";
    // A resource folder whose runtime script is the fake.
    const fs::path res = base_ / "resources";
    fs::create_directories(res / "node");
    fs::create_directories(res / "runtime");
    use_node_fake();
    ::setenv("QUOR_RESOURCES_DIR", res.c_str(), 1);
    RuntimeServices services;
    services.resolve_context = [root = ws_] { return context_at(root); };
    set_runtime_services(services);
    RuntimeTimings t;
    t.reply_timeout = 60s;  // longer than kHung: a request may only end by the behaviour under test
    t.stop_grace = 3s;
    t.banner_timeout = 60s;
    t.exclusive_wait = 60s;
    set_runtime_timings(t);
    exit_flag().store(0);
    quor::set_event_sink([events = events_](std::string_view name, std::string_view payload) {
      if (name != "quor://runtime-log") return;
      std::lock_guard lock(events->mutex);
      events->logs.push_back(quor::json::parse(payload).value());
    });
  }

  void TearDown() override {
    std::weak_ptr<RuntimeDaemon> last = quor::async::block_on(current_runtime_daemon());
    quor::async::block_on(stop_runtime_daemon());
    eventually([&] { return last.expired(); }, 3s);
    if (int helper = helper_pid(); helper > 0) ::kill(helper, SIGKILL);
    quor::set_event_sink(nullptr);
    set_runtime_services({});
    ::unsetenv("QUOR_FAKE_MODE");
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  void mode(const char* m) { ::setenv("QUOR_FAKE_MODE", m, 1); }

  // What the next start runs in place of Node and the runtime script.
  void use_fake(const fs::path& program, const char* script) {
    const fs::path res = base_ / "resources";
    fs::remove(res / "node" / "node");
    fs::create_symlink(program, res / "node" / "node");
    fs::remove(res / "runtime" / "bundle.mjs");
    fs::create_symlink(fs::path(QUOR_TEST_FAKES_DIR) / script, res / "runtime" / "bundle.mjs");
  }
  void use_node_fake() {
    use_fake(fs::canonical(fs::path(QUOR_TEST_RESOURCES_DIR) / "node" / "node"), "boundary_runtime.mjs");
  }

  std::future<Result<Json>> request_async(std::string action) {
    return std::async(std::launch::async, [action] {
      return quor::async::block_on(runtime_request(action, Json::object()));
    });
  }
  // The request's outcome, or a failure marked "hung".
  Result<Json> request(std::string action) {
    auto f = request_async(std::move(action));
    if (f.wait_for(kHung) != std::future_status::ready) {
      ADD_FAILURE() << "hung";
      std::abort();  // the request still runs with references into this test
    }
    return f.get();
  }

  int helper_pid() {
    std::ifstream in(ws_ / "helper.pid");
    int pid = -1;
    in >> pid;
    return pid;
  }
  std::vector<Json> logs(const char* level) {
    std::lock_guard lock(events_->mutex);
    std::vector<Json> out;
    for (const auto& e : events_->logs) {
      if (e["level"] == level) out.push_back(e);
    }
    return out;
  }

  fs::path base_, ws_;
  std::shared_ptr<Events> events_ = std::make_shared<Events>();
};

TEST_F(RuntimeBoundary, BadBytesOnStderrAreShownReplacedAndTheReaderGoesOn) {
  // Before the banner: the lines after the bad bytes still reach the start's message.
  mode("stderr-bytes-early");
  EXPECT_EQ(request("x").error(),
            "Quor runtime daemon exited before sending banner. Stderr:\n\xEF\xBF\xBD\xEF\xBF\xBD\nafter the bad bytes");

  // After the banner: the runtime keeps writing to stderr and keeps answering.
  mode("stderr-bytes");
  for (int i = 0; i < 3; ++i) {
    auto r = request("x");
    ASSERT_TRUE(r.ok()) << r.error();
  }
  ASSERT_TRUE(eventually([&] { return logs("warn").size() == 6; })) << logs("warn").size();
  auto warn = logs("warn");
  EXPECT_EQ(warn[4]["message"], "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(warn[5]["message"], "handling x");
  EXPECT_TRUE(logs("error").empty());
}

TEST_F(RuntimeBoundary, HelperHoldingTheOutputEndsNothingWhenTheRuntimeEnds) {
  struct Case {
    const char* name;
    bool shell;  // the shell script instead of the Node fake in this mode
    std::chrono::milliseconds banner_limit;
    std::string error;
  } cases[] = {
      // The runtime exits before its banner; the helper keeps stdout and stderr open.
      {"helper-exit-early", false, 60s, "Quor runtime daemon exited before sending banner. Stderr:\ngiving up"},
      // The runtime stays silent past the banner limit. Its helper must be in
      // place before that limit, which Node's own start can outlast under load.
      {"silent", true, 1s, "Quor runtime daemon did not signal ready: no ready banner within 1s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = runtime_timings();
    t.banner_timeout = c.banner_limit;
    set_runtime_timings(t);
    if (c.shell) {
      use_fake("/bin/sh", "silent_runtime.sh");
    } else {
      use_node_fake();
      mode(c.name);
    }
    EXPECT_EQ(request("x").error(), c.error);
    EXPECT_FALSE(quor::async::block_on(current_runtime_daemon()));
    const int helper = helper_pid();
    ASSERT_GT(helper, 0) << "no helper was started before the start ended";
    EXPECT_FALSE(process_ended(helper)) << "the helper is outside the group and still holds the pipes";
    ::kill(helper, SIGKILL);
    fs::remove(ws_ / "helper.pid");
  }

  // A reply written just before the runtime exits is still delivered; the
  // request still waiting fails with the end of the output, once.
  auto t = runtime_timings();
  t.banner_timeout = 60s;
  set_runtime_timings(t);
  use_node_fake();
  mode("helper-reply-exit");
  auto waiting = request_async("wait");
  ASSERT_TRUE(eventually(
      [&] {
        auto d = quor::async::block_on(current_runtime_daemon());
        return runtime_daemon_has_pending(d) || waiting.wait_for(0s) == std::future_status::ready;
      },
      kHung));
  ASSERT_NE(waiting.wait_for(0s), std::future_status::ready) << waiting.get().error();
  auto last = request("die");
  ASSERT_TRUE(last.ok()) << last.error();
  EXPECT_EQ(*last, "last words");
  ASSERT_EQ(waiting.wait_for(kHung), std::future_status::ready);
  EXPECT_EQ(waiting.get().error(), "Quor runtime daemon exited (stdout EOF)");
  // The waiters fail first; the slot empties and the end is reported after.
  ASSERT_TRUE(eventually([] { return !quor::async::block_on(current_runtime_daemon()); }));
  auto errors = logs("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["message"], "Quor runtime daemon exited (stdout EOF)");
  EXPECT_FALSE(process_ended(helper_pid()));
}

TEST_F(RuntimeBoundary, ReplyTooDeepToReadFailsItsRequestAtOnce) {
  mode("deep");
  auto r = request("deep");
  ASSERT_FALSE(r.ok());
  // The user reads a sentence; what the reader said goes to the log.
  EXPECT_EQ(r.error(), "本地服务返回了无法读取的内容，请稍后重试");
  // Reported as any unreadable line, and the runtime goes on.
  auto errors = logs("error");
  ASSERT_EQ(errors.size(), 1u);
  const std::string message = errors[0]["message"];
  EXPECT_TRUE(message.starts_with("Invalid daemon response line (recursion limit exceeded at line 1 column "))
      << message;
  EXPECT_TRUE(message.ends_with(
      "); " + std::to_string(std::string("{\"id\":\"req-1\",\"ok\":true,\"result\":}").size() + 400) +
      " bytes omitted"))
      << message;
  auto next = request("x");
  ASSERT_TRUE(next.ok()) << next.error();
}

}  // namespace
