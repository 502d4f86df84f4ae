/*
 * Lets functions return a value or an error text through one return type. A plain value or an
 * err(...) converts implicitly into Result, so both kinds of return statement work in the same
 * function; callers test ok() before touching either side. Result<void>, named Status, carries
 * only success or failure, and the macro at the end returns early with a copy of the error text.
 */
#pragma once
// Errors travel as values: a Result holds either the value or the error text
// that will reach the caller (usually the page) unchanged.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace quor {

struct Error {
  std::string text;
};

inline Error err(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  // Picks the variant slot by index, so no overload resolution between T and Error decides which
  // side is filled.
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)
  template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Error> &&
             !std::is_same_v<std::remove_cvref_t<U>, Result>)
  Result(U&& value) : data_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT

  bool ok() const noexcept { return data_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // Reading the value of a failed Result throws std::bad_variant_access, so test ok() first;
  // error() throws likewise on success.
  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T* operator->() { return &std::get<0>(data_); }
  const T* operator->() const { return &std::get<0>(data_); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(data_).text; }
  Error take_error() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  // The only constructor that clears ok_; a default-constructed Status means success.
  Result(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT(google-explicit-constructor)
  bool ok() const noexcept { return ok_; }
  explicit operator bool() const noexcept { return ok_; }
  // Unlike the general template, this does not throw on success but returns the empty text.
  const std::string& error() const { return error_.text; }
  Error take_error() && { return std::move(error_); }

 private:
  Error error_;
  bool ok_ = true;
};

using Status = Result<void>;
inline Status ok() { return {}; }

}  // namespace quor

// Propagate an error from an expression yielding a Result; evaluates to nothing.
#define QUOR_TRY_STATUS(expr)                          \
  do {                                                 \
    auto&& quor_try_r_ = (expr);                       \
    if (!quor_try_r_.ok()) return ::quor::err(quor_try_r_.error()); \
  } while (0)
