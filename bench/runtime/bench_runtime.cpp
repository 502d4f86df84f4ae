// Runtime bridge benchmark: a forwarded request's round trip against a raw
// pipe echo through the same Node program, and throughput with 1,000
// concurrent requests. Prints one JSON object.
//
//   quor_bench_runtime [ROUND_TRIPS]      (QUOR_RESOURCES_DIR defaults to <build>/resources)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/async/async.hpp"
#include "platform/process/process.hpp"
#include "runtime/runtime.hpp"

namespace {

using namespace std::chrono;
using quor::async::Task;
using quor::json::Json;
namespace rt = quor::runtime;
namespace fs = std::filesystem;

struct Stats {
  double mean_us, p50_us, p99_us;
};

// Takes a copy because it sorts, and needs at least one sample. Percentiles are picked by index
// without interpolation: of 2000 samples, p50 is us[1000] and p99 is us[1980].
Stats stats(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  double sum = 0;
  for (double v : us) sum += v;
  return {sum / static_cast<double>(us.size()), us[us.size() / 2], us[us.size() * 99 / 100]};
}

// The path is taken by value so that it lives in the coroutine frame; a reference could dangle by
// the time the body runs.
Task<quor::Result<quor::binding::DeploymentContext>> context_of(fs::path root) {
  quor::binding::DeploymentContext ctx;
  ctx.workspace_root = std::move(root);
  co_return ctx;
}

// A failed request is only counted, so one failure does not stop the others. The counter is shared
// because every spawned task holds on to it.
Task<void> one(int i, std::shared_ptr<std::atomic<int>> failures) {
  Json input = Json::object();
  input["i"] = i;
  auto r = co_await rt::runtime_request("__echo", std::move(input));
  if (!r) failures->fetch_add(1);
}

// Spawns n requests without waiting in between, then waits for all of them. The returned
// milliseconds include the spawning.
Task<double> concurrent(int n) {
  auto failures = std::make_shared<std::atomic<int>>(0);
  auto start = steady_clock::now();
  std::vector<quor::async::OneshotReceiver<bool>> done;
  for (int i = 0; i < n; ++i) {
    auto [tx, rx] = quor::async::oneshot<bool>();
    done.push_back(std::move(rx));
    // The lambda captures nothing and gets its state as parameters. Parameters are kept in the
    // coroutine frame, while captures would die with this temporary closure at the end of the
    // statement.
    quor::async::spawn(
        [](int i, std::shared_ptr<std::atomic<int>> f, quor::async::OneshotSender<bool> tx) -> Task<void> {
          co_await one(i, f);
          tx.send(true);
        }(i, failures, std::move(tx)),
        "bench request");
  }
  // The order of waiting does not matter: the loop ends when the slowest request has reported, and
  // earlier results wait in their channels.
  for (auto& rx : done) co_await rx.recv();
  double ms = duration<double, std::milli>(steady_clock::now() - start).count();
  if (failures->load() != 0) std::fprintf(stderr, "%d requests failed\n", failures->load());
  co_return ms;
}

// The baseline: one line out, one line back over the child's pipes, strictly one at a time,
// without the bridge or the async layer.
std::vector<double> raw_echo(const fs::path& resources, int n) {
  quor::process::SpawnSpec spec;
  spec.program = (resources / "node" / "node").string();
  spec.args = {(resources / "runtime" / "bundle.mjs").string(), "echo"};
  spec.env = quor::process::current_environment();
  auto child = quor::process::spawn(spec);
  if (!child) {
    std::fprintf(stderr, "raw echo spawn failed: %s\n", child.error().c_str());
    std::exit(1);
  }
  const std::string line = R"({"action":"__echo","id":"req-1","input":{"i":1,"workspace_root":"/tmp/x"}})"
                           "\n";
  std::vector<double> us;
  std::string buffer;
  char chunk[8192];
  for (int i = 0; i < n; ++i) {
    auto start = steady_clock::now();
    // The line is far shorter than PIPE_BUF, so a pipe takes it whole or not at all. Any other
    // outcome ends the run with the samples gathered so far.
    if (::write(child->stdin_fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
    // A reply may arrive in several pieces, so reading goes on until the newline that ends it.
    while (buffer.find('\n') == std::string::npos) {
      ssize_t got = ::read(child->stdout_fd, chunk, sizeof chunk);
      if (got <= 0) break;
      buffer.append(chunk, static_cast<size_t>(got));
    }
    // Drops the reply with its newline and keeps any bytes after it for the next round.
    buffer.erase(0, buffer.find('\n') + 1);
    us.push_back(duration<double, std::micro>(steady_clock::now() - start).count());
  }
  ::close(child->stdin_fd);
  // Stdin is closed first, so that the echo program sees the end of its input before it is waited
  // for.
  child->child.wait(milliseconds(5000));
  ::close(child->stdout_fd);
  ::close(child->stderr_fd);
  return us;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
  // Written to the environment, not just to a local, so that code reading the variable and child
  // processes see the same directory.
  if (std::getenv("QUOR_RESOURCES_DIR") == nullptr) ::setenv("QUOR_RESOURCES_DIR", QUOR_BENCH_RESOURCES_DIR, 1);
  const fs::path resources = std::getenv("QUOR_RESOURCES_DIR");
  char tmpl[] = "/tmp/quor-bench-runtime-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  rt::RuntimeServices services;
  // The lambda owns a copy of root and passes a fresh copy to each context_of() coroutine.
  services.resolve_context = [root] { return context_of(root); };
  rt::set_runtime_services(services);

  // Start the process and warm up.
  for (int i = 0; i < 50; ++i) (void)quor::async::block_on(rt::runtime_request("__echo", Json{{"i", i}}));
  std::vector<double> bridge_us;
  for (int i = 0; i < n; ++i) {
    auto start = steady_clock::now();
    auto r = quor::async::block_on(rt::runtime_request("__echo", Json{{"i", i}}));
    // The time is taken before the result is looked at, so error handling stays out of the sample.
    bridge_us.push_back(duration<double, std::micro>(steady_clock::now() - start).count());
    if (!r) {
      std::fprintf(stderr, "request failed: %s\n", r.error().c_str());
      return 1;
    }
  }
  const double concurrent_ms = quor::async::block_on(concurrent(1000));
  // The bridge's process is stopped first, so that it does not compete with the Node process
  // raw_echo() starts.
  quor::async::block_on(rt::stop_runtime_daemon());
  auto raw_us = raw_echo(resources, n);

  auto b = stats(bridge_us);
  auto r = stats(raw_us);
  // The gap between bridge_us and raw_pipe_echo_us is what the bridge adds. The rate follows from
  // the 1000 concurrent requests: 250 ms would print 4000 per second.
  std::printf(
      "{\"round_trips\":%d,\"bridge_us\":{\"mean\":%.1f,\"p50\":%.1f,\"p99\":%.1f},"
      "\"raw_pipe_echo_us\":{\"mean\":%.1f,\"p50\":%.1f,\"p99\":%.1f},"
      "\"concurrent_1000_ms\":%.1f,\"concurrent_per_s\":%.0f}\n",
      n, b.mean_us, b.p50_us, b.p99_us, r.mean_us, r.p50_us, r.p99_us, concurrent_ms, 1000.0 / (concurrent_ms / 1000.0));
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
