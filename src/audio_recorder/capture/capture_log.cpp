/*
 * Sends the recorder's log lines to a replaceable logger, or to standard error while none with a
 * `write` function is set. Each call fetches the shared logger once and works on that copy of the
 * pointer, so a replacement during the call does not pull it away.
 */
#include "audio_recorder/capture/capture_log.hpp"

#include <cstdio>

#include "audio_recorder/capture/recording_input.hpp"
#include "platform/core/shared_cell.hpp"

namespace quor::audio {
namespace {

constinit SharedCell<CaptureLogger> g_logger;

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Info: return "INFO";
  }
  return "INFO";
}

}  // namespace

void set_capture_logger(CaptureLogger logger) {
  g_logger.set(std::make_shared<const CaptureLogger>(std::move(logger)));
}

bool capture_log_enabled(LogLevel level) {
  const auto l = g_logger.get();
  if (!l) return true;
  // A logger without an `enabled` filter accepts every level.
  return !l->enabled || l->enabled(level);
}

void capture_log(LogLevel level, const std::string& message) {
  const auto l = g_logger.get();
  if (l && l->write) {
    if (!l->enabled || l->enabled(level)) l->write(level, kCaptureLogTarget, message);
    return;
  }
  std::fprintf(stderr, "[%s %s] %s\n", level_name(level), kCaptureLogTarget, message.c_str());
}

}  // namespace quor::audio
