// The BlueZ backend end to end against a fake org.bluez (python3-dbusmock with
// our GATT template) on a private bus of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

#include "ble/mod/commands.hpp"
#include "tq19_opus/opus_fixture.hpp"

// Runs adapter calls and whole pulls through the real BlueZ central, with two helper processes on
// the other side: a dbus-daemon and the python3 fake. SetUp starts the bus and publishes its
// address in DBUS_SYSTEM_BUS_ADDRESS, which the test and its child processes then use as the
// system bus. A pull test writes its recording, calls start_mock with the faults it wants, then
// use_bluez, and only then pulls. Progress events and results arrive through callbacks, so events
// are kept under a mutex and results go through promises. The environment declared here is passed
// on to the fake when it is spawned.
extern char** environ;

namespace quor::ble {
namespace {

using namespace std::chrono_literals;

#ifndef TQ19_BLUEZ_TEMPLATE
#error "TQ19_BLUEZ_TEMPLATE must name the dbusmock template"
#endif

// Returns what the command printed, or an empty string if it could not be started. The exit status
// is dropped, so callers judge by the text, and error output appears only if the command redirects
// it.
std::string run_capture(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

class FakeBluez : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tq19-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    fs::create_directories(dir / "files");
    fs::create_directories(dir / "root");
    // A private bus standing in for the system bus.
    const std::string out = run_capture("dbus-daemon --session --fork --print-address=1 --print-pid=1");
    // With --fork the command returns once the daemon runs, having printed the address on the
    // first line and the process id on the second. Without a line break there is no bus, and the
    // test stops here.
    const auto nl = out.find('\n');
    ASSERT_NE(nl, std::string::npos) << out;
    address = out.substr(0, nl);
    bus_pid = std::stoi(out.substr(nl + 1));
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    // The workspace sits in its own folder beside the fake's files. With the fixed user u1,
    // results land below root/quor/users/u1.
    workspace.workspace_root = [this]() -> Result<fs::path> { return dir / "root"; };
    workspace.current_user_id = [](const fs::path&) -> Result<std::optional<std::string>> {
      return std::optional<std::string>("u1");
    };
    app = [this](std::string_view, std::string_view payload) -> Status {
      std::lock_guard g(mutex);
      events.emplace_back(payload);
      // The hook runs with the mutex held, so it must not lock it again, and any time it takes
      // holds up whoever sent the event.
      if (on_event) on_event(payload);
      return ok();
    };
  }

  void TearDown() override {
    set_worker_environment_factory(nullptr);
    // The check matters because kill with -1 would signal every process this user may signal. The
    // fake is a direct child and is reaped; the daemon forked itself away, so it is only
    // signalled.
    if (mock_pid > 0) {
      ::kill(mock_pid, SIGTERM);
      ::waitpid(mock_pid, nullptr, 0);
    }
    if (bus_pid > 0) ::kill(bus_pid, SIGTERM);
    fs::remove_all(dir);
  }

  // One packet is 40 bytes, so 150 packets give a file of 6000 bytes.
  void write_recording(const std::string& name, std::size_t packets) {
    const auto bytes = quor::testing::make_raw_opus(packets);
    std::ofstream(dir / "files" / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  // Starts the fake org.bluez and waits until it is on the bus.
  void start_mock(const std::string& params_json) {
    // The argument is the inside of a JSON object without its braces: "powered":false gives
    // {"files_dir":"...","powered":false}. An empty argument adds no comma.
    const std::string params = R"({"files_dir":")" + (dir / "files").string() + "\"" +
                               (params_json.empty() ? "" : "," + params_json) + "}";
    std::vector<std::string> args{"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", TQ19_BLUEZ_TEMPLATE,
                                  "-p", params};
    // These pointers lead into the strings of args, which must therefore stay unchanged until the
    // spawn. The null pointer ends the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (dir / "mock.log").string();
    // The actions run in the order they are added: output goes to the log first, then error output
    // is joined to it. Swapped, errors would go to the test's own output.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ASSERT_EQ(posix_spawn(&mock_pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The fake needs time to claim its name, so the bus is asked up to 100 times with 100 ms
    // between tries, about 10 s plus the time of the commands.
    for (int i = 0; i < 100; ++i) {
      if (run_capture("gdbus introspect --system -d org.bluez -o / 2>/dev/null").find("ObjectManager") !=
          std::string::npos) {
        std::this_thread::sleep_for(200ms);  // the template's load() has finished too
        return;
      }
      std::this_thread::sleep_for(100ms);
    }
    FAIL() << "fake org.bluez did not start";
  }

  void use_bluez() {
    set_worker_environment_factory([] { return WorkerEnvironment{make_bluez_central(), std::make_shared<SteadyClock>()}; });
  }

  // The callback holds a reference to the local promise, so this function must not return before
  // the callback has run. f.get() sees to that even when the 60 s check has already failed.
  Result<PullResult> pull(const std::string& name, BleState& state, std::chrono::milliseconds* took = nullptr) {
    std::promise<Result<PullResult>> p;
    auto f = p.get_future();
    const auto start = std::chrono::steady_clock::now();
    ble_pull_file(state, app, workspace, name, [&p](Result<PullResult> r) { p.set_value(std::move(r)); });
    EXPECT_EQ(f.wait_for(60s), std::future_status::ready);
    if (took) *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return f.get();
  }

  fs::path dir;
  std::string address;
  pid_t bus_pid = -1;
  pid_t mock_pid = -1;
  tq19::RecordingsWorkspace workspace;
  EventEmitter app;
  std::mutex mutex;
  std::vector<std::string> events;
  std::function<void(std::string_view)> on_event;
};

TEST_F(FakeBluez, AdapterStatesAndScan) {
  // Nothing owns org.bluez: no adapter.
  auto central = make_bluez_central();
  // A bus without org.bluez counts as a machine without adapters: the call succeeds with an empty
  // list instead of an error.
  auto none = central->adapters(5s);
  ASSERT_TRUE(none.ok()) << none.error().text;
  EXPECT_TRUE(none.value().empty());

  start_mock(R"("powered":false)");
  auto list = central->adapters(5s);
  ASSERT_TRUE(list.ok()) << list.error().text;
  // An adapter that is switched off is still listed; its state tells the difference.
  ASSERT_EQ(list.value().size(), 1u);
  auto state = list.value()[0]->state(5s);
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(state.value(), BleAdapter::State::PoweredOff);

  // Only devices that advertise after the clearing are listed: the paired phone is not.
  auto adapter = list.value()[0];
  ASSERT_TRUE(adapter->clear_known_peripherals(5s).ok());
  ASSERT_TRUE(adapter->start_scan({"0000ae20-0000-1000-8000-00805f9b34fb"}, 5s).ok());
  // Leaves the fake time to advertise before the list is read.
  std::this_thread::sleep_for(400ms);
  auto seen = adapter->peripherals(5s);
  ASSERT_TRUE(seen.ok());
  ASSERT_EQ(seen.value().size(), 1u);
  auto props = seen.value()[0]->properties(5s);
  ASSERT_TRUE(props.ok());
  ASSERT_TRUE(props.value());
  EXPECT_EQ(props.value()->local_name, "TQ19-E2E");
  EXPECT_EQ(props.value()->address, (Address{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
  EXPECT_TRUE(adapter->stop_scan(5s).ok());
}

TEST_F(FakeBluez, PullWithCrcFaultAndStall) {
  write_recording("REC1.opus", 150);  // 6,000 bytes
  // Two faults in one transfer: a damaged frame and a link that goes silent. Each must cost one
  // more file request and leave the result whole.
  start_mock(R"("crc_fault":3,"stall_after":3000,"stall_on":2)");
  use_bluez();
  BleState state;
  auto r = pull("REC1.opus", state);
  ASSERT_TRUE(r.ok()) << r.error() << "\n" << run_capture("tail -20 " + (dir / "mock.log").string());
  const fs::path raw = dir / "root/quor/users/u1/sources/raw";
  EXPECT_EQ(r->path, (raw / "REC1.wav").string());
  EXPECT_EQ(r->bytes, 6000u);
  EXPECT_FALSE(r->skipped);
  // A WAV header of 44 bytes, then 640 bytes for each packet, which is 320 samples of 16 bits: 44
  // + 96,000 = 96,044.
  EXPECT_EQ(fs::file_size(raw / "REC1.wav"), 44u + 150 * 640);
  EXPECT_TRUE(fs::is_empty(dir / "root/quor/users/u1/.state/recordings/ble"));
  {
    // The lock is kept to this block, because the second pull below sends events that need the
    // same mutex.
    std::lock_guard g(mutex);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), R"({"event":"Started","data":{"name":"REC1.opus","total":6000,"eta_seconds":1}})");
    EXPECT_NE(events[1].find("\"Progress\""), std::string::npos);
    // rfind from position 0 tests only the start of the text, so the temporary path that follows
    // does not have to be spelled out.
    EXPECT_EQ(events.back().rfind(R"({"event":"Finished","data":{"got":6000,"total":6000,"path":")", 0), 0u);
  }
  // Every write was one well-formed frame: the fake records malformed ones.
  EXPECT_EQ(run_capture("gdbus call --system -d org.bluez -o / -m org.bluez.Mock.MalformedWrites"), "(@as [],)\n");
  const std::string log = run_capture("gdbus call --system -d org.bluez -o / -m org.bluez.Mock.RequestLog");
  // Three file requests (2, 2): the first, one after the damaged frame, one after the stall.
  std::size_t requests = 0;
  // Moving on by one after a hit keeps the search from finding the same entry again.
  for (std::size_t pos = 0; (pos = log.find("(0x02, 0x02,", pos)) != std::string::npos; ++pos) ++requests;
  EXPECT_EQ(requests, 3u) << log;

  // The same recording again: transferred again, the existing WAV kept.
  auto again = pull("REC1.opus", state);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(again->skipped);
}

TEST_F(FakeBluez, CancelEndsThePullQuickly) {
  write_recording("LONG.opus", 4000);  // 160,000 bytes, about 4.5 s on the fake link
  start_mock(R"("interval_ms":5)");
  use_bluez();
  BleState state;
  std::promise<std::chrono::steady_clock::time_point> cancelled_at;
  std::atomic<bool> once{false};
  // Many Progress events arrive, but the promise can be set only once, so the exchange lets just
  // the first one start the cancelling.
  on_event = [&](std::string_view payload) {
    if (payload.find("\"Progress\"") != std::string_view::npos && !once.exchange(true)) {
      // A thread of its own, since sleeping here would stop the transfer that is meant to be
      // running when the cancel comes.
      std::thread([&] {
        std::this_thread::sleep_for(300ms);
        // The time is taken before the call, so the measured span includes all the work of
        // cancelling.
        cancelled_at.set_value(std::chrono::steady_clock::now());
        ble_cancel_pull(state);
      }).detach();
    }
  };
  auto cancelled = cancelled_at.get_future();
  std::promise<Result<PullResult>> p;
  auto f = p.get_future();
  ble_pull_file(state, app, workspace, "LONG.opus", [&p](Result<PullResult> r) { p.set_value(std::move(r)); });
  ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
  const auto done = std::chrono::steady_clock::now();
  auto r = f.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "已取消 TQ19 文件拉取。");
  ASSERT_EQ(cancelled.wait_for(1s), std::future_status::ready);
  // The loop looks at the flag every 200 ms; closing the connection takes a
  // little more, and a loaded machine more still.
  EXPECT_LT(done - cancelled.get(), 1500ms);
  // A cancelled pull leaves no partial file in the staging folder and frees the busy flag, so the
  // next command is not refused.
  EXPECT_TRUE(fs::is_empty(dir / "root/quor/users/u1/.state/recordings/ble"));
  EXPECT_FALSE(state.handle->busy.load());
}

}  // namespace
}  // namespace quor::ble
