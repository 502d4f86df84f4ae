#pragma once
// A process-wide value (usually a callback installed at start-up) that any
// thread may replace while others use it. A reader takes the current value and
// uses it outside the lock, so a callback may run long, or replace itself,
// without blocking anyone.

#include <memory>
#include <mutex>

namespace quor {

template <class T>
class SharedCell {
 public:
  constexpr SharedCell() = default;
  SharedCell(const SharedCell&) = delete;
  SharedCell& operator=(const SharedCell&) = delete;

  void set(std::shared_ptr<const T> next) {
    std::lock_guard lock(mutex_);
    value_ = std::move(next);
  }
  std::shared_ptr<const T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const T> value_;
};

// The shared form of a callback; an empty function gives nothing (the cell is cleared).
template <class F>
std::shared_ptr<const F> share_callback(F f) {
  return f ? std::make_shared<const F>(std::move(f)) : nullptr;
}

}  // namespace quor
