#pragma once
// The setup step of start-up: publishes the application handle, creates the
// application data folder, initialises the deployment binding, writes the
// install fingerprint and records the base folder of every workspace path.
// Runs once on the GTK thread before the first command of the page.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/core/result.hpp"

namespace quor::shell {

struct SetupOptions {
  // Stores the application handle in its process-wide cell (first step).
  std::function<void()> publish_app_handle;
  // The application data folder; nullopt when it cannot be named, which ends
  // the step at once with success (the base folder then keeps its fallback).
  std::optional<std::filesystem::path> app_data_folder;
  std::string_view version = "0.2.45";
  // The running executable for the install fingerprint; nullopt = this process's.
  std::optional<std::filesystem::path> executable;
};

// Errors end start-up: the folder creation's OS error text, or the binding's code.
Status run_setup_step(const SetupOptions& options);

// $XDG_DATA_HOME/<identifier> (an absolute XDG_DATA_HOME only), else
// ~/.local/share/<identifier>; nullopt when no home folder is known.
std::optional<std::filesystem::path> app_data_folder(std::string_view identifier);

}  // namespace quor::shell
