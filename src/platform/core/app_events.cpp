/*
 * Keeps one process-wide event callback; emitting runs it synchronously on the calling thread, and
 * the shared pointer taken there keeps a replaced sink alive until its call returns.
 */
#include "platform/core/app_events.hpp"

#include "platform/core/shared_cell.hpp"

namespace quor {
namespace {
constinit SharedCell<EventSink> current_sink;
}  // namespace

void set_event_sink(EventSink sink) {
  current_sink.set(share_callback(std::move(sink)));
}

void emit_event(std::string_view event, std::string_view payload_json) noexcept {
  const auto sink = current_sink.get();
  if (!sink) return;
  try {
    (*sink)(event, payload_json);
  } catch (...) {
    // Delivery failures are ignored by design.
  }
}

}  // namespace quor
