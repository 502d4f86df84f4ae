#pragma once
// The async toolkit every module uses: one shared multi-threaded executor,
// a blocking pool, detached tasks that can never take the process down, and
// the locks, channels and timers the core's concurrency is written with.
//
// CONTRACT (other modules are written against these names; keep them):
//   Task<T>                         = boost::asio::awaitable<T>
//   executor()                      shared executor (>= 4 threads, started on first use)
//   spawn(Task<void>, what)         detached; any escaping exception is caught and logged to stderr
//   run_blocking(f) -> Task<R>      runs f() on the blocking pool, resumes on the executor;
//                                   an exception thrown by f is rethrown in the awaiting coroutine
//   spawn_blocking(f)               fire-and-forget on the blocking pool (exceptions caught)
//   block_on(Task<T>) -> T          run a task on the executor and wait for it from a plain thread
//                                   (tests, the headless tool; never from the GTK thread or a worker)
//   sleep_for(duration)
//   with_timeout(Task<T>, d)        -> Task<std::optional<T>>; nullopt on expiry (the task is abandoned)
//   AsyncMutex                      FIFO; lock() -> Task<MutexGuard>; try_lock() -> std::optional<MutexGuard>
//   AsyncRwLock                     FIFO / task-fair (a queued writer blocks later readers);
//                                   read() -> Task<ReadGuard>, write() -> Task<WriteGuard>, try_read(), try_write();
//                                   guards are movable between tasks and release on destruction
//   oneshot<T>() -> {OneshotSender<T>, OneshotReceiver<T>}; receiver.recv() -> Task<std::optional<T>>
//                                   (nullopt = "sender dropped"); sender.send(T) -> bool (false: receiver gone)
//   Channel<T>                      unbounded MPSC/MPMC; send(T) -> bool (false once closed); recv() -> Task<std::optional<T>>
//                                   (nullopt = closed and drained); try_recv(); close()
//   BoundedChannel<T>(capacity)     send(T) -> Task<bool>; try_send(T) -> bool; recv(); close()
//   post_to_main(fn)                run fn on the GTK main thread (or the headless main thread)
//   on_main(f) -> Task<R>           run f on the main thread and await its result
//   set_main_dispatcher(d)          installed by the shell at start-up; without it a private thread acts as "main"
// Every waiter is removed when its coroutine is destroyed (abandoned by a timeout or cancelled).
//
// USAGE
//   Start work:     spawn(do_thing(args), "do thing");      // Task<void> do_thing(...) { ... co_return; }
//                   Every spawned task runs on its own strand of the shared executor, so one task never
//                   runs on two threads at once. Escaping exceptions are logged, never fatal.
//   Wait for it from a plain thread (tests, headless tool):   int n = block_on(count_things());
//   Blocking work (files, keyring, audio files, codecs) never runs on the executor:
//                   auto bytes = co_await run_blocking(read_file, path);        // f(args...) on the pool
//                   auto job = [path] { return read_file(path); };
//                   auto bytes = co_await run_blocking(std::move(job));          // or a named lambda
//                   An exception thrown by the job is rethrown at the co_await. Copy what the job needs:
//                   if the awaiting task is abandoned (timeout) the job still runs to its end.
//   GTK work:       co_await on_main(show_widget, w);  or  post_to_main(fn) without waiting.
//
//   !! GCC 12 (our compiler) destroys a lambda with captures, or a brace-initialised aggregate,
//   !! TWICE when that temporary is written inside a co_await expression (double free / refcount
//   !! corruption). Never write `co_await run_blocking([x] { ... })` or `co_await f(Agg{...})`:
//   !! name the lambda/aggregate first, or pass a function (or captureless lambda) plus arguments.
//   !! Temporaries of library types (std::string, shared_ptr, optional, tuple, Task) are unaffected.
//   !! Also: a coroutine lambda must not capture (`[x]() -> Task<void> {...}()` dangles once the
//   !! lambda object dies); give it parameters instead, or write a named coroutine function.
//   Locks held across a co_await are these async ones (never std::mutex):
//                   auto g = co_await lock.write();   // released when g is destroyed (or g.unlock())
//                   Guards are move-only values: moving a ReadGuard into another spawned task hands the
//                   read share over; it is released when that task drops it.
//   Timeouts:       auto v = co_await with_timeout(ch.recv(), 2s);   // nullopt on expiry
//                   The losing task is cancelled and awaited until it has unwound; every primitive here
//                   answers cancellation at once (waiters leave the queue and never own the lock later).
//                   A task stuck in something that ignores cancellation delays the timeout's return.
//   Channels and oneshot ends are handles: copies of a Channel refer to the same queue.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace quor::async {

template <class T = void>
using Task = boost::asio::awaitable<T>;
using Executor = boost::asio::any_io_executor;
using Duration = std::chrono::steady_clock::duration;

// The shared executor (an io_context run by >= 4 threads, started on first use, never stopped).
Executor executor();

// Runs `task` detached on a fresh strand of the shared executor. An exception escaping it is
// logged to stderr as "[quor] task '<what>' failed: <message>" and goes no further.
void spawn(Task<void> task, std::string what);

// Runs `fn` on the blocking pool without waiting; an escaping exception is logged.
void spawn_blocking(std::function<void()> fn, std::string what = "blocking");

Task<void> sleep_for(Duration d);

// Runs `fn` on the main thread: the installed dispatcher (the GTK main loop) or, when none is
// installed, a private thread of ours. An exception escaping `fn` is logged.
void post_to_main(std::function<void()> fn);
void set_main_dispatcher(std::function<void(std::function<void()>)> dispatcher);
// True on the thread that runs the private stand-in main (tests use this to check on_main).
bool on_fallback_main_thread();

namespace detail {

struct Waiter;
struct WaiterAccess;
class LockCore;

// Move-only job run exactly once on another thread.
struct JobBase {
  virtual ~JobBase() = default;
  virtual void run() noexcept = 0;
};
using Job = std::unique_ptr<JobBase>;

template <class F>
Job make_job(F f) {
  struct Impl final : JobBase {
    explicit Impl(F&& f) : fn(std::move(f)) {}
    void run() noexcept override { fn(); }
    F fn;
  };
  return std::make_unique<Impl>(std::move(f));
}

enum class Where { pool, main };
// Runs `job` there and resumes the awaiting task on its own executor once it is done. If the
// awaiting task is cancelled meanwhile it resumes at once (operation_aborted); the job still
// runs to its end and its outcome is dropped.
Task<void> run_job(Where where, Job job);

template <class R>
struct Outcome {
  std::optional<R> value;
  std::exception_ptr error;
  template <class F>
  void capture(F& f) noexcept {
    try {
      value.emplace(f());
    } catch (...) {
      error = std::current_exception();
    }
  }
  R take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};
template <>
struct Outcome<void> {
  std::exception_ptr error;
  template <class F>
  void capture(F& f) noexcept {
    try {
      f();
    } catch (...) {
      error = std::current_exception();
    }
  }
  void take() {
    if (error) std::rethrow_exception(error);
  }
};

template <class F>
using JobResult = std::remove_cvref_t<std::invoke_result_t<F&>>;

template <class F, class... Args>
using BoundResult = std::remove_cvref_t<std::invoke_result_t<F&, Args&...>>;

template <class F, class... Args>
auto bind_call(F f, Args... args) {
  if constexpr (sizeof...(Args) == 0) {
    return f;
  } else {
    return [f = std::move(f), ... args = std::move(args)]() mutable -> decltype(auto) {
      return std::invoke(f, args...);
    };
  }
}

template <class F>
Task<JobResult<F>> run_via(Where where, F f) {
  auto out = std::make_shared<Outcome<JobResult<F>>>();
  // Named locals rather than temporaries inside the co_await expression (see WaitCore::wait).
  Job job = make_job([out, f = std::move(f)]() mutable { out->capture(f); });
  Task<void> done = run_job(where, std::move(job));
  co_await std::move(done);
  co_return out->take();
}

template <class T>
Task<void> store_into(Task<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}

void block_on_void(Task<void> task);
// True when `task` finished (the timer lost); false on expiry. An exception thrown by the task
// before the expiry is rethrown.
Task<bool> race_timeout(Task<void> task, Duration d);

// A FIFO wait list shared by every primitive. The owner's state is guarded by mutex_; a waiter is
// granted under that mutex and resumed (posted to its own executor) after it is released. A waiter
// whose task is cancelled leaves the queue; one granted but never resumed is handed back through
// abandoned_locked().
class WaitCore : public std::enable_shared_from_this<WaitCore> {
 public:
  WaitCore();
  WaitCore(const WaitCore&) = delete;
  WaitCore& operator=(const WaitCore&) = delete;
  virtual ~WaitCore();

  // Holds mutex_; resumes the waiters granted meanwhile once released.
  class Lock {
   public:
    explicit Lock(WaitCore& core);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    friend class WaitCore;
    friend struct WaiterAccess;
    WaitCore& core_;
    std::unique_lock<std::mutex> lock_;
    std::vector<std::shared_ptr<Waiter>> resume_;
  };

  // Suspends until granted (or admitted at once). Throws operation_aborted when cancelled.
  Task<void> wait(int queue, int kind = 0);
  std::size_t waiting(int queue);  // tasks queued now

 protected:
  // All called with mutex_ held.
  virtual bool admit_locked(int queue, int kind) = 0;  // may a newcomer pass without queueing?
  virtual void pump_locked(Lock& lock) = 0;            // grant whatever heads may go now
  virtual void claimed_locked(int /*queue*/, int /*kind*/) {}
  virtual void abandoned_locked(Lock& lock, int queue, int kind) = 0;

  bool has_waiter(int queue) const;
  int head_kind(int queue) const;
  void grant_head(Lock& lock, int queue);

  std::mutex mutex_;

 private:
  friend struct WaiterAccess;
  std::deque<std::shared_ptr<Waiter>> queues_[2];
};

// Shared state of AsyncMutex (every acquisition exclusive) and AsyncRwLock.
class LockCore final : public WaitCore {
 public:
  enum Kind { read = 0, write = 1 };
  bool try_acquire(int kind);
  void release(int kind);

 protected:
  bool admit_locked(int queue, int kind) override;
  void pump_locked(Lock& lock) override;
  void abandoned_locked(Lock& lock, int queue, int kind) override;

 private:
  bool grantable_locked(int kind) const;
  void take_locked(int kind);
  std::size_t readers_ = 0;
  bool writer_ = false;
};

// One share of a LockCore; releases on destruction.
class LockHold {
 public:
  LockHold() = default;
  LockHold(std::shared_ptr<LockCore> core, int kind) : core_(std::move(core)), kind_(kind) {}
  LockHold(LockHold&& other) noexcept : core_(std::move(other.core_)), kind_(other.kind_) {}
  LockHold& operator=(LockHold&& other) noexcept {
    if (this != &other) {
      unlock();
      core_ = std::move(other.core_);
      kind_ = other.kind_;
    }
    return *this;
  }
  ~LockHold() { unlock(); }
  void unlock() noexcept;
  bool owns_lock() const noexcept { return core_ != nullptr; }
  explicit operator bool() const noexcept { return owns_lock(); }

 private:
  std::shared_ptr<LockCore> core_;
  int kind_ = 0;
};

// Waiting side of the channels: queue 0 = receivers, queue 1 = senders (bounded only).
class ChannelCore : public WaitCore {
 public:
  explicit ChannelCore(std::size_t capacity) : capacity_(capacity) {}
  static constexpr int receivers = 0;
  static constexpr int senders = 1;

 protected:
  virtual std::size_t size_locked() const = 0;
  bool admit_locked(int queue, int kind) override;
  void pump_locked(Lock& lock) override;
  void claimed_locked(int queue, int kind) override;
  void abandoned_locked(Lock& lock, int queue, int kind) override;
  bool may_send_locked(bool reserved) const;
  bool may_recv_locked(bool reserved) const;
  void unreserve_locked(int queue);
  void close_locked(Lock& lock);

  std::size_t capacity_;  // 0 = unbounded
  bool closed_ = false;

 private:
  std::size_t woken_[2] = {0, 0};
};

template <class T>
class ChannelState final : public ChannelCore {
 public:
  explicit ChannelState(std::size_t capacity) : ChannelCore(capacity) {}

  // 1 = sent, 0 = full (bounded), -1 = closed. `reserved`: the caller was woken for a free slot.
  int try_send(T& value, bool reserved = false) {
    Lock l(*this);
    if (reserved) unreserve_locked(senders);
    if (closed_) return -1;
    if (!may_send_locked(reserved)) return 0;
    items_.push_back(std::move(value));
    pump_locked(l);
    return 1;
  }
  // `reserved`: the caller was woken for a value (or the close).
  std::optional<T> try_recv(bool* closed, bool reserved = false) {
    Lock l(*this);
    if (reserved) unreserve_locked(receivers);
    *closed = closed_;
    if (!may_recv_locked(reserved)) return std::nullopt;
    std::optional<T> v(std::move(items_.front()));
    items_.pop_front();
    pump_locked(l);
    return v;
  }
  // Static, holding the state by value: the task stays valid however long it waits to start.
  static Task<std::optional<T>> recv(std::shared_ptr<ChannelState> self) {
    bool reserved = false;
    for (;;) {
      bool closed = false;
      if (auto v = self->try_recv(&closed, reserved)) co_return v;
      if (closed) co_return std::nullopt;
      co_await self->wait(receivers);
      reserved = true;
    }
  }
  static Task<bool> send(std::shared_ptr<ChannelState> self, T value) {
    bool reserved = false;
    for (;;) {
      int r = self->try_send(value, reserved);
      if (r != 0) co_return r > 0;
      co_await self->wait(senders);
      reserved = true;
    }
  }
  void close() {
    Lock l(*this);
    close_locked(l);
  }
  bool closed() {
    Lock l(*this);
    return closed_;
  }
  std::size_t size() {
    Lock l(*this);
    return items_.size();
  }

 protected:
  std::size_t size_locked() const override { return items_.size(); }

 private:
  std::deque<T> items_;
};

// Oneshot: queue 0 holds the (single) receiver.
class OneshotCore : public WaitCore {
 protected:
  bool admit_locked(int queue, int kind) override;
  void pump_locked(Lock& lock) override;
  void abandoned_locked(Lock& lock, int queue, int kind) override;
  bool sent_ = false;
  bool sender_gone_ = false;
  bool receiver_gone_ = false;
};

template <class T>
class OneshotState final : public OneshotCore {
 public:
  bool send(T& v) {
    Lock l(*this);
    if (receiver_gone_ || sent_ || sender_gone_) return false;
    value_.emplace(std::move(v));
    sent_ = true;
    pump_locked(l);
    return true;
  }
  void drop_sender() {
    Lock l(*this);
    sender_gone_ = true;
    pump_locked(l);
  }
  // Later sends fail. A value already sent stays for a recv task still pending; it goes with the
  // state otherwise.
  void drop_receiver() {
    Lock l(*this);
    receiver_gone_ = true;
  }
  // value; or nullopt with *done set when nothing will ever come
  std::optional<T> poll(bool* done) {
    Lock l(*this);
    *done = sent_ || sender_gone_;
    std::optional<T> v;
    v.swap(value_);
    return v;
  }

 private:
  std::optional<T> value_;
};

}  // namespace detail

// run_blocking(f, args...) calls f(args...) on the blocking pool; the arguments are copied or
// moved in first. Prefer this form inside a co_await expression (see the GCC 12 note above).
template <class F, class... Args>
auto run_blocking(F f, Args... args) -> Task<detail::BoundResult<F, Args...>> {
  return detail::run_via(detail::Where::pool, detail::bind_call(std::move(f), std::move(args)...));
}

template <class F, class... Args>
auto on_main(F f, Args... args) -> Task<detail::BoundResult<F, Args...>> {
  return detail::run_via(detail::Where::main, detail::bind_call(std::move(f), std::move(args)...));
}

template <class T>
T block_on(Task<T> task) {
  std::optional<T> out;
  detail::block_on_void(detail::store_into(std::move(task), out));
  return std::move(*out);
}
inline void block_on(Task<void> task) { detail::block_on_void(std::move(task)); }

template <class T>
  requires(!std::is_void_v<T>)
Task<std::optional<T>> with_timeout(Task<T> task, Duration d) {
  std::optional<T> out;
  // The race awaits the losing task until it has unwound, so `out` outlives every write to it.
  // A value produced just as the timer fired is still returned rather than dropped.
  Task<void> stored = detail::store_into(std::move(task), out);
  Task<bool> race = detail::race_timeout(std::move(stored), d);
  co_await std::move(race);
  co_return out;
}
// Task<void>: true when the task finished in time.
inline Task<bool> with_timeout(Task<void> task, Duration d) {
  return detail::race_timeout(std::move(task), d);
}

// ---- locks ------------------------------------------------------------------------------

class MutexGuard : public detail::LockHold {
 public:
  MutexGuard() = default;
  explicit MutexGuard(detail::LockHold h) : LockHold(std::move(h)) {}
};
class ReadGuard : public detail::LockHold {
 public:
  ReadGuard() = default;
  explicit ReadGuard(detail::LockHold h) : LockHold(std::move(h)) {}
};
class WriteGuard : public detail::LockHold {
 public:
  WriteGuard() = default;
  explicit WriteGuard(detail::LockHold h) : LockHold(std::move(h)) {}
};

// FIFO async mutex.
class AsyncMutex {
 public:
  AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;
  Task<MutexGuard> lock();
  std::optional<MutexGuard> try_lock();
  std::size_t waiting() const;  // tasks queued for the lock (diagnostics, tests)

 private:
  std::shared_ptr<detail::LockCore> core_;
};

// Task-fair read-write lock: waiters are served strictly in arrival order. Readers at the head of
// the queue are admitted together; a queued writer keeps out every reader that arrives after it.
class AsyncRwLock {
 public:
  AsyncRwLock();
  AsyncRwLock(const AsyncRwLock&) = delete;
  AsyncRwLock& operator=(const AsyncRwLock&) = delete;
  Task<ReadGuard> read();
  Task<WriteGuard> write();
  std::optional<ReadGuard> try_read();
  std::optional<WriteGuard> try_write();
  std::size_t waiting() const;  // tasks queued for the lock (diagnostics, tests)

 private:
  std::shared_ptr<detail::LockCore> core_;
};

// ---- oneshot ----------------------------------------------------------------------------

template <class T>
class OneshotSender {
 public:
  OneshotSender() = default;
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& o) noexcept {
    if (this != &o) {
      drop();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~OneshotSender() { drop(); }
  // False when the receiver is gone (or a value was already sent); the value is then dropped.
  bool send(T value) {
    if (!state_) return false;
    bool ok = state_->send(value);
    state_.reset();
    return ok;
  }

 private:
  void drop() {
    if (state_) state_->drop_sender();
    state_.reset();
  }
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
 public:
  OneshotReceiver() = default;
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& o) noexcept {
    if (this != &o) {
      drop();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~OneshotReceiver() { drop(); }
  // The value, or nullopt when the sender was dropped without sending ("sender dropped").
  Task<std::optional<T>> recv() { return receive(state_); }

 private:
  void drop() {
    if (state_) state_->drop_receiver();
    state_.reset();
  }
  static Task<std::optional<T>> receive(std::shared_ptr<detail::OneshotState<T>> state) {
    if (!state) co_return std::nullopt;
    for (;;) {
      bool done = false;
      if (auto v = state->poll(&done)) co_return v;
      if (done) co_return std::nullopt;
      co_await state->wait(0);
    }
  }
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto s = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(s), OneshotReceiver<T>(s)};
}

// ---- channels ---------------------------------------------------------------------------

// Unbounded channel; a handle (copies share one queue). send never waits.
template <class T>
class Channel {
 public:
  Channel() : state_(std::make_shared<detail::ChannelState<T>>(0)) {}
  bool send(T value) { return state_->try_send(value) > 0; }
  // The next value; nullopt once closed and drained.
  Task<std::optional<T>> recv() { return detail::ChannelState<T>::recv(state_); }
  std::optional<T> try_recv() {
    bool closed = false;
    return state_->try_recv(&closed);
  }
  // Later sends fail; values already queued can still be received; waiting receivers wake.
  void close() { state_->close(); }
  bool is_closed() const { return state_->closed(); }
  std::size_t size() const { return state_->size(); }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

// Bounded channel; a handle. send waits while the channel holds `capacity` values.
template <class T>
class BoundedChannel {
 public:
  explicit BoundedChannel(std::size_t capacity)
      : state_(std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity)) {}
  // True once queued; false when the channel is (or gets) closed.
  Task<bool> send(T value) { return detail::ChannelState<T>::send(state_, std::move(value)); }
  // False when full (or closed).
  bool try_send(T value) { return state_->try_send(value) > 0; }
  Task<std::optional<T>> recv() { return detail::ChannelState<T>::recv(state_); }
  std::optional<T> try_recv() {
    bool closed = false;
    return state_->try_recv(&closed);
  }
  void close() { state_->close(); }
  bool is_closed() const { return state_->closed(); }
  std::size_t size() const { return state_->size(); }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

}  // namespace quor::async
