// The exit end to end: a GTK application wired like the real one (exit_app)
// is started in one mode after another; its printed events, its exit code
// and the time it takes are checked.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "support/wait.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using quor::testing::process_ended;

// The exit dialog as the app prints it.
const std::string kDialogLine =
    "dialog 是否退出 Quor？|Quor 仍有任务在运行。现在退出会终止这些任务，已保存到本地的内容会在下次启动后继续同步。"
    "|继续等待,退出,|non-modal|no-owner";

struct Line {
  std::string text;
  Clock::time_point at;
};

struct AppRun {
  std::vector<Line> lines;
  int status = -1;  // exit code, or -1 when killed / not ended
  Clock::time_point ended;
  bool has(const std::string& prefix) const {
    for (const auto& l : lines) {
      if (l.text.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  const Line* find(const std::string& prefix) const {
    for (const auto& l : lines) {
      if (l.text.rfind(prefix, 0) == 0) return &l;
    }
    return nullptr;
  }
  std::vector<std::string> all(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : lines) {
      if (l.text.rfind(prefix, 0) == 0) out.push_back(l.text);
    }
    return out;
  }
  std::string dump() const {
    std::string s;
    for (const auto& l : lines) s += l.text + "\n";
    return s;
  }
};

class ExitEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quor-exit-XXXXXX";
    ws_ = fs::path(::mkdtemp(tmpl));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(ws_, ec);
  }

  // `limit` only guards against a hung app: the exit's own deadlines are
  // checked against the printed times.
  AppRun run(const std::string& mode, std::chrono::milliseconds limit = 40s) {
    ::setenv("QUOR_RESOURCES_DIR", QUOR_TEST_RESOURCES_DIR, 1);
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string app = QUOR_EXIT_APP;
    std::string ws = ws_.string();
    std::vector<char*> argv{app.data(), const_cast<char*>(mode.c_str()), ws.data(), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, app.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);

    AppRun out;
    std::string buffer;
    const auto deadline = Clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char chunk[4096];
      const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
      if (n <= 0) break;
      const auto now = Clock::now();
      buffer.append(chunk, static_cast<std::size_t>(n));
      for (auto nl = buffer.find('\n'); nl != std::string::npos; nl = buffer.find('\n')) {
        out.lines.push_back({buffer.substr(0, nl), now});
        buffer.erase(0, nl + 1);
      }
    }
    ::close(fds[0]);
    int status = 0;
    for (;;) {
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) break;
      if (Clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        out.ended = Clock::now();
        return out;
      }
      std::this_thread::sleep_for(5ms);
    }
    out.ended = Clock::now();
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
  }

  int runtime_pid(const AppRun& r) {
    const Line* l = r.find("runtime-pid ");
    return l ? std::stoi(l->text.substr(12)) : -1;
  }

  fs::path ws_;
};

TEST_F(ExitEndToEnd, NothingRunningExitsAtOnceWithoutADialog) {
  // "slot-blips": someone holds the runtime slot for moments over and over
  // (and holds it when the close comes); that is no pending work.
  for (const char* mode : {"idle", "slot-blips"}) {
    SCOPED_TRACE(mode);
    auto r = run(mode);
    EXPECT_EQ(r.status, 0) << r.dump();
    EXPECT_TRUE(r.has("hold 1"));
    EXPECT_TRUE(r.has("app-exit 0"));
    EXPECT_FALSE(r.has("dialog")) << r.dump();
    EXPECT_TRUE(r.has("runtime-started 0")) << "no runtime is started only to be told about the exit\n" << r.dump();
    EXPECT_FALSE(r.has("Quor exit local intent preparation")) << r.dump();
    EXPECT_LT(r.ended - r.find("hold")->at, 2500ms);
  }
}

TEST_F(ExitEndToEnd, SlotThatIsNeverReleasedAsksInsteadOfWaiting) {
  // Whether work is pending cannot be known in time: the close asks rather
  // than waiting on the holder, and choosing to exit ends the app.
  auto r = run("slot-stuck");
  EXPECT_EQ(r.status, 0) << r.dump();
  EXPECT_TRUE(r.has("hold 1"));
  EXPECT_EQ(r.all("dialog "), (std::vector<std::string>{kDialogLine})) << r.dump();
  const Line* clicked = r.find("clicked 退出");
  ASSERT_NE(clicked, nullptr) << r.dump();
  EXPECT_LE(r.ended - clicked->at, 5500ms);
}

TEST_F(ExitEndToEnd, IdleRuntimeIsStoppedBeforeTheExit) {
  auto r = run("idle-runtime");
  EXPECT_EQ(r.status, 0) << r.dump();
  EXPECT_FALSE(r.has("dialog"));
  const int pid = runtime_pid(r);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(process_ended(pid));
  // The stand-in answered brain-prepare-exit and ended on the closed input.
  EXPECT_LT(r.ended - r.find("hold")->at, 2500ms);
}

TEST_F(ExitEndToEnd, HungRuntimeEndsWithinTheWatchdogAfterExitIsChosen) {
  auto r = run("hang");
  EXPECT_EQ(r.status, 0) << r.dump();
  EXPECT_EQ(r.all("hold"), (std::vector<std::string>{"hold 1", "hold 1"}));
  EXPECT_EQ(r.all("dialogs"), (std::vector<std::string>{"dialogs 1"})) << "two closes, one dialog";
  EXPECT_EQ(r.find("dialog ")->text, kDialogLine);
  const Line* clicked = r.find("clicked 退出");
  ASSERT_NE(clicked, nullptr);
  EXPECT_LE(r.ended - clicked->at, 5500ms);
  const int pid = runtime_pid(r);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(process_ended(pid)) << "the runtime that ignored its input was killed";
  EXPECT_TRUE(r.has("Quor exit local intent preparation timed out")) << r.dump();
}

TEST_F(ExitEndToEnd, PreparationErrorIsReportedAndTheExitGoesOn) {
  auto r = run("prepare-error");
  EXPECT_EQ(r.status, 0) << r.dump();
  EXPECT_TRUE(r.has(R"(Quor exit local intent preparation failed: {"code":"busy","message":"still saving"})"))
      << r.dump();
  EXPECT_TRUE(r.has("app-exit 0"));
}

TEST_F(ExitEndToEnd, KeepWaitingLetsCommandsWorkAndAsksAgain) {
  // "继续等待", or a dialog destroyed without an answer.
  for (const char* mode : {"wait", "destroyed"}) {
    SCOPED_TRACE(mode);
    auto r = run(mode);
    EXPECT_EQ(r.status, 0) << r.dump();
    EXPECT_EQ(r.all("request __echo"), (std::vector<std::string>{"request __echo runtime_shutdown_in_progress",
                                                                 "request __echo ok"}));
    EXPECT_EQ(r.all("dialogs"), (std::vector<std::string>{"dialogs 1", "dialogs 0", "dialogs 1"}));
    EXPECT_EQ(r.all("hold"), (std::vector<std::string>{"hold 1", "hold 1", "hold 1"}));
    EXPECT_TRUE(r.has("app-exit 0"));
  }
}

TEST_F(ExitEndToEnd, RuntimeThatStoppedReadingIsKilledByTheOrderlyExit) {
  auto r = run("stuck-input");
  EXPECT_EQ(r.status, 0) << r.dump();
  EXPECT_TRUE(r.has("app-exit 0")) << "ended by the exit task, not the watchdog\n" << r.dump();
  const int pid = runtime_pid(r);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(process_ended(pid)) << r.dump();
}

TEST_F(ExitEndToEnd, TerminationSignalExitsWithoutAsking) {
  auto r = run("signal");
  EXPECT_EQ(r.status, 0) << r.dump();
  EXPECT_FALSE(r.has("dialog "));
  ASSERT_NE(r.find("signal"), nullptr);
  EXPECT_LE(r.ended - r.find("signal")->at, 5500ms);
  EXPECT_TRUE(process_ended(runtime_pid(r)));
}

TEST_F(ExitEndToEnd, ShellThatNeverExitsIsEndedByTheWatchdog) {
  auto r = run("watchdog");
  EXPECT_EQ(r.status, 0) << r.dump();
  EXPECT_FALSE(r.has("app-exit"));
  const auto took = r.ended - r.find("hold")->at;
  EXPECT_GE(took, 4500ms);
  EXPECT_LE(took, 5800ms);
}

TEST_F(ExitEndToEnd, RuntimeStartInProgressCountsAsPendingAndIsEndedByTheExit) {
  auto r = run("slot-held");
  EXPECT_EQ(r.status, 0) << r.dump();
  EXPECT_TRUE(r.has("dialogs 1")) << "the dialog shows instead of waiting for the banner";
  const Line* clicked = r.find("clicked 退出");
  ASSERT_NE(clicked, nullptr);
  EXPECT_LE(r.ended - clicked->at, 5500ms);
  // Not waited for beyond the grace: the exit task itself ends it and kills its child.
  EXPECT_TRUE(r.has("child-gone 1")) << r.dump();
  EXPECT_TRUE(r.has("app-exit 0")) << "ended by the exit task, not the watchdog\n" << r.dump();
  EXPECT_FALSE(r.has("Quor exit local intent preparation")) << "a start in progress is not asked\n" << r.dump();
}

// What the recording modes left in the workspace: the raw folder's names and the record.
struct RecordingLeft {
  std::vector<std::string> raw;
  std::string record;
};
RecordingLeft recording_left(const fs::path& ws) {
  RecordingLeft out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(ws / "raw", ec)) out.raw.push_back(e.path().filename().string());
  std::ifstream in(ws / "data" / "recording-record.json");
  out.record.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return out;
}

TEST_F(ExitEndToEnd, RunningRecordingIsPublishedBeforeTheProcessEnds) {
  // Closing the window asks (a recording is running work); a signal does not.
  // Either way the slow encoder's end is waited for, and the exit then runs
  // its course (the exit task ends the app, not the watchdog).
  for (const char* mode : {"recording-close", "recording-signal"}) {
    SCOPED_TRACE(mode);
    fs::remove_all(ws_ / "raw");
    fs::remove_all(ws_ / "data");
    auto r = run(mode);
    EXPECT_EQ(r.status, 0) << r.dump();
    EXPECT_FALSE(r.has("start-failed")) << r.dump();
    if (std::string(mode) == "recording-close") {
      EXPECT_EQ(r.find("dialog ") ? r.find("dialog ")->text : "",
                kDialogLine)
          << r.dump();
    } else {
      EXPECT_FALSE(r.has("dialog ")) << r.dump();
    }
    EXPECT_TRUE(r.has("encoder-released")) << r.dump();
    EXPECT_TRUE(r.has("recorder-at-exit idle")) << r.dump();
    EXPECT_TRUE(r.has("app-exit 0")) << r.dump();
    const Line* released = r.find("encoder-released");
    ASSERT_NE(released, nullptr);
    EXPECT_LE(r.ended - released->at, 3000ms) << "the runtime's exit follows the recording's end";
    RecordingLeft left = recording_left(ws_);
    ASSERT_EQ(left.raw.size(), 1u);
    EXPECT_TRUE(left.raw[0].starts_with("local ") && left.raw[0].ends_with(".m4a")) << left.raw[0];
    // Kept as its owner's finished recording, nothing left running.
    EXPECT_NE(left.record.find(R"("running":null)"), std::string::npos) << left.record;
    EXPECT_NE(left.record.find(R"("outcomes":[{)"), std::string::npos) << left.record;
    EXPECT_NE(left.record.find(left.raw[0]), std::string::npos) << left.record;
  }
}

TEST_F(ExitEndToEnd, RecordingThatCannotBeFinishedHoldsTheExitOnlyUpToItsLimit) {
  auto r = run("recording-stuck");
  EXPECT_EQ(r.status, 0) << r.dump();
  const Line* signal = r.find("signal");
  ASSERT_NE(signal, nullptr) << r.dump();
  // The 3 s limit, then the runtime's exit ends the app.
  EXPECT_GE(r.ended - signal->at, 2800ms);
  EXPECT_LE(r.ended - signal->at, 8500ms);
  // The file stays on record for the next start.
  RecordingLeft left = recording_left(ws_);
  ASSERT_EQ(left.raw.size(), 1u);
  EXPECT_TRUE(left.raw[0].starts_with(".recording-")) << left.raw[0];
  EXPECT_NE(left.record.find(R"("running":{)"), std::string::npos) << left.record;
  EXPECT_NE(left.record.find(left.raw[0]), std::string::npos) << left.record;
}

}  // namespace
