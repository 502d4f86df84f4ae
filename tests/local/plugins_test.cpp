// The page-facing shell plugins over a scripted desktop: the opener's empty
// path scope, dialogs, notification permission and process exit requests.

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "fake_desktop.hpp"
#include "platform/desktop/desktop_linux.hpp"
#include "shell/plugin.hpp"

// g++ 12 reports a false mismatched-new-delete on Asio coroutine frames.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using quor::Result;
using quor::json::Json;

// Needs no main loop: work meant for the main thread runs at once on the caller's. An exit request
// is only noted, and -1 means none has come.
struct Host final : quor::shell::PluginHost {
  std::vector<std::pair<std::uint64_t, Json>> channel;
  int exit_code = -1;
  void focus_main_window() override {}
  void send_to_channel(std::uint64_t c, const Json& m) override { channel.emplace_back(c, m); }
  void run_on_main(std::function<void()> fn) override { fn(); }
  void request_exit(int code) override { exit_code = code; }
};

// Turns the callback into a plain return value. std::promise cannot be copied, so a shared_ptr
// holds it and the lambda stays copyable. The wait has no time limit: a command that never answers
// hangs the test, and a second answer would throw from set_value.
Result<Json> call(quor::shell::Plugin& p, std::string_view command, Json args) {
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto future = promise->get_future();
  p.invoke(command, std::move(args), [promise](Result<Json> r) { promise->set_value(std::move(r)); });
  return future.get();
}

class Plugins : public ::testing::Test {
 protected:
  void SetUp() override { quor::desktop::set_desktop(fake); }
  void TearDown() override { quor::desktop::set_desktop(nullptr); }
  // Built with the fixture, so it exists before SetUp installs it.
  std::shared_ptr<quor::testing::FakeDesktop> fake = std::make_shared<quor::testing::FakeDesktop>();
  Host host;
};

}  // namespace

TEST_F(Plugins, OpenerOpensUrlsButNoPathOfThePage) {
  auto opener = quor::shell::make_opener_plugin();
  ASSERT_TRUE(opener->init(host).ok());
  EXPECT_TRUE(call(*opener, "open_url", Json{{"url", "https://example.com"}}).ok());
  EXPECT_EQ(fake->urls, (std::vector<std::string>{"https://example.com"}));
  // The refusal quotes the path. The empty lists checked below show that it came before the
  // desktop was reached.
  EXPECT_EQ(call(*opener, "open_path", Json{{"path", "/etc/passwd"}}).error(), "Not allowed to open path /etc/passwd");
  EXPECT_FALSE(call(*opener, "reveal_item_in_dir", Json{{"path", "/home"}}).ok());
  EXPECT_TRUE(fake->opened.empty());
  EXPECT_TRUE(fake->revealed.empty());
}

TEST_F(Plugins, DialogsAnswerThroughTheDesktop) {
  auto dialog = quor::shell::make_dialog_plugin();
  EXPECT_EQ(call(*dialog, "message", Json{{"message", "m"}, {"okButtonLabel", "退出"}}).value(), Json(true));
  fake->open_answers.push_back(std::vector<quor::desktop::ChosenLocation>{quor::testing::FakeDesktop::local("/a"),
                                                                         quor::testing::FakeDesktop::local("/b")});
  EXPECT_EQ(call(*dialog, "open", Json{{"options", {{"multiple", true}, {"filters", {{{"name", "T"}, {"extensions", {"md"}}}}}}}})
                .value(),
            (Json{"/a", "/b"}));
  ASSERT_EQ(fake->open_dialogs.size(), 1u);
  EXPECT_EQ(fake->open_dialogs[0].filters.at(0).extensions, (std::vector<std::string>{"md"}));
  // Nothing is queued for saving, so the fake answers nullopt, which the page sees as null.
  EXPECT_EQ(call(*dialog, "save", Json{{"options", Json::object()}}).value(), Json(nullptr));
}

TEST_F(Plugins, NotificationPermissionIsGrantedAndProcessExitIsARequest) {
  auto notification = quor::shell::make_notification_plugin();
  EXPECT_EQ(call(*notification, "is_permission_granted", Json::object()).value(), Json(true));
  EXPECT_EQ(call(*notification, "request_permission", Json::object()).value(), Json("granted"));
  EXPECT_TRUE(call(*notification, "notify", Json{{"options", {{"title", "t"}, {"body", "b"}}}}).ok());

  auto process = quor::shell::make_process_plugin();
  // init gives the plugin the host, whose request_exit takes the code 3; the test process itself
  // goes on running.
  ASSERT_TRUE(process->init(host).ok());
  EXPECT_TRUE(call(*process, "exit", Json{{"code", 3}}).ok());
  EXPECT_EQ(host.exit_code, 3);
}

TEST(HeadlessDesktop, DialogsWithoutADisplayAnswerDismissed) {
  // No GTK here (as in the headless command tool): nothing may crash.
  auto d = quor::desktop::make_linux_desktop();
  // This is the real Linux desktop, not the fake. block_on returns only when the task ends by
  // itself, so a dialog waiting for a click would hang here.
  EXPECT_FALSE(quor::async::block_on(d->save_dialog({})).has_value());
  EXPECT_FALSE(quor::async::block_on(d->open_dialog({})).has_value());
  EXPECT_FALSE(quor::async::block_on(d->message_dialog({})));
}
