/*
 * Records what callers ask of the desktop and plays back answers that a test queued beforehand.
 * The open and reveal calls store their argument before they look at their flag, so a call told to
 * fail is still on record. Dialog answers leave their queue from the front, one per call; an empty
 * queue and a queued nullopt look the same to the caller. The mutex is taken inside the calls
 * alone, so tests read and fill the public fields while no call is running.
 */
#pragma once
// A scripted desktop: dialogs answer from queues, opening and revealing are
// recorded and succeed or fail as told.

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/desktop.hpp"

namespace quor::testing {

class FakeDesktop final : public desktop::Desktop {
 public:
  bool reveal_ok = true;
  bool open_ok = true;
  std::vector<std::string> opened, urls, revealed;
  std::vector<desktop::OpenDialogOptions> open_dialogs;
  std::vector<desktop::SaveDialogOptions> save_dialogs;
  std::deque<std::optional<std::vector<desktop::ChosenLocation>>> open_answers;
  std::deque<std::optional<desktop::ChosenLocation>> save_answers;

  static desktop::ChosenLocation local(const std::string& path) { return {path, "file://" + path}; }

  Status open_checked_path(const std::string& path) override {
    std::lock_guard g(m_);
    opened.push_back(path);
    return open_ok ? ok() : err("open failed");
  }
  Status open_url(const std::string& url) override {
    std::lock_guard g(m_);
    urls.push_back(url);
    return open_ok ? ok() : err("open failed");
  }
  Status reveal(const std::string& path) override {
    std::lock_guard g(m_);
    revealed.push_back(path);
    return reveal_ok ? ok() : err("no file manager");
  }
  async::Task<std::optional<std::vector<desktop::ChosenLocation>>> open_dialog(desktop::OpenDialogOptions o) override {
    std::optional<std::vector<desktop::ChosenLocation>> answer;
    {
      std::lock_guard g(m_);
      open_dialogs.push_back(o);
      if (!open_answers.empty()) {
        answer = open_answers.front();
        open_answers.pop_front();
      }
    }
    co_return answer;
  }
  async::Task<std::optional<desktop::ChosenLocation>> save_dialog(desktop::SaveDialogOptions o) override {
    std::optional<desktop::ChosenLocation> answer;
    {
      std::lock_guard g(m_);
      save_dialogs.push_back(o);
      if (!save_answers.empty()) {
        answer = save_answers.front();
        save_answers.pop_front();
      }
    }
    co_return answer;
  }
  // Confirms at once and keeps no record of the options.
  async::Task<bool> message_dialog(desktop::MessageDialogOptions) override { co_return true; }
  Status notify(const std::string&, const std::string&) override { return ok(); }

 private:
  std::mutex m_;
};

}  // namespace quor::testing
