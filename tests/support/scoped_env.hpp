#pragma once
// Sets (or unsets) an environment variable for the lifetime of the object and
// puts the old value back at the end.

#include <cstdlib>
#include <optional>
#include <string>

namespace quor::testing {

class ScopedEnv {
 public:
  // Only remembers the value; the test changes it as it likes.
  explicit ScopedEnv(const char* name) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
  }
  // nullptr unsets.
  ScopedEnv(const char* name, const char* value) : ScopedEnv(name) { apply(value); }
  ScopedEnv(const char* name, const std::optional<std::string>& value) : ScopedEnv(name) {
    apply(value ? value->c_str() : nullptr);
  }
  ~ScopedEnv() { apply(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void apply(const char* value) const {
    if (value) {
      ::setenv(name_, value, 1);
    } else {
      ::unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace quor::testing
