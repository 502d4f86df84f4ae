// The command bodies with the worker on its own thread over the simulated recorder.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "ble/fake_central.hpp"
#include "ble/mod/commands.hpp"
#include "tq19_opus/opus_fixture.hpp"

namespace quor::testing {
namespace {

using namespace std::chrono_literals;

// Drives the status, list, pull, cancel and import commands, with the simulated recorder behind
// the real worker thread. The fixture's factory hands the worker the fake central and clock and
// counts how often it is asked; each command's callback fills a promise, and wait_for blocks the
// test on its future. Hooks in the fake world hold the worker at a chosen point or act in
// mid-transfer. BleState carries the worker's handle from one command to the next, so a worker
// that has stopped stays stopped for later commands. The advice figures and the status JSON are
// checked without a worker.
template <class T>
T wait_for(std::future<T>& f) {
  EXPECT_EQ(f.wait_for(30s), std::future_status::ready);
  return f.get();
}

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    world.clock->set_auto_advance(false);
    // The count shows how many workers were set up. The lambda uses the fixture, which is why
    // TearDown removes the factory.
    set_worker_environment_factory([this] {
      ++spawns;
      return WorkerEnvironment{world.central, world.clock};
    });
    char tmpl[] = "/tmp/tq19-cmd-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    workspace.workspace_root = [this]() -> Result<fs::path> { return root; };
    workspace.current_user_id = [](const fs::path&) -> Result<std::optional<std::string>> {
      return std::optional<std::string>("u1");
    };
    app = [this](std::string_view event, std::string_view payload) -> Status {
      std::lock_guard g(events_mutex);
      // Event name and payload are joined by a space, so a test can check both in one comparison.
      events.push_back(std::string(event) + " " + std::string(payload));
      return ok();
    };
  }
  void TearDown() override {
    set_worker_environment_factory(nullptr);
    fs::remove_all(root);
  }

  Result<PullResult> pull(const std::string& name) {
    // The callback refers to this local promise, so each helper waits for its answer before it
    // returns.
    std::promise<Result<PullResult>> p;
    auto f = p.get_future();
    ble_pull_file(state, app, workspace, name, [&p](Result<PullResult> r) { p.set_value(std::move(r)); });
    return wait_for(f);
  }
  Result<std::vector<DeviceRecording>> list() {
    std::promise<Result<std::vector<DeviceRecording>>> p;
    auto f = p.get_future();
    ble_list_files(state, [&p](Result<std::vector<DeviceRecording>> r) { p.set_value(std::move(r)); });
    return wait_for(f);
  }
  BleStatus status() {
    std::promise<BleStatus> p;
    auto f = p.get_future();
    ble_status(state, [&p](BleStatus s) { p.set_value(std::move(s)); });
    return wait_for(f);
  }
  std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    // A directory is read in no fixed order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Declared ahead of state and therefore destroyed after it, since the worker reached through
  // state runs on this world's central and clock.
  FakeWorld world;
  BleState state;
  fs::path root;
  tq19::RecordingsWorkspace workspace;
  EventEmitter app;
  std::mutex events_mutex;
  std::vector<std::string> events;
  // Atomic, because the factory may be called from threads other than the test's.
  std::atomic<int> spawns{0};
};

TEST(Advise, Table) {
  // The times fit the size divided by 6246.4 bytes a second, rounded up: 6246 gives 1, 6247 gives
  // 2, and 240000 gives 38.4 and so 39. USB is advised only above 240000 bytes. The last row shows
  // that the largest 64-bit size does not overflow.
  struct Case {
    std::uint64_t size;
    std::string json;
  } cases[] = {
      {0, R"({"recommend_usb":false,"eta_seconds":0,"size_bytes":0})"},
      {6246, R"({"recommend_usb":false,"eta_seconds":1,"size_bytes":6246})"},
      {6247, R"({"recommend_usb":false,"eta_seconds":2,"size_bytes":6247})"},
      {62464, R"({"recommend_usb":false,"eta_seconds":10,"size_bytes":62464})"},
      {240000, R"({"recommend_usb":false,"eta_seconds":39,"size_bytes":240000})"},
      {240001, R"({"recommend_usb":true,"eta_seconds":39,"size_bytes":240001})"},
      {18446744073709551615ull,
       R"({"recommend_usb":true,"eta_seconds":2953180083521637,"size_bytes":18446744073709551615})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json_text(ble_advise(c.size)), c.json);
  // The time is for what is left: 62464 - 8000 = 54464 bytes, 8.7 s, rounded up to 9.
  EXPECT_EQ(to_json_text(pull_progress(8000, 62464)), R"({"event":"Progress","data":{"got":8000,"total":62464,"eta_seconds":9}})");
  EXPECT_EQ(pull_started("a", 62465).eta_seconds, 11u);
  // More bytes than announced give 0 seconds; an unsigned subtraction would otherwise wrap to a
  // huge number.
  EXPECT_EQ(pull_progress(70000, 62464).eta_seconds, 0u);
}

TEST(StatusRecord, Snapshot) {
  DeviceStatus s;
  // Cleared so that the JSON below ends in a null error.
  s.error.reset();
  const Instant now = Instant{} + 10h;
  EXPECT_EQ(to_json_text(build_ble_status(s, now)),
            R"({"supported":true,"last_seen_ms_ago":null,"battery_percent":null,"charging":false,"recording":null,)"
            R"("rssi":null,"serial":null,"firmware":null,"error":null})");
  s.last_seen = now - 1500ms;
  s.rssi = -70;
  // The quote inside the serial must come out escaped, or the JSON would break.
  s.serial = "S\"1";
  EXPECT_EQ(build_ble_status(s, now).last_seen_ms_ago, 1500u);
  // A sighting later than now counts as 0 ms ago instead of wrapping below zero.
  s.last_seen = now + 1s;
  EXPECT_EQ(build_ble_status(s, now).last_seen_ms_ago, 0u);
  EXPECT_NE(to_json_text(build_ble_status(s, now)).find(R"("rssi":-70,"serial":"S\"1")"), std::string::npos);
}

TEST_F(Commands, CancelWithoutWorkerCreatesNone) {
  // With no pull running there is nothing to cancel, and the call must not start a worker just to
  // find that out.
  ble_cancel_pull(state);
  EXPECT_FALSE(state.handle);
}

TEST_F(Commands, BluetoothOffStopsTheWorker) {
  world.adapter->power = BleAdapter::State::PoweredOff;
  // Status keeps the reason why the worker stopped, while list and pull say only that it has
  // stopped.
  EXPECT_EQ(status().error, "蓝牙已关闭：请先在系统设置中打开蓝牙。");
  EXPECT_EQ(list().error(), "TQ19 蓝牙任务已经停止。");
  // A refused command must give the busy flag back. Otherwise the pull below would be told that
  // another operation is running.
  EXPECT_FALSE(state.handle->busy.load());
  EXPECT_EQ(pull("REC.opus").error(), "TQ19 蓝牙任务已经停止。");
  EXPECT_FALSE(state.handle->current_cancel);
  world.adapter->power = BleAdapter::State::PoweredOn;  // no restart until the application restarts
  EXPECT_EQ(status().error, "蓝牙已关闭：请先在系统设置中打开蓝牙。");
}

// A worker that ends (an unexpected failure, or a start-up that fails) while a
// command's request waits in its queue answers that request, releases the
// creator's wait and stays stopped for later commands.
TEST_F(Commands, EndedWorkerAnswersEveryQueuedRequest) {
  // The worker can end in three ways: an exception before it has an adapter, an exception during a
  // later scan, or an orderly stop because Bluetooth is off.
  enum class End { ThrowAtStartUp, ThrowInProbe, PoweredOff };
  struct Case {
    const char* name;
    End end;
    bool queue_pull;
    std::string queued_answer;
    std::string status_error;
  } cases[] = {
      {"failure during start-up, pull queued", End::ThrowAtStartUp, true, "TQ19 文件拉取任务意外结束。",
       "TQ19 蓝牙任务已经停止。"},
      {"failure during a probe, list queued", End::ThrowInProbe, false, "TQ19 文件列表任务意外结束。",
       "TQ19 蓝牙任务已经停止。"},
      {"start-up fails, list queued", End::PoweredOff, false, "TQ19 文件列表任务意外结束。",
       "蓝牙已关闭：请先在系统设置中打开蓝牙。"},
  };
  // Gives nothing after 10 s instead of blocking, so a request that is never answered fails its
  // check and does not hang the test.
  const auto within = [](auto& future) {
    using T = decltype(future.get());
    return future.wait_for(10s) == std::future_status::ready ? std::optional<T>(future.get()) : std::nullopt;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Dropping the handle makes the next command create a new worker, which each case needs
      // because an ended one does not restart.
      std::lock_guard g(state.mutex);
      state.handle.reset();
    }
    // The hooks of the previous case refer to promises that went out of scope with it, so they are
    // removed before a new worker can reach them.
    world.central->before_adapters = nullptr;
    world.adapter->before_scan = nullptr;
    world.adapter->power = c.end == End::PoweredOff ? BleAdapter::State::PoweredOff : BleAdapter::State::PoweredOn;

    // The worker is held at the chosen point until a request waits in its queue.
    std::promise<void> reached, gate;
    auto reached_f = reached.get_future();
    // A shared future can be copied, so the hook keeps its own copy to wait on.
    auto released = gate.get_future().share();
    const bool throws = c.end != End::PoweredOff;
    auto hold = [&reached, released, throws] {
      reached.set_value();
      released.wait();
      // The exception comes only after the release, when the request is already waiting. In the
      // powered-off case the hook just returns, and the worker then finds the adapter switched
      // off.
      if (throws) throw std::runtime_error("adapter vanished");
    };
    if (c.end == End::ThrowInProbe) world.adapter->before_scan = hold;
    else world.central->before_adapters = hold;

    std::promise<BleStatus> creator;
    auto creator_f = creator.get_future();
    ble_status(state, [&creator](BleStatus s) { creator.set_value(std::move(s)); });
    // The first status has created the worker, which now stands in the hook. Only from here on is
    // a new request sure to be left waiting.
    ASSERT_EQ(reached_f.wait_for(10s), std::future_status::ready);

    std::promise<std::string> queued, again;
    auto queued_f = queued.get_future();
    auto again_f = again.get_future();
    // Sends a second request from inside the first answer. It must hear that the worker has
    // stopped; if the busy flag were still set at that moment, it would get the busy text instead.
    auto answered = [this, &queued, &again](std::string text) {
      queued.set_value(std::move(text));
      // The answer may come straight back with another request.
      ble_list_files(state, [&again](Result<std::vector<DeviceRecording>> r) {
        again.set_value(r.ok() ? "listed" : r.error());
      });
    };
    if (c.queue_pull) {
      ble_pull_file(state, app, workspace, "REC.opus",
                    [answered](Result<PullResult> r) { answered(r.ok() ? "pulled" : r.error()); });
    } else {
      ble_list_files(state, [answered](Result<std::vector<DeviceRecording>> r) {
        answered(r.ok() ? "listed" : r.error());
      });
    }
    // The request has been handed over by now, so the worker may go on to its end.
    gate.set_value();

    EXPECT_EQ(within(queued_f), c.queued_answer);
    EXPECT_EQ(within(again_f), "TQ19 蓝牙任务已经停止。");
    // The creator must get an answer in all three cases. Its text is compared only for the failure
    // during start-up.
    auto first = within(creator_f);
    ASSERT_TRUE(first);
    if (c.end == End::ThrowAtStartUp) {
      EXPECT_EQ(first->error, "TQ19 蓝牙任务已经停止。");
    }
    EXPECT_FALSE(state.handle->busy.load());
    EXPECT_FALSE(state.handle->current_cancel);
    EXPECT_EQ(status().error, c.status_error);
    EXPECT_EQ(list().error(), "TQ19 蓝牙任务已经停止。");
    EXPECT_EQ(pull("REC.opus").error(), "TQ19 蓝牙任务已经停止。");
    // Checked again, because the pull just refused must not leave the flag set.
    EXPECT_FALSE(state.handle->busy.load());
  }
}

TEST_F(Commands, OnlyTheCreatorWaitsForStartUp) {
  std::promise<void> gate;
  auto released = gate.get_future().share();
  world.central->before_adapters = [released] { released.wait(); };
  std::promise<BleStatus> first;
  auto first_done = first.get_future();
  // On its own thread, so the test can go on even if the creator's call waits for the start-up.
  std::thread creator([&] { ble_status(state, [&first](BleStatus s) { first.set_value(std::move(s)); }); });
  while (true) {
    {
      std::lock_guard g(state.mutex);
      // The handle appears under the state's mutex before start-up has finished. Once it is there,
      // the next status call is not the creator.
      if (state.handle) break;
    }
    std::this_thread::sleep_for(1ms);
  }
  // A second caller gets the handle at once, while the worker is still starting.
  auto second = status();
  EXPECT_EQ(second.error, "蓝牙正在初始化，请完成系统授权提示。");
  EXPECT_FALSE(second.last_seen_ms_ago);
  // The second caller has its answer while the creator is still waiting, which shows that the wait
  // belongs to the creator alone.
  EXPECT_EQ(first_done.wait_for(50ms), std::future_status::timeout);
  // Opened before the join, since the creator may be waiting for the start-up held at this gate.
  gate.set_value();
  creator.join();
  EXPECT_EQ(first_done.wait_for(10s), std::future_status::ready);
}

TEST_F(Commands, StatusBeforeAnySighting) {
  world.adapter->devices.clear();
  auto s = status();
  EXPECT_TRUE(s.supported);
  // Before a device is seen, every optional field stays unset, so no default can pass for a
  // measured value.
  EXPECT_FALSE(s.last_seen_ms_ago || s.battery_percent || s.recording || s.rssi || s.serial || s.firmware);
  EXPECT_FALSE(s.charging);
}

TEST_F(Commands, PullConvertsIntoTheWorkspace) {
  const auto opus = quor::testing::make_raw_opus(50);
  // Each recording is 50 packets of 40 bytes, which gives the 2000 bytes expected below.
  world.model.files = {{"REC7.opus", 1, Bytes(opus.begin(), opus.end()), 0xFFFFFFFF},
                       {"REC8.opus", 1, Bytes(opus.begin(), opus.end()), 0xFFFFFFFF}};
  world.model.faults.crc_fault_chunk = 4;
  // While the first pull runs, a second pull or a list is refused at once.
  std::vector<std::string> refused;
  world.model.on_chunk = [&](std::uint64_t sent) {
    // Waits until 300 bytes have been sent, so the first pull is well under way. Both refusals
    // arrive within these calls, so the list is filled after one pass and later chunks do nothing.
    if (sent < 300 || !refused.empty()) return;
    ble_pull_file(state, app, workspace, "REC8.opus", [&](Result<PullResult> r) { refused.push_back(r.error()); });
    ble_list_files(state, [&](Result<std::vector<DeviceRecording>> r) { refused.push_back(r.error()); });
  };
  auto r = pull("REC7.opus");
  ASSERT_TRUE(r.ok()) << r.error();
  
  world.model.on_chunk = nullptr;
  const fs::path raw = root / "quor/users/u1/sources/raw";
  const fs::path staging = root / "quor/users/u1/.state/recordings/ble";
  // The byte count is that of the recording on the device, not of the WAV, which is 44 + 50 * 640
  // = 32,044 bytes.
  EXPECT_EQ(to_json_text(*r), R"({"path":")" + (raw / "REC7.wav").string() + R"(","bytes":2000,"skipped":false,"warning":null})");
  EXPECT_EQ(fs::file_size(raw / "REC7.wav"), 44u + 50 * 640);
  EXPECT_TRUE(listing(staging).empty());
  EXPECT_EQ(refused, (std::vector<std::string>{"已有一个 TQ19 文件操作正在进行。", "已有一个 TQ19 文件操作正在进行。"}));
  {
    // Released at the end of the block, because the pulls below send events under the same mutex.
    std::lock_guard g(events_mutex);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), R"(ble-pull-progress {"event":"Started","data":{"name":"REC7.opus","total":2000,"eta_seconds":1}})");
    EXPECT_EQ(events.back().rfind(R"(ble-pull-progress {"event":"Finished","data":{"got":2000,"total":2000,"path":")", 0), 0u);
  }
  EXPECT_TRUE(world.model.protocol_errors.empty());

  // The WAV exists already: transferred again, conversion skipped, staging cleaned.
  auto again = pull("REC7.opus");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(again->skipped);
  // Skipped without a warning means the WAV was already there after a full transfer. The reused
  // staging file further down is skipped with a warning.
  EXPECT_FALSE(again->warning);
  EXPECT_TRUE(listing(staging).empty());

  // A staging file left by an earlier failed conversion is reused without radio traffic.
  {
    std::ofstream(staging / "REC8.opus", std::ios::binary).write(reinterpret_cast<const char*>(opus.data()), opus.size());
  }
  // The count of requests is noted here and must be the same afterwards, which proves that the
  // recorder was not asked again.
  const auto writes = world.model.requests.size();
  auto reused = pull("REC8.opus");
  ASSERT_TRUE(reused.ok()) << reused.error();
  // Skipped refers to the transfer here: REC8.wav did not exist before and is made from the staged
  // file.
  EXPECT_TRUE(reused->skipped);
  EXPECT_EQ(reused->warning, "这条录音已经拉过了，已跳过。");
  EXPECT_TRUE(fs::exists(raw / "REC8.wav"));
  EXPECT_EQ(world.model.requests.size(), writes);
  EXPECT_TRUE(listing(staging).empty());

  // Names refused before any Bluetooth work.
  for (const char* bad : {"a/b.opus", ".x.opus", "x.wav"}) {
    EXPECT_EQ(pull(bad).error(), "TQ19 recording file name is unsafe and was rejected.");
  }
  EXPECT_FALSE(state.handle->busy.load());
}

TEST_F(Commands, EmptyRecordingKeepsItsStagingFile) {
  world.model.files = {{"E.opus", 0, Bytes{}, 0xFFFFFFFF}};
  // The transfer of zero bytes succeeds and it is the conversion that refuses the file, so the
  // staged copy stays behind.
  EXPECT_EQ(pull("E.opus").error(), "TQ19 data is 0 bytes, not a non-empty multiple of 40.");
  EXPECT_EQ(listing(root / "quor/users/u1/.state/recordings/ble"), std::vector<std::string>{"E.opus"});
}

TEST_F(Commands, ConcurrentFirstUseMakesOneWorker) {
  std::vector<std::future<BleStatus>> waits;
  // Sized before the threads start, so the promises they refer to never move in memory.
  std::vector<std::promise<BleStatus>> promises(4);
  std::vector<std::thread> threads;
  for (auto& p : promises) {
    waits.push_back(p.get_future());
    threads.emplace_back([&] { ble_status(state, [&p](BleStatus s) { p.set_value(std::move(s)); }); });
  }
  for (auto& t : threads) t.join();
  for (auto& w : waits) wait_for(w);
  // Four threads race to be first, but the worker may be set up only once.
  EXPECT_EQ(spawns.load(), 1);
}

TEST_F(Commands, ImportCommand) {
  const auto opus = quor::testing::make_raw_opus(3);
  const fs::path src = root / "REC.opus";
  std::ofstream(src, std::ios::binary).write(reinterpret_cast<const char*>(opus.data()), opus.size());
  std::promise<Result<tq19::Tq19ConversionResult>> p;
  auto f = p.get_future();
  // The folders of this path do not exist yet, so the import has to create them itself.
  const fs::path dest = root / "quor/users/u1/sources/raw/REC.wav";
  quor_import_tq19_file(workspace, src.string(), dest.string(),
                        [&p](Result<tq19::Tq19ConversionResult> r) { p.set_value(std::move(r)); });
  auto r = wait_for(f);
  ASSERT_TRUE(r.ok()) << r.error();
  // Three packets of 320 samples each.
  EXPECT_EQ(r->samples, 960u);
  EXPECT_TRUE(fs::exists(dest));
}

}  // namespace
}  // namespace quor::testing
