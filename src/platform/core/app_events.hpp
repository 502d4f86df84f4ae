#pragma once
// The process-wide application handle as far as events are concerned: any
// module may emit an event to the page; the shell (or the headless command
// tool, or a test) installs the sink. Failures to deliver are ignored.

#include <functional>
#include <string>
#include <string_view>

namespace quor {

// payload_json is compact JSON text.
using EventSink = std::function<void(std::string_view event, std::string_view payload_json)>;

// Replaces the sink (an empty function drops events). Thread-safe.
void set_event_sink(EventSink sink);
// Delivers to the current sink, if any; never throws.
void emit_event(std::string_view event, std::string_view payload_json) noexcept;

}  // namespace quor
