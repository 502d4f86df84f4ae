/*
 * Each channel keeps its value or queue, its condition variable and its liveness marks in one
 * state block that both ends share, and the marks change under that block's mutex. An end signs
 * off when it is destroyed or assigned over: a departing sender wakes a waiting receiver, and a
 * departing receiver makes later sends return false. The poison mark does not stop anyone from
 * locking, so each holder has to test it and decide what to do.
 */
#pragma once
// Small thread primitives for the recorder: a mutex that remembers when a
// holder left it through an exception ("poisoned"), a first-error-wins text
// slot, an unbounded FIFO channel whose receiver can wait with a time-out and
// learns when every sender is gone, and a one-shot channel.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace quor::audio {

class PoisonMutex {
 public:
  // Neither copyable nor movable, so lock() relies on the returned temporary being built directly
  // in the caller's variable.
  class Guard {
   public:
    // Remembers how many exceptions were already in flight. A guard created during unwinding with
    // a count of 1 marks the mutex only if the count is higher when it ends, so cleanup code that
    // finishes normally does not poison it.
    explicit Guard(PoisonMutex& m) : m_(&m), exceptions_(std::uncaught_exceptions()) { m_->mu_.lock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      // Written before the unlock, because poisoned_ is a plain bool protected by mu_.
      if (std::uncaught_exceptions() > exceptions_) m_->poisoned_ = true;
      m_->mu_.unlock();
    }
    // The mark of an earlier holder that ended abnormally.
    bool poisoned() const { return m_->poisoned_; }

   private:
    PoisonMutex* m_;
    int exceptions_;
  };

  Guard lock() { return Guard(*this); }
  // Tests and diagnostics only.
  void poison_for_test() {
    std::lock_guard<std::mutex> g(mu_);
    poisoned_ = true;
  }

 private:
  std::mutex mu_;
  bool poisoned_ = false;
};

// Holds the first error text stored; later texts are discarded.
struct ErrorSlot {
  // Hold this while reading or writing text.
  PoisonMutex mu;
  std::optional<std::string> text;
};

void record_first_error(ErrorSlot& slot, const std::string& text);

template <class T>
struct ChannelState {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<T> queue;
  // Counts the live senders attached to this state. Zero together with an empty queue means
  // disconnected.
  std::size_t senders = 0;
  bool receiver_alive = true;
};

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<ChannelState<T>> s) : s_(std::move(s)) {
    std::lock_guard<std::mutex> g(s_->mu);
    ++s_->senders;
  }
  Sender(const Sender& o) : Sender(o.s_) {}
  Sender& operator=(const Sender& o) {
    if (this != &o) {
      // The copy registers with the new channel before the old one is released, so assigning
      // between two senders of one channel cannot briefly bring its count to zero.
      Sender copy(o);
      std::swap(s_, copy.s_);
    }
    return *this;
  }
  // The count moves along with the pointer; the source is left empty, so its release does nothing.
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender&& o) noexcept {
    if (this != &o) {
      release();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~Sender() { release(); }

  // False when the receiving end is gone; the value is then dropped.
  bool send(T value) {
    if (!s_) return false;
    {
      std::lock_guard<std::mutex> g(s_->mu);
      if (!s_->receiver_alive) return false;
      s_->queue.push_back(std::move(value));
    }
    // Signalled after unlocking, so the woken receiver does not run straight into a held mutex.
    s_->cv.notify_one();
    return true;
  }

 private:
  void release() {
    if (!s_) return;
    {
      std::lock_guard<std::mutex> g(s_->mu);
      --s_->senders;
    }
    // Lets a receiver in recv_timeout report the disconnect at once instead of waiting out its
    // time. The pointer is reset afterwards because it may hold the last reference to the
    // condition variable.
    s_->cv.notify_all();
    s_.reset();
  }
  std::shared_ptr<ChannelState<T>> s_;
};

enum class RecvStatus { Item, Empty, Timeout, Disconnected };

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<ChannelState<T>> s) : s_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      release();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { release(); }

  // Returns Item, Timeout or Disconnected but not Empty, since the wait succeeds only with
  // something queued or no sender left.
  RecvStatus recv_timeout(std::chrono::milliseconds timeout, T& out) {
    std::unique_lock<std::mutex> g(s_->mu);
    if (!s_->cv.wait_for(g, timeout, [&] { return !s_->queue.empty() || s_->senders == 0; })) {
      return RecvStatus::Timeout;
    }
    return pop(out);
  }

  RecvStatus try_recv(T& out) {
    std::unique_lock<std::mutex> g(s_->mu);
    return pop(out);
  }

 private:
  // Marks the channel dead; what is still queued is dropped outside the lock.
  void release() noexcept {
    if (!s_) return;
    // Declared outside the locked block so its items are destroyed after the unlock. Destroying
    // them matters: a queued flush command holds a one-shot sender, and dropping that wakes
    // whoever waits for the reply.
    std::deque<T> rest;
    {
      std::lock_guard<std::mutex> g(s_->mu);
      s_->receiver_alive = false;
      rest.swap(s_->queue);
    }
    s_.reset();
  }
  // The caller must hold the mutex. The queue is checked before the sender count, so items left by
  // departed senders are still delivered before Disconnected.
  RecvStatus pop(T& out) {
    if (!s_->queue.empty()) {
      out = std::move(s_->queue.front());
      s_->queue.pop_front();
      return RecvStatus::Item;
    }
    return s_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Empty;
  }
  std::shared_ptr<ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto s = std::make_shared<ChannelState<T>>();
  // The sender registers itself on construction, so the receiver does not start out looking
  // disconnected.
  return {Sender<T>(s), Receiver<T>(s)};
}

template <class T>
struct OneshotState {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
};

template <class T>
class OneshotSender {
 public:
  OneshotSender() = default;
  explicit OneshotSender(std::shared_ptr<OneshotState<T>> s) : s_(std::move(s)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& o) noexcept {
    if (this != &o) {
      release();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  OneshotSender(const OneshotSender&) = delete;
  OneshotSender& operator=(const OneshotSender&) = delete;
  ~OneshotSender() { release(); }

  // False when the receiver is gone (or a value was already sent).
  bool send(T value) {
    if (!s_) return false;
    bool sent = false;
    {
      std::lock_guard<std::mutex> g(s_->mu);
      if (s_->receiver_alive && !s_->value) {
        s_->value = std::move(value);
        sent = true;
      }
    }
    s_->cv.notify_all();
    return sent;
  }

 private:
  void release() {
    if (!s_) return;
    {
      std::lock_guard<std::mutex> g(s_->mu);
      s_->sender_alive = false;
    }
    s_->cv.notify_all();
    s_.reset();
  }
  std::shared_ptr<OneshotState<T>> s_;
};

template <class T>
class OneshotReceiver {
 public:
  OneshotReceiver() = default;
  explicit OneshotReceiver(std::shared_ptr<OneshotState<T>> s) : s_(std::move(s)) {}
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& o) noexcept {
    if (this != &o) {
      release();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  OneshotReceiver(const OneshotReceiver&) = delete;
  OneshotReceiver& operator=(const OneshotReceiver&) = delete;
  ~OneshotReceiver() { release(); }

  // Blocks until a value arrives or the sender is dropped (nullopt).
  std::optional<T> recv() {
    std::unique_lock<std::mutex> g(s_->mu);
    s_->cv.wait(g, [&] { return s_->value.has_value() || !s_->sender_alive; });
    // A value sent just before the sender went away is still returned, as the value is taken
    // whatever sender_alive says.
    std::optional<T> out = std::move(s_->value);
    // Moving out of an optional leaves it engaged, so without the reset a second recv would return
    // a hollow value.
    s_->value.reset();
    return out;
  }

 private:
  void release() noexcept {
    if (!s_) return;
    {
      std::lock_guard<std::mutex> g(s_->mu);
      // No notification is needed, because sending does not wait for the receiver.
      s_->receiver_alive = false;
    }
    s_.reset();
  }
  std::shared_ptr<OneshotState<T>> s_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
  auto s = std::make_shared<OneshotState<T>>();
  return {OneshotSender<T>(s), OneshotReceiver<T>(s)};
}

}  // namespace quor::audio
