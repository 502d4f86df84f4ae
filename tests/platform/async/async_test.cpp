/*
 * Drives the coroutine locks, channels, timeouts, blocking jobs and main-thread dispatch from
 * plain test threads. Tasks are started either with spawn, which leaves them running detached, or
 * with block_on, which waits for their result. Detached tasks work on the test's locals by
 * reference and log to an Events object that the test polls. Where arrival order matters, a test
 * waits for waiting() to reach the expected count before it starts the next task, and promises act
 * as gates that decide when a holder lets go.
 */
#include "platform/async/async.hpp"
#include "support/wait.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quor::async {
namespace {

using namespace std::chrono_literals;
using quor::testing::eventually;

// Thread-safe log of what the tasks did, in order.
struct Events {
  // Guards items, because tasks append from executor threads while the test thread polls.
  std::mutex m;
  std::vector<std::string> items;
  void add(std::string s) {
    std::lock_guard<std::mutex> g(m);
    items.push_back(std::move(s));
  }
  // Returns a copy made under the mutex, so the caller can index or compare it while tasks keep
  // adding.
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> g(m);
    return items;
  }
  // Takes the mutex through get(); m is not recursive, so calling this with m already held would
  // deadlock.
  std::size_t size() { return get().size(); }
};

// ---- read-write lock ----------------------------------------------------------------------------

void wait_for(std::shared_future<void> f) { f.wait(); }

// Takes a share, logs "<name>+", holds it until `release` fires, logs "<name>-".
Task<void> reader(AsyncRwLock& lock, Events& ev, std::string name, std::shared_future<void> release) {
  // The guard lives in the coroutine frame, so the share is held across the wait and is released
  // only after "<name>-" is logged.
  auto g = co_await lock.read();
  ev.add(name + "+");
  // Waiting on the future directly would block an executor thread for as long as the test keeps
  // the gate shut.
  co_await run_blocking(wait_for, release);
  ev.add(name + "-");
}

// Mirrors reader with exclusive ownership: no other holder's entry may fall between this task's
// "+" and "-".
Task<void> writer(AsyncRwLock& lock, Events& ev, std::string name, std::shared_future<void> release) {
  auto g = co_await lock.write();
  ev.add(name + "+");
  co_await run_blocking(wait_for, release);
  ev.add(name + "-");
}

TEST(AsyncRwLock, QueuedWriterKeepsOutLaterReaders) {
  AsyncRwLock lock;
  Events ev;
  auto held = lock.try_read();
  ASSERT_TRUE(held);

  // Both tasks use this gate, so opening it once lets each finish as soon as it holds the lock,
  // and the log order comes from the lock alone.
  std::promise<void> go;
  std::shared_future<void> release = go.get_future().share();
  spawn(writer(lock, ev, "W", release), "writer");
  // Proves that W is queued before the next steps run; otherwise the spawned task might still be
  // pending and R2 could arrive first.
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 1; }));
  // The writer is queued: a newcomer reader must queue behind it, even though only readers hold.
  EXPECT_FALSE(lock.try_read());
  spawn(reader(lock, ev, "R2", release), "reader");
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 2; }));

  held.reset();  // the first reader leaves: the writer goes first, then the reader
  go.set_value();
  ASSERT_TRUE(eventually([&] { return ev.size() == 4; }));
  EXPECT_EQ(ev.get(), (std::vector<std::string>{"W+", "W-", "R2+", "R2-"}));
  EXPECT_TRUE(lock.try_write());
}

// The queue behind the held write becomes R1, R2, W2, R3. Releasing the write must admit R1 and R2
// as a batch and stop at W2, even though R3 could share with the first two.
TEST(AsyncRwLock, ConsecutiveReadersAtTheHeadGoTogether) {
  AsyncRwLock lock;
  Events ev;
  auto held = lock.try_write();
  ASSERT_TRUE(held);

  // R1 and R2 share one gate, so neither leaves before the test has seen both holding. release_r4
  // is the gate of the reader that logs as R3.
  std::promise<void> release_readers, release_w2, release_r4;
  auto rr = release_readers.get_future().share();
  spawn(reader(lock, ev, "R1", rr), "r1");
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 1; }));
  spawn(reader(lock, ev, "R2", rr), "r2");
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 2; }));
  spawn(writer(lock, ev, "W2", release_w2.get_future().share()), "w2");
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 3; }));
  spawn(reader(lock, ev, "R3", release_r4.get_future().share()), "r3");
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 4; }));

  held.reset();
  // R1 and R2 hold together; W2 and R3 still wait.
  ASSERT_TRUE(eventually([&] { return ev.size() == 2; }));
  EXPECT_EQ(lock.waiting(), 2u);
  release_readers.set_value();
  // The two "+" entries, then R1-, R2- and W2+, make five. The readers may leave in either order,
  // so only the last entry is checked.
  ASSERT_TRUE(eventually([&] { return ev.size() == 5; }));
  auto seen = ev.get();
  EXPECT_EQ(seen[4], "W2+");
  release_w2.set_value();
  // Opening this gate early does not disturb the order: R3 cannot get past lock.read() until W2
  // has logged "W2-" and released.
  release_r4.set_value();
  ASSERT_TRUE(eventually([&] { return ev.size() == 8; }));
  seen = ev.get();
  EXPECT_EQ(std::vector<std::string>(seen.begin() + 5, seen.end()),
            (std::vector<std::string>{"W2-", "R3+", "R3-"}));
}

// Owns the share through its by-value guard parameter, so the share lasts as long as this task
// keeps it, whatever happens to the task that acquired it.
Task<void> keep_share(ReadGuard share, std::shared_future<void> release, Events& ev) {
  co_await run_blocking(wait_for, release);
  ev.add("dropping");
  // Unlocking comes after the log entry, so a writer admitted by it is sure to find "dropping"
  // already recorded.
  share.unlock();
}

Task<void> hand_over(AsyncRwLock& lock, std::shared_future<void> release, Events& ev) {
  auto share = co_await lock.read();
  spawn(keep_share(std::move(share), release, ev), "share keeper");
  ev.add("handed over");
}

TEST(AsyncRwLock, ReadShareMovedToAnotherTaskKeepsWriterOut) {
  AsyncRwLock lock;
  Events ev;
  std::promise<void> go;
  spawn(hand_over(lock, go.get_future().share(), ev), "hand over");
  ASSERT_TRUE(eventually([&] { return ev.size() == 1; }));
  // Gives hand_over time to end and destroy its moved-from guard, which must not release the share
  // that the keeper now owns.
  std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(lock.try_write());  // the first task is gone; its share lives on in the keeper

  std::atomic<bool> wrote{false};
  // The blocking write needs its own thread, because the test thread still has to open the gate
  // that lets the writer in.
  std::thread t([&] {
    auto g = block_on(lock.write());
    wrote = true;
  });
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 1; }));
  EXPECT_FALSE(wrote);
  go.set_value();
  t.join();
  EXPECT_TRUE(wrote);
  EXPECT_EQ(ev.get().back(), "dropping");
}

// Takes one lock through the ways a guard gives up ownership. The try_ calls between the steps
// probe the lock itself, not just the guard's own flag.
TEST(AsyncRwLock, GuardsReleaseOnUnlockAndMoveAssignment) {
  AsyncRwLock lock;
  auto a = lock.try_read();
  ASSERT_TRUE(a);
  ReadGuard b = std::move(*a);
  // The optional still has a value after the move; only the guard inside it has become empty.
  EXPECT_FALSE(a->owns_lock());
  EXPECT_FALSE(lock.try_write());
  b.unlock();
  EXPECT_FALSE(b.owns_lock());
  auto w = lock.try_write();
  ASSERT_TRUE(w);
  WriteGuard other;
  *w = std::move(other);  // move-assigning over a held guard releases it
  EXPECT_TRUE(lock.try_read());
}

// ---- abandonment ------------------------------------------------------------------------------

struct AbandonCase {
  const char* name;
  bool hold_write;   // what the test holds
  bool wait_write;   // what the abandoned waiter asks for
};

// Returns true if the lock was not obtained within 10 ms, which with_timeout reports as an empty
// optional. A guard that did arrive would be a temporary, released at the end of the statement.
Task<bool> timed_out(AsyncRwLock& lock, bool write) {
  if (write) co_return !(co_await with_timeout(lock.write(), 10ms)).has_value();
  co_return !(co_await with_timeout(lock.read(), 10ms)).has_value();
}

TEST(Abandonment, TimedOutWaiterLeavesTheQueueAndNeverTakesTheLock) {
  // Each row pairs a holder with a waiter that cannot share with it. A reader behind a reader is
  // no case here, as it would be admitted at once and never time out.
  const AbandonCase cases[] = {
      {"writer behind reader", false, true},
      {"writer behind writer", true, true},
      {"reader behind writer", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AsyncRwLock lock;
    std::optional<ReadGuard> r;
    std::optional<WriteGuard> w;
    if (c.hold_write)
      w = lock.try_write();
    else
      r = lock.try_read();
    EXPECT_TRUE(block_on(timed_out(lock, c.wait_write)));
    // The waiter must be out of the queue by the time block_on returns, not at some later cleanup.
    EXPECT_EQ(lock.waiting(), 0u);
    if (!c.hold_write) {
      EXPECT_TRUE(lock.try_read());  // no phantom writer keeps readers out
    }
    r.reset();
    w.reset();
    EXPECT_TRUE(lock.try_write());  // the lock did not leak to the abandoned waiter
    // Can succeed only because the guard from try_write above was a temporary that has already
    // released the lock.
    EXPECT_TRUE(block_on(lock.write()).owns_lock());
  }
}

Task<bool> lock_and_report(AsyncMutex& m) {
  auto g = co_await m.lock();
  co_return g.owns_lock();
}

Task<bool> write_and_report(AsyncRwLock& lock) {
  auto g = co_await lock.write();
  co_return g.owns_lock();
}

// The queued reader is compatible with the share already held and waits only because of the writer
// ahead of it. Cancelling that writer releases no lock, so leaving the queue must itself wake the
// reader.
TEST(Abandonment, AbandonedHeadWriterLetsQueuedReadersIn) {
  namespace asio = boost::asio;
  AsyncRwLock lock;
  Events ev;
  auto held = lock.try_read();
  std::promise<void> go;
  auto release = go.get_future().share();
  // The writer is cancelled (as a timeout does) only once the reader queues behind it.
  auto strand = asio::make_strand(executor());
  asio::cancellation_signal sig;
  auto outcome = std::make_shared<std::promise<std::string>>();
  // A cancelled coroutine completes with a non-null exception_ptr, giving "aborted"; "?" would
  // mean it returned normally with a guard that owns nothing. The shared promise lives as long as
  // the handler does.
  auto report = [outcome](std::exception_ptr e, bool got) { outcome->set_value(e ? "aborted" : got ? "locked" : "?"); };
  asio::co_spawn(strand, write_and_report(lock), asio::bind_cancellation_slot(sig.slot(), report));
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 1; }));
  spawn(reader(lock, ev, "R", release), "reader");
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 2; }));
  EXPECT_EQ(ev.size(), 0u) << "the reader passed the queued writer";
  // Asio's cancellation signals are not synchronised, so the signal is emitted on the strand that
  // the coroutine runs on.
  asio::post(strand, [&sig] { sig.emit(asio::cancellation_type::terminal); });
  EXPECT_EQ(outcome->get_future().get(), "aborted");
  // The reader then joins the held share.
  ASSERT_TRUE(eventually([&] { return ev.size() == 1; }));
  go.set_value();
  ASSERT_TRUE(eventually([&] { return ev.size() == 2; }));
}

// Both orders of "the holder releases" and "the waiter is cancelled", made deterministic by doing
// both in one handler on the waiter's own strand.
TEST(Abandonment, CancellationBeforeOrAfterTheGrant) {
  namespace asio = boost::asio;
  for (bool cancel_first : {true, false}) {
    SCOPED_TRACE(cancel_first ? "cancel, then release" : "release, then cancel");
    AsyncMutex m;
    // Locked on the test thread but released on the strand by the handler below: ownership goes
    // with the guard, not the thread.
    auto held = m.try_lock();
    auto strand = asio::make_strand(executor());
    asio::cancellation_signal sig;
    auto outcome = std::make_shared<std::promise<std::string>>();
    auto report = [outcome](std::exception_ptr e, bool got) {
      outcome->set_value(e ? "aborted" : got ? "locked" : "?");
    };
    asio::co_spawn(strand, lock_and_report(m), asio::bind_cancellation_slot(sig.slot(), report));
    ASSERT_TRUE(eventually([&] { return m.waiting() == 1; }));
    // The waiter resumes on this same strand, so it cannot run between the two steps, and the
    // first step is settled before the second happens.
    auto both = [&] {
      if (cancel_first) sig.emit(asio::cancellation_type::terminal);
      held.reset();
      if (!cancel_first) sig.emit(asio::cancellation_type::terminal);
    };
    asio::post(strand, both);
    // A grant that won keeps the lock with the task (released when it ends); a cancellation that
    // won leaves the lock free and never hands it over later.
    EXPECT_EQ(outcome->get_future().get(), cancel_first ? "aborted" : "locked");
    EXPECT_EQ(m.waiting(), 0u);
    // In the "locked" case the guard is a local of lock_and_report, destroyed before the result is
    // reported, so the mutex is free again here.
    EXPECT_TRUE(m.try_lock());
  }
}

// A guard obtained in time dies with this frame, so the mutex is not kept whether the result is
// true or false.
Task<bool> lock_with_timeout(AsyncMutex& m, std::chrono::microseconds d) {
  auto g = co_await with_timeout(m.lock(), d);
  co_return g.has_value();
}

// The holder releases after the same delay as the waiter's timeout, so grant and expiry fall close
// together. Either may win; what counts is that after each round the queue is empty and the mutex
// is free.
TEST(Abandonment, GrantRacingTimeoutNeverLeaksTheMutex) {
  AsyncMutex m;
  int got = 0;
  for (int i = 0; i < 200; ++i) {
    // Cycles through 100 to 400 microseconds in steps of 50: i = 6 gives 400, and i = 7 starts
    // again at 100.
    auto d = std::chrono::microseconds(100 + (i % 7) * 50);
    auto held = m.try_lock();
    ASSERT_TRUE(held);
    std::thread releaser([&] {
      std::this_thread::sleep_for(d);
      held.reset();
    });
    // The tally of wins depends on timing, so it is not asserted.
    got += block_on(lock_with_timeout(m, d)) ? 1 : 0;
    releaser.join();
    ASSERT_EQ(m.waiting(), 0u);
    ASSERT_TRUE(m.try_lock()) << "iteration " << i;
  }
  (void)got;
}

// Reads, suspends, then writes back. Were two tasks inside together, both could read the same v
// and lose an increment, and in_section would pass 1. The plain ints rely on the mutex alone for
// protection.
Task<void> bump(AsyncMutex& m, int& counter, int& in_section, bool& overlap) {
  for (int i = 0; i < 50; ++i) {
    auto g = co_await m.lock();
    if (++in_section != 1) overlap = true;
    int v = counter;
    // Suspending in mid-section gives the other tasks a chance to intrude; the guard has to stay
    // held across it.
    co_await sleep_for(0ms);
    counter = v + 1;
    --in_section;
  }
}

TEST(AsyncMutex, ExcludesAndServesInArrivalOrder) {
  AsyncMutex m;
  int counter = 0, in_section = 0;
  bool overlap = false;
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i) ts.emplace_back([&] { block_on(bump(m, counter, in_section, overlap)); });
  for (auto& t : ts) t.join();
  // Four threads of 50 rounds each make 200; a lost update would leave less.
  EXPECT_EQ(counter, 200);
  EXPECT_FALSE(overlap);

  Events ev;
  auto held = m.try_lock();
  for (int i = 0; i < 5; ++i) {
    // The lambda captures nothing and takes its inputs as parameters, which live in the coroutine
    // frame. Captures would belong to the temporary closure, which is gone while the task is still
    // queued.
    spawn(
        [](AsyncMutex& m, Events& ev, int i) -> Task<void> {
          auto g = co_await m.lock();
          ev.add(std::to_string(i));
        }(m, ev, i),
        "in order");
    // Waits until task i is queued, so the arrival order is exactly 0 to 4 when the mutex is
    // released.
    ASSERT_TRUE(eventually([&] { return m.waiting() == static_cast<std::size_t>(i + 1); }));
  }
  held.reset();
  ASSERT_TRUE(eventually([&] { return ev.size() == 5; }));
  EXPECT_EQ(ev.get(), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
}

// ---- oneshot and channels ----------------------------------------------------------------------

TEST(Oneshot, DeliversOrReportsSenderDropped) {
  {
    auto [tx, rx] = oneshot<int>();
    EXPECT_TRUE(tx.send(7));
    EXPECT_EQ(block_on(rx.recv()), 7);
  }
  {
    // The sender is destroyed without sending, so recv() must end with nullopt rather than wait
    // for ever.
    auto [tx, rx] = oneshot<int>();
    { auto gone = std::move(tx); }
    EXPECT_EQ(block_on(rx.recv()), std::nullopt);
  }
  {
    // The receiver is already waiting when the sender goes away unsent.
    auto [tx, rx] = oneshot<std::string>();
    std::thread t([tx = std::move(tx)]() mutable {
      std::this_thread::sleep_for(2ms);
      auto gone = std::move(tx);
    });
    EXPECT_EQ(block_on(rx.recv()), std::nullopt);
    t.join();
  }
  {
    // Uses a move-only payload; with the receiver gone, send() has to report false.
    auto [tx, rx] = oneshot<std::unique_ptr<int>>();
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send(std::make_unique<int>(1)));
  }
}

// Each lambda returns a task made from a local that is destroyed before block_on runs the task.
// The task must therefore keep the underlying state alive itself, including the values 1 and 2
// sent beforehand.
TEST(Tasks, OutliveTheObjectTheyWereCreatedFrom) {
  auto lock = [] {
    AsyncMutex m;
    return m.lock();
  }();
  EXPECT_TRUE(block_on(std::move(lock)).owns_lock());
  auto recv = [] {
    Channel<int> ch;
    ch.send(1);
    return ch.recv();
  }();
  EXPECT_EQ(block_on(std::move(recv)), 1);
  auto rx_task = [] {
    auto [tx, rx] = oneshot<int>();
    tx.send(2);
    return rx.recv();
  }();
  EXPECT_EQ(block_on(std::move(rx_task)), 2);
}

// Closing refuses 3 but keeps 1 and 2 available to both recv and try_recv. Once they are drained,
// every further recv gives nullopt instead of waiting.
TEST(Channel, CloseRejectsSendsAndDrainsWhatIsQueued) {
  Channel<int> ch;
  EXPECT_TRUE(ch.send(1));
  EXPECT_TRUE(ch.send(2));
  ch.close();
  EXPECT_FALSE(ch.send(3));
  EXPECT_EQ(block_on(ch.recv()), 1);
  EXPECT_EQ(ch.try_recv(), 2);
  EXPECT_EQ(block_on(ch.recv()), std::nullopt);
  EXPECT_EQ(block_on(ch.recv()), std::nullopt);
}

TEST(Channel, WaitingReceiversWakeForValuesThenForClose) {
  Channel<int> ch;
  Channel<int> out;
  // The channels are passed by value: copies refer to the same queue, so each consumer keeps the
  // state alive for itself.
  auto consume = [](Channel<int> ch, Channel<int> out) -> Task<void> {
    while (auto v = co_await ch.recv()) out.send(*v);
    // Marks the end of one consumer; it cannot be mistaken for data, which runs from 1 to 100.
    out.send(-1);
  };
  for (int i = 0; i < 3; ++i) spawn(consume(ch, out), "consumer");
  for (int i = 1; i <= 100; ++i) ch.send(i);
  ch.close();
  long sum = 0;
  int ends = 0;
  // A consumer sends its -1 after all the values it forwarded, so once three have been read no
  // value is still to come.
  while (ends < 3) {
    auto v = block_on(out.recv());
    ASSERT_TRUE(v);
    if (*v == -1)
      ++ends;
    else
      sum += *v;
  }
  // 100 * 101 / 2 = 5050; a lost value would lower the sum and a repeated one would raise it.
  EXPECT_EQ(sum, 5050);  // every value delivered exactly once
}

// If the abandoned receiver stayed registered, the 9 would go to it and the second recv would time
// out. The 5 s limit costs nothing, as the value is already queued.
TEST(Channel, TimedOutReceiverDoesNotSwallowALaterValue) {
  Channel<int> ch;
  EXPECT_EQ(block_on(with_timeout(ch.recv(), 5ms)), std::nullopt);
  ch.send(9);
  auto r = block_on(with_timeout(ch.recv(), 5s));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 9);
}

TEST(BoundedChannel, SendWaitsWhileFull) {
  BoundedChannel<int> ch(2);
  EXPECT_TRUE(ch.try_send(1));
  EXPECT_TRUE(ch.try_send(2));
  EXPECT_FALSE(ch.try_send(3));

  std::atomic<int> sent{0};
  std::thread producer([&] {
    for (int v = 3; v <= 4; ++v)
      if (block_on(ch.send(v))) ++sent;
  });
  // A send that wrongly went through would show up here; a producer that is slow to start leaves
  // sent at 0 as well, so it cannot fail the check.
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(sent.load(), 0);
  EXPECT_EQ(block_on(ch.recv()), 1);
  ASSERT_TRUE(eventually([&] { return sent.load() == 1; }));
  // Taking 1 let 3 in, so the channel is full again with 2 and 3 while the producer waits to send
  // 4.
  EXPECT_EQ(ch.size(), 2u);
  EXPECT_EQ(block_on(ch.recv()), 2);
  producer.join();
  EXPECT_EQ(sent.load(), 2);
  EXPECT_EQ(block_on(ch.recv()), 3);
  EXPECT_EQ(block_on(ch.recv()), 4);

  // Close wakes a sender waiting for room.
  ch.try_send(5);
  ch.try_send(6);
  std::thread blocked([&] { EXPECT_FALSE(block_on(ch.send(7))); });
  std::this_thread::sleep_for(2ms);
  ch.close();
  blocked.join();
  // The refused 7 never appears; the two values accepted before close still come out in order.
  EXPECT_EQ(block_on(ch.recv()), 5);
  EXPECT_EQ(block_on(ch.recv()), 6);
  EXPECT_EQ(block_on(ch.recv()), std::nullopt);
}

// ---- tasks, blocking pool, timers, main thread ---------------------------------------------------

// Redirects stderr to a file while alive.
class StderrCapture {
 public:
  // Replaces descriptor 2 itself, so output from every thread is caught, and keeps a duplicate of
  // the old one in saved_ for the destructor.
  StderrCapture() {
    char name[] = "/tmp/quor-async-stderr-XXXXXX";
    // mkstemp fills in the X characters in place, so name has to be a writable array and path_ is
    // copied from it afterwards.
    fd_ = mkstemp(name);
    path_ = name;
    std::fflush(stderr);
    saved_ = dup(2);
    dup2(fd_, 2);
  }
  ~StderrCapture() {
    // Flushes while descriptor 2 still points at the file, so leftover captured text does not
    // spill into the restored stderr.
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    close(fd_);
    unlink(path_.c_str());
  }
  std::string text() const {
    // Opening the file afresh reads it from the start and leaves the offset that the writers share
    // untouched.
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  int fd_ = -1;
  int saved_ = -1;
  std::string path_;
};

Task<void> explode() {
  co_await sleep_for(0ms);
  throw std::runtime_error("boom");
}

// An int has no what(), so this reaches the "unknown exception" wording.
Task<void> explode_oddly() {
  co_await sleep_for(0ms);
  throw 42;
}

TEST(Spawn, EscapingExceptionsAreLoggedNotFatal) {
  StderrCapture cap;
  spawn(explode(), "exploder");
  spawn(explode_oddly(), "odd");
  spawn_blocking([] { throw std::runtime_error("blocking boom"); }, "blocking job");
  // The three jobs finish in no fixed order, so each line is searched for separately until all are
  // present.
  EXPECT_TRUE(eventually([&] {
    auto t = cap.text();
    return t.find("[quor] task 'exploder' failed: boom\n") != std::string::npos &&
           t.find("[quor] task 'odd' failed: unknown exception\n") != std::string::npos &&
           t.find("[quor] task 'blocking job' failed: blocking boom\n") != std::string::npos;
  }));
  EXPECT_EQ(block_on([]() -> Task<int> { co_return 5; }()), 5);  // still running
}

TEST(RunBlocking, ReturnsValuesAndRethrowsExceptions) {
  // A move-only result shows that the value is moved, not copied, on its way back from the job.
  auto value = block_on(run_blocking([] { return std::make_unique<int>(41); }));
  EXPECT_EQ(*value, 41);

  // The two forms that are safe inside a co_await expression; the captured state is released once.
  auto p = std::make_shared<int>(4);
  // Gives 4 + 1 = 5 and 4 * 10 = 40, so 45. The first form moves in a named closure; the second
  // captures nothing and passes its state as arguments.
  auto forms = [](std::shared_ptr<int> p) -> Task<int> {
    auto job = [p] { return *p + 1; };
    int a = co_await run_blocking(std::move(job));
    int b = co_await run_blocking([](std::shared_ptr<int> q, int k) { return *q * k; }, p, 10);
    co_return a + b;
  };
  EXPECT_EQ(block_on(forms(p)), 45);
  // Back to one owner: the copies in closures, arguments and coroutine frames are gone when
  // block_on returns.
  EXPECT_EQ(p.use_count(), 1);

  auto failing = []() -> Task<std::string> {
    try {
      co_await run_blocking([]() -> int { throw std::runtime_error("disk gone"); });
    } catch (const std::runtime_error& e) {
      co_return e.what();
    }
    co_return "no exception";
  };
  EXPECT_EQ(block_on(failing()), "disk gone");
  EXPECT_THROW(block_on(run_blocking([] { throw std::logic_error("x"); })), std::logic_error);
}

TEST(RunBlocking, TimeoutAbandonsAStuckJobWithoutWaitingForIt) {
  std::promise<void> unblock;
  auto gate = unblock.get_future().share();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // The job runs on after the timeout has given up on it, so it captures its gate and flag by
  // value rather than by reference.
  auto r = block_on(with_timeout(run_blocking([gate, finished] {
                                   gate.wait();
                                   *finished = true;
                                   return 1;
                                 }),
                                 5ms));
  EXPECT_EQ(r, std::nullopt);
  EXPECT_FALSE(*finished);
  unblock.set_value();
  EXPECT_TRUE(eventually([&] { return finished->load(); }));  // it ran to its end; result dropped
}

TEST(WithTimeout, ValueInTimeOrNullopt) {
  auto fast = []() -> Task<int> {
    co_await sleep_for(1ms);
    co_return 3;
  };
  EXPECT_EQ(block_on(with_timeout(fast(), 5s)), 3);
  // sleep_for has no value to return, so with_timeout gives a bool instead: true if it finished,
  // false if time ran out.
  EXPECT_EQ(block_on(with_timeout(sleep_for(5s), 5ms)), false);
  EXPECT_EQ(block_on(with_timeout(sleep_for(0ms), 5s)), true);
  auto failing = []() -> Task<int> {
    co_await sleep_for(0ms);
    throw std::runtime_error("inner");
  };
  // An inner failure passes through as an exception, so callers can tell it from a timeout.
  EXPECT_THROW(block_on(with_timeout(failing(), 5s)), std::runtime_error);
}

TEST(OnMain, RunsOnTheFallbackThreadWithoutADispatcher) {
  set_main_dispatcher(nullptr);
  EXPECT_TRUE(block_on(on_main([] { return on_fallback_main_thread(); })));
  EXPECT_FALSE(on_fallback_main_thread());
  EXPECT_THROW(block_on(on_main([] { throw std::runtime_error("ui"); })), std::runtime_error);
}

TEST(OnMain, UsesTheInstalledDispatcher) {
  // A stand-in GTK loop: a thread draining a queue.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::function<void()>> queue;
  bool stop = false;
  std::thread loop([&] {
    std::unique_lock<std::mutex> l(m);
    for (;;) {
      cv.wait(l, [&] { return stop || !queue.empty(); });
      // An empty queue here means stop was set, so work that is already queued still runs before
      // the loop ends.
      if (queue.empty()) return;
      auto fn = std::move(queue.front());
      queue.erase(queue.begin());
      // The mutex is released while fn runs, because the dispatcher needs it to queue more work.
      l.unlock();
      fn();
      l.lock();
    }
  });
  set_main_dispatcher([&](std::function<void()> fn) {
    std::lock_guard<std::mutex> g(m);
    queue.push_back(std::move(fn));
    cv.notify_one();
  });
  EXPECT_EQ(block_on(on_main([] { return std::this_thread::get_id(); })), loop.get_id());

  // std::function needs a copyable callable and a promise can only be moved, hence the shared_ptr.
  auto posted = std::make_shared<std::promise<std::thread::id>>();
  post_to_main([posted] { posted->set_value(std::this_thread::get_id()); });
  EXPECT_EQ(posted->get_future().get(), loop.get_id());

  // Must come before the loop stops: the dispatcher refers to locals of this test, and later work
  // would land in a queue that nobody drains.
  set_main_dispatcher(nullptr);
  {
    std::lock_guard<std::mutex> g(m);
    stop = true;
    cv.notify_one();
  }
  loop.join();
}

// The outer block_on runs on the test thread and is allowed. The inner one would park an executor
// thread that may be needed to finish the very task it waits for, so it throws logic_error.
TEST(BlockOn, RefusesToRunOnAnExecutorThread) {
  auto nested = []() -> Task<bool> {
    try {
      block_on(sleep_for(0ms));
    } catch (const std::logic_error&) {
      co_return true;
    }
    co_return false;
  };
  EXPECT_TRUE(block_on(nested()));
}

}  // namespace
}  // namespace quor::async
