// The forwarded commands with steps of their own, against stand-ins for the
// runtime bridge and the login code (the seams of commands/services.hpp).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "commands/command_table.hpp"
#include "commands/services.hpp"
#include "config/asset_protocol/asset_protocol.hpp"
#include "deployment_binding/deployment_binding.hpp"
#include "workspace/download_lock.hpp"

using quor::Result;
using quor::async::Task;
using quor::commands::Json;

namespace {

// What the seams saw, in order: "request <action>", "restart <reason>",
// "validate", "sync", "turn <session> <run>", "tap on|off", "roots <force>".
struct Fake {
  std::mutex m;
  std::vector<std::string> log;
  std::vector<std::pair<std::string, Json>> requests;
  // An entry stays until a test replaces it or SetUp clears it, so one reply can answer several
  // requests.
  std::map<std::string, Result<Json>> replies;  // by action; default {"ok":true}
  bool credential_usable = true;
  Result<Json> validate_result = Json{{"authenticated", true}};
  quor::Status sync_result;
  Result<std::vector<std::string>> roots = std::vector<std::string>{};
  // Checked after the log line is written and before the input is stored: a throwing request shows
  // up in `log` but leaves nothing in `requests`.
  bool throw_on_request = false;
  // Overwritten by each folder scan and each recorded request, and left alone by SetUp. They are
  // comparable only after an invocation that reached both seams.
  std::thread::id roots_thread, request_thread;

  void note(std::string line) {
    std::lock_guard lock(m);
    log.push_back(std::move(line));
  }
  // Empties the recorded requests together with the log, so a test has to call last_input() before
  // take_log(), not after. The explicit clear() is needed because a moved-from vector has no
  // guaranteed content.
  std::vector<std::string> take_log() {
    std::lock_guard lock(m);
    auto out = std::move(log);
    log.clear();
    requests.clear();
    return out;
  }
};

// One instance for the whole process, built on first use. The seams are plain functions and
// lambdas without captures, so this is how they and the tests reach the same state, and why SetUp
// has to reset it.
Fake& fake() {
  static Fake f;
  return f;
}

// Both parameters are taken by value so that they live in the coroutine frame and survive a
// suspension. A rename returns early and leaves no trace in the log or in the requests.
Task<Result<Json>> fake_request(std::string action, Json input) {
  Fake& f = fake();
  if (action == "rename-session") {
    // Answers with the title; the title "slow" answers late.
    const std::string title = input.value("title", "");
    // Suspends without holding the mutex, so a second rename can run to its end during these 200
    // ms.
    if (title == "slow") co_await quor::async::sleep_for(std::chrono::milliseconds(200));
    co_return Json{{"title", title}};
  }
  // Comes before the lock below, since note() takes the same mutex.
  f.note("request " + action);
  Result<Json> reply = Json{{"ok", true}};
  {
    // The block ends the lock before co_return. If the throw fires, unwinding releases the mutex,
    // so the test can still read the log.
    std::lock_guard lock(f.m);
    if (f.throw_on_request) throw std::runtime_error("bridge exploded");
    f.requests.emplace_back(action, input);
    f.request_thread = std::this_thread::get_id();
    // Copies the prepared reply and leaves the map entry in place for the next request with this
    // action.
    if (auto it = f.replies.find(action); it != f.replies.end()) reply = it->second;
  }
  co_return reply;
}

Task<void> fake_restart(std::string reason) {
  fake().note("restart " + reason);
  co_return;
}

Task<Result<Json>> fake_validate() {
  fake().note("validate");
  co_return fake().validate_result;
}

// Works on the caller's reply through the reference, so the object must outlive the task. The key
// is erased even when the prepared result is an error.
Task<quor::Status> fake_sync(Json& reply) {
  fake().note("sync");
  if (reply.is_object()) reply.erase("llmKey");  // the real merge takes key members out
  co_return fake().sync_result;
}

// Writes no log line, so the expected logs never show that the credential was looked at, only
// whether "validate" followed.
Task<bool> fake_usable() { co_return fake().credential_usable; }

void install_fakes() {
  quor::commands::CommandServices s;
  s.runtime_request = fake_request;
  s.apply_deferred_runtime_restart = fake_restart;
  s.start_deferred_agent_turn = [](std::string session, std::string run) { fake().note("turn " + session + " " + run); };
  s.validate_service_auth = fake_validate;
  s.sync_runtime_model_credential = fake_sync;
  s.model_credential_usable = fake_usable;
  // Logs before locking, as note() needs the mutex itself. The returned copy of the folders is
  // made while the guard is still held.
  s.recording_roots = [](bool force) {
    fake().note(std::string("roots ") + (force ? "true" : "false"));
    std::lock_guard lock(fake().m);
    fake().roots_thread = std::this_thread::get_id();
    return fake().roots;
  };
  s.install_pcm_tap = [](bool on) { fake().note(on ? "tap on" : "tap off"); };
  quor::commands::set_command_services(std::move(s));
}

class Forwarding : public ::testing::Test {
 protected:
  // Puts the shared Fake back to its defaults before each test: empty log, no prepared replies,
  // usable credential, successful validation and sync, no recorder folders. A new field that a
  // test changes needs its reset here, or its value leaks into the next test.
  void SetUp() override {
    install_fakes();
    Fake& f = fake();
    std::lock_guard lock(f.m);
    f.log.clear();
    f.requests.clear();
    f.replies.clear();
    f.credential_usable = true;
    f.validate_result = Json{{"authenticated", true}};
    f.sync_result = quor::ok();
    f.roots = std::vector<std::string>{};
    f.throw_on_request = false;
  }

  // Runs the command to its end on behalf of the calling test, so the log and the last input can
  // be checked as soon as it returns. An unknown name becomes an error result, not a null
  // dereference.
  static Result<Json> invoke(std::string_view name, Json args) {
    const auto* command = quor::commands::find_command(name);
    if (command == nullptr) return quor::err("no such command");
    return quor::async::block_on(quor::commands::run_async(*command, std::move(args)));
  }
  // insert_or_assign lets a later call in the same test replace the earlier reply; a plain insert
  // would keep the old one.
  static void reply(const std::string& action, Result<Json> r) {
    std::lock_guard lock(fake().m);
    fake().replies.insert_or_assign(action, std::move(r));
  }
  // Answers with a marker text if no request was recorded, so a comparison fails with a readable
  // value and back() is not called on an empty vector.
  static Json last_input() {
    std::lock_guard lock(fake().m);
    return fake().requests.empty() ? Json("nothing sent") : fake().requests.back().second;
  }
  using Log = std::vector<std::string>;
};

TEST_F(Forwarding, SubmitUserMessageRefusesInputsWithoutStringSessionId) {
  // Covers a non-object input, a missing id, and an id of the wrong type. All six get the same
  // message, so a null id counts as absent.
  for (const char* input : {"null", "[]", "\"s1\"", "{}", R"({"session_id":7})", R"({"session_id":null})"}) {
    auto r = invoke("quor_submit_user_message", Json{{"input", Json::parse(input)}});
    ASSERT_FALSE(r.ok()) << input;
    EXPECT_EQ(r.error(), "session_id is required");
    // The restart step has run; nothing was sent.
    EXPECT_EQ(fake().take_log(), (Log{"restart before submitting a new message"})) << input;
  }
  // Without the `input` key the arguments are refused before the restart step, so the log stays
  // empty, unlike the cases above where the restart has already run.
  auto unpacked = invoke("quor_submit_user_message", Json{{"message", 1}});
  ASSERT_FALSE(unpacked.ok());
  EXPECT_EQ(unpacked.error(),
            "invalid args `input` for command `quor_submit_user_message`: command quor_submit_user_message missing "
            "required key input");
  EXPECT_TRUE(fake().take_log().empty());
}

TEST_F(Forwarding, SubmitUserMessageMarksWrapsAndStartsTheDeferredTurn) {
  reply("send-message", Json::parse(R"({"session":{"current_run_id":"r9","id":"s1"}})"));
  // The page asks for defer_runner false, and the request below carries true: the command
  // overrides the page's choice.
  auto r = invoke("quor_submit_user_message",
                  Json{{"input", Json::parse(R"({"session_id":"s1","defer_runner":false,"_quor_private_x":1})")}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Json::parse(R"({"session":{"current_run_id":"r9","id":"s1"}})"));
  // Values nested under the core's own `input` key are the page's and stay.
  EXPECT_EQ(quor::json::dump(last_input()),
            R"({"input":{"_quor_private_x":1,"defer_runner":true,"session_id":"s1"}})");
  EXPECT_EQ(fake().take_log(), (Log{"restart before submitting a new message", "request send-message", "turn s1 r9"}));

  struct Case {
    const char* reply;
    const char* turn;  // nullptr: no task
  };
  // Only a string run id inside a session object starts a turn. An empty string still counts and
  // gives "turn s1 " with its trailing space. None of these replies holds a session id, so the
  // "s1" comes from the submitted input.
  const Case cases[] = {
      {R"({"session":{"current_run_id":""}})", "turn s1 "},
      {R"({"session":{"current_run_id":null}})", nullptr},
      {R"({"session":{"current_run_id":5}})", nullptr},
      {R"({"session":"r1"})", nullptr},
      {R"({"current_run_id":"r1"})", nullptr},
      {R"(null)", nullptr},
  };
  for (const Case& c : cases) {
    reply("send-message", Json::parse(c.reply));
    auto answered = invoke("quor_submit_user_message", Json{{"input", Json{{"session_id", "s1"}}}});
    ASSERT_TRUE(answered.ok());
    EXPECT_EQ(*answered, Json::parse(c.reply));
    Log expected{"restart before submitting a new message", "request send-message"};
    if (c.turn) expected.push_back(c.turn);
    EXPECT_EQ(fake().take_log(), expected) << c.reply;
  }
  // A failed send passes its error through unchanged and starts no turn.
  reply("send-message", quor::err("runtime_shutdown_in_progress"));
  auto failed = invoke("quor_submit_user_message", Json{{"input", Json{{"session_id", "s1"}}}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "runtime_shutdown_in_progress");
  EXPECT_EQ(fake().take_log(), (Log{"restart before submitting a new message", "request send-message"}));
}

TEST_F(Forwarding, CreateSessionValidatesOnlyWithoutUsableCredential) {
  // A null seed counts as given and is forwarded as null; leaving the key out is refused at the
  // end of this test.
  auto r = invoke("quor_create_session", Json{{"seed", nullptr}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(quor::json::dump(last_input()), R"({"seed":null})");
  EXPECT_EQ(fake().take_log(), (Log{"restart before creating a new session", "request create-session"}));

  // From here on the credential stays unusable, so the next two invocations both go through
  // validation, between the restart and the request.
  fake().credential_usable = false;
  ASSERT_TRUE(invoke("quor_create_session", Json{{"seed", Json{{"title", "x"}}}}).ok());
  EXPECT_EQ(fake().take_log(), (Log{"restart before creating a new session", "validate", "request create-session"}));

  // A failed validation ends the command with its own error, and create-session is not sent.
  fake().validate_result = quor::err("runtime_credential_update_unconfirmed");
  auto refused = invoke("quor_create_session", Json{{"seed", 1}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "runtime_credential_update_unconfirmed");
  EXPECT_EQ(fake().take_log(), (Log{"restart before creating a new session", "validate"}));

  // The missing seed is found before any step runs: neither the restart nor the validation appears
  // in the log.
  ASSERT_FALSE(invoke("quor_create_session", Json::object()).ok());
  EXPECT_TRUE(fake().take_log().empty());
}

TEST_F(Forwarding, PollSessionEventsRestartsAfterEveryPoll) {
  reply("events", Json{{"cursor", 4}, {"events", Json::array()}});
  auto r = invoke("quor_poll_session_events", Json{{"sessionId", "s1"}, {"cursor", 3}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)["cursor"], 4);
  EXPECT_EQ(fake().take_log(), (Log{"request events", "restart after polling session events"}));

  // The restart step also follows a failed poll, and the runtime's error text reaches the caller
  // unaltered.
  reply("events", quor::err(R"({"code":"E","message":"m"})"));
  auto failed = invoke("quor_poll_session_events", Json{{"sessionId", "s1"}, {"cursor", 3}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), R"({"code":"E","message":"m"})");
  EXPECT_EQ(fake().take_log(), (Log{"request events", "restart after polling session events"}));

  // A negative, a fractional, an exponent-form and a quoted cursor are all refused, even though
  // 1e3 equals the whole number 1000. The log is checked once after the loop, which covers all
  // four since nothing empties it in between.
  for (const char* cursor : {"-1", "1.5", "1e3", "\"3\""}) {
    ASSERT_FALSE(invoke("quor_poll_session_events", Json{{"sessionId", "s1"}, {"cursor", Json::parse(cursor)}}).ok());
  }
  EXPECT_TRUE(fake().take_log().empty());
}

TEST_F(Forwarding, BootstrapSynchronisesTheModelCredentialAfterSuccess) {
  reply("bootstrap", Json{{"setupState", Json{{"status", "ready"}}}, {"llmKey", "k"}});
  auto r = invoke("quor_bootstrap", Json{{"x", 1}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(fake().take_log(), (Log{"request bootstrap", "sync"}));
  // The key member the merge took out does not reach the page.
  EXPECT_EQ(quor::json::dump(*r), R"({"setupState":{"status":"ready"}})");

  // The bootstrap itself still succeeds here; the failed sync alone turns the command's answer
  // into an error.
  fake().sync_result = quor::err("runtime_credential_update_unconfirmed");
  auto unconfirmed = invoke("quor_bootstrap", Json::object());
  ASSERT_FALSE(unconfirmed.ok());
  EXPECT_EQ(unconfirmed.error(), "runtime_credential_update_unconfirmed");

  // The sync error set above is still in force, so getting the shutdown error shows that the
  // request's failure wins and the sync is skipped.
  reply("bootstrap", quor::err("runtime_shutdown_in_progress"));
  // Drops the lines of the previous invocation, so the last check sees this one alone.
  fake().take_log();
  auto refused = invoke("quor_bootstrap", Json::object());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "runtime_shutdown_in_progress");
  EXPECT_EQ(fake().take_log(), (Log{"request bootstrap"}));
}

TEST_F(Forwarding, ValidateServiceAuthAnswersTheValidation) {
  // The extra member `x` does not disturb the command; its answer is the validation result itself.
  auto r = invoke("quor_validate_service_auth", Json{{"x", 1}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, (Json{{"authenticated", true}}));
  fake().validate_result = quor::err("runtime_credential_update_unconfirmed");
  auto failed = invoke("quor_validate_service_auth", Json::object());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "runtime_credential_update_unconfirmed");
}

TEST_F(Forwarding, RecordingsSnapshotSendsTheRecorderFolders) {
  // The folders must arrive in this order under device_roots, next to the page's forceScan renamed
  // to force_scan.
  fake().roots = std::vector<std::string>{"/media/b/RECORD", "/media/e/RECORDER", "/media/e/RECORD"};
  ASSERT_TRUE(invoke("quor_recordings_snapshot", Json{{"forceScan", true}}).ok());
  EXPECT_EQ(quor::json::dump(last_input()),
            R"({"device_roots":["/media/b/RECORD","/media/e/RECORDER","/media/e/RECORD"],"force_scan":true})");
  EXPECT_EQ(fake().take_log(), (Log{"roots true", "request recordings-snapshot"}));
  {
    // The scan looks at removable media: never on a thread of the executor.
    std::lock_guard lock(fake().m);
    // Both ids come from the single invocation above, which ran the scan first and then the
    // request.
    EXPECT_NE(fake().roots_thread, fake().request_thread);
  }

  // False and null both mean an unforced scan, and so does the missing key in the failing call
  // below.
  for (const char* flag : {"false", "null"}) {
    ASSERT_TRUE(invoke("quor_recordings_snapshot", Json{{"forceScan", Json::parse(flag)}}).ok());
    EXPECT_EQ(fake().take_log(), (Log{"roots false", "request recordings-snapshot"}));
  }
  // If the folders cannot be listed, the command answers with that error and sends no request.
  fake().roots = quor::err("Failed to enumerate logical drives: Permission denied (os error 13)");
  auto failed = invoke("quor_recordings_snapshot", Json::object());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Failed to enumerate logical drives: Permission denied (os error 13)");
  EXPECT_EQ(fake().take_log(), (Log{"roots false"}));
}

TEST_F(Forwarding, LiveTranscriptionSwitchesTheTapByOperationAndReply) {
  struct Case {
    const char* input;
    const char* reply;  // nullptr: the request fails
    const char* tap;    // nullptr: untouched
  };
  // Switching on needs the exact text "start" or "resume" and a reply whose `ok` is the boolean
  // true; 1 and "true" do not count. Switching off needs "stop" or "cancel" and any successful
  // reply, even {"ok":false} or null. A failed request leaves the tap as it was.
  const Case cases[] = {
      {R"({"op":"start"})", R"({"ok":true})", "tap on"},
      {R"({"op":"resume","start_offset_ms":5})", R"({"ok":true})", "tap on"},
      {R"({"op":"Start"})", R"({"ok":true})", nullptr},
      {R"({"op":" start"})", R"({"ok":true})", nullptr},
      {R"({"op":"resume"})", R"({})", nullptr},
      {R"({"op":"resume"})", R"({"ok":"true"})", nullptr},
      {R"({"op":"start"})", R"({"ok":1})", nullptr},
      {R"({"op":"start"})", R"([true])", nullptr},
      {R"({"op":"stop"})", R"({"ok":false})", "tap off"},
      {R"({"op":"cancel"})", R"(null)", "tap off"},
      {R"({"op":"stop"})", nullptr, nullptr},
      {R"({"op":"snapshot"})", R"({"ok":true})", nullptr},
      {R"({"op":7})", R"({"ok":true})", nullptr},
      {R"(null)", R"({"ok":true})", nullptr},
  };
  for (const Case& c : cases) {
    if (c.reply) reply("recordings-live-transcription", Json::parse(c.reply));
    else reply("recordings-live-transcription", quor::err("Quor runtime action 'recordings-live-transcription' timed out after 120s"));
    auto r = invoke("quor_recordings_live_transcription", Json{{"input", Json::parse(c.input)}});
    EXPECT_EQ(r.ok(), c.reply != nullptr);
    if (r.ok()) {
      EXPECT_EQ(*r, Json::parse(c.reply));
    }
    // The tap line is expected after the request, because the reply decides whether to switch.
    Log expected{"request recordings-live-transcription"};
    if (c.tap) expected.push_back(c.tap);
    EXPECT_EQ(fake().take_log(), expected) << c.input << " / " << (c.reply ? c.reply : "failure");
  }
}

TEST_F(Forwarding, PageValuesSentWholeLoseForgedPrivateKeys) {
  // The prefix that gets removed ends in an underscore, so the first three keys go while
  // "_quor_privateer" stays. Only the top level is filtered: the private key inside `answer`
  // survives.
  const Json page = Json::parse(R"({
    "_quor_private_deployment": {"deployment_id": "forged"},
    "_quor_private_service_auth": {"access_token": "forged"},
    "_quor_private_other": 1,
    "_quor_privateer": "kept",
    "answer": {"_quor_private_service_auth": "nested stays"}
  })");
  // These commands send the page's `input` value as the whole request, with no wrapping key, so
  // its top-level keys would otherwise become the request's own.
  for (const char* command : {"quor_adjudicate_answer", "quor_get_attribution", "quor_log_answer_feedback",
                              "quor_recordings_live_transcription"}) {
    ASSERT_TRUE(invoke(command, Json{{"input", page}}).ok()) << command;
    EXPECT_EQ(quor::json::dump(last_input()),
              R"({"_quor_privateer":"kept","answer":{"_quor_private_service_auth":"nested stays"}})")
        << command;
  }
  // Values under a key of the core's own input are the page's business.
  ASSERT_TRUE(invoke("quor_save_user", Json{{"user", page}}).ok());
  EXPECT_EQ(last_input()["user"], page);
}

TEST_F(Forwarding, SwitchesHoldTheExclusiveSideOfTheDownloadLock) {
  using namespace std::chrono_literals;
  const std::filesystem::path kGranted = "/ws/quor/users/u1/sources/raw/a.m4a";
  // The saved download and the playback grant are both set up first, so that the test can see a
  // successful switch drop them and a refused one keep them.
  quor::workspace::remember_saved_download({"u1", "/tmp/minutes.md"});
  quor::asset_scope().allow_file(kGranted);

  // A download in progress holds a read share: the switch waits for it.
  auto read_share = quor::async::block_on(quor::workspace::download_lock().read());
  // Stays empty until the callback has run, which tells "still waiting" apart from an answer that
  // is an error.
  std::optional<Result<Json>> answer;
  std::mutex m;
  // Uses dispatch, not invoke: a blocking call could not return while this test holds the read
  // share, and the unlock below would never be reached.
  quor::commands::dispatch("quor_switch_user", Json{{"userId", "u2"}}, [&](Result<Json> r) {
    std::lock_guard lock(m);
    answer.emplace(std::move(r));
  });
  // Gives the switch time to send its request if it failed to wait for the lock; the empty log
  // then shows that it is held back.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(fake().take_log().empty());
  read_share.unlock();
  // Waits up to about 5 s (500 rounds of 10 ms). The mutex is released before each sleep so that
  // the callback can store its answer.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(m);
      if (answer) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  {
    std::lock_guard lock(m);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->ok());
  }
  EXPECT_EQ(quor::json::dump(last_input()), R"({"user_id":"u2"})");
  EXPECT_FALSE(quor::workspace::last_saved_download().has_value());
  EXPECT_FALSE(quor::asset_scope().allows(kGranted)) << "the playback grants went with the account";

  // A refused switch keeps the saved download and the grants.
  quor::workspace::remember_saved_download({"u1", "/tmp/minutes.md"});
  quor::asset_scope().allow_file(kGranted);
  // The error reply makes the second switch fail after it has been sent, which is the case where
  // the account's state must stay.
  reply("switch-company", quor::err("company_not_found"));
  auto refused = invoke("quor_switch_company", Json{{"companySlug", "c9"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "company_not_found");
  EXPECT_TRUE(quor::workspace::last_saved_download().has_value());
  EXPECT_TRUE(quor::asset_scope().allows(kGranted));
  // The lock is free again afterwards.
  EXPECT_TRUE(quor::workspace::download_lock().try_write().has_value());
  // The saved download lives outside the Fake, so SetUp does not reset it and the test clears it
  // here.
  quor::workspace::clear_saved_download();
}

TEST_F(Forwarding, ConcurrentInvocationsEachSettleTheirOwnCall) {
  std::mutex m;
  std::vector<std::string> order;
  // Sized in advance because the callbacks write by index and may finish in either order.
  std::vector<Json> answers(2);
  int done = 0;
  const char* titles[] = {"slow", "fast"};
  for (int i = 0; i < 2; ++i) {
    // The callback copies `i`, since the loop has moved on by the time it runs; the remaining
    // locals are shared by reference and guarded by `m`.
    quor::commands::dispatch("quor_rename_session", Json{{"sessionId", "s"}, {"title", titles[i]}},
                             [&, i](Result<Json> r) {
                               std::lock_guard lock(m);
                               // Stores an error as its text, so a failed call shows up as a
                               // mismatch in the comparison below.
                               answers[i] = r.ok() ? *r : Json(r.error());
                               order.push_back(titles[i]);
                               ++done;
                             });
  }
  // Allows about 5 s in total, far more than the 200 ms by which the slow rename is delayed.
  for (int n = 0; n < 500; ++n) {
    {
      std::lock_guard lock(m);
      if (done == 2) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(m);
  ASSERT_EQ(done, 2);
  EXPECT_EQ(answers[0], (Json{{"title", "slow"}}));
  EXPECT_EQ(answers[1], (Json{{"title", "fast"}}));
  EXPECT_EQ(order, (std::vector<std::string>{"fast", "slow"}));  // settled as they finish
}

TEST_F(Forwarding, AnExceptionInsideACommandBecomesItsRejection) {
  fake().throw_on_request = true;
  auto r = invoke("quor_list_sessions", Json::object());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "command quor_list_sessions failed: bridge exploded");
}

// ------------------------------------------------ pasted files (synchronous)

class StagedFiles : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, since staging needs a recorded base folder. The
  // process id in the name keeps test processes running at the same time out of each other's
  // files.
  static void SetUpTestSuite() {
    const auto base = std::filesystem::temp_directory_path() / ("quor-commands-" + std::to_string(::getpid()));
    std::filesystem::create_directories(base);
    quor::binding::record_workspace_base_root(base);
  }
};

TEST_F(StagedFiles, BytesAsAnArrayOrAsPaddedBase64) {
  const auto* command = quor::commands::find_command("quor_stage_clipboard_source_files");
  ASSERT_NE(command, nullptr);
  // Both files hold the same two bytes: 104 and 105 are the characters "h" and "i", and the base64
  // text decodes to the same pair. The second entry also leaves out the id and the MIME type.
  const Json args = Json::parse(R"({"files":[
      {"id":"a","name":"note.txt","mime_type":"text/plain","bytes":[104,105]},
      {"name":"same.txt","bytes":"aGk="}
  ]})");
  auto r = quor::commands::run_sync(*command, args);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 2u);
  // Reads each staged file back from the path in its record, so the check covers what was written
  // to disk as well as the answer.
  for (const Json& record : *r) {
    std::ifstream in(record["local_path"].get<std::string>(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "hi");
    EXPECT_EQ(record["size_bytes"], 2);
  }
  EXPECT_EQ((*r)[0]["id"], "a");

  // Base64 without its padding is refused. The check compares only the fixed start of the message,
  // which names the argument and the command.
  auto malformed = quor::commands::run_sync(*command, Json::parse(R"({"files":[{"name":"x","bytes":"aGk"}]})"));
  ASSERT_FALSE(malformed.ok());
  EXPECT_TRUE(malformed.error().starts_with(
      "invalid args `files` for command `quor_stage_clipboard_source_files`: "))
      << malformed.error();
  // A missing `files` key uses the same opening words but has a fixed ending, so here the whole
  // message is compared.
  auto missing = quor::commands::run_sync(*command, Json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "invalid args `files` for command `quor_stage_clipboard_source_files`: command "
            "quor_stage_clipboard_source_files missing required key files");
}

}  // namespace
