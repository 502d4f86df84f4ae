// The runtime process: start, output readers, input lines, daemon-gone
// handling, stop, the line channel and the restart hook.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "platform/text/text.hpp"
#include "runtime/daemon_internal.hpp"
#include "runtime/line_channel.hpp"
#include "service_credentials/service_credentials.hpp"

namespace quor::runtime {

namespace asio = boost::asio;

class PipeWriter {
 public:
  explicit PipeWriter(int fd) : sd_(async::executor(), fd) {}
  asio::posix::stream_descriptor& descriptor() { return sd_; }

 private:
  asio::posix::stream_descriptor sd_;
};

RuntimeDaemon::RuntimeDaemon() = default;
RuntimeDaemon::~RuntimeDaemon() = default;

namespace {

// Ends a reader from any thread (a handle: copies end the same reader).
using ReaderEnd = async::Channel<char>;

Task<void> wait_for_end(ReaderEnd end) { (void)co_await end.recv(); }

// Buffered line reader over a pipe: lines end at LF (a CR before it is
// dropped) and have no length limit. Strict readers refuse a line that is not
// valid UTF-8; lossy ones replace each bad sequence with U+FFFD.
//
// A reader also ends when its ReaderEnd is closed, even while something else
// (a helper that inherited the pipe) keeps the write side open: whatever the
// pipe holds at that moment is still read, then the output counts as ended.
// The pending read is cancelled by the reader's own task, never from outside.
class LineReader {
 public:
  enum class Kind { Line, Eof, Error };
  struct Item {
    Kind kind;
    std::string text;
  };

  LineReader(int fd, ReaderEnd end, bool lossy) : sd_(async::executor(), fd), end_(std::move(end)), lossy_(lossy) {}

  Task<Item> next() {
    for (;;) {
      auto nl = buffer_.find('\n', scan_);
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(start_, nl - start_);
        start_ = nl + 1;
        scan_ = start_;
        compact();
        co_return finish(std::move(line));
      }
      scan_ = buffer_.size();
      if (ended_) {
        if (start_ < buffer_.size()) {
          std::string line = buffer_.substr(start_);
          buffer_.clear();
          start_ = scan_ = 0;
          co_return finish(std::move(line));
        }
        co_return Item{Kind::Eof, {}};
      }
      if (end_.is_closed()) {
        drain();
        ended_ = true;
        continue;
      }
      // The next bytes, or the end request (which cancels the read). The
      // read completes on this task's strand, where the end's coroutine runs:
      // a read completed on another thread would cancel that coroutine from
      // there, perhaps while it resumes.
      auto ex = co_await asio::this_coro::executor;
      auto run_read = sd_.async_read_some(asio::buffer(chunk_), asio::bind_executor(ex, asio::deferred));
      auto run_end = asio::co_spawn(ex, wait_for_end(end_), asio::deferred);
      auto group = asio::experimental::make_parallel_group(std::move(run_read), std::move(run_end));
      auto both = group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
      auto [order, ec, n, end_error] = co_await std::move(both);
      (void)order;
      (void)end_error;
      buffer_.append(chunk_, n);
      if (ec == asio::error::operation_aborted) continue;  // the end was requested
      if (ec == asio::error::eof || (!ec && n == 0)) {
        ended_ = true;
        continue;
      }
      if (ec) co_return Item{Kind::Error, text::os_error_text(ec.value())};
    }
  }

 private:
  // Reads what the pipe holds now (no more: a writer that keeps writing
  // cannot hold the reader here), without waiting for more.
  void drain() {
    boost::system::error_code ec;
    sd_.non_blocking(true, ec);
    if (ec) return;
    int held = 0;
    if (::ioctl(sd_.native_handle(), FIONREAD, &held) != 0) return;
    std::size_t left = held > 0 ? static_cast<std::size_t>(held) : 0;
    while (left > 0) {
      std::size_t n = sd_.read_some(asio::buffer(chunk_, std::min(left, sizeof chunk_)), ec);
      if (ec == asio::error::interrupted) continue;
      if (ec || n == 0) break;  // nothing more now, the end, or an error
      buffer_.append(chunk_, n);
      left -= n;
    }
  }
  Item finish(std::string line) const {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!text::is_valid_utf8(line)) {
      if (!lossy_) return Item{Kind::Error, "stream did not contain valid UTF-8"};
      line = text::lossy_utf8(line);
    }
    return Item{Kind::Line, std::move(line)};
  }
  void compact() {
    if (start_ > 65536 && start_ * 2 > buffer_.size()) {
      buffer_.erase(0, start_);
      scan_ -= start_;
      start_ = 0;
    }
  }

  asio::posix::stream_descriptor sd_;
  ReaderEnd end_;
  bool lossy_;
  bool ended_ = false;
  char chunk_[8192];
  std::string buffer_;
  std::size_t start_ = 0;
  std::size_t scan_ = 0;
};

// Ends both output readers of one process.
struct OutputEnds {
  ReaderEnd out;
  ReaderEnd err;
  void request() {
    out.close();
    err.close();
  }
};

// The stderr reader's cells of one start.
struct StderrState {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::atomic<bool> ready{false};
};

Task<void> read_runtime_stderr(std::unique_ptr<LineReader> reader, std::shared_ptr<StderrState> state,
                               async::OneshotSender<bool> done) {
  for (;;) {
    auto item = co_await reader->next();
    if (item.kind != LineReader::Kind::Line) break;
    auto trimmed = text::trim(item.text);
    if (trimmed.empty()) continue;
    if (state->ready.load()) {
      // Only the start reads the list, and only before the banner.
      emit_runtime_log("warn", trimmed);
    } else {
      std::lock_guard lock(state->mutex);
      state->lines.emplace_back(trimmed);
    }
  }
  done.send(true);
}

std::mutex& restart_mutex() {
  static std::mutex m;
  return m;
}
RestartHandler& restart_handler_cell() {
  static RestartHandler h;
  return h;
}

Task<void> default_restart(DaemonRef daemon, std::string /*reason*/) {
  auto guard = co_await acquire_runtime_usage_exclusive();
  DaemonRef current = co_await current_runtime_daemon();
  if (current && current == daemon) {
    current.reset();
    co_await stop_runtime_daemon();
  }
}

void schedule_runtime_restart(DaemonRef daemon, std::string reason) {
  RestartHandler handler;
  {
    std::lock_guard lock(restart_mutex());
    handler = restart_handler_cell();
  }
  if (!handler) handler = default_restart;
  async::spawn(handler(std::move(daemon), std::move(reason)), "runtime restart");
}

// The "id" member of a line's top-level object when it is a string (the last
// one when repeated, as the reader keeps it), found without building the value
// and without recursion, so any depth is safe. What comes after a syntax
// error is not looked at.
class TopLevelIdScan final : public nlohmann::json_sax<Json> {
 public:
  std::optional<std::string> id;
  bool is_object = false;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t& s) override {
    if (depth_ == 1 && next_is_id_) {
      id = s;
      next_is_id_ = false;
      return true;
    }
    return value();
  }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) is_object = true;
    value();
    ++depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ == 1) next_is_id_ = k == "id";
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return false;  // not an object: nothing to find
    value();
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool value() {
    if (depth_ == 1 && next_is_id_) {
      id.reset();  // a later "id" that is not a string replaces an earlier one
      next_is_id_ = false;
    }
    return true;
  }
  std::size_t depth_ = 0;
  bool next_is_id_ = false;
};

std::optional<std::string> top_level_string_id(std::string_view line) {
  TopLevelIdScan scan;
  try {
    (void)Json::sax_parse(line.begin(), line.end(), &scan);
  } catch (...) {
    return std::nullopt;
  }
  if (!scan.is_object) return std::nullopt;
  return std::move(scan.id);
}

// How every JSON line of the runtime is read: a repeated key keeps its last
// value, and half of a surrogate pair (a text cut inside an emoji) reads as
// U+FFFD instead of making the whole line unreadable.
json::ReadOptions runtime_line_options() {
  json::ReadOptions options;
  options.allow_duplicate_keys = true;
  options.unpaired_surrogate_as_replacement = true;
  return options;
}

// What a request whose reply could not be read fails with; the reader's
// description goes to the log.
constexpr const char* kUnreadableReply = "本地服务返回了无法读取的内容，请稍后重试";

Task<void> read_runtime_stdout(std::unique_ptr<LineReader> reader, DaemonRef daemon) {
  const json::ReadOptions options = runtime_line_options();
  for (;;) {
    auto item = co_await reader->next();
    if (item.kind != LineReader::Kind::Line) {
      std::string message = item.kind == LineReader::Kind::Eof ? std::string("Quor runtime daemon exited (stdout EOF)")
                                                               : "Quor runtime daemon stdout error: " + item.text;
      co_await handle_runtime_daemon_exit(daemon, std::move(message));
      co_return;
    }
    auto trimmed = text::trim(item.text);
    if (trimmed.empty()) continue;
    auto parsed = json::parse(trimmed, options);
    if (!parsed) {
      // The line may hold secrets: only its length is reported.
      emit_runtime_log("error", "Invalid daemon response line (" + parsed.error() + "); " +
                                     std::to_string(trimmed.size()) + " bytes omitted");
      // A reply that cannot be read (nested too deeply, say) still names its
      // request: that request fails now instead of waiting for its time limit.
      if (auto id = top_level_string_id(trimmed)) {
        async::OneshotSender<RuntimeReplyOutcome> sender;
        {
          std::lock_guard lock(daemon->pending_mutex);
          auto entry = daemon->pending.find(*id);
          if (entry == daemon->pending.end()) continue;
          sender = std::move(entry->second);
          daemon->pending.erase(entry);
        }
        RuntimeReplyOutcome outcome;
        outcome.kind = RuntimeReplyOutcome::Kind::Failure;
        outcome.error.message = kUnreadableReply;
        sender.send(std::move(outcome));
      }
      continue;
    }
    Json& value = *parsed;
    if (auto reason = control_line_restart_reason(value)) {
      schedule_runtime_restart(daemon, *reason);
      continue;
    }
    if (!value.is_object()) continue;
    auto id = value.find("id");
    if (id == value.end() || !id->is_string()) continue;
    async::OneshotSender<RuntimeReplyOutcome> sender;
    {
      std::lock_guard lock(daemon->pending_mutex);
      auto entry = daemon->pending.find(id->get_ref<const std::string&>());
      if (entry == daemon->pending.end()) continue;
      sender = std::move(entry->second);
      daemon->pending.erase(entry);
    }
    RuntimeReplyOutcome outcome;
    auto ok = value.find("ok");
    if (ok != value.end() && ok->is_boolean() && ok->get<bool>()) {
      outcome.kind = RuntimeReplyOutcome::Kind::Success;
      auto result = value.find("result");
      outcome.result = result != value.end() ? std::move(*result) : Json(nullptr);
    } else {
      outcome.kind = RuntimeReplyOutcome::Kind::Failure;
      auto error = value.find("error");
      outcome.error = runtime_error_from_reply(error != value.end() ? &*error : nullptr);
    }
    sender.send(std::move(outcome));
  }
}

// Wakes when the child exits: ends whatever else is left of its process group
// and then the output readers, so that a helper that inherited the pipes (in
// the group or not) cannot keep the start or the requests waiting.
Task<void> watch_child_exit(int pidfd_copy, std::weak_ptr<RuntimeDaemon> weak, OutputEnds ends) {
  asio::posix::stream_descriptor sd(async::executor(), pidfd_copy);
  boost::system::error_code ec;
  co_await sd.async_wait(asio::posix::stream_descriptor::wait_read, asio::redirect_error(asio::use_awaitable, ec));
  if (auto daemon = weak.lock()) daemon->child.kill_group();
  ends.request();
}

// The wait for the banner, ended by the banner, the time limit or the exit.
// One decision: whoever moves the state out of "waiting" first wins, so a
// start that took its banner never has its child killed.
struct BannerWatch {
  static constexpr int kWaiting = 0, kDone = 1, kExpired = 2, kAborted = 3;
  std::atomic<int> state{kWaiting};
  std::weak_ptr<RuntimeDaemon> daemon;
  OutputEnds ends;

  // Kills the child and ends its readers unless the banner came first.
  bool end_wait(int reason) {
    int expected = kWaiting;
    if (!state.compare_exchange_strong(expected, reason)) return false;
    if (auto d = daemon.lock()) d->child.kill();
    ends.request();
    return true;
  }
};

Task<void> banner_timer(std::shared_ptr<BannerWatch> watch, std::chrono::milliseconds limit) {
  co_await async::sleep_for(limit);
  watch->end_wait(BannerWatch::kExpired);
}

// The start that waits for its banner now (one at a time: the slot lock is held).
struct StartCell {
  std::mutex mutex;
  std::weak_ptr<BannerWatch> watch;
};
StartCell& start_cell() {
  static auto* cell = new StartCell();
  return *cell;
}
struct StartRegistration {
  explicit StartRegistration(const std::shared_ptr<BannerWatch>& watch) {
    std::lock_guard lock(start_cell().mutex);
    start_cell().watch = watch;
  }
  ~StartRegistration() {
    std::lock_guard lock(start_cell().mutex);
    start_cell().watch.reset();
  }
  StartRegistration(const StartRegistration&) = delete;
  StartRegistration& operator=(const StartRegistration&) = delete;
};

std::atomic<int>& starts_in_progress() {
  static std::atomic<int> count{0};
  return count;
}

std::string path_text(const std::filesystem::path& p) { return text::lossy_utf8(p.native()); }

}  // namespace

void set_runtime_restart_handler(RestartHandler handler) {
  std::lock_guard lock(restart_mutex());
  restart_handler_cell() = std::move(handler);
}

Task<Result<DaemonRef>> spawn_runtime_daemon() {
  auto services = runtime_services();
  auto context = co_await services.resolve_context();
  if (!context) co_return err(context.error());
  auto resources = resources_dir();
  if (!resources) co_return err("Cannot resolve resource dir: " + resources.error());
  const auto node = *resources / "node" / "node";
  std::error_code ec;
  if (!std::filesystem::exists(node, ec)) {
    co_return err("Bundled Quor runtime Node.js is missing: " + path_text(node));
  }
  const auto script = *resources / "runtime" / "bundle.mjs";
  const auto lark = *resources / "lark-cli" / "lark-cli";
  const auto& root = context->workspace_root;
  std::filesystem::create_directories(root, ec);
  if (ec) co_return err("Cannot create app data dir: " + text::os_error_text(ec.value()));

  RuntimeEnvInputs env_in;
  env_in.inherited = process::current_environment();
  env_in.workspace_root = runtime_path_text(root);
  if (std::filesystem::exists(lark, ec)) env_in.lark_cli_path = path_text(lark);
  const auto pi_tools = *resources / "pi-search-tools";
  if (std::filesystem::exists(pi_tools, ec)) env_in.pi_tools_dir = path_text(pi_tools);
  {
    auto& slot = runtime_model_credential_slot();
    auto guard = co_await slot.mutex.lock();
    env_in.model_credential = slot.credential;
  }
  env_in.profile = context->profile;
  env_in.packaged_legacy = context->packaged_legacy_deployment;
  env_in.default_brain_origin = [] { return default_brain_api_base_url(); };
  auto env = build_runtime_environment(env_in);
  if (!env) co_return err(env.error());

  process::SpawnSpec spec;
  spec.program = strip_verbatim_prefix(path_text(node));
  spec.args = {strip_verbatim_prefix(path_text(script)), "serve"};
  spec.env = std::move(*env);
  spec.cwd = env_in.workspace_root;
  // The job owns its settings: a start abandoned while it runs (the exit
  // flow's limit) leaves it nothing that dangles. Named first: g++ 12 destroys
  // a capturing lambda written inside co_await twice.
  auto spawn_job = [spec = std::move(spec)] { return process::spawn(spec); };
  auto spawned = co_await async::run_blocking(std::move(spawn_job));
  if (!spawned) co_return err("Failed to spawn Quor runtime daemon: " + spawned.error());

  auto daemon = std::make_shared<RuntimeDaemon>();
  daemon->child = std::move(spawned->child);
  daemon->stdin_pipe = std::make_unique<PipeWriter>(std::exchange(spawned->stdin_fd, -1));
  OutputEnds ends;
  auto out_reader = std::make_unique<LineReader>(std::exchange(spawned->stdout_fd, -1), ends.out, false);
  // Standard error is only shown: a bad byte there must not end the reader
  // (the runtime's next write to it would then fail).
  auto err_reader = std::make_unique<LineReader>(std::exchange(spawned->stderr_fd, -1), ends.err, true);

  int pidfd_copy = ::fcntl(daemon->child.pidfd(), F_DUPFD_CLOEXEC, 3);
  if (pidfd_copy >= 0) async::spawn(watch_child_exit(pidfd_copy, daemon, ends), "runtime child watch");

  auto stderr_state = std::make_shared<StderrState>();
  auto [done_tx, done_rx] = async::oneshot<bool>();
  async::spawn(read_runtime_stderr(std::move(err_reader), stderr_state, std::move(done_tx)), "runtime stderr");

  auto watch = std::make_shared<BannerWatch>();
  watch->daemon = daemon;
  watch->ends = ends;
  StartRegistration registration(watch);
  const auto limit = runtime_timings().banner_timeout;
  async::spawn(banner_timer(watch, limit), "runtime banner timer");

  auto item = co_await out_reader->next();
  int waiting = BannerWatch::kWaiting;
  if (!watch->state.compare_exchange_strong(waiting, BannerWatch::kDone)) {
    if (waiting == BannerWatch::kAborted) co_return err("runtime_shutdown_in_progress");
    co_return err("Quor runtime daemon did not signal ready: no ready banner within " +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + "s");
  }
  switch (item.kind) {
    case LineReader::Kind::Error:
      co_return err("Failed to read daemon banner: " + item.text);
    case LineReader::Kind::Eof: {
      // Let the stderr reader drain what the process wrote before it ended
      // (bounded: a helper outside the group could hold the pipe open).
      daemon->child.kill();
      auto drained = done_rx.recv();
      (void)co_await async::with_timeout(std::move(drained), std::chrono::seconds(2));
      std::lock_guard lock(stderr_state->mutex);
      if (stderr_state->lines.empty()) {
        co_return err("Quor runtime daemon exited before sending banner (no stderr output)");
      }
      std::string joined;
      for (std::size_t i = 0; i < stderr_state->lines.size(); ++i) {
        if (i > 0) joined += "\n";
        joined += stderr_state->lines[i];
      }
      co_return err("Quor runtime daemon exited before sending banner. Stderr:\n" + joined);
    }
    case LineReader::Kind::Line:
      break;
  }
  auto banner = json::parse(item.text, runtime_line_options());
  if (!banner) co_return err("Invalid daemon banner (" + banner.error() + "): " + item.text);
  auto ready = banner->is_object() ? banner->find("ready") : banner->end();
  if (!banner->is_object() || ready == banner->end() || !ready->is_boolean() || !ready->get<bool>()) {
    co_return err("Quor runtime daemon did not signal ready: " + item.text);
  }
  stderr_state->ready.store(true);
  {
    std::lock_guard lock(stderr_state->mutex);
    stderr_state->lines.clear();
    stderr_state->lines.shrink_to_fit();
  }
  async::spawn(read_runtime_stdout(std::move(out_reader), daemon), "runtime stdout");
  co_return daemon;
}

Task<Status> write_runtime_line(RuntimeDaemon& daemon, std::string_view bytes) {
  auto guard = co_await daemon.stdin_mutex.lock();
  if (!daemon.stdin_pipe) co_return err("Quor runtime daemon stdin is closed");
  boost::system::error_code ec;
  co_await asio::async_write(daemon.stdin_pipe->descriptor(), asio::buffer(bytes.data(), bytes.size()),
                             asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return err("Quor runtime daemon write failed: " + text::os_error_text(ec.value()));
  // Pipes are unbuffered: there is nothing to flush.
  co_return ok();
}

Task<void> handle_runtime_daemon_exit(DaemonRef daemon, std::string message) {
  std::unordered_map<std::string, async::OneshotSender<RuntimeReplyOutcome>> drained;
  {
    std::lock_guard lock(daemon->pending_mutex);
    drained.swap(daemon->pending);
    if (!daemon->gone_message) daemon->gone_message = message;
  }
  for (auto& [id, sender] : drained) {
    RuntimeReplyOutcome outcome;
    outcome.kind = RuntimeReplyOutcome::Kind::DaemonGone;
    outcome.message = message;
    sender.send(std::move(outcome));
  }
  auto& slot = runtime_daemon_slot();
  auto guard = co_await slot.mutex.lock();
  if (slot.daemon == daemon) slot.daemon.reset();
  emit_runtime_log("error", message);
}

Task<DaemonRef> current_runtime_daemon() {
  auto& slot = runtime_daemon_slot();
  auto guard = co_await slot.mutex.lock();
  co_return slot.daemon;
}

bool runtime_daemon_has_pending(const DaemonRef& daemon) {
  if (!daemon) return false;
  std::lock_guard lock(daemon->pending_mutex);
  return !daemon->pending.empty();
}

int runtime_daemon_pid(const DaemonRef& daemon) { return daemon ? daemon->child.pid() : -1; }

bool runtime_start_in_progress() { return starts_in_progress().load() > 0; }

RuntimeStartMark::RuntimeStartMark() { starts_in_progress().fetch_add(1); }
RuntimeStartMark::~RuntimeStartMark() { starts_in_progress().fetch_sub(1); }

void abort_runtime_start() {
  std::shared_ptr<BannerWatch> watch;
  {
    std::lock_guard lock(start_cell().mutex);
    watch = start_cell().watch.lock();
  }
  if (watch) watch->end_wait(BannerWatch::kAborted);
}

Task<void> close_runtime_stdin(DaemonRef daemon) {
  if (!daemon) co_return;
  std::unique_ptr<PipeWriter> pipe;
  {
    auto guard = co_await daemon->stdin_mutex.lock();
    pipe = std::move(daemon->stdin_pipe);
  }
  pipe.reset();
}

Task<void> await_runtime_process_end(DaemonRef daemon, std::chrono::milliseconds grace,
                                     std::chrono::milliseconds poll,
                                     std::optional<std::chrono::milliseconds> kill_wait) {
  if (!daemon) co_return;
  auto& child = daemon->child;
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    if (child.reaped()) break;
    const auto state = child.poll_exit();
    if (state == process::ChildState::Exited) {
      child.kill_group();  // helpers left behind by the runtime
      child.try_wait();
      break;
    }
    if (state == process::ChildState::QueryFailed) {
      // Cannot tell whether it still runs: kill it rather than leave it.
      child.kill();
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      if (child.kill()) {
        // The job holds the daemon: it may outlive a caller that gave up.
        auto reap = [daemon, kill_wait] { return daemon->child.wait(kill_wait); };
        co_await async::run_blocking(std::move(reap));
      }
      break;
    }
    co_await async::sleep_for(poll);
  }
}

Task<void> stop_runtime_daemon() {
  DaemonRef daemon;
  {
    auto& slot = runtime_daemon_slot();
    auto guard = co_await slot.mutex.lock();
    daemon = std::move(slot.daemon);
    slot.daemon.reset();
  }
  if (!daemon) co_return;
  // A write blocked on a full pipe (a runtime that stopped reading) holds the
  // input lock; the stop then goes on without closing, and the kill at the end
  // of the grace period fails that write.
  auto closing = close_runtime_stdin(daemon);
  (void)co_await async::with_timeout(std::move(closing), std::chrono::seconds(1));
  const auto t = runtime_timings();
  co_await await_runtime_process_end(daemon, t.stop_grace, t.stop_poll);
}

namespace {

struct ExclusiveWatch {
  std::atomic<bool> acquired{false};
};

// Stops the runtime when the exclusive taker is still waiting after `limit`.
// The taker stays in the lock's queue meanwhile, so requests that arrived
// behind it keep waiting instead of reaching the process being stopped.
Task<void> exclusive_watchdog(std::shared_ptr<ExclusiveWatch> watch, std::chrono::milliseconds limit) {
  co_await async::sleep_for(limit);
  if (watch->acquired.load()) co_return;
  co_await stop_runtime_daemon();
}

}  // namespace

Task<std::optional<UsageWriteGuard>> acquire_runtime_usage_exclusive(std::function<Task<bool>()> on_expiry) {
  auto& lock = runtime_usage_lock();
  if (!on_expiry) {
    auto watch = std::make_shared<ExclusiveWatch>();
    async::spawn(exclusive_watchdog(watch, runtime_timings().exclusive_wait), "runtime exclusive watchdog");
    // Settled however the wait ends (a caller that went away included).
    struct Settle {
      std::shared_ptr<ExclusiveWatch> watch;
      ~Settle() { watch->acquired.store(true); }
    };
    Settle settle{watch};
    auto guard = co_await lock.write();
    co_return std::move(guard);
  }
  // A caller that may give up leaves the queue at the limit and decides.
  auto waiting = lock.write();
  auto guard = co_await async::with_timeout(std::move(waiting), runtime_timings().exclusive_wait);
  if (guard) co_return std::move(*guard);
  const bool stop = co_await on_expiry();
  if (!stop) co_return std::nullopt;
  // Stopping ends the stuck exchanges, which then release their shares.
  co_await stop_runtime_daemon();
  co_return co_await lock.write();
}

// ---------------------------------------------------------------------------
// Line channel
// ---------------------------------------------------------------------------
namespace {

Task<void> runtime_line_writer_task(async::Channel<std::string> channel) {
  for (;;) {
    auto line = co_await channel.recv();
    if (!line) co_return;
    DaemonRef daemon = co_await current_runtime_daemon();
    if (!daemon) continue;  // no process: the line is dropped
    (void)co_await write_runtime_line(*daemon, *line);
  }
}

async::Channel<std::string>& runtime_line_channel() {
  static auto* channel = [] {
    auto* c = new async::Channel<std::string>();
    async::spawn(runtime_line_writer_task(*c), "runtime line writer");
    return c;
  }();
  return *channel;
}

}  // namespace

bool send_runtime_line(std::string line) { return runtime_line_channel().send(std::move(line)); }

}  // namespace quor::runtime
