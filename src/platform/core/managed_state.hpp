#pragma once
// Managed states: one shared value per type, registered once at start-up and
// handed to every command that asks for its type. Registering a type twice is
// a programming error.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "platform/core/result.hpp"

namespace quor {

class ManagedStates {
 public:
  template <class T>
  Status manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = states_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value)));
    (void)it;
    if (!inserted) return err(std::string("state registered twice: ") + typeid(T).name());
    return ok();
  }

  // The registered value, or null when the type was never registered.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// The process's states, filled by start-up before the first command.
inline ManagedStates& managed_states() {
  static ManagedStates states;
  return states;
}

}  // namespace quor
