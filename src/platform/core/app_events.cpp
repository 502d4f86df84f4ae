#include "platform/core/app_events.hpp"

#include <memory>
#include <mutex>

namespace quor {
namespace {
std::mutex sink_mutex;
std::shared_ptr<const EventSink> current_sink;
}  // namespace

void set_event_sink(EventSink sink) {
  auto next = sink ? std::make_shared<const EventSink>(std::move(sink)) : nullptr;
  std::lock_guard lock(sink_mutex);
  current_sink = std::move(next);
}

void emit_event(std::string_view event, std::string_view payload_json) noexcept {
  std::shared_ptr<const EventSink> sink;
  {
    std::lock_guard lock(sink_mutex);
    sink = current_sink;
  }
  if (!sink) return;
  try {
    (*sink)(event, payload_json);
  } catch (...) {
    // Delivery failures are ignored by design.
  }
}

}  // namespace quor
