// Model-credential synchronisation, deferred agent turns and deferred
// restarts against the stand-in runtime.

#include <algorithm>
#include <future>

#include "login/login_fixture.hpp"

namespace login_test {
namespace {

namespace rc = quor::runtime_credentials;

// Builds the part of a server reply that the sync reads. The key travels as public_key and arrives
// at the runtime as apiKey. Changing the key or the model gives a different credential and so
// causes a push.
Json server_reply(const std::string& key, const std::string& model = "gpt-5.6-sol") {
  return Json{{"serverModelConfig",
               {{"provider", "glimhaven-tobrimax"},
                {"model_id", model},
                {"base_url", "https://llm-gateway.glimhaven.com/v1"},
                {"public_key", key}}}};
}

TEST(SyncRules, ConfirmationTable) {
  struct Case {
    const char* result;
    bool confirmed;
  };
  // The expected generation is 3. The reply must hold ok as the boolean true and the generation as
  // a JSON integer of that value, so 3.0 and 3e0 are refused though numerically equal. Further
  // members are ignored, and replies that are not objects count as unconfirmed.
  const Case cases[] = {
      {R"({"ok":true,"generation":3})", true},
      {R"({"ok":true,"generation":3,"extra":1})", true},
      {R"({"ok":true,"generation":"3"})", false},
      {R"({"ok":true,"generation":3.0})", false},
      {R"({"ok":true,"generation":3e0})", false},
      {R"({"ok":true,"generation":-3})", false},
      {R"({"ok":true,"generation":4})", false},
      {R"({"ok":true})", false},
      {R"({"ok":"true","generation":3})", false},
      {R"({"ok":false,"generation":3})", false},
      {R"({"generation":3})", false},
      {R"([true,3])", false},
      {R"(null)", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quor::login::model_credential_push_confirmed(quor::json::parse(c.result).value(), 3), c.confirmed)
        << c.result;
  }
}

TEST(SyncRules, EqualityKeepsNumberKindsApart) {
  using quor::login::json_equal_kind;
  auto j = [](const char* t) { return quor::json::parse(t).value(); };
  EXPECT_FALSE(json_equal_kind(j("1"), j("1.0")));
  EXPECT_TRUE(json_equal_kind(j("1"), Json(1u)));
  EXPECT_TRUE(json_equal_kind(j("-1"), j("-1")));
  // As 64-bit patterns -1 and 18446744073709551615 are identical, so a comparison that casts one
  // to the other's type would call them equal. The sign has to be taken into account first.
  EXPECT_FALSE(json_equal_kind(j("-1"), Json(std::uint64_t(18446744073709551615u))));
  // The order of an object's members does not matter at any depth, while the order of an array's
  // elements does, as the [1,2] case shows.
  EXPECT_TRUE(json_equal_kind(j(R"({"a":[1,{"b":2.5}],"c":null})"), j(R"({"c":null,"a":[1,{"b":2.5}]})")));
  EXPECT_FALSE(json_equal_kind(j(R"({"a":[1,{"b":2}]})"), j(R"({"a":[1,{"b":2.0}]})")));
  EXPECT_FALSE(json_equal_kind(j(R"([1,2])"), j(R"([2,1])")));
  EXPECT_FALSE(json_equal_kind(j(R"({"a":1})"), j(R"({"a":1,"b":1})")));

  rc::RuntimeModelCredential a{"p", "m", "u", "k", std::nullopt, {j(R"({"max":1})")}};
  auto b = a;
  EXPECT_TRUE(quor::login::model_credentials_equal(a, b));
  b.models[0] = j(R"({"max":1.0})");
  EXPECT_FALSE(quor::login::model_credentials_equal(a, b)) << "nlohmann's == would call these equal";
  // Restores the copy before each change, so that every inequality comes from a single field.
  b = a;
  b.api = "";
  EXPECT_FALSE(quor::login::model_credentials_equal(a, b)) << "absent differs from empty";
  b = a;
  // The comparison itself trims nothing. Blanks around a key are dropped earlier, when the sync
  // reads the reply, which is why "  k1 " causes no push in the generations test.
  b.apiKey = "k ";
  EXPECT_FALSE(quor::login::model_credentials_equal(a, b));
}

class Sync : public LoginFixture {
 protected:
  void SetUp() override {
    // The base set-up has to come first, since the selection below works on what it prepares. A
    // failed assertion in SetUp keeps the test body from running.
    LoginFixture::SetUp();
    // A parked legacy selection gives the requests their workspace (the base).
    auto chosen = quor::async::block_on(quor::login::bind_deployment_for_login("alice"));
    ASSERT_TRUE(chosen.ok()) << chosen.error();
  }
  Result<void> sync(Json reply) {
    return quor::async::block_on(quor::login::sync_runtime_model_credential(reply));
  }
  std::vector<Json> pushes() {
    std::vector<Json> out;
    for (const auto& l : received(base_)) {
      if (l["action"] == "__private-runtime-model-credential") out.push_back(l["input"]);
    }
    return out;
  }
};

TEST_F(Sync, GenerationsRejectionsAndRollback) {
  scenario(base_, R"({})");
  // The counter is shared by the whole process and other tests may have moved it, so expectations
  // are relative to this start.
  const auto g0 = quor::login::model_credential_generation();

  ASSERT_TRUE(sync(server_reply("k1")).ok());
  ASSERT_EQ(pushes().size(), 1u);
  EXPECT_EQ(pushes()[0]["generation"], g0 + 1);
  EXPECT_EQ(pushes()[0]["schema_version"], 1);
  EXPECT_EQ(pushes()[0]["credential"]["apiKey"], "k1");
  auto k1 = model_slot();
  ASSERT_TRUE(k1.has_value());

  // The same settings (the key only differing by surrounding blanks): no push.
  ASSERT_TRUE(sync(server_reply("  k1 ")).ok());
  EXPECT_EQ(pushes().size(), 1u);
  EXPECT_EQ(quor::login::model_credential_generation(), g0 + 1);

  // Unconfirmed: the text "3"-style generation.
  scenario(base_, R"({"actions":{"__private-runtime-model-credential":{"result":{"ok":true,"generation":"x"}}}})");
  auto unconfirmed = sync(server_reply("k2"));
  ASSERT_FALSE(unconfirmed.ok());
  EXPECT_EQ(unconfirmed.error(), "runtime_credential_update_unconfirmed");
  // The new key is in the slot while the push is under way, so an unconfirmed push has to put the
  // old credential back. If k2 stayed, the next sync would find it unchanged and the runtime would
  // not be told.
  EXPECT_TRUE(quor::login::model_credentials_equal(*model_slot(), *k1));

  // Rejected by the runtime: its error text; the generation is used up.
  scenario(base_, R"({"actions":{"__private-runtime-model-credential":{"error":{"code":"no","message":"nope"}}}})");
  auto rejected = sync(server_reply("k2"));
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(rejected.error(), R"({"code":"no","message":"nope"})");
  EXPECT_TRUE(quor::login::model_credentials_equal(*model_slot(), *k1));

  scenario(base_, R"({})");
  ASSERT_TRUE(sync(server_reply("k2", "other-model")).ok());
  auto all = pushes();
  // One push for k1, two failed ones for k2 and the last with another model. They carry g0+1 to
  // g0+4: a failed push uses up its number, so a late answer to it cannot confirm a later push.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[1]["generation"], g0 + 2);
  EXPECT_EQ(all[2]["generation"], g0 + 3);
  EXPECT_EQ(all[3]["generation"], g0 + 4);
  EXPECT_EQ(model_slot()->modelId, "other-model");
}

TEST_F(Sync, NoUsableKeyPushesNothing) {
  scenario(base_, R"({})");
  const auto g0 = quor::login::model_credential_generation();
  // A reply without model settings is not an error. The sync succeeds, and since nothing is sent
  // no generation is used either.
  ASSERT_TRUE(sync(Json{{"unrelated", 1}}).ok());
  EXPECT_TRUE(pushes().empty());
  EXPECT_FALSE(model_slot().has_value());
  EXPECT_EQ(quor::login::model_credential_generation(), g0);
}

TEST_F(Sync, FirstPushFailingEmptiesTheSlotAgainAndTheNextPushesAgain) {
  scenario(base_, R"({"actions":{"__private-runtime-model-credential":{"result":{"ok":false}}}})");
  ASSERT_FALSE(sync(server_reply("k1")).ok());
  // The slot was empty before the push, so rolling back means emptying it.
  EXPECT_FALSE(model_slot().has_value());
  scenario(base_, R"({})");
  ASSERT_TRUE(sync(server_reply("k1")).ok());
  // The second push is the proof of the rollback: had k1 remained in the slot, the same key would
  // have counted as unchanged and the total would still be one.
  EXPECT_EQ(pushes().size(), 2u);
}

TEST_F(Sync, RollbackNeverRestoresAKeyTheLogoutRemoved) {
  scenario(base_, R"({})");
  ASSERT_TRUE(sync(server_reply("k1")).ok());
  scenario(base_,
           R"({"actions":{"__private-runtime-model-credential":{"delay_ms":700,"error":{"code":"x","message":"y"}}}})");
  auto pending = std::async(std::launch::async, [this] { return sync(server_reply("k2")); });
  ASSERT_TRUE(eventually([&] { return pushes().size() == 2; }));
  // What logout does meanwhile (it does not take the sync lock).
  quor::async::block_on([]() -> quor::async::Task<void> {
    auto& slot = quor::runtime::runtime_model_credential_slot();
    auto g = co_await slot.mutex.lock();
    slot.credential.reset();
  }());
  // A plain rollback would now write k1 back. The failing sync has to notice that the slot no
  // longer holds what it put there and leave it empty.
  EXPECT_FALSE(pending.get().ok());
  EXPECT_FALSE(model_slot().has_value()) << "the logged-out key stays gone";
}

TEST_F(Sync, DuringExitThePushFailsAndTheSlotIsRestored) {
  scenario(base_, R"({})");
  ASSERT_TRUE(sync(server_reply("k1")).ok());
  quor::runtime::exit_flag().store(1);
  auto refused = sync(server_reply("k2"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "runtime_shutdown_in_progress");
  // The exit flag stops the push with an error, and the rollback applies as for any other failure:
  // k1 is back and k2 is gone.
  EXPECT_EQ(model_slot()->apiKey, "k1");
}

TEST_F(Sync, ConfirmedPushCancelsAPendingRestartAnUnchangedOneDoesNot) {
  scenario(base_, R"({})");
  ASSERT_TRUE(sync(server_reply("k1")).ok());
  // Set by hand to stand for an earlier deferral. The unchanged key sends nothing and so leaves
  // the flag alone; the new key is confirmed by the runtime, and that clears it.
  quor::login::runtime_restart_pending().store(true);
  ASSERT_TRUE(sync(server_reply("k1")).ok());
  EXPECT_TRUE(quor::login::runtime_restart_pending().load());
  ASSERT_TRUE(sync(server_reply("k2")).ok());
  EXPECT_FALSE(quor::login::runtime_restart_pending().load());
}

// ---------------------------------------------------------------------------
// Deferred agent turn
// ---------------------------------------------------------------------------

using DeferredTurn = Sync;

TEST_F(DeferredTurn, UsableKeyResumesAtOnce) {
  scenario(base_, R"({})");
  ASSERT_TRUE(sync(server_reply("k1")).ok());
  // The sync before this has already logged its push, so the turn is measured by what it adds.
  // Exactly one more entry means neither a validation nor a push took place.
  const auto before = actions(base_).size();
  quor::async::block_on(quor::login::complete_deferred_agent_turn("s1", "r1"));
  auto order = actions(base_);
  ASSERT_EQ(order.size(), before + 1);
  EXPECT_EQ(order.back(), "resume-deferred-agent-turn");
  auto input = received(base_).back()["input"];
  EXPECT_EQ(input["run_id"], "r1");
  EXPECT_EQ(input["session_id"], "s1");
}

// With no key in the slot the turn first asks the server to validate the sign-in. That reply
// carries the model settings, which are pushed before the resume so that the resumed turn has a
// key.
TEST_F(DeferredTurn, EmptySlotValidatesPushesThenResumes) {
  scenario(base_, R"({})");
  quor::async::block_on(quor::login::complete_deferred_agent_turn("s1", "r1"));
  EXPECT_EQ(actions(base_), (std::vector<std::string>{"validate-service-auth", "__private-runtime-model-credential",
                                                      "resume-deferred-agent-turn"}));
}

TEST_F(DeferredTurn, FailuresNeverStopTheResume) {
  scenario(base_, R"({"actions":{"validate-service-auth":{"error":{"code":"x","message":"y"}}}})");
  quor::async::block_on(quor::login::complete_deferred_agent_turn("s1", "r1"));
  // A failed validation brings no settings, so there is nothing to push and the resume follows
  // directly.
  EXPECT_EQ(actions(base_), (std::vector<std::string>{"validate-service-auth", "resume-deferred-agent-turn"}));

  // Clears the log so that the second list can be compared as a whole. The slot is still empty
  // from the first half, so the turn takes the long way again, this time failing at the push.
  std::filesystem::remove(base_ / "stand-in-received.log");
  scenario(base_, R"({"actions":{"__private-runtime-model-credential":{"result":{"ok":false}}}})");
  quor::async::block_on(quor::login::complete_deferred_agent_turn("s2", "r2"));
  EXPECT_EQ(actions(base_), (std::vector<std::string>{"validate-service-auth", "__private-runtime-model-credential",
                                                      "resume-deferred-agent-turn"}));
  EXPECT_FALSE(model_slot().has_value());
}

// ---------------------------------------------------------------------------
// Deferred restart
// ---------------------------------------------------------------------------

using Restart = Sync;

// Gives nullptr when no runtime is running. A reference kept by a test holds on to the daemon,
// which is why the tests drop theirs with reset() when done.
quor::runtime::DaemonRef current() { return quor::async::block_on(quor::runtime::current_runtime_daemon()); }
// Names the daemon the restart is meant for. The safe points reached through apply take a reason
// alone, so they act on the daemon remembered from here.
void defer(std::string reason, quor::runtime::DaemonRef d) {
  quor::async::block_on(quor::login::defer_runtime_restart(std::move(reason), std::move(d)));
}
void apply(std::string reason) { quor::async::block_on(quor::login::apply_deferred_runtime_restart(std::move(reason))); }

TEST_F(Restart, StateMachineTable) {
  scenario(base_, R"({})");
  const std::string ebadf(quor::login::kRestartReasonEbadf);
  auto& pending = quor::login::runtime_restart_pending();
  // Collects the info messages from the whole test so far, so the expected numbers grow from none
  // to two and then three.
  auto messages = [this] {
    std::vector<std::string> out;
    for (const auto& l : logs()) {
      if (l["level"] == "info") out.push_back(l["message"]);
    }
    return out;
  };

  // No runtime: any pending restart is cleared, nothing emitted.
  pending.store(true);
  defer(ebadf, nullptr);
  EXPECT_FALSE(pending.load());
  EXPECT_TRUE(messages().empty());

  // A daemon that has been replaced stops nothing.
  ASSERT_TRUE(request("__echo").ok());
  // Kept across the stop so that the old daemon can still be passed in, though a new one has taken
  // its place. A restart meant for the old one must not hit its successor.
  auto old = current();
  quor::async::block_on(quor::runtime::stop_runtime_daemon());
  ASSERT_TRUE(request("__echo").ok());
  auto now = current();
  pending.store(true);
  defer(ebadf, old);
  EXPECT_FALSE(pending.load());
  EXPECT_EQ(current(), now);
  old.reset();

  // A running session defers, with the message, again at each safe point.
  session_running_ = true;
  defer(ebadf, now);
  EXPECT_TRUE(pending.load());
  EXPECT_EQ(current(), now);
  apply("after polling session events");
  EXPECT_TRUE(pending.load());
  EXPECT_EQ(current(), now);
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "Deferred Quor runtime daemon restart while a session is running: recording child spawn EBADF",
                            "Deferred Quor runtime daemon restart while a session is running: after polling session "
                            "events"}));
  for (const auto& l : logs()) EXPECT_EQ(l["source"], "daemon");

  // The session has ended: the next safe point restarts.
  session_running_ = false;
  apply("before creating a new session");
  EXPECT_FALSE(pending.load());
  // Restarting here amounts to stopping: nothing runs afterwards, and the next request starts a
  // fresh runtime.
  EXPECT_EQ(current(), nullptr);
  now.reset();

  // A terminal condition defers even without a session.
  ASSERT_TRUE(request("__echo").ok());
  quor::async::block_on(sc::record_service_credential_terminal(sc::ServiceAccount{kDeploymentId, "alice"}));
  defer(ebadf, current());
  EXPECT_TRUE(pending.load());
  EXPECT_NE(current(), nullptr);
  EXPECT_EQ(messages().size(), 3u);
  // Lifts the condition that caused the deferral, so that it cannot be what keeps the flag set in
  // the last step.
  quor::async::block_on(sc::forget_account_credential_state(sc::ServiceAccount{kDeploymentId, "alice"}));

  // The deferred daemon went away on its own: the safe point clears the flag.
  quor::async::block_on(quor::runtime::stop_runtime_daemon());
  ASSERT_TRUE(eventually([&] {
    // Wait until nothing holds the old daemon any more.
    apply("before submitting a new message");
    return !pending.load();
  }));
  EXPECT_EQ(current(), nullptr) << "nothing was started or stopped";
}

TEST_F(Restart, SafePointLeavesTheRestartPendingWhileARequestIsInFlight) {
  scenario(base_, R"({"actions":{"slow":{"delay_ms":5000}}})");
  // Takes the current timings and changes one of them, so the others keep the values they had.
  auto t = quor::runtime::runtime_timings();
  // Longer than the 5 second request and the 20 second limits below. With a short wait, a safe
  // point that queued for exclusive use would give up and look the same as one that never waited.
  t.exclusive_wait = 60s;
  quor::runtime::set_runtime_timings(t);
  auto& pending = quor::login::runtime_restart_pending();
  ASSERT_TRUE(request("__echo").ok());
  auto daemon = current();
  // The session serves to create the pending restart and ends at once, so the request in flight is
  // the one thing left that can hold back the safe point.
  session_running_ = true;
  defer(std::string(quor::login::kRestartReasonEbadf), daemon);
  ASSERT_TRUE(pending.load());
  session_running_ = false;

  // The session has ended, but a request is in flight: the safe point neither
  // waits for it nor queues in front of other requests.
  auto slow = std::async(std::launch::async, [this] { return request("slow"); });
  ASSERT_TRUE(eventually([&] { return quor::runtime::runtime_daemon_has_pending(daemon); }, 20s));
  auto safe_point = std::async(std::launch::async, [] { apply("after polling session events"); });
  ASSERT_EQ(safe_point.wait_for(20s), std::future_status::ready) << "hung";
  // If the safe point had waited, it would have got its turn after the slow reply and stopped the
  // runtime, and both this check and the next would fail.
  EXPECT_TRUE(pending.load());
  EXPECT_EQ(current(), daemon);
  EXPECT_EQ(quor::runtime::runtime_usage_lock().waiting(), 0u);
  ASSERT_TRUE(slow.get().ok());

  // Once nothing is in flight, the next safe point restarts that runtime.
  apply("before submitting a new message");
  // The slow request has been collected before this safe point, so the restart kept pending until
  // now goes through.
  EXPECT_FALSE(pending.load());
  EXPECT_EQ(current(), nullptr);
}

TEST_F(Restart, ControlLineFromTheRuntimeDefersWhileASessionRuns) {
  scenario(base_, R"({"actions":{"poke":{"control":true}}})");
  session_running_ = true;
  ASSERT_TRUE(request("poke").ok());
  // The runtime's control line is handled apart from the reply to the request, so the flag may
  // rise after the request has returned and has to be polled for.
  ASSERT_TRUE(eventually([&] { return quor::login::runtime_restart_pending().load(); }));
  EXPECT_NE(current(), nullptr);
  auto l = logs();
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l.back()["message"],
            "Deferred Quor runtime daemon restart while a session is running: recording child spawn EBADF");
  EXPECT_EQ(l.back()["level"], "info");

  session_running_ = false;
  ASSERT_TRUE(request("poke").ok());
  // Without a session the same control line stops the runtime directly, with no safe point needed.
  ASSERT_TRUE(eventually([&] { return current() == nullptr; }));
  EXPECT_FALSE(quor::login::runtime_restart_pending().load());
}

}  // namespace
}  // namespace login_test
