/*
 * Checks that a Result or Status carries a value or an error text, and that emit_event reaches the
 * installed sink but contains what the sink throws.
 */
#include <memory>

#include <gtest/gtest.h>

#include "platform/core/app_events.hpp"
#include "platform/core/result.hpp"

namespace quor {
namespace {

Result<int> half(int v) {
  if (v % 2) return err("odd");
  return v / 2;
}

Status chain(int v) {
  // Returns early with the error of half: 3 is odd, so chain(3) ends here with "odd".
  QUOR_TRY_STATUS(half(v));
  return ok();
}

TEST(ResultType, CarriesValueOrError) {
  EXPECT_EQ(*half(4), 2);
  EXPECT_EQ(half(3).error(), "odd");
  EXPECT_EQ(chain(3).error(), "odd");
  EXPECT_TRUE(chain(2).ok());
  Result<std::unique_ptr<int>> moved = std::make_unique<int>(7);
  EXPECT_EQ(*std::move(moved).value(), 7);
}

TEST(AppEvents, SinkReceivesAndFailuresAreIgnored) {
  std::string seen;
  set_event_sink([&](std::string_view e, std::string_view p) { seen = std::string(e) + "|" + std::string(p); });
  emit_event("quor://runtime-log", "{}");
  EXPECT_EQ(seen, "quor://runtime-log|{}");
  // An int is not a std::exception, so a handler for that type alone would let it escape.
  set_event_sink([](std::string_view, std::string_view) { throw 1; });
  emit_event("x", "{}");  // must not throw
  set_event_sink({});
  emit_event("x", "{}");
}

}  // namespace
}  // namespace quor
