/*
 * Runs coroutine tasks on a shared Boost.Asio executor, each spawned task on a strand of its own,
 * and sends blocking work to a thread pool and GTK-bound work to a main-thread dispatcher. Locks,
 * channels and oneshots share one wait queue: a core decides under its mutex whether a waiter is
 * admitted or queued, and later state changes pump the queue. A grant books the resource for the
 * waiter before it wakes, so nobody can take it in between. Wake-ups are collected while the mutex
 * is held and posted after it is released.
 */
#include "platform/async/async.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <thread>

namespace asio = boost::asio;

namespace quor::async {
namespace {

// Set on the threads that run the executor's io_context, not on pool threads, so block_on is
// refused only where it would hold up the executor itself.
thread_local bool t_executor_thread = false;
thread_local bool t_fallback_main = false;

// The pointer must not be null: rethrowing is the only way to reach the exception's type, and
// rethrowing a null pointer is undefined.
std::string describe(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Building the text can itself throw, for example when memory is short. That is swallowed, because
// callers run in noexcept lambdas and at the base of threads, where an escaping exception would
// end the process.
void log_task_failure(const std::string& what, std::exception_ptr e) noexcept {
  try {
    std::string text = "[quor] task '" + what + "' failed: " + describe(e) + "\n";
    std::fputs(text.c_str(), stderr);
  } catch (...) {
  }
}

// An exception from a handler leaves io.run() but does not stop the context, so run() may be
// entered again without a restart. A normal return means the context is stopped or out of work.
void run_forever(asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (...) {
      log_task_failure("executor handler", std::current_exception());
    }
  }
}

unsigned executor_threads() {
  // hardware_concurrency() may report 0 when the count is unknown; the clamp turns that into 4.
  // Likewise 2 gives 4, 6 stays 6 and 16 gives 8.
  return std::clamp(std::thread::hardware_concurrency(), 4u, 8u);
}

// Process-lifetime runtime: never destroyed, so no task outlives the objects it runs on.
struct Runtime {
  // The work guard exists before the first thread starts, so run() does not return while the
  // executor is idle. The threads are detached and use `this`, which relies on the object never
  // being destroyed.
  Runtime() : io(static_cast<int>(executor_threads())), work(io.get_executor()), pool(16) {
    for (unsigned i = 0; i < executor_threads(); ++i) {
      std::thread([this] {
        t_executor_thread = true;
        run_forever(io);
      }).detach();
    }
  }
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  asio::thread_pool pool;
};

Runtime& runtime() {
  static Runtime* rt = new Runtime();
  return *rt;
}

// Stand-in main thread used until (or unless) the shell installs its dispatcher.
struct FallbackMain {
  FallbackMain() : io(1), work(io.get_executor()) {
    std::thread([this] {
      t_fallback_main = true;
      run_forever(io);
    }).detach();
  }
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
};

FallbackMain& fallback_main() {
  static FallbackMain* m = new FallbackMain();
  return *m;
}

std::mutex& dispatcher_mutex() {
  static std::mutex m;
  return m;
}
// Read and written under dispatcher_mutex(). Allocated once and never freed, so a detached thread
// can still post while the process is exiting.
std::function<void(std::function<void()>)>& dispatcher_slot() {
  static auto* d = new std::function<void(std::function<void()>)>();
  return *d;
}

// A suspended coroutine's completion handler, type-erased. resume() posts it to the handler's
// own executor (the task's strand); it never runs the coroutine inline.
struct Resumer {
  virtual ~Resumer() = default;
  virtual void resume(bool aborted) = 0;
};

template <class H>
struct ResumerImpl final : Resumer {
  explicit ResumerImpl(H&& h) : handler(std::move(h)) {}
  void resume(bool aborted) override {
    // The executor is fetched before the handler is moved into the posted lambda. The move also
    // means resume() works once; callers ensure that by moving the Resumer out of its owner first.
    auto ex = asio::get_associated_executor(handler);
    boost::system::error_code ec;
    if (aborted) ec = asio::error::operation_aborted;
    asio::post(ex, [h = std::move(handler), ec]() mutable { std::move(h)(ec); });
  }
  H handler;
};

template <class H>
std::unique_ptr<Resumer> make_resumer(H&& h) {
  return std::make_unique<ResumerImpl<std::decay_t<H>>>(std::move(h));
}

using WaitSignature = void(boost::system::error_code);

}  // namespace

// ---- runtime ------------------------------------------------------------------------------

Executor executor() { return runtime().io.get_executor(); }

// The strand keeps the task's steps from running at the same time on two executor threads. Nobody
// awaits the result, so a failure ends up in the log under `what`.
void spawn(Task<void> task, std::string what) {
  auto& rt = runtime();
  asio::co_spawn(asio::make_strand(rt.io), std::move(task),
                 [what = std::move(what)](std::exception_ptr e) {
                   if (e) log_task_failure(what, e);
                 });
}

// Each call holds one of the pool's 16 threads until fn returns; further calls queue behind them.
// run_job with Where::pool draws on the same threads.
void spawn_blocking(std::function<void()> fn, std::string what) {
  asio::post(runtime().pool, [fn = std::move(fn), what = std::move(what)]() noexcept {
    try {
      fn();
    } catch (...) {
      log_task_failure(what, std::current_exception());
    }
  });
}

Task<void> sleep_for(Duration d) {
  // The timer uses the awaiting task's own executor, so the task continues on its strand.
  // Cancelling the task ends the wait early with an exception.
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

void set_main_dispatcher(std::function<void(std::function<void()>)> dispatcher) {
  std::lock_guard<std::mutex> g(dispatcher_mutex());
  dispatcher_slot() = std::move(dispatcher);
}

bool on_fallback_main_thread() { return t_fallback_main; }

void post_to_main(std::function<void()> fn) {
  std::function<void(std::function<void()>)> dispatcher;
  {
    std::lock_guard<std::mutex> g(dispatcher_mutex());
    // Copied under the mutex and called after it is released, so a dispatcher that runs the
    // function at once may itself call post_to_main without deadlocking.
    dispatcher = dispatcher_slot();
  }
  std::function<void()> guarded = [fn = std::move(fn)]() noexcept {
    try {
      fn();
    } catch (...) {
      log_task_failure("main-thread call", std::current_exception());
    }
  };
  if (dispatcher) {
    try {
      dispatcher(std::move(guarded));
    } catch (...) {
      log_task_failure("main-thread dispatch", std::current_exception());
    }
    return;
  }
  asio::post(fallback_main().io, std::move(guarded));
}

namespace detail {

void block_on_void(Task<void> task) {
  // Blocking an executor thread takes away a thread the awaited task may need; with all of them
  // blocked, nothing could complete.
  if (t_executor_thread) throw std::logic_error("block_on called on an executor thread");
  // Shared with the completion handler, because get() can return, and this frame end, while the
  // executor thread is still inside set_value().
  auto done = std::make_shared<std::promise<void>>();
  auto result = done->get_future();
  asio::co_spawn(asio::make_strand(runtime().io), std::move(task), [done](std::exception_ptr e) {
    if (e)
      done->set_exception(e);
    else
      done->set_value();
  });
  // Waits for the end of the task and rethrows its exception here, if it had one.
  result.get();
}

Task<bool> race_timeout(Task<void> task, Duration d) {
  auto ex = co_await asio::this_coro::executor;
  // The loser is cancelled and awaited. The task runs on a strand of its own and the timer
  // completes on that strand too, so the cancellation the timer sends the task is delivered in
  // line with the task's execution, never while it resumes on another thread. Every operand is a
  // named local: see the GCC 12 note in async.hpp.
  auto strand = asio::make_strand(ex);
  asio::steady_timer timer(strand, d);
  auto run_task = asio::co_spawn(strand, std::move(task), asio::deferred);
  auto run_timer = timer.async_wait(asio::deferred);
  auto group = asio::experimental::make_parallel_group(std::move(run_task), std::move(run_timer));
  auto both = group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  auto [order, task_error, timer_error] = co_await std::move(both);
  (void)timer_error;
  // order[0] is the index of the operation that completed first: 0 for the task, 1 for the timer.
  // Both have ended by now, so a task that is slow to react to cancellation delays the return
  // beyond d.
  if (order[0] == 0) {
    if (task_error) std::rethrow_exception(task_error);
    co_return true;
  }
  // The timer fired first; the task still counts when it managed to finish regardless.
  co_return !task_error;
}

// ---- jobs on other threads -------------------------------------------------------------------

namespace {

// Shared by the job and the cancellation handler, which may run on different threads. The mutex
// guards `finished` and `resumer`.
struct JobWait {
  std::mutex m;
  bool finished = false;
  std::unique_ptr<Resumer> resumer;
};

// Job end and cancellation may both arrive; the first sets `finished` and takes the resumer, the
// second returns without effect. The task is therefore resumed exactly once, outside the mutex.
void finish_job_wait(const std::shared_ptr<JobWait>& st, bool aborted) {
  std::unique_ptr<Resumer> r;
  {
    std::lock_guard<std::mutex> g(st->m);
    if (st->finished) return;
    st->finished = true;
    r = std::move(st->resumer);
  }
  if (r) r->resume(aborted);
}

struct JobCancel {
  std::weak_ptr<JobWait> st;
  void operator()(asio::cancellation_type_t) {
    if (auto s = st.lock()) finish_job_wait(s, true);
  }
};

}  // namespace

// Cancellation ends only the wait, not the job: a posted job still runs to its end, even if it had
// not started yet. Whatever it refers to must therefore be able to outlive the waiting task.
Task<void> run_job(Where where, Job job) {
  auto st = std::make_shared<JobWait>();
  auto start = [st, &job, where](auto handler) {
        // The slot is read before the handler is moved away, and the cancel handler is installed
        // before the job is posted, since from then on the wait can complete at any moment.
        auto slot = asio::get_associated_cancellation_slot(handler);
        {
          std::lock_guard<std::mutex> g(st->m);
          st->resumer = make_resumer(std::move(handler));
        }
        if (slot.is_connected()) slot.template emplace<JobCancel>(JobCancel{st});
        // Held through a shared pointer so that `body` can be copied, as the std::function taken
        // by post_to_main requires.
        auto run = std::make_shared<Job>(std::move(job));
        auto body = [st, run]() {
          if (!*run) return;
          (*run)->run();
          // Drops the job on the thread that ran it, before the waiting task can resume.
          run->reset();
          finish_job_wait(st, false);
        };
        if (where == Where::pool)
          asio::post(runtime().pool, body);
        else
          post_to_main(body);
      };
  boost::system::error_code ec;
  auto token = asio::redirect_error(asio::use_awaitable, ec);
  co_await asio::async_initiate<decltype(token), WaitSignature>(start, token);
  if (ec) throw boost::system::system_error(ec);
}

// ---- wait queues ------------------------------------------------------------------------------

struct Waiter {
  Waiter(int q, int k) : queue(q), kind(k) {}
  // A waiter goes from pending to granted to claimed. It becomes cancelled from pending when it is
  // cancelled or its coroutine goes away, and from granted when the coroutine goes away without
  // claiming. Changes are made under the core's lock.
  enum class St { pending, granted, cancelled, claimed };
  int queue;
  int kind;
  St st = St::pending;
  bool aborted = false;
  std::unique_ptr<Resumer> resumer;
};

struct WaiterAccess {
  static void erase(WaitCore& core, const std::shared_ptr<Waiter>& w) {
    auto& q = core.queues_[w->queue];
    auto it = std::find(q.begin(), q.end(), w);
    if (it != q.end()) q.erase(it);
  }

  // Cancellation of a queued waiter: it leaves the queue and resumes with operation_aborted.
  static void cancel(WaitCore& core, const std::shared_ptr<Waiter>& w) {
    WaitCore::Lock l(core);
    if (w->st != Waiter::St::pending) return;  // already granted: the task owns what it got
    erase(core, w);
    w->st = Waiter::St::cancelled;
    w->aborted = true;
    l.resume_.push_back(w);
    core.pump_locked(l);  // a departed head may have held others back
  }

  // The waiting coroutine went away without taking what it waited for.
  static void abandon(WaitCore& core, const std::shared_ptr<Waiter>& w) {
    WaitCore::Lock l(core);
    switch (w->st) {
      case Waiter::St::pending:
        erase(core, w);
        w->st = Waiter::St::cancelled;
        core.pump_locked(l);
        break;
      case Waiter::St::granted:
        // The resource was already booked for this waiter, so the core must take it back and offer
        // it to the next one; otherwise a lock would stay held with no owner.
        w->st = Waiter::St::cancelled;
        core.abandoned_locked(l, w->queue, w->kind);
        break;
      default:
        break;
    }
  }

  static void claim(WaitCore& core, const std::shared_ptr<Waiter>& w) {
    WaitCore::Lock l(core);
    w->st = Waiter::St::claimed;
    core.claimed_locked(w->queue, w->kind);
  }

  template <class Handler>
  static void start(const std::shared_ptr<WaitCore>& core, const std::shared_ptr<Waiter>& w, Handler handler);
};

namespace {

struct CancelWait {
  std::weak_ptr<WaitCore> core;
  std::weak_ptr<Waiter> waiter;
  void operator()(asio::cancellation_type_t) {
    auto c = core.lock();
    auto w = waiter.lock();
    if (c && w) WaiterAccess::cancel(*c, w);
  }
};

// Ties a grant to the coroutine's frame: unless finish() ran, the destructor abandons the wait,
// whether the await threw or the suspended coroutine was destroyed. After a cancellation the
// abandon finds the waiter already cancelled and changes nothing.
struct Claim {
  std::shared_ptr<WaitCore> core;
  std::shared_ptr<Waiter> waiter;
  bool done = false;
  Claim(std::shared_ptr<WaitCore> c, std::shared_ptr<Waiter> w) : core(std::move(c)), waiter(std::move(w)) {}
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  ~Claim() {
    if (!done) WaiterAccess::abandon(*core, waiter);
  }
  void finish() {
    WaiterAccess::claim(*core, waiter);
    done = true;
  }
};

}  // namespace

template <class Handler>
void WaiterAccess::start(const std::shared_ptr<WaitCore>& core, const std::shared_ptr<Waiter>& w,
                         Handler handler) {
  auto slot = asio::get_associated_cancellation_slot(handler);
  WaitCore::Lock l(*core);
  w->resumer = make_resumer(std::move(handler));
  // Asked again under the lock, because the resource may have been freed since the caller's first
  // attempt failed. Queuing without this check could leave the waiter asleep with no later release
  // to wake it.
  if (core->admit_locked(w->queue, w->kind)) {
    w->st = Waiter::St::granted;
    l.resume_.push_back(w);
    return;
  }
  core->queues_[w->queue].push_back(w);
  // Weak pointers keep the cancellation slot from extending the life of the core or the waiter.
  if (slot.is_connected()) slot.template emplace<CancelWait>(CancelWait{core, w});
}

WaitCore::WaitCore() = default;
WaitCore::~WaitCore() = default;

WaitCore::Lock::Lock(WaitCore& core) : core_(core), lock_(core.mutex_) {}

WaitCore::Lock::~Lock() {
  // Unlocks before resuming, so the core's mutex is not held while handlers are posted to their
  // strands.
  lock_.unlock();
  for (auto& w : resume_) {
    auto r = std::move(w->resumer);
    if (r) r->resume(w->aborted);
  }
}

// A normal return means the grant now belongs to the caller; an aborted wait throws system_error.
// `self` keeps the core alive during the wait even if its owner goes away.
Task<void> WaitCore::wait(int queue, int kind) {
  auto self = shared_from_this();
  auto w = std::make_shared<Waiter>(queue, kind);
  Claim claim(self, w);
  // GCC 12 may destroy a non-trivial temporary of a co_await expression twice when the await
  // throws: keep the initiation in a named local and take the error as a value.
  auto start = [self, w](auto handler) { WaiterAccess::start(self, w, std::move(handler)); };
  boost::system::error_code ec;
  auto token = asio::redirect_error(asio::use_awaitable, ec);
  co_await asio::async_initiate<decltype(token), WaitSignature>(start, token);
  if (ec) throw boost::system::system_error(ec);
  claim.finish();
}

// Counts queued waiters only; one that was granted but has not resumed yet has already left the
// queue.
std::size_t WaitCore::waiting(int queue) {
  Lock l(*this);
  return queues_[queue].size();
}

bool WaitCore::has_waiter(int queue) const { return !queues_[queue].empty(); }
int WaitCore::head_kind(int queue) const { return queues_[queue].front()->kind; }

// The queue must not be empty, and the caller must first book what is being granted. The waiter is
// resumed when `lock` is destroyed.
void WaitCore::grant_head(Lock& lock, int queue) {
  auto w = std::move(queues_[queue].front());
  queues_[queue].pop_front();
  w->st = Waiter::St::granted;
  lock.resume_.push_back(std::move(w));
}

// ---- locks -------------------------------------------------------------------------------------

bool LockCore::grantable_locked(int kind) const {
  return kind == write ? (!writer_ && readers_ == 0) : !writer_;
}

void LockCore::take_locked(int kind) {
  if (kind == write)
    writer_ = true;
  else
    ++readers_;
}

bool LockCore::admit_locked(int /*queue*/, int kind) {
  // Newcomers are refused while anyone is queued, even if the lock would allow them. A reader
  // therefore cannot slip past a waiting writer, and a steady flow of readers cannot starve it.
  if (has_waiter(0) || !grantable_locked(kind)) return false;
  take_locked(kind);
  return true;
}

void LockCore::pump_locked(Lock& lock) {
  // Strict arrival order: stop at the first head that cannot go; consecutive readers go together.
  while (has_waiter(0)) {
    // With reader, reader, writer, reader queued on a free lock, the first two are granted and
    // readers_ becomes 2. The writer then stops the loop, and the last reader stays behind it.
    int kind = head_kind(0);
    if (!grantable_locked(kind)) break;
    take_locked(kind);
    grant_head(lock, 0);
  }
}

void LockCore::abandoned_locked(Lock& lock, int /*queue*/, int kind) {
  if (kind == write)
    writer_ = false;
  else if (readers_ > 0)
    --readers_;
  pump_locked(lock);
}

bool LockCore::try_acquire(int kind) {
  Lock l(*this);
  return admit_locked(0, kind);
}

void LockCore::release(int kind) {
  Lock l(*this);
  // A release is handled like a grant given up: undo the booking made by take_locked, then offer
  // the lock to the queue.
  abandoned_locked(l, 0, kind);
}

void LockHold::unlock() noexcept {
  // Moving the pointer out makes a second unlock() do nothing, and the local copy keeps the core
  // alive until release() returns.
  if (auto core = std::move(core_)) {
    core_.reset();
    core->release(kind_);
  }
}

// ---- channels ----------------------------------------------------------------------------------

bool ChannelCore::may_send_locked(bool reserved) const {
  // Capacity 0 means unbounded. With capacity 4, 3 items and 1 woken sender, a newcomer fails 3 +
  // 1 < 4, while the woken sender, holding the reservation, passes 3 < 4.
  if (capacity_ == 0) return true;
  if (reserved) return size_locked() < capacity_;
  return !has_waiter(senders) && size_locked() + woken_[senders] < capacity_;
}

bool ChannelCore::may_recv_locked(bool reserved) const {
  if (reserved) return size_locked() > 0;
  // Items already promised to woken receivers do not count: with 2 items and 2 woken receivers, a
  // newcomer gets nothing.
  return size_locked() > woken_[receivers];
}

void ChannelCore::unreserve_locked(int queue) {
  if (woken_[queue] > 0) --woken_[queue];
}

bool ChannelCore::admit_locked(int queue, int /*kind*/) {
  if (has_waiter(queue)) return false;
  // A closed channel admits both sides, so a task wakes to find the channel closed instead of
  // waiting for something that cannot come.
  bool ok = queue == receivers ? (closed_ || size_locked() > woken_[receivers])
                               : (closed_ || capacity_ == 0 || size_locked() + woken_[senders] < capacity_);
  if (ok) ++woken_[queue];
  return ok;
}

void ChannelCore::pump_locked(Lock& lock) {
  // Each grant raises woken_, which bounds the loop: 2 items and 3 queued receivers wake two, then
  // 2 > 2 fails. Once closed, the loop empties the queue.
  while (has_waiter(receivers) && (closed_ || size_locked() > woken_[receivers])) {
    ++woken_[receivers];
    grant_head(lock, receivers);
  }
  while (has_waiter(senders) && (closed_ || capacity_ == 0 || size_locked() + woken_[senders] < capacity_)) {
    ++woken_[senders];
    grant_head(lock, senders);
  }
}

void ChannelCore::claimed_locked(int /*queue*/, int /*kind*/) {
  // The woken task gives its reservation back in try_send / try_recv.
}

void ChannelCore::abandoned_locked(Lock& lock, int queue, int /*kind*/) {
  unreserve_locked(queue);
  pump_locked(lock);
}

void ChannelCore::close_locked(Lock& lock) {
  // Must be set before pumping, as it is what lets the pump release every queued sender and
  // receiver.
  closed_ = true;
  pump_locked(lock);
}

// ---- oneshot -----------------------------------------------------------------------------------

bool OneshotCore::admit_locked(int /*queue*/, int /*kind*/) { return sent_ || sender_gone_; }

void OneshotCore::pump_locked(Lock& lock) {
  while (has_waiter(0) && (sent_ || sender_gone_)) grant_head(lock, 0);
}

// Admission books nothing here, so there is nothing to give back.
void OneshotCore::abandoned_locked(Lock& /*lock*/, int /*queue*/, int /*kind*/) {}

}  // namespace detail

// ---- lock facades ------------------------------------------------------------------------------

using detail::LockCore;
using detail::LockHold;

namespace {

// Free coroutines holding the lock state by value: a task created from lock() stays valid even if
// it starts after the AsyncMutex / AsyncRwLock object is gone.
template <class Guard>
Task<Guard> acquire(std::shared_ptr<LockCore> core, int kind) {
  // Both paths end with the lock already taken for this task: try_acquire takes it directly, and
  // wait() returns after the pump or the admission took it. LockHold therefore only has to release
  // it.
  if (!core->try_acquire(kind)) co_await core->wait(0, kind);
  co_return Guard(LockHold(core, kind));
}

}  // namespace

AsyncMutex::AsyncMutex() : core_(std::make_shared<LockCore>()) {}

Task<MutexGuard> AsyncMutex::lock() { return acquire<MutexGuard>(core_, LockCore::write); }

// Also fails while other tasks are queued for the mutex.
std::optional<MutexGuard> AsyncMutex::try_lock() {
  if (!core_->try_acquire(LockCore::write)) return std::nullopt;
  return MutexGuard(LockHold(core_, LockCore::write));
}

std::size_t AsyncMutex::waiting() const { return core_->waiting(0); }
std::size_t AsyncRwLock::waiting() const { return core_->waiting(0); }

AsyncRwLock::AsyncRwLock() : core_(std::make_shared<LockCore>()) {}

Task<ReadGuard> AsyncRwLock::read() { return acquire<ReadGuard>(core_, LockCore::read); }

Task<WriteGuard> AsyncRwLock::write() { return acquire<WriteGuard>(core_, LockCore::write); }

// Fails when a writer is queued, even if only readers hold the lock at that moment.
std::optional<ReadGuard> AsyncRwLock::try_read() {
  if (!core_->try_acquire(LockCore::read)) return std::nullopt;
  return ReadGuard(LockHold(core_, LockCore::read));
}

std::optional<WriteGuard> AsyncRwLock::try_write() {
  if (!core_->try_acquire(LockCore::write)) return std::nullopt;
  return WriteGuard(LockHold(core_, LockCore::write));
}

}  // namespace quor::async
