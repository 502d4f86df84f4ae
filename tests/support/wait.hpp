#pragma once
// Polling helpers for tests that wait on other threads or processes.

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace quor::testing {

// How long a test waits for a state before it calls the wait a hang. It only
// guards against a hang: on a busy machine a state can take several seconds.
inline constexpr std::chrono::seconds kHangLimit{30};

// Polls `pred` until it holds or `limit` has passed; the last answer counts.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = kHangLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return pred();
}

// Ended: gone, or a zombie waiting for whoever adopted it.
inline bool process_ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all;
  if (!std::getline(stat, all)) return true;
  const auto close = all.rfind(')');
  return close == std::string::npos || close + 2 >= all.size() || all[close + 2] == 'Z' || all[close + 2] == 'X';
}

}  // namespace quor::testing
