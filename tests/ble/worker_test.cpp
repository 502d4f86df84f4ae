// Scan, session, status probe, list and pull against the simulated recorder,
// all on a manual clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "ble/fake_central.hpp"
#include "ble/transport/worker.hpp"

namespace quor::testing {
namespace {

using namespace std::chrono_literals;

// Runs the real worker on the fake radio. The handle and the worker share the manual clock of the
// fake world, so waits of seconds or minutes cost no real time.
struct Harness {
  FakeWorld world;
  std::shared_ptr<BleWorkerHandle> handle = std::make_shared<BleWorkerHandle>();
  std::unique_ptr<BleWorker> worker;

  Harness() {
    handle->clock = world.clock;
    worker = std::make_unique<BleWorker>(handle, handle->requests, WorkerEnvironment{world.central, world.clock});
  }
  // Copies the status while holding its mutex, so a test never reads a field through an unlocked
  // reference.
  DeviceStatus status() {
    std::lock_guard g(handle->status.mutex);
    return handle->status.status;
  }
  // Plays the part of a command: it claims the worker through `busy`, queues a list request and
  // runs passes until the reply callback has stored a result. The callback captures a local by
  // reference, so this method must not return before the reply has come.
  Result<std::vector<DeviceRecording>> list() {
    std::optional<Result<std::vector<DeviceRecording>>> out;
    handle->busy = true;
    BleRequest request{ListRequest{[&](Result<std::vector<DeviceRecording>> r) { out = std::move(r); }}};
    EXPECT_TRUE(handle->requests->send(std::move(request)));
    while (!out) EXPECT_TRUE(worker->run_one_pass());
    // The caller only sets the flag; releasing it is the worker's job and must have happened by
    // the time the reply is in hand.
    EXPECT_FALSE(handle->busy.load());
    return std::move(*out);
  }
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each case breaks one thing in the fake adapter before the start. The startup error has to reach
// both the returned status and the shared one, with the same text.
TEST(Startup, AdapterClassification) {
  struct Case {
    std::function<void(FakeWorld&)> setup;
    std::string error;
  } cases[] = {
      {[](FakeWorld& w) { w.central->error = BleError{BleError::Kind::PermissionDenied, "denied"}; },
       "蓝牙不可用：请在系统设置中打开蓝牙并允许 Quor 使用。"},
      {[](FakeWorld& w) { w.central->error = BleError{BleError::Kind::NoAdapter, "none"}; },
       "蓝牙不可用：这台电脑没有可用的蓝牙适配器。"},
      {[](FakeWorld& w) { w.central->error = BleError::other("boom"); }, "蓝牙无法启动：boom。"},
      {[](FakeWorld& w) { w.central->adapter_list.clear(); }, "蓝牙不可用：这台电脑没有可用的蓝牙适配器。"},
      {[](FakeWorld& w) { w.adapter->power = BleAdapter::State::PoweredOff; }, "蓝牙已关闭：请先在系统设置中打开蓝牙。"},
      {[](FakeWorld& w) { w.adapter->power = BleAdapter::State::Unknown; },
       "蓝牙不可用：请在系统设置中打开蓝牙并允许 Quor 使用。"},
      {[](FakeWorld& w) { w.adapter->state_error = BleError::other("gone"); }, "蓝牙无法启动：gone。"},
      {[](FakeWorld&) {}, ""},
  };
  for (const auto& c : cases) {
    // A failed start closes the request queue for good, so each case needs a harness of its own.
    Harness h;
    // This text is in place before the start, so a user sees why nothing happens while the system
    // asks for permission. A successful start clears it.
    EXPECT_EQ(h.status().error, "蓝牙正在初始化，请完成系统授权提示。");
    c.setup(h.world);
    Status s = h.worker->start();
    if (c.error.empty()) {
      EXPECT_TRUE(s.ok());
      EXPECT_FALSE(h.status().error);
      EXPECT_FALSE(h.handle->requests->closed());
    } else {
      EXPECT_EQ(s.error(), c.error);
      EXPECT_EQ(h.status().error, c.error);
      EXPECT_TRUE(h.handle->requests->closed());
      // False from a pass is the signal to leave the worker loop, and a closed queue must give it
      // at once.
      EXPECT_FALSE(h.worker->run_one_pass());
    }
  }
}

TEST(Probe, FillsStatusAndBindsTheRecorder) {
  Harness h;
  h.world.model.battery = 110;  // charging
  h.world.model.recording_state = 7;
  ASSERT_TRUE(h.worker->start().ok());
  ASSERT_TRUE(h.worker->run_one_pass());
  auto s = h.status();
  EXPECT_EQ(s.serial, "TQ19-0001");
  EXPECT_EQ(s.firmware, "1.0.7");
  // A raw level of 110 is read as charging, so no percentage may be shown with it.
  EXPECT_FALSE(s.battery_percent);
  EXPECT_TRUE(s.charging);
  EXPECT_EQ(s.recording, 7);
  EXPECT_EQ(s.rssi, -60);
  EXPECT_FALSE(s.error);
  ASSERT_TRUE(s.last_seen);
  ASSERT_TRUE(h.worker->remembered_address());
  // Serial, battery, firmware and recording state with sequence bytes 1 to 4.
  ASSERT_EQ(h.world.model.requests.size(), 4u);
  // One session numbers its requests from 1 without gaps, and replies are matched by that byte.
  for (std::uint8_t i = 0; i < 4; ++i) EXPECT_EQ(h.world.model.requests[i].sequence, i + 1);
  EXPECT_TRUE(h.world.model.protocol_errors.empty());
  const auto& log = h.world.adapter->log;
  // Only the tail of the log is compared: the subscription has to be undone before the link is
  // dropped.
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{"subscribe ae22", "unsubscribe ae22", "disconnect"}));
}

TEST(Probe, QueryFailuresAndOtherSerial) {
  Harness h;
  ASSERT_TRUE(h.worker->start().ok());
  h.world.model.battery = 55;
  h.world.model.recording_state = 1;
  ASSERT_TRUE(h.worker->run_one_pass());
  // This first probe sets the baseline of 55 that the later failures are measured against.
  ASSERT_EQ(h.status().battery_percent, 55);

  // A late battery reply and a missing recording-state reply.
  h.world.model.battery = 20;
  // Lost replies are keyed by request type and command, and the value 1 affects a single request.
  h.world.model.faults.no_reply[{0, 3}] = 1;
  h.world.model.faults.no_reply[{3, 19}] = 1;
  ASSERT_TRUE(h.worker->run_one_pass());
  auto s = h.status();
  EXPECT_EQ(s.error, "TQ19 状态查询在 3 秒内没有响应。");
  // The model now holds 20, but that reply was lost, so the last known level of 55 stays. The
  // recording state is treated differently: it is cleared, since an old value could claim a
  // recording that has since ended.
  EXPECT_EQ(s.battery_percent, 55);
  EXPECT_FALSE(s.recording);

  // A reply with the wrong sequence byte updates nothing that answers; the query times out.
  h.world.model.faults.wrong_sequence = 1;
  ASSERT_TRUE(h.worker->run_one_pass());
  EXPECT_EQ(h.status().error, "TQ19 状态查询在 3 秒内没有响应。");

  // The same address reporting another serial keeps the bound values.
  h.world.model.serial = "OTHER";
  h.world.model.battery = 99;
  ASSERT_TRUE(h.worker->run_one_pass());
  s = h.status();
  EXPECT_EQ(s.error, "发现了另一台 TQ19（序列号 OTHER），已忽略以保持当前设备绑定。");
  EXPECT_EQ(s.serial, "TQ19-0001");
  EXPECT_NE(s.battery_percent, 99);

  // Out of range: no error, last sighting kept.
  const auto seen = h.status().last_seen;
  h.world.adapter->devices.clear();
  ASSERT_TRUE(h.worker->run_one_pass());
  EXPECT_FALSE(h.status().error);
  EXPECT_EQ(h.status().last_seen, seen);
}

TEST(Probe, ConnectFailuresAreClassified) {
  Harness h;
  ASSERT_TRUE(h.worker->start().ok());
  // A connect that never finishes is taken as a sign that another device holds the recorder.
  h.world.recorder->hang_connect = true;
  ASSERT_TRUE(h.worker->run_one_pass());
  EXPECT_EQ(h.status().error, "TQ19 录音笔可能正被其他设备占用。请关闭手机端官方 App 后再试。");
  h.world.recorder->hang_connect = false;
  // This text contains "Timeout" and still counts as a plain failure, whereas "Connection Timeout"
  // in the table of the transport test counts as occupied. The match is on whole phrases, not on
  // that one word.
  h.world.recorder->connect_error = BleError::other("Page Timeout");
  ASSERT_TRUE(h.worker->run_one_pass());
  EXPECT_EQ(h.status().error, "连接 TQ19 录音笔失败：Page Timeout。");
}

TEST(Worker, TickGridAndBusySkips) {
  Harness h;
  ASSERT_TRUE(h.worker->start().ok());
  const Instant t0 = h.world.clock->now();
  // Lists the start of each scan in whole seconds since t0. Commands scan too, so the result holds
  // more than probes once a list has run.
  auto probe_offsets = [&] {
    std::vector<long> out;
    for (auto t : h.world.adapter->scan_starts) out.push_back(std::chrono::duration_cast<std::chrono::seconds>(t - t0).count());
    return out;
  };
  ASSERT_TRUE(h.worker->run_one_pass());
  ASSERT_TRUE(h.worker->run_one_pass());
  ASSERT_TRUE(h.worker->run_one_pass());
  EXPECT_EQ(probe_offsets(), (std::vector<long>{0, 45, 90}));

  // A tick that finds the worker claimed by a command is lost.
  h.handle->busy = true;
  // The pass itself still succeeds and uses up the tick; only the scan is left out, so the count
  // stays at 3.
  ASSERT_TRUE(h.worker->run_one_pass());
  EXPECT_EQ(probe_offsets().size(), 3u);
  h.handle->busy = false;

  // A list that takes about three minutes (a silent recorder) is followed by
  // one probe at once, then the grid again.
  h.world.model.faults.list_silent = -1;
  auto r = h.list();
  EXPECT_EQ(r.error(), "TQ19 文件列表在 5 次重试后仍未完成。");
  const long after = std::chrono::duration_cast<std::chrono::seconds>(h.world.clock->now() - t0).count();
  ASSERT_TRUE(h.worker->run_one_pass());
  ASSERT_TRUE(h.worker->run_one_pass());
  auto offsets = probe_offsets();
  ASSERT_EQ(offsets.size(), 6u);  // the list's own scan plus two probes
  // Index 3 is the scan made by the list and index 4 the probe that makes up for the ticks missed
  // meanwhile. Several missed ticks give one probe, not one each, and it starts without any
  // further wait.
  EXPECT_EQ(offsets[4], after);
  // The late probe does not shift the schedule: the next one falls on a multiple of 45 again, so
  // it may follow after less than 45 seconds.
  EXPECT_EQ(offsets[5] % 45, 0);
  EXPECT_GT(offsets[5], after);
  EXPECT_LE(offsets[5] - after, 45);
}

TEST(Scan, CandidateRules) {
  using Setup = std::function<void(FakeWorld&)>;
  struct Case {
    const char* what;
    Setup setup;
    std::string found;  // local name found, "" nothing, "error:..." an error
    // Limits for the time spent on the manual clock. Zero means the scan ended on its first look,
    // 300 that it waited once for a better candidate, and 10000 that it ran to its limit, with
    // room for one more 300 ms step.
    long min_ms, max_ms;
  } cases[] = {
      {"name with TQ19 inside", [](FakeWorld& w) { w.recorder->props->local_name = "My TQ19 pen"; }, "My TQ19 pen", 0, 0},
      {"lower-case name waits 300 ms", [](FakeWorld& w) { w.recorder->props->local_name = "tq19"; }, "tq19", 300, 300},
      {"no name waits too",
       [](FakeWorld& w) {
         w.recorder->props->local_name.reset();
         w.recorder->props->alternative_name = "Pen";
       },
       "", 300, 300},
      {"alternative name counts",
       [](FakeWorld& w) {
         w.recorder->props->local_name.reset();
         w.recorder->props->alternative_name = "TQ19 cached";
       },
       "", 0, 0},
      {"later candidate wins",
       [](FakeWorld& w) {
         // Neither name contains TQ19, so neither ends the scan early. After the wait, the
         // candidate seen last is the one returned.
         w.recorder->props->local_name = "first";
         w.add_device("second", Address{9, 9, 9, 9, 9, 9}, &w.model);
       },
       "second", 300, 300},
      {"unknown properties skipped", [](FakeWorld& w) { w.recorder->props.reset(); }, "", 10000, 10300},
      {"no AE20 service", [](FakeWorld& w) { w.recorder->props->services = {"x"}; }, "", 10000, 10300},
      {"properties error", [](FakeWorld& w) { w.recorder->props_error = BleError::other("dbus"); }, "error:dbus", 0, 0},
      {"stop error", [](FakeWorld& w) { w.adapter->stop_error = BleError::other("stop"); }, "error:stop", 0, 0},
  };
  for (const auto& c : cases) {
    FakeWorld w;
    c.setup(w);
    const Instant t0 = w.clock->now();
    auto out = scan_for_recorder(*w.clock, *w.adapter, 10s, std::nullopt, nullptr);
    const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(w.clock->now() - t0).count();
    EXPECT_GE(ms, c.min_ms) << c.what;
    EXPECT_LE(ms, c.max_ms) << c.what;
    // The adapter must be told to stop on each way out, including the errors, or it would go on
    // scanning after the call.
    EXPECT_EQ(w.adapter->log.back(), "stop") << c.what;
    if (c.found.rfind("error:", 0) == 0) {
      ASSERT_TRUE(out.error) << c.what;
      EXPECT_EQ(out.error->text, c.found.substr(6));
      EXPECT_FALSE(out.found);
    } else if (c.found.empty() && c.min_ms >= 10000) {
      EXPECT_FALSE(out.found) << c.what;
    } else {
      ASSERT_TRUE(out.found) << c.what;
      if (!c.found.empty()) {
        EXPECT_EQ(out.found->properties.local_name, c.found) << c.what;
      }
    }
  }
  // A remembered address ignores a recorder elsewhere.
  FakeWorld w;
  // The recorder in this world would match by name and service, so the remembered address is the
  // only thing that excludes it.
  auto out = scan_for_recorder(*w.clock, *w.adapter, 10s, Address{1, 2, 3, 4, 5, 6}, nullptr);
  EXPECT_FALSE(out.found);
  // A set cancel flag stops the scan at the next pass.
  auto flag = std::make_shared<std::atomic<bool>>(true);
  // With no devices left, nothing but the cancel flag or the time limit can end the scan.
  w.adapter->devices.clear();
  StatusCell cell;
  TransportContext ctx{*w.clock, *w.adapter, cell};
  // The same empty surroundings give two answers: a set flag reports the cancellation, and no flag
  // reports that no recorder was found.
  EXPECT_EQ(locate_recorder(ctx, std::nullopt, flag).error(), "已取消 TQ19 文件拉取。");
  EXPECT_EQ(locate_recorder(ctx, std::nullopt, nullptr).error(), "未发现 TQ19 录音笔。请确认设备已开机并在附近。");
  w.adapter->list_error = BleError::timed_out(5s);
  EXPECT_EQ(locate_recorder(ctx, std::nullopt, nullptr).error(), "扫描 TQ19 录音笔失败：Timed out after 5s。");
}

TEST(Transport, ClassificationAndTexts) {
  using K = ConnectionFailure::Kind;
  // `found` says whether the scan saw the recorder, and an empty `message` means that the text is
  // not compared. The phrases are matched whatever their case, as "BUSY" and "In Use" show. A
  // failure without an error still needs a readable text.
  struct Case {
    bool found;
    std::optional<BleError> error;
    K kind;
    std::string message;
  } cases[] = {
      {false, std::nullopt, K::NotFound, "未发现 TQ19 录音笔。请确认设备已开机并在附近。"},
      {true, std::nullopt, K::Failed, "连接 TQ19 录音笔失败：未知连接错误。"},
      {true, BleError::timed_out(6s), K::PossiblyOccupied, "TQ19 录音笔可能正被其他设备占用。请关闭手机端官方 App 后再试。"},
      {true, BleError{BleError::Kind::NotConnected, "x"}, K::PossiblyOccupied, ""},
      {true, BleError::other("Device BUSY now"), K::PossiblyOccupied, ""},
      {true, BleError::other("Failed to connect: 42"), K::PossiblyOccupied, ""},
      {true, BleError::other("Resource In Use"), K::PossiblyOccupied, ""},
      {true, BleError::other("le-connection-abort-by-local, Connection Timeout"), K::PossiblyOccupied, ""},
      {true, BleError::other("Weird Error"), K::Failed, "连接 TQ19 录音笔失败：Weird Error。"},
  };
  for (const auto& c : cases) {
    auto f = classify_connection_failure(c.found, c.error);
    EXPECT_EQ(f.kind, c.kind);
    if (!c.message.empty()) {
      EXPECT_EQ(connection_failure_message(f), c.message);
    }
  }
  // The debug form escapes quotes, backslashes and line breaks, which keeps a message from the
  // Bluetooth stack on one line.
  EXPECT_EQ(connection_failure_debug({K::Failed, "a \"q\" \\ \n"}), "Failed(\"a \\\"q\\\" \\\\ \\n\")");
  StatusCell cell;
  cell.status.error = "old";
  log_connection_failure(cell, {K::NotFound, {}});
  // Not finding the recorder is a normal state and wipes the old error, whereas an occupied
  // recorder is something the user has to act on.
  EXPECT_FALSE(cell.status.error);
  log_connection_failure(cell, {K::PossiblyOccupied, {}});
  EXPECT_EQ(cell.status.error, "TQ19 录音笔可能正被其他设备占用。请关闭手机端官方 App 后再试。");

  FakeWorld w;
  w.recorder->chars = {tq19_uuid(0xAE21)};
  EXPECT_EQ(find_characteristic(*w.recorder, 0xAE22).error(), "TQ19 缺少必需的 AE22 特征。");
  RecorderSession session;
  session.write_characteristic = tq19_uuid(0xAE21);
  // 255 is the last value of the sequence byte, so the successful request that follows has to wrap
  // it to 0.
  session.sequence = 255;
  // Set by hand because this test calls the send function directly and skips the connection step.
  w.recorder->connected = true;
  ASSERT_TRUE(send_file_request(*w.recorder, session, DeviceRequest::file_list()).ok());
  EXPECT_EQ(session.sequence, 0);
  w.recorder->write_error = BleError::timed_out(3s);
  EXPECT_EQ(send_file_request(*w.recorder, session, DeviceRequest::file_list()).error(), "向 TQ19 发送文件请求超时。");
  // A write that failed does not advance the sequence, so it is still 0 after the timeout.
  EXPECT_EQ(session.sequence, 0);
}

TEST(List, CollectionCases) {
  // Makes five small recordings. With 0xFFFFFFFF as its last field, a file is listed with the real
  // length of its data, which is why the last one appears below as 80 bytes.
  auto files = [] {
    std::vector<PeerFile> f;
    for (int i = 0; i < 5; ++i) f.push_back({"REC" + std::to_string(i) + ".opus", 10u + i, pattern_bytes(80), 0xFFFFFFFF});
    return f;
  };
  struct Case {
    const char* what;
    std::function<void(FakeWorld&)> setup;
    std::string error;  // empty: five entries
    // Requests the recorder has to have seen. Six is the first one plus five retries, and 0 means
    // that the attempt ended before anything was asked.
    int list_requests;
  } cases[] = {
      {"pages and end", [](FakeWorld&) {}, "", 1},
      {"resend after silence keeps one of each",
       [](FakeWorld& w) { w.model.faults.list_silent = 1; }, "", 2},
      {"corrupt page abandons",
       [](FakeWorld& w) { w.model.faults.corrupt_list_page = true; }, "TQ19 文件列表中有损坏的数据帧，已放弃本次列表。", 1},
      {"silent recorder", [](FakeWorld& w) { w.model.faults.list_silent = -1; }, "TQ19 文件列表在 5 次重试后仍未完成。", 6},
      {"damaged bytes after the end in the same notification",
       [](FakeWorld& w) {
         w.model.faults.garbage_after_list = true;
         w.model.pack_frames = true;
         w.model.notification_size = 4096;
       },
       "", 1},
      {"another recorder's serial",
       [](FakeWorld& w) { w.model.serial = "X"; }, "发现了另一台 TQ19（序列号 X），已忽略以保持当前设备绑定。", 0},
      {"no recorder", [](FakeWorld& w) { w.adapter->devices.clear(); }, "未发现 TQ19 录音笔。请确认设备已开机并在附近。", 0},
      {"discovery fails",
       [](FakeWorld& w) { w.recorder->discover_error = BleError::other("no"); }, "已发现 TQ19，但服务发现失败：no。", 0},
  };
  for (const auto& c : cases) {
    Harness h;
    h.world.model.files = files();
    ASSERT_TRUE(h.worker->start().ok());
    ASSERT_TRUE(h.worker->run_one_pass());  // first probe binds TQ19-0001
    // The fault goes in after the first probe. Otherwise a changed serial would simply be bound,
    // with no earlier one to conflict with.
    c.setup(h.world);
    if (std::string(c.what) == "pages and end") {  // frames split and packed across notifications
      h.world.model.pack_frames = true;
      // Seven bytes are less than one list record, so frames have to be put together across many
      // notifications.
      h.world.model.notification_size = 7;
    }
    auto r = h.list();
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
      ASSERT_EQ(r->size(), 5u) << c.what;
      EXPECT_EQ((*r)[4], (DeviceRecording{"REC4.opus", 14, 80}));
    } else {
      EXPECT_EQ(r.error(), c.error) << c.what;
    }
    EXPECT_EQ(h.world.model.count_requests(2, 0), c.list_requests) << c.what;
    // The error goes back to the caller through the reply; the shared status shows what probes
    // found and stays as the first probe left it.
    EXPECT_FALSE(h.status().error == std::optional<std::string>(c.error)) << "a list never sets the status error";
    // Holds for successes and failures alike: a link left open would block the next scan and other
    // devices.
    EXPECT_FALSE(h.world.recorder->connected) << c.what;
    EXPECT_TRUE(h.world.model.protocol_errors.empty()) << c.what;
  }
}

// Prepares a bound recorder with a small and a large recording. Pulls go through the real request
// queue, and their events are collected as JSON text.
class PullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tq19-pull-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    // The subfolder is not created here, so a pull has to make it. Teardown removes its parent,
    // which is the directory mkdtemp made.
    staging = std::string(tmpl) + "/ble";
    h.world.model.files = {{"REC1.opus", 12, pattern_bytes(4000, 3), 0xFFFFFFFF},
                           {"REC2.opus", 3, pattern_bytes(1000000, 5), 0xFFFFFFFF}};
    ASSERT_TRUE(h.worker->start().ok());
    ASSERT_TRUE(h.worker->run_one_pass());
  }
  void TearDown() override { fs::remove_all(fs::path(staging).parent_path()); }

  // Sends one pull through the worker and runs passes until the reply arrives. The callbacks write
  // to a local and to the fixture, so both must outlive the request, and the loop makes sure of
  // that.
  Result<PullOutcome> pull(const std::string& name) {
    std::optional<Result<PullOutcome>> out;
    auto req = std::make_unique<PullRequest>();
    req->app = [&](std::string_view event, std::string_view payload) -> Status {
      EXPECT_EQ(event, "ble-pull-progress");
      events.emplace_back(payload);
      return ok();
    };
    req->name = name;
    req->staging_folder = staging;
    req->cancel = cancel;
    req->reply = [&](Result<PullOutcome> r) { out = std::move(r); };
    h.handle->busy = true;
    {
      // The flag in the request is also published on the handle, under the mutex, as the place
      // where a cancel command can reach the running pull. The worker has to take it down again
      // when it is done.
      std::lock_guard g(h.handle->cancel_mutex);
      h.handle->current_cancel = cancel;
    }
    BleRequest request{std::move(req)};
    EXPECT_TRUE(h.handle->requests->send(std::move(request)));
    while (!out) EXPECT_TRUE(h.worker->run_one_pass());
    EXPECT_FALSE(h.handle->busy.load());
    EXPECT_FALSE(h.handle->current_cancel);
    return std::move(*out);
  }
  std::vector<std::string> staging_listing() {
    std::vector<std::string> out;
    // Some pulls fail before the folder is made, and iterating over a missing directory would
    // throw.
    if (!fs::exists(staging)) return out;
    for (auto& e : fs::directory_iterator(staging)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  Harness h;
  std::string staging;
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::string> events;
};

TEST_F(PullTest, CrcFaultAndStallStillComplete) {
  h.world.model.faults.crc_fault_chunk = 5;
  h.world.model.faults.stall_after = 2500;
  // The stall hits the second request, the one sent after the damaged frame, so both kinds of
  // recovery are tested within one transfer.
  h.world.model.faults.stall_on_request = 2;
  auto r = pull("REC1.opus");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->path, staging + "/REC1.opus");
  EXPECT_EQ(r->bytes, 4000u);
  EXPECT_FALSE(r->skipped);
  const auto data = read_file(staging + "/REC1.opus");
  // Comparing the content and not just the size shows that the restarts left no gap and stored no
  // bytes twice.
  EXPECT_EQ(Bytes(data.begin(), data.end()), h.world.model.files[0].data);
  EXPECT_EQ(staging_listing(), std::vector<std::string>{"REC1.opus"});
  // Three file requests: the first, one after the damaged frame, one after the stall.
  EXPECT_EQ(h.world.model.count_requests(2, 2), 3);
  EXPECT_TRUE(h.world.model.protocol_errors.empty());
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), R"({"event":"Started","data":{"name":"REC1.opus","total":4000,"eta_seconds":1}})");
  // 97 is one full data chunk; the first chunk is reported at once, without waiting for the
  // throttle.
  EXPECT_EQ(events[1], R"({"event":"Progress","data":{"got":97,"total":4000,"eta_seconds":1}})");
  EXPECT_EQ(events.back(), R"({"event":"Finished","data":{"got":4000,"total":4000,"path":")" + staging +
                               R"(/REC1.opus","warning":null}})");

  // Pulled before: skipped at once, no radio traffic.
  const auto writes = h.world.model.requests.size();
  events.clear();
  auto again = pull("REC1.opus");
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->skipped);
  EXPECT_EQ(again->warning, "这条录音已经拉过了，已跳过。");
  EXPECT_EQ(h.world.model.requests.size(), writes);
  // A skipped pull sends no Started event. Its single Finished event gives the full size as both
  // numbers, so a progress display ends at 100 percent.
  EXPECT_EQ(events, std::vector<std::string>{R"({"event":"Finished","data":{"got":4000,"total":4000,"path":")" +
                                             staging + R"(/REC1.opus","warning":"这条录音已经拉过了，已跳过。"}})"});
}

TEST_F(PullTest, ProgressIsThrottled) {
  // Makes each notification cost time on the manual clock; without it there would be no seconds
  // for the throttle to count.
  h.world.recorder->per_notification = 5ms;
  auto r = pull("REC2.opus");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(events.front(), R"({"event":"Started","data":{"name":"REC2.opus","total":1000000,"eta_seconds":161}})");
  const auto progress = std::count_if(events.begin(), events.end(),
                                      [](const std::string& e) { return e.find("Progress") != std::string::npos; });
  // 10,310 chunks of 5 ms each (about 52 s): one Progress per second plus the first and the last.
  EXPECT_GE(progress, 50);
  // The bound leaves a little room around the expected count, yet is far below one event per
  // chunk.
  EXPECT_LE(progress, 55);
  // The last chunk rarely falls on a full second, so the final Progress has to get past the
  // throttle, or a display would stop just short of the end.
  EXPECT_NE(std::find(events.begin(), events.end(),
                      R"({"event":"Progress","data":{"got":1000000,"total":1000000,"eta_seconds":0}})"),
            events.end());
}

TEST_F(PullTest, FailuresTable) {
  struct Case {
    const char* what;
    std::string name;
    std::function<void(Harness&, CancelFlag&)> setup;
    // Abandoning a transfer is no error: the reply succeeds with no path, and a warning carries
    // the reason.
    std::string error;  // empty: success without path (abandoned)
  } cases[] = {
      {"unsafe name", "../x.opus", nullptr, "TQ19 录音文件名不安全，已拒绝拉取。"},
      {"upper-case extension", "REC1.OPUS", nullptr, "TQ19 录音文件名不安全，已拒绝拉取。"},
      {"not on the device", "NOPE.opus", nullptr, "TQ19 上找不到录音“NOPE.opus”。"},
      {"bad end status", "REC1.opus", [](Harness& h, CancelFlag&) { h.world.model.faults.end_status = 3; },
       "TQ19 ended the recording transfer with status 3."},
      {"more bytes than listed", "REC1.opus",
       [](Harness& h, CancelFlag&) { h.world.model.files[0].listed_size = 3000; },
       "TQ19 sent 3007 bytes for a 3000-byte recording."},
      {"cancelled while sending", "REC1.opus",
       [](Harness& h, CancelFlag& c) {
         h.world.model.on_chunk = [c](std::uint64_t sent) {
           // The flag is set from inside the transfer, after more than 1000 bytes, so the pull has
           // to notice it between chunks and clean up a partly received file.
           if (sent > 1000) c->store(true);
         };
       },
       "已取消 TQ19 文件拉取。"},
      {"size not a multiple of 40", "REC1.opus",
       [](Harness& h, CancelFlag&) { h.world.model.files[0].data.resize(3990); },
       "TQ19 录音完整性检查失败：收到 3990 / 3990 字节，40 字节对齐=false。"},
      {"abandoned after five continuations", "REC1.opus",
       [](Harness& h, CancelFlag&) { h.world.model.faults.always_stall_at = 500; }, ""},
  };
  for (const auto& c : cases) {
    // All cases share one fixture, so faults, callback, file data, listed size, cancel flag and
    // events go back to their defaults first. A flag still set from the cancelled case would end
    // the later ones at once.
    h.world.model.faults = PeerFaults{};
    h.world.model.on_chunk = nullptr;
    h.world.model.files[0].data = pattern_bytes(4000, 3);
    h.world.model.files[0].listed_size = 0xFFFFFFFF;
    cancel->store(false);
    events.clear();
    if (c.setup) c.setup(h, cancel);
    auto r = pull(c.name);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.what;
      EXPECT_FALSE(r->path);
      // Six chunks of 97 bytes make 582, and cutting back to a multiple of 40 leaves 560. The
      // continuations add nothing to that.
      EXPECT_EQ(r->bytes, 560u);
      EXPECT_EQ(r->warning, "TQ19 transfer was abandoned after 5 continuation attempts. 已删除临时文件，未放入收件箱（560/4000 字节）。");
      EXPECT_EQ(events.back(), R"({"event":"Finished","data":{"got":560,"total":4000,"path":null,"warning":")" +
                                   *r->warning + R"("}})");
    } else {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error(), c.error) << c.what;
      // These names are turned down before Started is sent. For the other failures the events are
      // not checked.
      if (c.name == "NOPE.opus" || c.name.find('/') != std::string::npos) {
        EXPECT_TRUE(events.empty());
      }
    }
    EXPECT_EQ(staging_listing(), std::vector<std::string>{}) << c.what;  // no temporary file left
    EXPECT_FALSE(h.world.recorder->connected) << c.what;
  }
}

}  // namespace
}  // namespace quor::testing
