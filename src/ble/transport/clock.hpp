#pragma once
// The worker's clock: monotonic time, pauses and bounded waits. Tests use a
// manual clock on which every wait simply moves time forward.

#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/ble_central/ble_central.hpp"

namespace quor::ble {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() = 0;
  virtual void sleep_for(Duration d) = 0;
  // Waits until pred() holds or `deadline` passes; `lock` guards what pred reads.
  virtual void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Instant deadline,
                          const std::function<bool()>& pred) = 0;
};

class SteadyClock final : public Clock {
 public:
  Instant now() override;
  void sleep_for(Duration d) override;
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Instant deadline,
                  const std::function<bool()>& pred) override;
};

// Manual time: sleeping advances it at once, and so does waiting unless
// auto-advance is switched off.
class ManualClock final : public Clock {
 public:
  Instant now() override;
  void sleep_for(Duration d) override;
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Instant deadline,
                  const std::function<bool()>& pred) override;
  void advance(Duration d);
  Duration elapsed();
  // Off: a wait that nothing satisfies blocks (polling) until advance() moves
  // time past its deadline, so another thread can drive the clock.
  void set_auto_advance(bool on);

 private:
  std::mutex mutex_;
  bool auto_advance_ = true;
  Duration offset_{0};
};

// Whole milliseconds from `from` to `to`; 0 when `to` is earlier.
std::uint64_t whole_ms_between(Instant from, Instant to);

}  // namespace quor::ble
