#pragma once
// Log lines of the recorder, under the target
// "quor_client_lib::audio_recorder::capture". Each line is built only when its
// level is enabled. Start-up may route them into the application log.

#include <functional>
#include <string>

namespace quor::audio {

enum class LogLevel { Error, Warn, Info };

struct CaptureLogger {
  std::function<bool(LogLevel)> enabled;
  std::function<void(LogLevel, const std::string& target, const std::string& message)> write;
};

// Replaces the logger (the default writes every level to standard error).
void set_capture_logger(CaptureLogger logger);
bool capture_log_enabled(LogLevel level);
void capture_log(LogLevel level, const std::string& message);

}  // namespace quor::audio
