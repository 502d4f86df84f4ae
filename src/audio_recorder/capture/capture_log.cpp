#include "audio_recorder/capture/capture_log.hpp"

#include <cstdio>
#include <memory>
#include <mutex>

#include "audio_recorder/capture/recording_input.hpp"

namespace quor::audio {
namespace {

std::mutex& logger_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<CaptureLogger>& logger_cell() {
  static std::shared_ptr<CaptureLogger> cell;
  return cell;
}

std::shared_ptr<CaptureLogger> current() {
  std::lock_guard<std::mutex> g(logger_mutex());
  return logger_cell();
}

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
  auto next = std::make_shared<CaptureLogger>(std::move(logger));
  std::lock_guard<std::mutex> g(logger_mutex());
  logger_cell() = std::move(next);
}

bool capture_log_enabled(LogLevel level) {
  auto l = current();
  if (!l) return true;
  return !l->enabled || l->enabled(level);
}

void capture_log(LogLevel level, const std::string& message) {
  auto l = current();
  if (l && l->write) {
    if (!l->enabled || l->enabled(level)) l->write(level, kCaptureLogTarget, message);
    return;
  }
  std::fprintf(stderr, "[%s %s] %s\n", level_name(level), kCaptureLogTarget, message.c_str());
}

}  // namespace quor::audio
