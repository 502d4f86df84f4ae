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

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace quor::async {

template <class T = void>
using Task = boost::asio::awaitable<T>;
using Executor = boost::asio::any_io_executor;

}  // namespace quor::async
