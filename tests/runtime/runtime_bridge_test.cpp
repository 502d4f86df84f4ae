// The runtime bridge against the stand-in runtime (a real Node process).

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/async/async.hpp"
#include "platform/core/app_events.hpp"
#include "platform/log/log_file.hpp"
#include "runtime/line_channel.hpp"
#include "runtime/daemon_internal.hpp"
#include "runtime/runtime.hpp"
#include "runtime/service_auth.hpp"
#include "service_credentials/memory_credential_store.hpp"
#include "service_credentials/service_credentials.hpp"
#include "support/wait.hpp"

namespace {

namespace fs = std::filesystem;
namespace sc = quor::service_credentials;
using namespace std::chrono_literals;
using quor::testing::eventually;
using quor::testing::kHangLimit;
using quor::testing::process_ended;
using quor::Result;
using quor::async::Task;
using quor::binding::DeploymentContext;
using quor::json::Json;
using namespace quor::runtime;

// Held through a shared_ptr, so the resolver registered with the runtime does not depend on the
// fixture's lifetime. The mutex is needed because requests may run on std::async threads while the
// test thread changes the context. The initial error stays only until SetUp installs a plain
// context.
struct ContextState {
  std::mutex mutex;
  Result<DeploymentContext> context = quor::err("deployment_binding_required");
  // Counts how often the runtime asked for a context. A count of zero shows that a request was
  // refused before it got as far as resolving one.
  int resolves = 0;
};

// The shared_ptr is taken by value so that the coroutine's own frame keeps the state alive. There
// is no co_await between taking the lock and co_return, so the mutex is not held across a
// suspension.
Task<Result<DeploymentContext>> resolve_fake(std::shared_ptr<ContextState> state) {
  std::lock_guard lock(state->mutex);
  ++state->resolves;
  co_return state->context;
}

// Filled by the event sink and read by the test thread, which may overlap, hence the mutex. The
// sink holds its own shared_ptr to it.
struct Events {
  std::mutex mutex;
  std::vector<Json> runtime_logs;
};

// A file that does not exist yields an empty string instead of an error. The polling tests depend
// on this, as they read the logs before the process has created them.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Line feeds are dropped and a final one adds no empty entry: "a\nb\n" gives "a" and "b". A last
// line without its line feed is returned as well.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// The deployment_id has to equal the one in credential() and in stored(), or the saved credential
// would not be found for this profile. The auth mode and the company slug show up again in the
// private deployment object that ContextInjectionTable expects.
quor::binding::DeploymentProfile profile() {
  quor::binding::DeploymentProfile p;
  p.profile_version = 1;
  p.config_revision = 2;
  p.deployment_id = "dep_acme_prod";
  p.company_slug = "acme";
  p.company_name = "Acme";
  p.environment = "production";
  p.auth.mode = "local-jwt";
  p.auth.origin = "http://127.0.0.1:8787";
  p.brain.origin = "http://127.0.0.1:8787";
  return p;
}

// The user id is part of the lookup key together with the deployment id, so a test that passes
// another user gets a credential that belongs to someone else in the same deployment.
sc::ServiceCredential credential(std::string user = "u1", std::string token = "tok-1") {
  sc::ServiceCredential c;
  c.deployment_id = "dep_acme_prod";
  c.canonical_user_id = std::move(user);
  c.access_token = std::move(token);
  c.refresh_token = "ref-1";
  c.token_type = "Bearer";
  c.expires_at = "2030-01-01T00:00:00Z";
  c.username = "alice@acme.test";
  return c;
}

// The daemon slot, services, timings, exit flag and event sink are shared by the whole test
// process, so SetUp has to set them anew for each test and TearDown has to end the daemon before
// the directory goes. The workspace, the credential store and the event list are new in each
// fixture object.
class RuntimeBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QUOR_RESOURCES_DIR", QUOR_TEST_RESOURCES_DIR, 1);
    ::unsetenv("QUOR_SERVICE_CREDENTIAL_BACKEND");
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/quor-runtime-XXXXXX";
    base_ = fs::path(::mkdtemp(tmpl));
    // Only the path is fixed here. The directory appears once scenario() or set_current_user()
    // creates it, which lets tests check that a refused request left no start log behind.
    ws_ = base_ / "workspace";
    state_ = std::make_shared<ContextState>();
    set_context(std::nullopt, false);
    RuntimeServices services;
    // The lambda hands the state to the coroutine as an argument instead of being a coroutine
    // itself, so the running task does not read the lambda's captures.
    services.resolve_context = [state = state_] { return resolve_fake(state); };
    // The services get a raw pointer and store_ stays the owner. The store must therefore outlive
    // this registration, which TearDown clears before the member is destroyed.
    services.credential_store = store_.get();
    set_runtime_services(services);
    // These limits are far below the hang limits the tests look for, yet leave Node time to start.
    // A test that checks one limit copies the current timings, changes that field and sets them
    // back.
    RuntimeTimings t;
    t.reply_timeout = 20s;
    t.stop_grace = 3s;
    t.banner_timeout = 10s;
    t.exclusive_wait = 2s;
    set_runtime_timings(t);
    // A failed ASSERT leaves a test body at once, so a test that raised the flag may not get to
    // lower it again. Without this reset the following tests would be refused.
    exit_flag().store(0);
    // Other event names are ignored, so logs() holds just the runtime log events, in the order
    // they were emitted.
    quor::set_event_sink([events = events_](std::string_view name, std::string_view payload) {
      if (name != "quor://runtime-log") return;
      std::lock_guard lock(events->mutex);
      events->runtime_logs.push_back(quor::json::parse(payload).value());
    });
  }

  void TearDown() override {
    // Let the stopped process's reader finish, so that its exit event does not
    // reach the next test.
    std::weak_ptr<RuntimeDaemon> last = quor::async::block_on(current_runtime_daemon());
    // The weak reference has to be taken before this stop, which empties the slot. Being weak, it
    // does not itself keep the daemon alive, so it expires when the last real owner lets go. If no
    // daemon ran, it is expired from the start and the wait below ends at once.
    quor::async::block_on(stop_runtime_daemon());
    eventually([&] { return last.expired(); }, 3s);
    std::this_thread::sleep_for(50ms);
    // The handler, the sink and the services are cleared only after the daemon has ended, so its
    // last reports still find them. Clearing the services also drops the raw store pointer before
    // the store is destroyed.
    set_runtime_restart_handler(nullptr);
    quor::set_event_sink(nullptr);
    set_runtime_services({});
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  // Covers three of the four kinds of binding: a profile, a packaged legacy deployment, or
  // neither, which leaves only the workspace root. set_context_error() gives the fourth, where
  // resolving itself fails. The new context is built first and the lock is held just for the swap.
  void set_context(std::optional<quor::binding::DeploymentProfile> p, bool packaged) {
    DeploymentContext ctx;
    ctx.workspace_root = ws_;
    ctx.profile = std::move(p);
    if (packaged) {
      ctx.packaged_legacy_deployment =
          quor::binding::PackagedLegacyDeployment{"dep_pack_legacy", "pk", "Pack", "prod", "m", "https://a", "https://b"};
    }
    std::lock_guard lock(state_->mutex);
    state_->context = ctx;
  }
  void set_context_error(std::string e) {
    std::lock_guard lock(state_->mutex);
    state_->context = quor::err(std::move(e));
  }

  // Call this before the request that should see it. The temporary stream is destroyed at the end
  // of its statement, so the file is flushed and closed when the method returns. It may also be
  // rewritten while the process runs, as ValidateServiceAuthSyncsTheModelCredential does.
  void scenario(const std::string& json_text) {
    fs::create_directories(ws_);
    std::ofstream(ws_ / "stand-in-scenario.json") << json_text;
  }
  // Replaces the whole settings file. The user id is pasted into the JSON without escaping, so it
  // must not contain quotes or backslashes.
  void set_current_user(const std::string& user) {
    fs::create_directories(ws_ / "quor");
    std::ofstream(ws_ / "quor" / "settings.json") << R"({"current_user_id":")" + user + R"("})";
  }
  // Saving the credential is not enough for the runtime to use it: the current user in the
  // settings has to name the same id. A failed ASSERT here returns from this helper only, and the
  // calling test goes on.
  void store_credential(const sc::ServiceCredential& c) {
    ASSERT_TRUE(sc::store_service_credential(*store_, c).ok());
    set_current_user(c.canonical_user_id);
  }
  // A failed read and a missing entry both come out as nullopt, so callers only learn whether a
  // credential can be read for that user.
  std::optional<sc::ServiceCredential> stored(const std::string& user = "u1") {
    auto r = sc::read_service_credential(*store_, "dep_acme_prod", user);
    return r.ok() ? *r : std::nullopt;
  }

  // Blocks the calling thread until the exchange is over. The last argument lets the request
  // through while the exit flag is raised, and only the exit test sets it.
  Result<Json> request(std::string action, Json input = Json::object(), bool allow = false) {
    return quor::async::block_on(runtime_request(std::move(action), std::move(input), allow));
  }
  // The async policy guarantees a thread of its own, so several requests can truly wait at the
  // same time. The returned future blocks in its destructor until the request is done, which keeps
  // the captured fixture pointer valid even when a test leaves early.
  std::future<Result<Json>> request_async(std::string action, Json input = Json::object()) {
    return std::async(std::launch::async, [this, action, input] { return request(action, input); });
  }

  std::vector<std::string> received() { return lines_of(read_file(ws_ / "stand-in-received.log")); }
  // The log grows by one entry for each process started in this workspace, so its size counts the
  // starts. Removing the workspace resets the count.
  std::vector<Json> starts() {
    std::vector<Json> out;
    for (const auto& l : lines_of(read_file(ws_ / "stand-in-starts.jsonl"))) out.push_back(quor::json::parse(l).value());
    return out;
  }
  // ASSERT cannot be used in a function that returns a value. The null Json returned for an empty
  // log makes the caller's comparisons fail instead of reading the end of an empty vector.
  Json last_input() {
    auto r = received();
    EXPECT_FALSE(r.empty());
    return r.empty() ? Json() : quor::json::parse(r.back()).value()["input"];
  }
  // Returns a copy taken under the lock, so the caller can walk it while further events arrive.
  std::vector<Json> logs() {
    std::lock_guard lock(events_->mutex);
    return events_->runtime_logs;
  }
  // The end of a process fails its waiting requests first, then empties the
  // slot and reports the end under the slot's lock: once the slot reads empty,
  // the report is out too.
  bool slot_emptied() {
    return eventually([] { return !quor::async::block_on(current_runtime_daemon()); });
  }

  fs::path base_, ws_;
  std::shared_ptr<ContextState> state_;
  // Call it only while no request is under way: the assignment destroys the old store before the
  // services learn the new pointer. The new store is empty and its call counter starts again,
  // which lets a test count calls from a known point.
  void reset_store() {
    store_ = std::make_unique<sc::MemoryCredentialStore>();
    RuntimeServices services;
    services.resolve_context = [state = state_] { return resolve_fake(state); };
    services.credential_store = store_.get();
    set_runtime_services(services);
  }

  // Created with the fixture object and not in SetUp, because SetUp already hands out the raw
  // pointer.
  std::unique_ptr<sc::MemoryCredentialStore> store_ = std::make_unique<sc::MemoryCredentialStore>();
  std::shared_ptr<Events> events_ = std::make_shared<Events>();
};

// ---------------------------------------------------------------------------
// Request lines and context keys
// ---------------------------------------------------------------------------

TEST_F(RuntimeBridge, RequestLineIsCompactSortedAndByteExact) {
  set_context(std::nullopt, false);
  scenario(R"({"world":false})");  // the stand-in's bare answers
  // The keys are out of order on purpose at each level, and the string mixes a control character,
  // a tab, a quote, a backslash and non-ASCII letters. The explicit null for workspace_root must
  // survive: the workspace is filled in when the key is absent, not when its value is null.
  Json input = quor::json::parse(R"({"z":{"b":1,"a":[{"y":2,"x":"\u0001\t\"\\é中"}]},"workspace_root":null,"m":1.5})")
                   .value();
  auto r = request("list-sessions", input);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, quor::json::parse(R"({"items":[],"total":0})").value());
  ASSERT_EQ(received().size(), 1u);
  // Keys are sorted at every depth, so "m" comes before "workspace_root" and "z", and "x" before
  // "y". Control characters, quotes and backslashes are escaped, while é and 中 are sent as plain
  // UTF-8.
  EXPECT_EQ(received()[0],
            "{\"action\":\"list-sessions\",\"id\":\"req-1\",\"input\":{\"m\":1.5,\"workspace_root\":null,"
            "\"z\":{\"a\":[{\"x\":\"\\u0001\\t\\\"\\\\é中\",\"y\":2}],\"b\":1}}}");
  // A null input becomes an object with the workspace root.
  ASSERT_TRUE(request("get-thing", Json()).ok());
  // The id has moved on to req-2 because the same process served both requests and the counter
  // belongs to that process.
  EXPECT_EQ(received()[1], "{\"action\":\"get-thing\",\"id\":\"req-2\",\"input\":{\"workspace_root\":\"" +
                               ws_.string() + "\"}}");
}

TEST_F(RuntimeBridge, NonObjectInputRefusedBeforeAnythingStarts) {
  set_context(profile(), false);
  for (const char* text : {"[1]", "\"x\"", "3", "true"}) {
    auto r = request("log-answer-feedback", quor::json::parse(text).value());
    EXPECT_EQ(r.error(), kInputNotObject);
  }
  // No resolve took place, which shows that the input check comes before the context is looked up,
  // even though a valid profile was available.
  EXPECT_EQ(state_->resolves, 0);
  EXPECT_FALSE(quor::async::block_on(current_runtime_daemon()));
}

TEST_F(RuntimeBridge, ContextInjectionTable) {
  enum class Kind { Unbound, Legacy, Packaged, Profile };
  // Runs 4 kinds, 2 credential states and 3 actions, 24 combinations in all. Each one begins with
  // a stop and an empty workspace, so start logs, settings and stored credentials cannot leak from
  // one row into the next.
  for (Kind kind : {Kind::Unbound, Kind::Legacy, Kind::Packaged, Kind::Profile}) {
    for (bool with_credential : {false, true}) {
      for (const char* action : {"login", "log-answer-feedback", "list-sessions"}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " " + action + (with_credential ? " cred" : ""));
        quor::async::block_on(stop_runtime_daemon());
        fs::remove_all(ws_);
        scenario("{}");
        reset_store();
        if (with_credential) store_credential(credential());
        if (kind == Kind::Unbound) set_context_error("deployment_binding_required");
        if (kind == Kind::Legacy) set_context(std::nullopt, false);
        if (kind == Kind::Packaged) set_context(std::nullopt, true);
        if (kind == Kind::Profile) set_context(profile(), false);
        // Read after store_credential(), whose own store calls must not count against the request.
        const int calls_before = store_->calls();
        // The caller fills in both private keys itself. What arrives at the runtime then tells
        // whether a value was replaced or left as it was.
        Json input = {{"_quor_private_service_auth", "caller"}, {"_quor_private_deployment", "caller"}};
        // The login input carries neither private key, so anything found under them later was
        // added by the bridge.
        if (std::string(action) == "login") input = {{"username", "u1"}, {"password", "pw"}};
        auto r = request(action, input);
        if (kind == Kind::Unbound) {
          EXPECT_EQ(r.error(), "deployment_binding_required");
          EXPECT_FALSE(fs::exists(ws_ / "stand-in-starts.jsonl"));
          continue;
        }
        ASSERT_TRUE(r.ok()) << r.error();
        Json sent = last_input();
        EXPECT_EQ(sent["workspace_root"], ws_.string());
        // The stored credential is looked up only when a profile is bound and the action is an
        // ordinary one. With a profile, login and log-answer-feedback still get the deployment
        // object, but no credential.
        const bool reads = kind == Kind::Profile && std::string(action) == "list-sessions";
        if (kind == Kind::Profile) {
          EXPECT_EQ(sent["_quor_private_deployment"],
                    (Json{{"auth_mode", "local-jwt"}, {"company_slug", "acme"}, {"deployment_id", "dep_acme_prod"}}));
        } else if (std::string(action) != "login") {
          EXPECT_EQ(sent["_quor_private_deployment"], "caller");
        }
        if (reads && with_credential) {
          EXPECT_EQ(sent["_quor_private_service_auth"], sc::service_credential_to_value(credential()));
        } else if (std::string(action) == "login") {
          EXPECT_FALSE(sent.contains("_quor_private_service_auth"));
        } else {
          // This branch also covers list-sessions with a profile but no stored credential: there
          // is nothing to put in, so the caller's value stays.
          EXPECT_EQ(sent["_quor_private_service_auth"], "caller");
        }
        if (!reads && std::string(action) != "login") {
          EXPECT_EQ(store_->calls(), calls_before) << "the store must not be touched";
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Process and ids
// ---------------------------------------------------------------------------

TEST_F(RuntimeBridge, ConcurrentFirstRequestsShareOneProcessAndMatchOutOfOrder) {
  set_context(std::nullopt, false);
  // The fast reply is ready about 400 ms before the slow one, so replies handed out in sending
  // order would give the two callers each other's results.
  scenario(R"({"actions":{"slow":{"delay_ms":400,"result":"slow"},"fast":{"result":"fast"}}})");
  auto a = request_async("slow");
  auto b = request_async("fast");
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_TRUE(ra.ok()) << ra.error();
  ASSERT_TRUE(rb.ok()) << rb.error();
  EXPECT_EQ(*ra, "slow");
  EXPECT_EQ(*rb, "fast");
  EXPECT_EQ(starts().size(), 1u);
  std::set<std::string> ids;
  for (const auto& l : received()) ids.insert(quor::json::parse(l).value()["id"].get<std::string>());
  // A set is compared because either thread may be first to get its id. Both ids are used and
  // neither is used twice.
  EXPECT_EQ(ids, (std::set<std::string>{"req-1", "req-2"}));

  quor::async::block_on(stop_runtime_daemon());
  quor::async::block_on(stop_runtime_daemon());  // a second stop finds nothing
  ASSERT_TRUE(request("fast").ok());
  EXPECT_EQ(starts().size(), 2u);
  // Ids are counted for each process, so the replacement begins again at req-1.
  EXPECT_EQ(quor::json::parse(received().back()).value()["id"], "req-1");
}

TEST_F(RuntimeBridge, ExitFlagRefusesAllButPrepareExit) {
  set_context(std::nullopt, false);
  scenario("{}");
  for (std::uint8_t flag : {1, 2}) {
    exit_flag().store(flag);
    EXPECT_EQ(request("list-sessions").error(), "runtime_shutdown_in_progress");
    // The flag is checked before the context is resolved, for both non-zero values.
    EXPECT_EQ(state_->resolves, 0);
  }
  EXPECT_FALSE(fs::exists(ws_ / "stand-in-starts.jsonl"));
  // The exit's own request goes only to a runtime that runs: none is started for it.
  EXPECT_EQ(request("brain-prepare-exit", Json::object(), true).error(), "runtime_shutdown_in_progress");
  EXPECT_FALSE(fs::exists(ws_ / "stand-in-starts.jsonl"));
  exit_flag().store(0);
  // Starts a runtime while the flag is down, as the exit request below needs one that is already
  // running.
  ASSERT_TRUE(request("x").ok());
  exit_flag().store(1);
  auto r = request("brain-prepare-exit", Json::object(), true);
  ASSERT_TRUE(r.ok()) << r.error();
  exit_flag().store(0);
}

TEST_F(RuntimeBridge, TimeOuts) {
  set_context(std::nullopt, false);
  scenario(R"({"actions":{"list-sessions":{"never_reply":true},"login":{"never_reply":true}}})");
  auto t = runtime_timings();
  t.reply_timeout = 1s;
  set_runtime_timings(t);
  EXPECT_EQ(request("list-sessions").error(), "Quor runtime action 'list-sessions' timed out after 1s");
  // An ordinary time-out leaves the process in the slot, unlike the login time-out further down,
  // which stops it.
  auto first = quor::async::block_on(current_runtime_daemon());
  ASSERT_TRUE(first);
  // Lets go of the strong reference, so that the test does not keep the daemon object alive
  // through the stop that follows.
  first.reset();
  EXPECT_EQ(request("login", {{"username", "a"}, {"password", "b"}}).error(),
            "Quor runtime action 'login' timed out before credential persistence");
  EXPECT_FALSE(quor::async::block_on(current_runtime_daemon()));  // stopped
  t.reply_timeout = 20s;
  set_runtime_timings(t);
  ASSERT_TRUE(request("get-x").ok());
  // The first process outlived the list-sessions time-out and was ended by the login one, so get-x
  // had to start the second.
  EXPECT_EQ(starts().size(), 2u);
}

TEST_F(RuntimeBridge, OutputEndFailsEveryWaiterOnceWithOneEvent) {
  set_context(std::nullopt, false);
  scenario(R"({"actions":{"wait":{"never_reply":true},"die":{"delay_ms":300,"crash":true}}})");
  std::vector<std::future<Result<Json>>> waiting;
  for (int i = 0; i < 3; ++i) waiting.push_back(request_async("wait"));
  // Waits until all three requests have been written, so that they are surely pending when the
  // crash is triggered.
  ASSERT_TRUE(eventually([&] { return received().size() == 3; }));
  auto die = request("die");
  EXPECT_EQ(die.error(), "Quor runtime daemon exited (stdout EOF)");
  for (auto& w : waiting) EXPECT_EQ(w.get().error(), "Quor runtime daemon exited (stdout EOF)");
  ASSERT_TRUE(slot_emptied());
  int errors = 0;
  // Each comparison adds 0 or 1. Four requests fail with the same text, the three waiting ones and
  // the crashing one, yet the end is reported once.
  for (const auto& e : logs()) errors += e["level"] == "error";
  ASSERT_EQ(errors, 1);
  EXPECT_EQ(logs().back(), (Json{{"level", "error"}, {"message", "Quor runtime daemon exited (stdout EOF)"},
                                 {"source", "daemon"}}));
}

TEST_F(RuntimeBridge, GarbageBlankAndUnmatchedLines) {
  set_context(std::nullopt, false);
  scenario(R"({"actions":{"x":{"lines_before":["  not json!  \n","   \n","{\"id\":7,\"ok\":true}\n",
    "{\"id\":\"req-99\",\"ok\":true}\n","{\"id\":\"$ID\"}\n"],"reply_raw":"{\"id\":\"$ID\",\"ok\":true,\"result\":1}\n"},
    "y":{"reply_raw":"{\"id\":\"$ID\",\"ok\":\"true\"}\n"},
    "z":{"reply_raw":"{\"id\":\"$ID\",\"ok\":true}\n"}}})");
  // lines_before does not substitute $ID: that line has an unknown id and is skipped.
  auto r = request("x");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, 1);
  auto l = logs();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0]["level"], "error");
  const std::string msg = l[0]["message"];
  EXPECT_TRUE(msg.starts_with("Invalid daemon response line (")) << msg;
  // The message gives a length in place of the text. The line is trimmed first: "not json!" has 9
  // bytes once the blanks around it are gone. The blank line and the lines whose id matches
  // nothing cause no report.
  EXPECT_TRUE(msg.ends_with("); 9 bytes omitted")) << msg;
  EXPECT_EQ(msg.find("not json"), std::string::npos);
  // Only the Boolean true counts as success. The string "true" makes the reply a failure, and as
  // it carries no error the general text is used.
  EXPECT_EQ(request("y").error(), "Unknown Quor runtime error");
  // A successful reply without a result is not an error: the caller gets null.
  EXPECT_EQ(*request("z"), Json(nullptr));
}

// A text cut inside an emoji reaches the core as an unpaired surrogate
// escape: the reply is still read, with U+FFFD in place of the half.
TEST_F(RuntimeBridge, ReplyWithACutEmojiIsRead) {
  set_context(std::nullopt, false);
  // The text ends in a high half with no low one after it, and the title begins with a low half
  // that has no high one before it. Each is replaced by one U+FFFD, and the rest of the string is
  // kept.
  scenario(R"({"actions":{"session":{"result":{"messages":[{"text":"看这里\ud83d"}],"title":"\udc00续约"}}}})");
  auto r = request("session");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["messages"][0]["text"], "看这里\xEF\xBF\xBD");
  EXPECT_EQ((*r)["title"], "\xEF\xBF\xBD续约");
  EXPECT_TRUE(logs().empty());
}

TEST_F(RuntimeBridge, OutputThatIsNotUtf8EndsTheDaemon) {
  set_context(std::nullopt, false);
  // {"id":"req-1","ok":true,"result":"\xff"} followed by a line feed.
  scenario(R"({"actions":{"bad":{"reply_hex":"7b226964223a227265712d31222c226f6b223a747275652c22726573756c74223a22ff227d0a"}}})");
  auto r = request("bad");
  ASSERT_FALSE(r.ok());
  const std::string expected = "Quor runtime daemon stdout error: stream did not contain valid UTF-8";
  EXPECT_EQ(r.error(), expected);
  // The waiting request fails before the event is sent, so the log may be read only once the slot
  // is empty.
  ASSERT_TRUE(slot_emptied());
  ASSERT_FALSE(logs().empty());
  EXPECT_EQ(logs()[0], (Json{{"level", "error"}, {"message", expected}, {"source", "daemon"}}));
  // The next request starts a fresh process.
  ASSERT_TRUE(request("x").ok());
  EXPECT_EQ(starts().size(), 2u);
}

TEST_F(RuntimeBridge, GoneHandlingOfAnOldDaemonLeavesTheNewerOneInTheSlot) {
  set_context(std::nullopt, false);
  scenario("{}");
  ASSERT_TRUE(request("x").ok());
  auto old_daemon = quor::async::block_on(current_runtime_daemon());
  ASSERT_TRUE(old_daemon);
  // Taken out of the slot (as a stop does) without ending it yet.
  quor::async::block_on([](DaemonRef d) -> Task<void> {
    // The coroutine takes the daemon as a parameter and captures nothing, so it does not refer to
    // the temporary lambda it was made from. The slot may be changed only under its mutex.
    auto& slot = runtime_daemon_slot();
    auto guard = co_await slot.mutex.lock();
    if (slot.daemon == d) slot.daemon.reset();
  }(old_daemon));
  // The slot is empty, so this request starts a second process while the old one is still alive.
  ASSERT_TRUE(request("x").ok());
  auto newer = quor::async::block_on(current_runtime_daemon());
  ASSERT_TRUE(newer);
  ASSERT_NE(newer, old_daemon);
  // The late end of the old daemon must clear the slot only if that same daemon is still in it.
  // Without that comparison the newer process would be dropped and the next request would start a
  // third.
  quor::async::block_on(handle_runtime_daemon_exit(old_daemon, "Quor runtime daemon exited (stdout EOF)"));
  EXPECT_EQ(quor::async::block_on(current_runtime_daemon()), newer);
  auto r = request("x");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(starts().size(), 2u);
  // The old daemon is no longer in the slot, so no stop will reach it and the test has to end it
  // itself.
  old_daemon->child.kill();
}

TEST_F(RuntimeBridge, ControlLineExactAsksForRestartWithIdIsAReply) {
  set_context(std::nullopt, false);
  struct Calls {
    std::mutex m;
    std::vector<std::pair<int, std::string>> calls;
  };
  auto calls = std::make_shared<Calls>();
  // Replaces the built-in restart, so the process stays up and its pid can be compared with the
  // one recorded here.
  set_runtime_restart_handler([calls](DaemonRef d, std::string reason) -> Task<void> {
    std::lock_guard lock(calls->m);
    calls->calls.emplace_back(runtime_daemon_pid(d), reason);
    co_return;
  });
  scenario(R"({"actions":{"a":{"control":true,"result":"a"},
    "b":{"reply_raw":"{\"control\":\"recording_child_spawn_ebadf\",\"id\":\"$ID\"}\n"}}})");
  ASSERT_TRUE(request("a").ok());
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(calls->m);
    return calls->calls.size() == 1;
  }));
  EXPECT_EQ(calls->calls[0].second, "recording child spawn EBADF");
  EXPECT_EQ(calls->calls[0].first, runtime_daemon_pid(quor::async::block_on(current_runtime_daemon())));
  // The line names the same control word but also carries the id of a waiting request, so it is
  // handled as that request's reply. It has no "ok", which makes it a failure without an error
  // text, and the handler is not called again.
  EXPECT_EQ(request("b").error(), "Unknown Quor runtime error");
  std::lock_guard lock(calls->m);
  EXPECT_EQ(calls->calls.size(), 1u);
}

TEST_F(RuntimeBridge, DefaultRestartStopsTheRequestingDaemon) {
  set_context(std::nullopt, false);
  scenario(R"({"actions":{"a":{"control":true,"delay_ms":100,"result":"a"}}})");
  // No handler is installed here, so the built-in one acts. The request that came with the restart
  // demand still gets its answer before the slot is seen to empty.
  ASSERT_TRUE(request("a").ok());
  ASSERT_TRUE(eventually([&] { return !quor::async::block_on(current_runtime_daemon()); }));
}

TEST_F(RuntimeBridge, StderrStoredBeforeBannerForwardedAfter) {
  set_context(std::nullopt, false);
  scenario(R"({"stderr_before_banner":["early line"],"stderr_after_banner":["  late line  "]})");
  ASSERT_TRUE(request("x").ok());
  auto warnings = [&] {
    std::vector<Json> out;
    for (const auto& e : logs()) {
      if (e["level"] == "warn") out.push_back(e);
    }
    return out;
  };
  ASSERT_TRUE(eventually([&] { return !warnings().empty(); }));
  // Gives a wrongly forwarded early line time to arrive. Without the pause the count below could
  // be taken too soon and pass by chance.
  std::this_thread::sleep_for(100ms);
  auto l = warnings();
  ASSERT_EQ(l.size(), 1u);
  // The forwarded text is trimmed: the blanks around "late line" are gone.
  EXPECT_EQ(l[0], (Json{{"level", "warn"}, {"message", "late line"}, {"source", "daemon"}}));
}

// ---------------------------------------------------------------------------
// Banner
// ---------------------------------------------------------------------------

TEST_F(RuntimeBridge, BannerTable) {
  set_context(std::nullopt, false);
  auto t = runtime_timings();
  t.banner_timeout = 1s;
  set_runtime_timings(t);
  // Each row starts its own process. Only an object whose "ready" is the Boolean true is accepted:
  // blanks around it and further keys do no harm, while the string "true" or an array is refused.
  // Errors are compared by prefix, as what follows the opening parenthesis is detail about the
  // fault in the line.
  struct Case {
    std::string scenario;
    std::string error_prefix;  // empty = starts
  } cases[] = {
      {R"({"banner_raw":"{\"ready\":true,\"extra\":[1]}\n"})", ""},
      {R"({"banner_raw":"  {\"ready\":true}  \r\n"})", ""},
      {R"({"banner_raw":"{\"ready\":\"true\"}\n"})", "Quor runtime daemon did not signal ready: {\"ready\":\"true\"}"},
      {R"({"banner_raw":"[true]\n"})", "Quor runtime daemon did not signal ready: [true]"},
      // A repeated key keeps its last value, as in the reply lines.
      {R"({"banner_raw":"{\"ready\":false,\"ready\":true}\n"})", ""},
      {R"({"banner_raw":"{\"ready\":true,\"ready\":false}\n"})",
       "Quor runtime daemon did not signal ready: {\"ready\":true,\"ready\":false}"},
      {R"({"banner_raw":"\n"})", "Invalid daemon banner ("},
      {R"({"banner_raw":"{oops\n"})", "Invalid daemon banner ("},
      {R"({"banner_hex":"7bff7d0a"})", "Failed to read daemon banner: stream did not contain valid UTF-8"},
      {R"({"exit_before_banner":{"stderr":["  first  ","","second"]}})",
       "Quor runtime daemon exited before sending banner. Stderr:\nfirst\nsecond"},
      {R"({"exit_before_banner":{}})", "Quor runtime daemon exited before sending banner (no stderr output)"},
      {R"({"no_banner":true})", "Quor runtime daemon did not signal ready: no ready banner within 1s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    quor::async::block_on(stop_runtime_daemon());
    // Only the silent runtime waits for the limit; the others get time to start Node.
    t.banner_timeout = c.scenario.find("no_banner") != std::string::npos ? 1s : 20s;
    set_runtime_timings(t);
    scenario(c.scenario);
    auto r = request("x");
    if (c.error_prefix.empty()) {
      EXPECT_TRUE(r.ok()) << r.error();
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_TRUE(r.error().starts_with(c.error_prefix)) << r.error();
      // This row is compared whole, to show that the blanks around "first" are trimmed, the empty
      // line is left out and nothing follows "second".
      if (c.error_prefix.ends_with("second")) {
        EXPECT_EQ(r.error(), c.error_prefix);
      }
      // A start that failed must leave the slot empty, or later requests would go to a process
      // that never became ready.
      EXPECT_FALSE(quor::async::block_on(current_runtime_daemon()));
    }
  }
}

TEST_F(RuntimeBridge, MissingNodeAndUncreatableWorkspace) {
  set_context(std::nullopt, false);
  // The reason a start failed is in the application log, whole, for whoever reads it later.
  quor::logging::LogFile log_file({.folder = base_ / "logs"});
  ASSERT_TRUE(log_file.open().ok());
  quor::logging::install_process_log(&log_file);
  ::setenv("QUOR_RESOURCES_DIR", (base_ / "nowhere").c_str(), 1);
  auto r = request("x");
  // Has to come before log_file goes out of scope, as the log was installed by pointer.
  quor::logging::install_process_log(nullptr);
  const std::string missing = "Bundled Quor runtime Node.js is missing: " + (base_ / "nowhere" / "node" / "node").string();
  EXPECT_EQ(r.error(), missing);
  const std::string logged = read_file(base_ / "logs" / "quor.log");
  EXPECT_NE(logged.find("[quor_client_lib::runtime][ERROR] the agent runtime could not start: " + missing + "\n"), std::string::npos)
      << logged;
  ::setenv("QUOR_RESOURCES_DIR", QUOR_TEST_RESOURCES_DIR, 1);
  fs::create_directories(base_);
  // A regular file stands where a parent directory is needed, so the workspace cannot be created
  // whatever rights the test runs with.
  std::ofstream(base_ / "file") << "x";
  DeploymentContext ctx;
  // set_context() uses the fixture's own workspace path, so this context is built and swapped in
  // by hand.
  ctx.workspace_root = base_ / "file" / "ws";
  {
    std::lock_guard lock(state_->mutex);
    state_->context = ctx;
  }
  EXPECT_TRUE(request("x").error().starts_with("Cannot create app data dir: ")) << request("x").error();
}

// ---------------------------------------------------------------------------
// Stop and process hygiene
// ---------------------------------------------------------------------------

TEST_F(RuntimeBridge, StopKillsAChildThatIgnoresEndOfInput) {
  set_context(std::nullopt, false);
  scenario(R"({"ignore_stdin_eof":true})");
  ASSERT_TRUE(request("x").ok());
  auto t = runtime_timings();
  // Changed after the start, which shows that a stop uses the limit in force when it is called.
  t.stop_grace = 600ms;
  set_runtime_timings(t);
  const int pid = runtime_daemon_pid(quor::async::block_on(current_runtime_daemon()));
  auto start = std::chrono::steady_clock::now();
  quor::async::block_on(stop_runtime_daemon());
  auto took = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the grace period was really granted before the kill. It is 50 ms
  // below the 600 ms set, to allow for timer differences.
  EXPECT_GE(took, 550ms);
  EXPECT_LT(took, kHangLimit);  // not the default grace of 65 s, nor forever
  // Signal 0 sends nothing and only asks whether the pid exists. A killed process that nobody has
  // waited for still exists, so this also shows that it was reaped.
  EXPECT_NE(::kill(pid, 0), 0);  // reaped: the pid is gone
}

TEST_F(RuntimeBridge, StopOfAPoliteChildIsQuick) {
  set_context(std::nullopt, false);
  scenario("{}");
  ASSERT_TRUE(request("x").ok());
  auto start = std::chrono::steady_clock::now();
  quor::async::block_on(stop_runtime_daemon());
  EXPECT_LT(std::chrono::steady_clock::now() - start, kHangLimit);  // no grace of 65 s waited out
  EXPECT_FALSE(quor::async::block_on(current_runtime_daemon()));
}

TEST_F(RuntimeBridge, GrandchildHoldingStdoutDoesNotHangRequests) {
  set_context(std::nullopt, false);
  // The grandchild inherits the write end of the output pipe. While it lives, the pipe does not
  // reach its end by itself when the child dies, so waiting for that alone could hang.
  scenario(R"({"spawn_grandchild":true,"actions":{"die":{"delay_ms":100,"crash":true}}})");
  auto r = std::async(std::launch::async, [&] { return request("die"); });
  ASSERT_EQ(r.wait_for(kHangLimit), std::future_status::ready);
  EXPECT_EQ(r.get().error(), "Quor runtime daemon exited (stdout EOF)");
  const int grandchild = std::stoi(read_file(ws_ / "stand-in-grandchild.pid"));
  // The grandchild has to go as well, and not just the process that crashed.
  EXPECT_TRUE(eventually([&] { return process_ended(grandchild); }));
}

TEST_F(RuntimeBridge, ChildInheritsNoOtherDescriptors) {
  set_context(std::nullopt, false);
  scenario("{}");
  const fs::path marker = base_ / "marker-file";
  int leaky = ::open(marker.c_str(), O_CREAT | O_RDWR, 0600);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaky, 0);
  ASSERT_TRUE(request("x").ok());
  ::close(leaky);
  auto s = starts();
  ASSERT_EQ(s.size(), 1u);
  // Maps each descriptor number the process had open at its start to what it pointed at. The
  // marker file was open in the parent without close-on-exec, so it would be listed here if the
  // start let descriptors through.
  for (const auto& [fd, target] : s[0]["fds"].items()) {
    EXPECT_EQ(target.get<std::string>().find("marker-file"), std::string::npos) << fd;
  }
  EXPECT_TRUE(s[0]["fds"]["0"].get<std::string>().starts_with("pipe:"));
  EXPECT_TRUE(s[0]["fds"]["1"].get<std::string>().starts_with("pipe:"));
  EXPECT_EQ(s[0]["cwd"], ws_.string());
  EXPECT_EQ(s[0]["argv"][1], "serve");
  EXPECT_EQ(s[0]["env"]["QUOR_WORKSPACE_ROOT"], ws_.string());
  EXPECT_EQ(s[0]["env"]["QUOR_RUNTIME_CHANNEL"], "release");
}

TEST_F(RuntimeBridge, BoundedExclusiveAcquireStopsAStuckRuntime) {
  set_context(std::nullopt, false);
  scenario(R"({"actions":{"stuck":{"never_reply":true}}})");
  auto t = runtime_timings();
  // The reply limit is the shorter of the two, so the request has already failed for its caller
  // when the exclusive lock is asked for.
  t.reply_timeout = 300ms;
  t.exclusive_wait = 500ms;
  set_runtime_timings(t);
  EXPECT_TRUE(request("stuck").error().find("timed out") != std::string::npos);
  // The timed-out exchange still holds its share. A deferring caller gives up...
  auto gave_up = quor::async::block_on(acquire_runtime_usage_exclusive([]() -> Task<bool> { co_return false; }));
  EXPECT_FALSE(gave_up.has_value());
  EXPECT_TRUE(quor::async::block_on(current_runtime_daemon()));
  // ...the others stop the runtime and get the lock.
  auto guard = quor::async::block_on(acquire_runtime_usage_exclusive());
  EXPECT_TRUE(guard.has_value());
  EXPECT_FALSE(quor::async::block_on(current_runtime_daemon()));
}

TEST_F(RuntimeBridge, RequestsQueuedBehindTheExclusiveTakerNeverReachTheStoppedProcess) {
  set_context(std::nullopt, false);
  scenario(R"({"ignore_stdin_eof":true,"actions":{"stuck":{"never_reply":true},"x":{"delay_ms":1500}}})");
  auto t = runtime_timings();
  t.reply_timeout = 300ms;
  t.exclusive_wait = 500ms;
  t.stop_grace = 300ms;
  set_runtime_timings(t);
  EXPECT_TRUE(request("stuck").error().find("timed out") != std::string::npos);
  // The queued request has to wait for the lock, for a new process and for the 1500 ms delay of
  // "x", so the 300 ms limit from above would fail it.
  t.reply_timeout = 20s;
  set_runtime_timings(t);
  // Lets the test decide how long the exclusive lock is held. The taker keeps its guard in a local
  // variable until the shared future is ready, then frees it by returning.
  std::promise<void> release;
  auto released = release.get_future().share();
  auto taker = std::async(std::launch::async, [released] {
    auto guard = quor::async::block_on(acquire_runtime_usage_exclusive());
    bool held = guard.has_value();
    released.wait();
    return held;
  });
  // Gives the taker a head start, so that the request below really comes after it in the queue.
  std::this_thread::sleep_for(100ms);
  auto queued = request_async("x");  // waits behind the taker
  // The taker gets the lock once the stuck process has been stopped; the
  // queued request is still waiting then.
  ASSERT_TRUE(eventually([&] { return !quor::async::block_on(current_runtime_daemon()) && starts().size() == 1; }));
  // The old process is gone, yet the request neither fails nor starts a new one, because the guard
  // is still held.
  EXPECT_EQ(queued.wait_for(300ms), std::future_status::timeout);
  // Must come before taker.get(), which would otherwise wait for a thread that is itself waiting
  // for this.
  release.set_value();
  EXPECT_TRUE(taker.get());
  auto r = queued.get();
  ASSERT_TRUE(r.ok()) << r.error();  // served by a fresh process, not failed with the old one
  EXPECT_EQ(starts().size(), 2u);
}

TEST_F(RuntimeBridge, LineChannelDropsWithoutProcessAndKeepsOrder) {
  set_context(std::nullopt, false);
  scenario("{}");
  // The true result means that the line was accepted for writing, not that a process received it:
  // this one is dropped.
  EXPECT_TRUE(send_runtime_line("{\"dropped\":1}\n"));
  std::this_thread::sleep_for(200ms);  // the writer takes it while no process runs
  ASSERT_TRUE(request("x").ok());
  EXPECT_TRUE(send_runtime_line("{\"audio\":1}\n"));
  // The line and its line feed are sent in two parts and arrive as one line, so the channel passes
  // the bytes on as they are and adds no ending of its own.
  EXPECT_TRUE(send_runtime_line("{\"audio\":2}"));
  EXPECT_TRUE(send_runtime_line("\n"));
  // The three lines are request "x" and the two audio lines. The one sent before the start would
  // have made a fourth.
  ASSERT_TRUE(eventually([&] { return received().size() == 3; }));
  auto r = received();
  EXPECT_EQ(r[1], "{\"audio\":1}");
  EXPECT_EQ(r[2], "{\"audio\":2}");
}

TEST_F(RuntimeBridge, ClosedInputFailsTheWriterAndEveryWaiter) {
  set_context(std::nullopt, false);
  // The runtime outlives its closed input, so the failed write is the only end
  // (one that exits on it would also end its output, reported on its own).
  scenario(R"({"ignore_stdin_eof":true,"actions":{"wait":{"never_reply":true}}})");
  auto waiting = request_async("wait");
  // The first request must have been written before the input is closed, so that it is waiting for
  // a reply and not for its write.
  ASSERT_TRUE(eventually([&] { return received().size() == 1; }));
  auto daemon = quor::async::block_on(current_runtime_daemon());
  ASSERT_TRUE(daemon);
  quor::async::block_on(close_runtime_stdin(daemon));
  // This request tries to write and finds the input closed. That failure ends the daemon for
  // everyone, so the request already waiting gets the same text.
  EXPECT_EQ(request("x").error(), "Quor runtime daemon stdin is closed");
  EXPECT_EQ(waiting.get().error(), "Quor runtime daemon stdin is closed");
  ASSERT_TRUE(slot_emptied());
  ASSERT_FALSE(logs().empty());
  EXPECT_EQ(logs()[0]["message"], "Quor runtime daemon stdin is closed");
}

TEST_F(RuntimeBridge, LinesSentDuringAStartReachTheNewProcessInOrder) {
  set_context(std::nullopt, false);
  scenario(R"({"banner_delay_ms":500})");
  auto first = request_async("x");
  // The start log shows that the process exists, while its banner is held back for 500 ms. The two
  // lines are therefore sent during the start.
  ASSERT_TRUE(eventually([&] { return fs::exists(ws_ / "stand-in-starts.jsonl"); }));
  EXPECT_TRUE(send_runtime_line("{\"audio\":1}\n"));
  EXPECT_TRUE(send_runtime_line("{\"audio\":2}\n"));
  ASSERT_TRUE(first.get().ok());
  ASSERT_TRUE(eventually([&] { return received().size() == 3; }));
  std::vector<std::string> audio;
  // Only the audio lines are compared, as their place relative to the request line is not fixed.
  // Their own order is.
  for (const auto& l : received()) {
    if (l.starts_with("{\"audio\"")) audio.push_back(l);
  }
  EXPECT_EQ(audio, (std::vector<std::string>{"{\"audio\":1}", "{\"audio\":2}"}));
}

TEST_F(RuntimeBridge, StopEndsARuntimeThatStoppedReadingItsInput) {
  set_context(std::nullopt, false);
  scenario(R"({"ignore_stdin_eof":true,"actions":{"pause":{"pause_input":true}}})");
  ASSERT_TRUE(request("pause").ok());
  auto t = runtime_timings();
  t.stop_grace = 300ms;
  set_runtime_timings(t);
  // 4 << 20 is 4,194,304 bytes, far more than the 64 KiB a Linux pipe holds by default. As the
  // process no longer reads, the write cannot finish.
  Json big = {{"blob", std::string(4 << 20, 'a')}};
  auto blocked = request_async("x", big);
  std::this_thread::sleep_for(500ms);  // the write now (very likely) waits on a full pipe
  auto start = std::chrono::steady_clock::now();
  // The stop must not wait for the blocked writer, which would wait for the process in turn.
  // Ending the process is what frees the write.
  quor::async::block_on(stop_runtime_daemon());
  EXPECT_LT(std::chrono::steady_clock::now() - start, kHangLimit);
  ASSERT_EQ(blocked.wait_for(kHangLimit), std::future_status::ready);
  auto outcome = blocked.get();
  // Whichever notices first: the failed write or the end of the output.
  ASSERT_FALSE(outcome.ok());
  EXPECT_TRUE(outcome.error().starts_with("Quor runtime daemon write failed: ") ||
              outcome.error() == "Quor runtime daemon exited (stdout EOF)" ||
              outcome.error() == "Quor runtime daemon stdin is closed")
      << outcome.error();
}

TEST_F(RuntimeBridge, RegistrationAfterTheTableWasDrainedFailsAtOnce) {
  set_context(std::nullopt, false);
  scenario("{}");
  ASSERT_TRUE(request("x").ok());
  auto daemon = quor::async::block_on(current_runtime_daemon());
  // Fails the waiting requests and closes the table to new ones while the process itself keeps
  // running.
  quor::async::block_on(handle_runtime_daemon_exit(daemon, "Quor runtime daemon exited (stdout EOF)"));
  // A request that found this daemon just before it was drained.
  quor::async::block_on([](DaemonRef d) -> Task<void> {
    auto& slot = runtime_daemon_slot();
    auto guard = co_await slot.mutex.lock();
    // Puts the drained daemon back, so the next request finds it as if it had looked just before
    // the drain.
    slot.daemon = d;
  }(daemon));
  auto r = std::async(std::launch::async, [&] { return request("y"); });
  ASSERT_EQ(r.wait_for(kHangLimit), std::future_status::ready);
  // The request gets the reason the daemon was drained with, at once. Had it been added to the
  // table, nothing would be left to fail it before the reply limit.
  EXPECT_EQ(r.get().error(), "Quor runtime daemon exited (stdout EOF)");
  EXPECT_EQ(received().size(), 1u);  // nothing written for it
  quor::async::block_on([]() -> Task<void> {
    auto& slot = runtime_daemon_slot();
    auto guard = co_await slot.mutex.lock();
    // Empties the slot so that TearDown does not find the drained daemon. The process is then
    // ended directly, as no stop will reach it.
    slot.daemon.reset();
  }());
  daemon->child.kill();
}

// ---------------------------------------------------------------------------
// Credential outcomes of the exchange
// ---------------------------------------------------------------------------

TEST_F(RuntimeBridge, LoginReplyCredentialIsStoredAndStripped) {
  set_context(profile(), false);
  scenario("{}");
  auto r = request("login", {{"username", "alice@acme.test"}, {"password", "pw"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->contains("_quor_private_service_auth"));
  // The credential is filed under the user id from the reply, "alice", and not under the name
  // typed at the login.
  auto c = stored("alice");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->deployment_id, "dep_acme_prod");
  // Stored credential now travels with ordinary requests.
  ASSERT_TRUE(request("list-sessions").ok());
  EXPECT_EQ(last_input()["_quor_private_service_auth"], sc::service_credential_to_value(*c));
}

TEST_F(RuntimeBridge, LoginReplyForAnotherUserIsRefused) {
  set_context(profile(), false);
  // Same deployment, different user: the identity check has to look at the user as well as at the
  // deployment.
  auto other = sc::service_credential_to_value(credential("mallory"));
  scenario(R"({"actions":{"login":{"auth":)" + quor::json::dump(other) + "}}}");
  auto r = request("login", {{"username", "alice@acme.test"}, {"password", "pw"}});
  EXPECT_EQ(r.error(), "service_credential_identity_mismatch");
  // Neither name may have an entry: the refused credential is not kept, nor is it filed under the
  // user who logged in.
  EXPECT_FALSE(stored("mallory"));
  EXPECT_FALSE(stored("alice"));
}

TEST_F(RuntimeBridge, WithoutProfileTheReplyCredentialPassesThrough) {
  set_context(std::nullopt, false);
  auto c = sc::service_credential_to_value(credential());
  scenario(R"({"actions":{"x":{"result":{"_quor_private_service_auth":)" + quor::json::dump(c) + "}}}}");
  auto r = request("x");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["_quor_private_service_auth"], c);
  // Without a profile there is no deployment to file the credential under, so the reply is handed
  // on whole and the store stays empty.
  EXPECT_EQ(store_->size(), 0u);
}

TEST_F(RuntimeBridge, ExchangeOutcomeTable) {
  struct Case {
    const char* name;
    const char* action;
    std::string rule;          // scenario rule for the action
    // An empty text means that any error will do.
    std::string expect;        // result: "ok" or the error text
    // Whether a credential stored beforehand is still there afterwards. A bootstrap for the
    // current user must bring a credential back: with "echo" it is kept, with "none" the request
    // fails and the old one is removed. A crash during the request removes it too.
    bool credential_kept;
  } cases[] = {
      {"validate error: bare message, removed", "validate-service-auth",
       R"({"error":{"code":"E1","message":"token revoked"}})", "token revoked", false},
      {"other error: code json, kept", "list-sessions", R"({"error":{"code":"E1","message":"x"}})",
       R"({"code":"E1","message":"x"})", true},
      {"validate expired: removed, reply kept", "validate-service-auth",
       R"({"result":{"authenticated":false,"reason":"expired"}})", "ok", false},
      {"validate other reason: kept", "validate-service-auth",
       R"({"result":{"authenticated":false,"reason":"network"}})", "ok", true},
      {"logout: removed", "logout", R"({"result":{"ok":true}})", "ok", false},
      {"bootstrap without new credential, current user", "bootstrap", R"({"auth":"none"})",
       "service_credential_refresh_terminal_unknown", false},
      {"bootstrap echo, current user", "bootstrap", R"({"auth":"echo"})", "ok", true},
      {"bootstrap without current user", "bootstrap", R"({"auth":"none","clear_current_user":true})", "ok", false},
      {"process dies while waiting", "list-sessions", R"({"crash":true})",
       "Quor runtime daemon exited (stdout EOF)", false},
      {"reply credential of another deployment", "list-sessions",
       R"({"result":{"_quor_private_service_auth":{"schema_version":1,"deployment_id":"dep_other_one","canonical_user_id":"u1","access_token":"a","refresh_token":null,"token_type":"Bearer","expires_at":"x","refresh_expires_at":null,"username":null}}})",
       "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quor::async::block_on(stop_runtime_daemon());
    fs::remove_all(ws_);
    reset_store();
    set_context(profile(), false);
    // For the logout row this gives {"actions":{"logout":{"result":{"ok":true}}}}.
    scenario(std::string(R"({"actions":{")") + c.action + "\":" + c.rule + "}}");
    store_credential(credential());
    auto r = request(c.action);
    if (c.expect == "ok") {
      EXPECT_TRUE(r.ok()) << r.error();
      if (r.ok()) {
        EXPECT_FALSE(r->contains("_quor_private_service_auth"));
      }
    } else if (c.expect.empty()) {
      EXPECT_FALSE(r.ok());
    } else {
      // The "(ok)" text turns an unexpected success into a readable mismatch, without asking a
      // successful result for its error.
      EXPECT_EQ(r.ok() ? std::string("(ok)") : r.error(), c.expect);
    }
    EXPECT_EQ(stored().has_value(), c.credential_kept);
  }
}

TEST_F(RuntimeBridge, ReplyCredentialStorageFailureAndStoreSwitchedOff) {
  set_context(profile(), false);
  scenario("{}");
  Json login = {{"username", "alice@acme.test"}, {"password", "pw"}};
  // The store refuses: the login fails with the store's error and keeps nothing.
  sc::MemoryCredentialStore::Script refusing;
  refusing.store_error = "service_credential_store_failed";
  store_->set_script(refusing);
  EXPECT_EQ(request("login", login).error(), "service_credential_store_failed");
  store_->set_script({});
  // Checked after the script is cleared, so the lookup itself meets a store that works normally.
  EXPECT_FALSE(stored("alice"));

  // With the OS store switched off the credential goes to the workspace's
  // settings file, and the OS store is never called.
  reset_store();
  ::setenv("QUOR_SERVICE_CREDENTIAL_BACKEND", "none", 1);
  auto r = request("login", login);
  ::unsetenv("QUOR_SERVICE_CREDENTIAL_BACKEND");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->contains("_quor_private_service_auth"));
  // The store was replaced just before, so zero calls means that neither a read nor a write
  // reached it during this login.
  EXPECT_EQ(store_->calls(), 0);
  auto settings = quor::json::parse(read_file(ws_ / "quor" / "settings.json"));
  ASSERT_TRUE(settings.ok());
  ASSERT_TRUE(settings->contains("di_ihxp_hcwb_jmzm")) << settings->dump();
  EXPECT_NE(settings->dump().find("alice"), std::string::npos);
}

TEST_F(RuntimeBridge, LoginWhoseStorageOutlastsTheLimitIsWaitedFor) {
  set_context(profile(), false);
  scenario("{}");
  sc::MemoryCredentialStore::Script slow;
  // The reply comes within the 2 s limit, but storing takes 3 s. Once storage has begun the limit
  // no longer cuts the login short, so the caller learns the true outcome.
  slow.stored_instead = [](const std::string& secret) {
    std::this_thread::sleep_for(3s);  // storage begun in time, finished late
    return secret;
  };
  store_->set_script(slow);
  auto t = runtime_timings();
  t.reply_timeout = 2s;
  set_runtime_timings(t);
  auto r = request("login", {{"username", "alice@acme.test"}, {"password", "pw"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)["user"]["userId"], "alice");
  store_->set_script({});
  EXPECT_TRUE(stored("alice"));
  EXPECT_TRUE(quor::async::block_on(current_runtime_daemon()));  // not stopped
}

TEST_F(RuntimeBridge, LateLoginReplyIsNeverStored) {
  set_context(profile(), false);
  scenario(R"({"actions":{"login":{"delay_ms":1500}}})");
  auto t = runtime_timings();
  t.reply_timeout = 1s;
  set_runtime_timings(t);
  EXPECT_EQ(request("login", {{"username", "alice@acme.test"}, {"password", "pw"}}).error(),
            "Quor runtime action 'login' timed out before credential persistence");
  // The limit ran out after 1 s, so this pause takes the test to about 1.8 s, past the 1.5 s at
  // which the reply was due. A late reply that was still being handled would have been stored by
  // now.
  std::this_thread::sleep_for(800ms);
  EXPECT_FALSE(stored("alice"));
}

// ---------------------------------------------------------------------------
// Service-auth validation
// ---------------------------------------------------------------------------

struct SyncState {
  std::mutex mutex;
  std::vector<Json> seen;
  quor::Status answer = quor::ok();
};

// The reply is the caller's own object and is changed in place. It is copied into "seen" before
// llmKey is erased, so the record keeps the key while the caller goes on without it.
Task<quor::Status> fake_sync(std::shared_ptr<SyncState> state, Json& reply) {
  std::lock_guard lock(state->mutex);
  state->seen.push_back(reply);
  reply.erase("llmKey");
  co_return state->answer;
}

TEST_F(RuntimeBridge, ValidateServiceAuthSyncsTheModelCredential) {
  set_context(std::nullopt, false);
  auto state = std::make_shared<SyncState>();
  set_model_credential_sync([state](Json& reply) { return fake_sync(state, reply); });
  scenario(R"({"actions":{"validate-service-auth":{"result":{"authenticated":true,"llmKey":"k"}}}})");
  auto r = quor::async::block_on(validate_service_auth());
  ASSERT_TRUE(r.ok()) << r.error();
  // The key is gone from the returned value, so the caller hands back the reply as the sync left
  // it and not an earlier copy.
  EXPECT_EQ(*r, (Json{{"authenticated", true}}));
  ASSERT_EQ(state->seen.size(), 1u);
  EXPECT_EQ(quor::json::parse(received().back()).value()["input"], (Json{{"workspace_root", ws_.string()}}));

  // The runtime's own answer is still a success here. The failed sync alone has to turn the whole
  // call into an error.
  state->answer = quor::err("runtime_credential_update_unconfirmed");
  EXPECT_EQ(quor::async::block_on(validate_service_auth()).error(), "runtime_credential_update_unconfirmed");

  scenario(R"({"actions":{"validate-service-auth":{"error":{"message":"denied"}}}})");
  EXPECT_EQ(quor::async::block_on(validate_service_auth()).error(), "denied");
  // The two earlier calls each ran the sync once. The denied one did not reach it.
  EXPECT_EQ(state->seen.size(), 2u);  // no sync after a failed request
  // TearDown does not clear this hook, so it has to be removed here or it would stay in place for
  // later tests.
  set_model_credential_sync(nullptr);
}

}  // namespace
