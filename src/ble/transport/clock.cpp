/*
 * Reads and spends time for the BLE worker in two ways: on the system's steady clock, or on a
 * mutex-guarded offset that moves forward only through advance().
 */
#include "ble/transport/clock.hpp"

#include <thread>

namespace quor::ble {

Instant SteadyClock::now() { return std::chrono::steady_clock::now(); }
void SteadyClock::sleep_for(Duration d) { std::this_thread::sleep_for(d); }
void SteadyClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Instant deadline,
                             const std::function<bool()>& pred) {
  cv.wait_until(lock, deadline, pred);
}

Instant ManualClock::now() {
  std::lock_guard g(mutex_);
  // A fixed, non-zero base so that instants never sit at the epoch.
  return Instant{} + std::chrono::hours(1) + offset_;
}
void ManualClock::sleep_for(Duration d) { advance(d); }
void ManualClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Instant deadline,
                             const std::function<bool()>& pred) {
  // Checked before the clock moves, so a wait whose condition already holds costs no manual time.
  if (pred()) return;
  bool automatic;
  {
    std::lock_guard g(mutex_);
    automatic = auto_advance_;
  }
  // advance() does not notify cv, so the loop wakes every 2 real milliseconds to compare the
  // manual time with the deadline.
  if (!automatic) {
    while (!pred() && now() < deadline) cv.wait_for(lock, std::chrono::milliseconds(2));
    return;
  }
  const Instant t = now();
  // Rounded up, so that now() has reached the deadline afterwards; rounding down could leave it
  // just short.
  if (deadline > t) advance(std::chrono::ceil<Duration>(deadline - t));
}
void ManualClock::advance(Duration d) {
  std::lock_guard g(mutex_);
  offset_ += d;
}
void ManualClock::set_auto_advance(bool on) {
  std::lock_guard g(mutex_);
  auto_advance_ = on;
}
Duration ManualClock::elapsed() {
  std::lock_guard g(mutex_);
  return offset_;
}

std::uint64_t whole_ms_between(Instant from, Instant to) {
  // Also keeps a negative difference from wrapping in the unsigned cast below. The division rounds
  // down: 1,999,999 ns gives 1.
  if (to <= from) return 0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
  return static_cast<std::uint64_t>(ns) / 1'000'000;
}

}  // namespace quor::ble
