// Two accounts' folders in one workspace: the commands that open, play or
// hand a local file to the runtime reach only the signed-in user's own files
// (and the staged sources and the rest of the data folder where they allow
// them), invoked by name through the command table.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_table.hpp"
#include "commands/services.hpp"
#include "local/fake_desktop.hpp"
#include "local/local_env.hpp"

// g++ 12 reports a false mismatched-new-delete on Asio coroutine frames.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace fs = std::filesystem;
using quor::Result;
using quor::json::Json;

namespace {

constexpr const char* kRefused = "只能打开 Quor 已收录到本地资料库的文件";

struct Sent {
  std::mutex m;
  std::vector<std::pair<std::string, Json>> requests;
};
Sent& sent() {
  static Sent s;
  return s;
}

quor::async::Task<Result<Json>> record(std::string action, Json input) {
  std::lock_guard lock(sent().m);
  sent().requests.emplace_back(std::move(action), std::move(input));
  co_return Json{{"ok", true}};
}

Result<Json> invoke(std::string_view name, Json args) {
  const auto* command = quor::commands::find_command(name);
  if (command == nullptr) return quor::err("no such command");
  if (command->synchronous) return quor::commands::run_sync(*command, args);
  return quor::async::block_on(quor::commands::run_async(*command, std::move(args)));
}

std::string answer_of(const Result<Json>& r) { return r.ok() ? "ok" : r.error(); }

class AccountFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path q = quor::testing::local_root() / "quor";
    fs::remove_all(q);
    users_ = q / "users";
    // ana@corp's files lie in the folder the layout names (ana_corp) and in
    // the one named by the id; bo's in bo.
    quor::testing::write_file(users_ / "bo" / "sessions" / "s1" / "notes.md", "bo");
    quor::testing::write_file(users_ / "bo" / "sources" / "raw" / "b.m4a", "bo");
    quor::testing::write_file(users_ / "ana_corp" / "sources" / "raw" / "a.m4a", "ana");
    quor::testing::write_file(users_ / "ana_corp" / "sessions" / "s2" / "notes.md", "ana");
    quor::testing::write_file(users_ / "ana@corp" / "sources" / "raw" / "t.wav", "ana");
    staged_ = q / "staged-sources" / "h__up.m4a";
    quor::testing::write_file(staged_, "up");
    quor::testing::write_file(q / "shared" / "x.md", "shared");
    quor::testing::sign_in("ana@corp");

    quor::commands::CommandServices s;
    s.runtime_request = record;
    quor::commands::set_command_services(std::move(s));
    {
      std::lock_guard lock(sent().m);
      sent().requests.clear();
    }
    desktop_ = std::make_shared<quor::testing::FakeDesktop>();
    quor::desktop::set_desktop(desktop_);
  }
  void TearDown() override { quor::desktop::set_desktop(nullptr); }

  static std::string canonical(const fs::path& p) { return fs::canonical(p).string(); }

  fs::path users_, staged_;
  std::shared_ptr<quor::testing::FakeDesktop> desktop_;
};

TEST_F(AccountFiles, OpenReachesOnlyTheSignedInUsersFiles) {
  struct Case {
    std::string path;
    std::string answer;
    fs::path opened;  // what the desktop was asked to open, when it was
  };
  const fs::path bo_rec = users_ / "bo" / "sources" / "raw" / "b.m4a";
  const std::vector<Case> cases = {
      {"sessions/s2/notes.md", "ok", users_ / "ana_corp" / "sessions" / "s2" / "notes.md"},
      {"sources/raw/t.wav", "ok", users_ / "ana@corp" / "sources" / "raw" / "t.wav"},
      {"sessions/s1/notes.md", "文件或目录不存在：sessions/s1/notes.md", {}},
      {"users/bo/sessions/s1/notes.md", kRefused, {}},
      {bo_rec.string(), kRefused, {}},
      {"file://" + bo_rec.string(), kRefused, {}},
      {staged_.string(), "ok", staged_},
      {"shared/x.md", "ok", users_.parent_path() / "shared" / "x.md"},
  };
  for (const auto& c : cases) {
    desktop_->opened.clear();
    EXPECT_EQ(answer_of(invoke("quor_open_local_file", Json{{"path", c.path}})), c.answer) << c.path;
    if (c.opened.empty()) {
      EXPECT_TRUE(desktop_->opened.empty()) << c.path;
    } else {
      ASSERT_EQ(desktop_->opened.size(), 1u) << c.path;
      EXPECT_EQ(desktop_->opened[0], canonical(c.opened)) << c.path;
    }
  }

  // The other account, once signed in, opens its own file by the same path.
  quor::testing::sign_in("bo");
  desktop_->opened.clear();
  EXPECT_EQ(answer_of(invoke("quor_open_local_file", Json{{"path", "sessions/s1/notes.md"}})), "ok");
  EXPECT_EQ(desktop_->opened, std::vector<std::string>{canonical(users_ / "bo" / "sessions" / "s1" / "notes.md")});
  EXPECT_EQ(answer_of(invoke("quor_open_local_file", Json{{"path", "sessions/s2/notes.md"}})),
            "文件或目录不存在：sessions/s2/notes.md");
}

// The runtime gets a recording job's file only when it is the signed-in
// user's own (or, to ingest, a staged upload), as its canonical path.
TEST_F(AccountFiles, RecordingJobsTakeOnlyTheUsersOwnFiles) {
  struct Case {
    std::string command;
    std::string path;
    std::string answer;
    fs::path sent;  // the path the runtime received, when it received one
  };
  const fs::path own = users_ / "ana_corp" / "sources" / "raw" / "a.m4a";
  const fs::path bo_rec = users_ / "bo" / "sources" / "raw" / "b.m4a";
  const fs::path by_id = users_ / "ana@corp" / "sources" / "raw" / "t.wav";
  const std::vector<Case> cases = {
      {"quor_recordings_ingest_file", own.string(), "ok", own},
      {"quor_recordings_ingest_file", staged_.string(), "ok", staged_},
      {"quor_recordings_ingest_file", by_id.string(), "ok", by_id},
      {"quor_recordings_ingest_file", bo_rec.string(), kRefused, {}},
      {"quor_recordings_ingest_file", (users_.parent_path() / "shared" / "x.md").string(), kRefused, {}},
      {"quor_recordings_ingest_file", "/etc/hostname", kRefused, {}},
      {"quor_recordings_ingest_file", by_id.parent_path().string(), kRefused, {}},
      {"quor_recordings_ingest_file", (own.parent_path() / "gone.m4a").string(),
       "文件或目录不存在：" + (own.parent_path() / "gone.m4a").string(), {}},
      {"quor_recordings_decode_complete", by_id.string(), "ok", by_id},
      {"quor_recordings_decode_complete", own.string(), "ok", own},
      {"quor_recordings_decode_complete", staged_.string(), kRefused, {}},
      {"quor_recordings_decode_complete", bo_rec.string(), kRefused, {}},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(sent().m);
      sent().requests.clear();
    }
    const bool ingest = c.command == "quor_recordings_ingest_file";
    const Json args = ingest ? Json{{"filePath", c.path}} : Json{{"jobId", "j1"}, {"decodedPath", c.path}};
    EXPECT_EQ(answer_of(invoke(c.command, args)), c.answer) << c.command << " " << c.path;
    std::lock_guard lock(sent().m);
    if (c.sent.empty()) {
      EXPECT_TRUE(sent().requests.empty()) << c.command << " sent " << c.path;
      continue;
    }
    ASSERT_EQ(sent().requests.size(), 1u) << c.command << " " << c.path;
    const auto& [action, input] = sent().requests[0];
    EXPECT_EQ(action, ingest ? "recordings-ingest-file" : "recordings-decode-complete");
    EXPECT_EQ(input[ingest ? "file_path" : "decoded_path"], canonical(c.sent)) << c.command << " " << c.path;
    if (!ingest) {
      EXPECT_EQ(input["job_id"], "j1");
    }
  }

  // Signed out, the folder of no account is the only own folder.
  quor::testing::sign_in("");
  EXPECT_EQ(answer_of(invoke("quor_recordings_ingest_file", Json{{"filePath", own.string()}})), kRefused);
  EXPECT_EQ(answer_of(invoke("quor_recordings_ingest_file", Json{{"filePath", staged_.string()}})), "ok");
}

// Playback of another account's recording stays refused in the recordings' own words.
TEST_F(AccountFiles, PlaybackOfAnotherAccountsRecordingIsRefused) {
  const fs::path bo_rec = users_ / "bo" / "sources" / "raw" / "b.m4a";
  EXPECT_EQ(answer_of(invoke("quor_authorize_local_media", Json{{"path", bo_rec.string()}})),
            "只能定位当前用户的录音文件");
  EXPECT_EQ(answer_of(invoke("quor_reveal_local_file", Json{{"path", bo_rec.string()}})),
            "只能定位当前用户的录音文件");
  EXPECT_TRUE(desktop_->revealed.empty());
}

}  // namespace
