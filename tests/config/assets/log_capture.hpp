/*
 * Registers a callback as the asset log sink on construction and an empty one on destruction, with
 * one mutex guarding the stored lines between the callback and readers.
 */
#pragma once
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "config/assets/asset_log.hpp"

// Collects the asset log lines for the life of the object.
class LogCapture {
 public:
  LogCapture() {
    // The callback holds this, so it must not outlive the object.
    quor::set_asset_log_sink([this](quor::AssetLogLevel level, std::string_view message) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(level, std::string(message));
    });
  }
  ~LogCapture() { quor::set_asset_log_sink({}); }
  std::vector<std::pair<quor::AssetLogLevel, std::string>> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<quor::AssetLogLevel, std::string>> lines_;
};
