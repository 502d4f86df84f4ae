// Whose recording it is: the recorder records only into the signed-in user's
// own sources/raw, names the owner itself, and keeps every finished recording
// for its own account across other accounts' sign-ins, recordings and
// restarts. Driven through the recorder commands against a real workspace
// folder (deployment binding, the runtime's settings file) and an in-process
// microphone and encoder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio_recorder/fakes.hpp"
#include "audio_recorder/recorder_commands.hpp"
#include "audio_recorder/recorder_core.hpp"
#include "audio_recorder/recording_record.hpp"
#include "commands/command_table.hpp"
#include "deployment_binding/deployment_binding.hpp"
#include "deployment_binding/helpers.hpp"
#include "platform/core/managed_state.hpp"
#include "platform/json/json.hpp"
#include "support/wait.hpp"

namespace quor::audio {
namespace {

using namespace std::chrono_literals;
using quor::testing::eventually;
using testing::FakeEncoder;
using testing::FakeMic;

// The name serves three places that must agree: the key of the accepted deployment, the folder
// under deployments, and the first part of the owner text the tests expect.
constexpr const char* kDeployment = "dep_acme_prod01";
// One text covers every refused folder, so a test compares against it whether the cause is a link,
// a relative path, another user or no user at all.
constexpr const char* kRefused = "录音目录不可用";

using binding::test::acme_profile;

// The base folder is a write-once cell of the process: one per process, its
// content replaced by every test.
const fs::path& base_folder() {
  // The lambda runs once, on the first call. mkdtemp fills in the X's inside the string it is
  // given, so the pattern has to be a writable local, and the returned pointer is copied into a
  // path before that local goes away.
  static const fs::path base = [] {
    std::string pattern = (fs::temp_directory_path() / "quor-rec-owner-XXXXXX").native();
    fs::path made = ::mkdtemp(pattern.data());
    binding::record_workspace_base_root(made);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(base_folder(), ec);
    });
    return made;
  }();
  return base;
}

// The recorder the command table hands out: one per process, its microphone
// and encoder swapped per test through these.
struct Devices {
  // Held by shared pointer because every recorder built here gets the same two devices; after a
  // restart the new recorder works with the microphone the old one used.
  std::shared_ptr<FakeMic> mic = std::make_shared<FakeMic>();
  std::shared_ptr<FakeEncoder> enc = std::make_shared<FakeEncoder>();
};
// The devices outlive each test, so a test that changes a flag such as the microphone's presence
// has to set it back.
Devices& devices() {
  static Devices d;
  return d;
}

// Fixture giving each test an emptied workspace bound to a deployment and a fresh recorder in
// state_. Accounts are switched by rewriting the settings file under root_, so a change of user
// reaches a running recorder without rebuilding it. Tests that go through the command table use
// the process-wide recorder instead of state_.
class RecordingOwners : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = base_folder();
    std::error_code ec;
    // The base folder is shared by all tests of the process, so its content is cleared before
    // anything new is written; a recording record left by an earlier test would otherwise be there
    // for this one.
    for (auto& e : fs::directory_iterator(base_, ec)) fs::remove_all(e.path(), ec);
    outside_ = base_ / "outside";
    fs::create_directories(outside_);
    // One channel at 32000 samples a second: record_a_little relies on this rate when it turns a
    // sample count into seconds.
    devices().mic->default_config = {1, 32000, audio_input::SampleFormat::I16};
    // The record lives inside the base folder, so the clearing above covers it. It is set before
    // the recorder is made, so that outcomes go to the test's own folder from the start.
    set_recording_record_folder(base_ / "app-data" / "recorder");
    bind_deployment();
    state_ = std::make_unique<RecorderState>(testing::fake_env(devices().mic, devices().enc));
  }
  // Finishes a recording that a failed test may have left running, and does so while the record
  // folder still points into the test's workspace.
  void TearDown() override {
    if (state_) async::block_on(finish_recording_for_exit(*state_));
    set_recording_record_folder(std::nullopt);
  }

  // Writes the binding and points root_ at the deployment's folder. It needs base_ to be set, and
  // has to run before any helper that builds a path from root_.
  void bind_deployment() {
    binding::StoredBinding b;
    b.mode = "deployment";
    b.discovery_url = "https://acme.example.com/.well-known/tobrimax-deployment";
    b.profile = acme_profile();
    // The digest is computed from the very profile stored above, so the accepted entry and the
    // profile match; b.profile has to be filled in before this line reads it.
    b.accepted_deployments[kDeployment] =
        binding::AcceptedDeployment{*b.discovery_url, 3, *binding::deployment_profile_sha256(*b.profile)};
    b.updated_at_ms = 1700000000000ULL;
    ASSERT_TRUE(binding::write_deployment_binding(base_, b).ok());
    // The folder must exist first, as canonical fails on a missing path. Resolving it matters when
    // the temporary folder is itself reached through a link, since tests compare paths built from
    // root_ with those the recorder reports.
    fs::create_directories(base_ / "deployments" / kDeployment);
    root_ = fs::canonical(base_ / "deployments" / kDeployment);
  }
  // Replaces the binding SetUp wrote. User folders then sit directly under the base folder, so
  // root_ changes too, and sign_in must come after this call to write its settings in the right
  // place.
  void bind_legacy_root() {
    binding::StoredBinding b;
    b.mode = "legacy-root";
    b.legacy_root_preserved = true;
    b.updated_at_ms = 1700000000000ULL;
    ASSERT_TRUE(binding::write_deployment_binding(base_, b).ok());
    root_ = base_;
  }
  // As the runtime's sign-in and sign-out leave its settings.
  void sign_in(const std::string& user) {
    // The id is put into the JSON unescaped, so it must be a plain word. The temporary stream
    // closes at the end of its statement, which means the file is complete before the next command
    // reads it.
    fs::create_directories(root_ / "quor");
    std::ofstream(root_ / "quor" / "settings.json") << R"({"current_user_id":")" << user << "\"}";
  }
  // Leaves a settings file without a user rather than removing it. It does not create the folder,
  // so a sign_in has to come earlier in the test.
  void sign_out() { std::ofstream(root_ / "quor" / "settings.json") << "{}"; }

  // Only builds the path; whether the folder exists is up to the test, and some cases depend on it
  // being absent.
  fs::path raw(const std::string& user) const { return root_ / "quor" / "users" / user / "sources" / "raw"; }
  // The owner is a JSON array kept as text and compared character by character: scope legacy-root
  // and user u1 give ["legacy-root","u1"], with no space after the comma.
  static std::string owner(const std::string& scope, const std::string& user) {
    return "[\"" + scope + "\",\"" + user + "\"]";
  }

  Result<json::OrderedJson> start(RecorderState& state, const std::string& dir) {
    return async::block_on(start_recording_command(state, dir));
  }
  Result<json::OrderedJson> start(const std::string& dir) { return start(*state_, dir); }
  // Waits for the settled status and shows what the signed-in user may see, so the same recorder
  // can answer with a path for one account and null for another.
  json::OrderedJson status(RecorderState& state) { return async::block_on(recording_status_settled(state)); }
  json::OrderedJson status() { return status(*state_); }
  Result<json::OrderedJson> stop(RecorderState& state) { return async::block_on(stop_recording_command(state)); }

  // Some audio, written.
  void record_a_little(RecorderState& state) {
    // 3200 samples at 32000 a second make 0.1 seconds, the amount awaited below. Waiting is needed
    // because delivered audio is counted as recorded only some time later; the 60 seconds are just
    // an upper limit.
    ASSERT_TRUE(devices().mic->deliver(std::vector<std::int16_t>(3200, 1000)));
    ASSERT_TRUE(eventually([&] { return recording_status(state.core()).seconds >= 0.1; }, 60s));
  }
  // The app ends: a running recording is finished and kept.
  std::unique_ptr<RecorderState> restart(std::unique_ptr<RecorderState> state) {
    // The order matters: the running recording is finished first, the old recorder is destroyed,
    // and only then does a new one restore the outcome, so two recorders never work on the same
    // record folder. Ownership passes in and out, so the caller must store the result.
    async::block_on(finish_recording_for_exit(*state));
    state.reset();
    auto next = std::make_unique<RecorderState>(testing::fake_env(devices().mic, devices().enc));
    async::block_on(restore_recorded_outcome(*next));
    return next;
  }
  // Lists everything below a folder, hidden temporary files included. A missing folder yields an
  // empty list instead of an exception, which lets tests ask about folders that were never made.
  static std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(folder, ec)) out.push_back(e.path());
    return out;
  }

  // The recorder the command table hands its commands, made once per process.
  static RecorderState& table_recorder() {
    static const std::shared_ptr<RecorderState> state = [] {
      auto made = std::make_shared<RecorderState>(testing::fake_env(devices().mic, devices().enc));
      (void)managed_states().manage(made);
      return made;
    }();
    return *state;
  }
  // A command through the command table, as the page invokes it.
  static Result<json::Json> invoke(const std::string& name, json::Json args = json::Json::object()) {
    // An unknown name becomes an error result, so a mistyped command fails the calling test
    // instead of dereferencing null. Synchronous commands run directly, the others are waited for.
    const auto* command = commands::find_command(name);
    if (command == nullptr) return err("no command " + name);
    if (command->synchronous) return commands::run_sync(*command, args);
    return async::block_on(commands::run_async(*command, std::move(args)));
  }

  fs::path base_, root_, outside_;
  std::unique_ptr<RecorderState> state_;
};

// Tries folders one after another on the same recorder, all refusals before the accepted
// spellings. A refusal must leave no trace: no file, no new folder and no running recording.
TEST_F(RecordingOwners, RecordsOnlyIntoTheSignedInUsersOwnFolder) {
  fs::create_directories(raw("u2"));
  // Only the parent is created, so u1's raw folder is missing during all refused cases. That shows
  // a refusal does not create it, and that the first accepted start does.
  fs::create_directories(raw("u1").parent_path());
  fs::create_directory_symlink(outside_, raw("u1").parent_path() / "out");
  fs::create_directories(raw("u3").parent_path());
  // Here the link is the raw folder itself: the path has the right form for u3, yet it leads
  // outside.
  fs::create_directory_symlink(outside_, raw("u3"));
  fs::create_directories(raw("u4"));
  // The reverse case: the target is u4's own folder, but the path given lies outside it, and that
  // is refused as well.
  fs::create_directory_symlink(raw("u4"), base_ / "into-u4");
  const std::string u1 = raw("u1").native();
  struct Case {
    const char* name;
    std::string user;  // empty: nobody signed in
    std::string dir;
    bool records;
  };
  // The path that steps back climbs from raw to sources, to u1, to users, and then goes down into
  // u2, so it begins like u1's folder but ends in another user's. The relative path would name
  // u1's folder if it were resolved against root_.
  const std::vector<Case> cases{
      {"a folder outside every user's", "u1", (outside_ / "raw").native(), false},
      {"an existing folder outside", "u1", outside_.native(), false},
      {"another user's folder", "u1", raw("u2").native(), false},
      {"steps back into another user's folder", "u1", u1 + "/../../../u2/sources/raw", false},
      {"a link out of the user's folder", "u1", (raw("u1").parent_path() / "out").native(), false},
      {"the user's own folder is a link out", "u3", raw("u3").native(), false},
      {"a link from outside into the user's own folder", "u4", (base_ / "into-u4").native(), false},
      {"nobody signed in", "", u1, false},
      {"a relative folder", "u1", "quor/users/u1/sources/raw", false},
      {"the own folder", "u1", u1, true},
      {"the own folder with a trailing slash", "u1", u1 + "/", true},
      {"the own folder with doubled slashes", "u1",
       (root_ / "quor").native() + "//users//u1/sources//raw", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.user.empty()) {
      sign_out();
    } else {
      sign_in(c.user);
    }
    // Both snapshots are taken before the start, so the checks compare what this one case changed.
    const auto before_outside = entries(outside_);
    const bool raw_existed = fs::exists(raw("u1"));
    auto started = start(c.dir);
    if (!c.records) {
      // The streamed text is evaluated only if the assertion fails, so the result is dereferenced
      // only when it holds a value.
      ASSERT_FALSE(started.ok()) << json::dump(*started);
      EXPECT_EQ(started.error(), kRefused);
      EXPECT_EQ(entries(outside_), before_outside) << "nothing is created outside";
      EXPECT_EQ(entries(raw("u2")), std::vector<fs::path>{}) << "nothing lands in another user's folder";
      EXPECT_EQ(entries(raw("u4")), std::vector<fs::path>{});
      EXPECT_EQ(fs::exists(raw("u1")), raw_existed);
      EXPECT_FALSE(recording_in_progress(*state_));
      continue;
    }
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_EQ((*started)["owner"], owner(kDeployment, "u1"));
    // The reported folder is the resolved one, so the spellings with a trailing or doubled slash
    // give the same text as the plain path.
    EXPECT_EQ((*started)["dir"], fs::canonical(raw("u1")).native());
    auto temp = entries(raw("u1"));
    // Exactly one entry in each of the three accepted cases also shows that the cancel of the case
    // before removed its temporary file.
    ASSERT_EQ(temp.size(), 1u);
    EXPECT_TRUE(temp[0].filename().native().starts_with(".recording-"));
    ASSERT_TRUE(async::block_on(cancel_recording_command(*state_)).ok());
  }
}

// The page may send an owner, but the answer carries the one worked out from the binding and the
// signed-in user: the foreign text passed here comes back as legacy-root and u1.
TEST_F(RecordingOwners, TheCommandIgnoresThePagesOwnerAndNamesTheLegacyRoot) {
  bind_legacy_root();
  sign_in("u1");
  (void)table_recorder();
  const auto* command = commands::find_command("quor_recording_start");
  ASSERT_NE(command, nullptr);
  auto started = async::block_on(
      commands::run_async(*command, json::Json{{"dir", raw("u1").native()}, {"owner", "[\"dep-x\",\"someone\"]"}}));
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ((*started)["owner"], owner("legacy-root", "u1"));
  EXPECT_EQ((*started)["dir"], fs::canonical(raw("u1")).native());
  const auto* cancel = commands::find_command("quor_recording_cancel");
  // Without this cancel the next start would meet a running recording, and its refusal would no
  // longer be about the folder.
  ASSERT_TRUE(async::block_on(commands::run_async(*cancel, json::Json::object())).ok());
  // Even the correct owner text does not open a folder outside the user's own.
  auto refused = async::block_on(
      commands::run_async(*command, json::Json{{"dir", outside_.native()}, {"owner", owner("legacy-root", "u1")}}));
  EXPECT_EQ(refused.error(), kRefused);
}

TEST_F(RecordingOwners, OnlyTheRecordingsOwnerPausesAndResumesIt) {
  RecorderState& recorder = table_recorder();
  sign_in("a");
  auto started = invoke("quor_recording_start", json::Json{{"dir", raw("a").native()}});
  ASSERT_TRUE(started.ok()) << started.error();
  struct Step {
    const char* name;
    std::string user;  // empty: nobody signed in
    const char* command;
    bool done;
    bool paused_after;
  };
  // The steps share one recording and build on each other: the resume attempts by others are made
  // while the owner's pause holds, so paused_after stays true until the owner resumes.
  const std::vector<Step> steps{
      {"another account pauses", "b", "quor_recording_pause", false, false},
      {"nobody pauses", "", "quor_recording_pause", false, false},
      {"the owner pauses", "a", "quor_recording_pause", true, true},
      {"another account resumes", "b", "quor_recording_resume", false, true},
      {"nobody resumes", "", "quor_recording_resume", false, true},
      {"the owner resumes", "a", "quor_recording_resume", true, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.user.empty()) {
      sign_out();
    } else {
      sign_in(step.user);
    }
    auto answer = invoke(step.command);
    if (step.done) {
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ((*answer)["paused"], step.paused_after);
    } else {
      // Someone who is not the owner gets the same answer as if nothing were being recorded.
      EXPECT_EQ(answer.error(), "not recording");
    }
    // Read from the core rather than through a command, so the true state is visible even when
    // another account or nobody is signed in.
    const RecordingStatus now = recording_status(recorder.core());
    EXPECT_TRUE(now.recording);
    EXPECT_EQ(now.paused, step.paused_after);
  }
  sign_in("a");
  // Leaves the process-wide recorder idle for whichever test uses it next.
  ASSERT_TRUE(invoke("quor_recording_cancel").ok());
}

TEST_F(RecordingOwners, EachAccountGetsItsOwnInterruptedRecordingWhateverOthersDidMeanwhile) {
  // A records; the app ends while A records.
  sign_in("a");
  ASSERT_TRUE(start(raw("a").native()).ok());
  record_a_little(*state_);
  state_ = restart(std::move(state_));
  std::vector<fs::path> a_files = entries(raw("a"));
  // A single entry means the exit turned the temporary file into the finished recording and left
  // nothing beside it.
  ASSERT_EQ(a_files.size(), 1u);
  const std::string a_file = a_files[0].native();

  // Nobody signed in, then B: neither sees A's recording.
  sign_out();
  EXPECT_TRUE(status()["path"].is_null()) << json::dump(status());
  sign_in("b");
  EXPECT_TRUE(status()["path"].is_null()) << json::dump(status());
  EXPECT_EQ(stop(*state_).error(), "not recording") << "B's stop collects nothing of A's";

  // B records and stops, and the app ends and starts twice.
  ASSERT_TRUE(start(raw("b").native()).ok());
  record_a_little(*state_);
  auto b_stopped = stop(*state_);
  ASSERT_TRUE(b_stopped.ok()) << b_stopped.error();
  EXPECT_EQ((*b_stopped)["owner"], owner(kDeployment, "b"));
  state_ = restart(std::move(state_));
  // Nothing is recorded between the two restarts, so A's outcome must also survive being restored
  // and carried over once more.
  state_ = restart(std::move(state_));
  json::OrderedJson b_now = status();
  EXPECT_NE(b_now["path"], a_file);

  // A signs in again: A's recording is there for A, in A's folder.
  sign_in("a");
  json::OrderedJson a_now = status();
  EXPECT_FALSE(a_now["recording"].get<bool>());
  EXPECT_EQ(a_now["path"], a_file) << json::dump(a_now);
  EXPECT_EQ(a_now["owner"], owner(kDeployment, "a"));
  EXPECT_EQ(a_now["dir"], fs::canonical(raw("a")).native());
  // With nothing running, a stop by the owner hands over the waiting outcome and uses it up; the
  // next status has no path.
  auto collected = stop(*state_);
  ASSERT_TRUE(collected.ok()) << collected.error();
  EXPECT_EQ((*collected)["path"], a_file);
  EXPECT_TRUE(status()["path"].is_null()) << "a stop collects it once";
  // The process ends at once, then again through the exit: it stays collected.
  state_ = std::make_unique<RecorderState>(testing::fake_env(devices().mic, devices().enc));
  async::block_on(restore_recorded_outcome(*state_));
  EXPECT_TRUE(status()["path"].is_null()) << "collected before a crash: " << json::dump(status());
  state_ = restart(std::move(state_));
  EXPECT_TRUE(status()["path"].is_null()) << "collected before an exit: " << json::dump(status());
  EXPECT_EQ(stop(*state_).error(), "not recording");
}

// A stop ends the running recording even when nobody is signed in, but the path is then withheld
// and kept_for_owner is true. With the owner signed in, the path comes at once and the flag is
// false.
TEST_F(RecordingOwners, AStopWithoutTheOwnerSignedInSaysTheOutcomeIsKeptForTheOwner) {
  struct Case {
    const char* name;
    std::string stopper;  // empty: the runtime has lost its signed-in user
    bool kept;
  };
  const std::vector<Case> cases{
      {"the runtime has no signed-in user", "", true},
      {"the owner", "a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sign_in("a");
    ASSERT_TRUE(start(raw("a").native()).ok());
    record_a_little(*state_);
    if (c.stopper.empty()) {
      sign_out();
    } else {
      sign_in(c.stopper);
    }
    auto stopped = stop(*state_);
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_FALSE((*stopped)["recording"].get<bool>());
    EXPECT_EQ((*stopped)["owner"], owner(kDeployment, "a"));
    EXPECT_EQ((*stopped)["kept_for_owner"], c.kept) << json::dump(*stopped);
    const std::vector<fs::path> files = entries(raw("a"));
    // Holds for the second case too because each round removes its file at the end.
    ASSERT_EQ(files.size(), 1u);
    if (!c.kept) {
      EXPECT_EQ((*stopped)["path"], files[0].native());
    } else {
      EXPECT_TRUE((*stopped)["path"].is_null());
      EXPECT_TRUE(status()["path"].is_null()) << "shown to its owner only";
      // The owner's next status shows the recording as an uncollected outcome, also after a restart.
      state_ = restart(std::move(state_));
      sign_in("a");
      json::OrderedJson shown = status();
      EXPECT_EQ(shown["path"], files[0].native()) << json::dump(shown);
      EXPECT_EQ(shown["kept_for_owner"], false);
      auto collected = stop(*state_);
      ASSERT_TRUE(collected.ok()) << collected.error();
      EXPECT_EQ((*collected)["path"], files[0].native());
    }
    fs::remove(files[0]);
  }
}

TEST_F(RecordingOwners, AFailedStartKeepsEveryWaitingRecordingAndASuccessfulOneDropsOnlyItsOwn) {
  // A's recording ends on its own (the microphone went away) and waits for A.
  sign_in("a");
  ASSERT_TRUE(start(raw("a").native()).ok());
  record_a_little(*state_);
  ASSERT_TRUE(devices().mic->fail("unplugged"));
  // The failure is handled in the background, so the test waits until the recorder reports that it
  // has stopped.
  ASSERT_TRUE(eventually([&] { return !status()["recording"].get<bool>(); }, 60s));
  // Kept as the reference: each failed start below must leave both this path and this warning as
  // they are.
  const json::OrderedJson waiting = status();
  ASSERT_TRUE(waiting["path"].is_string()) << json::dump(waiting);

  // The folder and the arrangement are functions, so they run inside the loop: arrange is called
  // after the sign-in and just before the start it is meant to spoil.
  struct Failing {
    const char* name;
    std::string user;
    std::function<std::string()> dir;
    std::function<void()> arrange;
  };
  const std::vector<Failing> failing{
      {"A's start without a microphone", "a", [&] { return raw("a").native(); },
       [] { devices().mic->present = false; }},
      {"A's start into a refused folder", "a", [&] { return outside_.native(); }, [] {}},
      {"B's start without a microphone", "b", [&] { return raw("b").native(); },
       [] { devices().mic->present = false; }},
  };
  for (const auto& f : failing) {
    SCOPED_TRACE(f.name);
    sign_in(f.user);
    f.arrange();
    EXPECT_FALSE(start(f.dir()).ok());
    // Put back at once, since the microphone is shared with the later rounds and with other tests.
    devices().mic->present = true;
    sign_in("a");
    json::OrderedJson now = status();
    EXPECT_EQ(now["path"], waiting["path"]);
    EXPECT_EQ(now["warning"], waiting["warning"]);
    EXPECT_EQ(now["owner"], owner(kDeployment, "a"));
  }

  // B records and cancels: A's is still waiting, also after a restart.
  sign_in("b");
  ASSERT_TRUE(start(raw("b").native()).ok());
  // B's start succeeded before it was cancelled, so it could have dropped an outcome; only one of
  // B's own may go.
  ASSERT_TRUE(async::block_on(cancel_recording_command(*state_)).ok());
  state_ = restart(std::move(state_));
  sign_in("a");
  EXPECT_EQ(status()["path"], waiting["path"]);

  // A's own new recording drops it.
  ASSERT_TRUE(start(raw("a").native()).ok());
  // The cancelled recording leaves no outcome of its own, so an empty status afterwards means the
  // start dropped the earlier one. The restart that follows checks that it is gone from the stored
  // record as well.
  ASSERT_TRUE(async::block_on(cancel_recording_command(*state_)).ok());
  EXPECT_TRUE(status()["path"].is_null());
  state_ = restart(std::move(state_));
  EXPECT_TRUE(status()["path"].is_null());
}

// The stored owner has four parts and does not match the two-part form used now. The account is
// taken from where the file lies: below a's sources/raw, so it becomes a's.
TEST_F(RecordingOwners, ARecordOfTheLastVersionGoesToTheUserWhoseFolderHoldsTheFile) {
  fs::create_directories(raw("a"));
  const fs::path file = raw("a") / "local 2026-12-15_10-00-00.m4a";
  std::ofstream(file) << "m4a";
  // One outcome, with the page's own owner text of that version.
  fs::create_directories(base_ / "app-data" / "recorder");
  // The record is written by hand before the recorder that restores it is made. The path goes into
  // the JSON unescaped, which works as long as it holds no quote or backslash.
  std::ofstream(base_ / "app-data" / "recorder" / "recording-record.json")
      << R"({"notice":null,"owner":"[\"dep_acme_prod01\",\"acme\",\"a\",\"auth_a\"]","path":")" << file.native()
      << R"(","retained_path":null,"seconds":2.5,"state":"finished","warning":"录音中途出错，已保存出错前的部分：x"})";
  state_ = std::make_unique<RecorderState>(testing::fake_env(devices().mic, devices().enc));
  async::block_on(restore_recorded_outcome(*state_));

  sign_in("b");
  EXPECT_TRUE(status()["path"].is_null()) << json::dump(status());
  // B's recording and the restart rewrite the stored outcomes in between; A's must come through
  // with its seconds and warning unchanged and the owner in the two-part form.
  ASSERT_TRUE(start(raw("b").native()).ok());
  record_a_little(*state_);
  ASSERT_TRUE(stop(*state_).ok());
  state_ = restart(std::move(state_));

  sign_in("a");
  json::OrderedJson a_now = status();
  EXPECT_EQ(a_now["path"], file.native()) << json::dump(a_now);
  EXPECT_EQ(a_now["owner"], owner(kDeployment, "a"));
  EXPECT_EQ(a_now["seconds"], 2.5);
  EXPECT_EQ(a_now["warning"], "录音中途出错，已保存出错前的部分：x");
}

// This record has no owner, and its file lies under no user's folder, so there is no account to
// give it to. Nobody is shown it, signed in or not, and the file is left on disk.
TEST_F(RecordingOwners, AnOldRecordOfAFileInNoUsersFolderIsNobodys) {
  const fs::path file = outside_ / "local 2026-12-15_10-00-00.m4a";
  std::ofstream(file) << "m4a";
  fs::create_directories(base_ / "app-data" / "recorder");
  std::ofstream(base_ / "app-data" / "recorder" / "recording-record.json")
      << R"({"notice":null,"path":")" << file.native()
      << R"(","retained_path":null,"seconds":2.5,"state":"finished","warning":null})";
  state_ = std::make_unique<RecorderState>(testing::fake_env(devices().mic, devices().enc));
  async::block_on(restore_recorded_outcome(*state_));
  for (const char* user : {"a", "b"}) {
    sign_in(user);
    EXPECT_TRUE(status()["path"].is_null()) << user << ": " << json::dump(status());
  }
  sign_out();
  EXPECT_TRUE(status()["path"].is_null()) << json::dump(status());
  EXPECT_TRUE(fs::exists(file)) << "the file itself stays";
}

}  // namespace
}  // namespace quor::audio
