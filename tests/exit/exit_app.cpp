// A small GTK application wired like the real one for the exit: the run-event
// decision, the exit dialog, the runtime exit task, the watchdog and the
// signals. The test driver starts it in one of several modes and reads what
// it prints, one line per event:
//   exit_app MODE WORKSPACE
// Lines: "ready", "dialog <title>|<message>|<labels>", "dialogs <n>", "clicked <label>",
// "request <action> ok|<error>", "child-gone <0|1>", "app-exit <code>".

#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <functional>
#include <string>
#include <thread>

#include "audio_recorder/fakes.hpp"
#include "audio_recorder/recorder_commands.hpp"
#include "audio_recorder/recorder_core.hpp"
#include "audio_recorder/recording_record.hpp"
#include "platform/async/async.hpp"
#include "runtime/runtime.hpp"
#include "shell/exit/exit_confirmation.hpp"
#include "support/wait.hpp"

namespace {

using namespace std::chrono_literals;
namespace ec = quor::exit_confirmation;
namespace rt = quor::runtime;
using quor::testing::process_ended;

std::string g_mode;
std::string g_workspace;
int g_exit_code = 99;

// The recording modes: a recorder with an in-process microphone and encoder.
namespace au = quor::audio;
auto g_mic = std::make_shared<au::testing::FakeMic>();
auto g_encoder = std::make_shared<au::testing::FakeEncoder>();
std::shared_ptr<au::RecorderState> g_recorder;

void say(const std::string& line) {
  std::string out = line + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

gboolean run_fn(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  delete fn;
  return G_SOURCE_REMOVE;
}
void on_gtk(std::function<void()> fn) { g_idle_add(run_fn, new std::function<void()>(std::move(fn))); }

// Runs fn on the GTK thread and waits for it (from a plain thread).
template <class F>
auto on_gtk_wait(F f) {
  using R = decltype(f());
  std::promise<R> done;
  auto fut = done.get_future();
  on_gtk([&] { done.set_value(f()); });
  return fut.get();
}

std::vector<GtkWidget*> exit_dialogs() {
  std::vector<GtkWidget*> out;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    auto* w = GTK_WIDGET(l->data);
    if (GTK_IS_MESSAGE_DIALOG(w) && gtk_widget_get_visible(w)) out.push_back(w);
  }
  g_list_free(all);
  return out;
}

void collect_buttons(GtkWidget* w, std::vector<GtkWidget*>& out) {
  if (GTK_IS_BUTTON(w)) out.push_back(w);
  if (GTK_IS_CONTAINER(w)) {
    GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* l = kids; l; l = l->next) collect_buttons(GTK_WIDGET(l->data), out);
    g_list_free(kids);
  }
}

std::string describe(GtkWidget* dialog) {
  gchar* text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  std::string line = std::string(gtk_window_get_title(GTK_WINDOW(dialog))) + "|" + (text ? text : "") + "|";
  g_free(text);
  std::vector<GtkWidget*> buttons;
  collect_buttons(dialog, buttons);
  for (auto* b : buttons) line += std::string(gtk_button_get_label(GTK_BUTTON(b))) + ",";
  line += gtk_window_get_modal(GTK_WINDOW(dialog)) ? "|modal" : "|non-modal";
  line += gtk_window_get_transient_for(GTK_WINDOW(dialog)) ? "|owned" : "|no-owner";
  return line;
}

int count_dialogs() {
  return on_gtk_wait([] { return static_cast<int>(exit_dialogs().size()); });
}

bool wait_dialog(std::chrono::milliseconds limit = 3s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (count_dialogs() > 0) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

void click(const std::string& label) {
  on_gtk_wait([&] {
    for (auto* dialog : exit_dialogs()) {
      std::vector<GtkWidget*> buttons;
      collect_buttons(dialog, buttons);
      for (auto* b : buttons) {
        if (label == gtk_button_get_label(GTK_BUTTON(b))) {
          say("clicked " + label);
          gtk_button_clicked(GTK_BUTTON(b));
          return 0;
        }
      }
    }
    return 0;
  });
}

// Waits (for as long as the app runs) for an exit dialog, then prints it
// and chooses "退出".
void answer_any_dialog() {
  std::string seen;
  while (seen.empty()) {
    std::this_thread::sleep_for(20ms);
    seen = on_gtk_wait([] {
      auto d = exit_dialogs();
      return d.empty() ? std::string() : describe(d.front());
    });
  }
  say("dialog " + seen);
  click("退出");
}

void close_window() {
  on_gtk_wait([] {
    say(std::string("hold ") + (ec::on_run_event() ? "1" : "0"));
    return 0;
  });
}

std::string request(const std::string& action) {
  auto r = quor::async::block_on(rt::runtime_request(action, quor::json::Json::object(), false));
  std::string line = "request " + action + " " + (r.ok() ? std::string("ok") : r.error());
  say(line);
  return line;
}

bool pending_request() {
  auto d = quor::async::block_on(rt::current_runtime_daemon());
  return rt::runtime_daemon_has_pending(d);
}

void wait_for(const std::function<bool()>& pred) {
  for (int i = 0; i < 500 && !pred(); ++i) std::this_thread::sleep_for(20ms);
}

int started_pid() {
  std::ifstream in(g_workspace + "/stand-in-starts.jsonl");
  std::string line, last;
  while (std::getline(in, line)) last = line;
  auto parsed = quor::json::parse(last);
  if (!parsed || !parsed->contains("pid")) return -1;
  return (*parsed)["pid"].get<int>();
}

void scenario(const std::string& text) { std::ofstream(g_workspace + "/stand-in-scenario.json") << text; }

void script() {
  if (g_mode == "idle" || g_mode == "watchdog" || g_mode == "slot-blips" || g_mode == "slot-stuck") {
    scenario("{}");  // a runtime started from here on would be recorded
    if (g_mode == "slot-blips" || g_mode == "slot-stuck") {
      // Someone takes the runtime slot again and again, each time only for a
      // moment (as the line writer does during a transcription); the close
      // comes while it holds the slot. A blip lets go early once someone
      // waits for the slot, as a short hold would on a quiet machine, so
      // the run does not hang on how late a loaded machine wakes the holder.
      // "slot-stuck": the holder never lets go.
      static std::atomic<bool> taken{false};
      std::thread([] {
        for (;;) {
          auto guard = quor::async::block_on(rt::runtime_daemon_slot().mutex.lock());
          taken.store(true);
          if (g_mode == "slot-stuck") {
            for (;;) std::this_thread::sleep_for(1s);
          }
          for (int i = 0; i < 60 && rt::runtime_daemon_slot().mutex.waiting() == 0; ++i) {
            std::this_thread::sleep_for(5ms);
          }
          guard.unlock();
          std::this_thread::sleep_for(20ms);
        }
      }).detach();
      wait_for([] { return taken.load(); });
    }
    close_window();
    // A dialog nobody answers would hold the app open: show it in the output
    // and answer it, so the run ends and tells what it saw.
    if (g_mode != "watchdog") std::thread(answer_any_dialog).detach();
  } else if (g_mode == "prepare-error") {
    scenario(R"({"actions":{"brain-prepare-exit":{"error":{"code":"busy","message":"still saving"}}}})");
    request("__echo");
    close_window();
  } else if (g_mode == "idle-runtime") {
    scenario("{}");
    request("__echo");
    say("runtime-pid " + std::to_string(started_pid()));
    close_window();
  } else if (g_mode == "hang" || g_mode == "wait" || g_mode == "destroyed") {
    scenario(R"({"ignore_stdin_eof":true,"actions":{"hang":{"never_reply":true},)"
             R"("brain-prepare-exit":{"never_reply":true}}})");
    std::thread([] { request("hang"); }).detach();
    wait_for(pending_request);
    say("runtime-pid " + std::to_string(started_pid()));
    close_window();
    close_window();
    if (!wait_dialog()) say("no-dialog");
    std::this_thread::sleep_for(300ms);
    say("dialogs " + std::to_string(count_dialogs()));
    on_gtk_wait([] {
      auto d = exit_dialogs();
      if (!d.empty()) say("dialog " + describe(d.front()));
      return 0;
    });
    if (g_mode == "wait" || g_mode == "destroyed") {
      request("__echo");
      if (g_mode == "wait") {
        click("继续等待");
      } else {
        // Torn down from outside, without an answer.
        on_gtk_wait([] {
          for (auto* dialog : exit_dialogs()) gtk_widget_destroy(dialog);
          return 0;
        });
      }
      std::this_thread::sleep_for(100ms);
      say("dialogs " + std::to_string(count_dialogs()));
      request("__echo");
      close_window();
      if (!wait_dialog()) say("no-dialog");
      say("dialogs " + std::to_string(count_dialogs()));
    }
    click("退出");
  } else if (g_mode == "signal") {
    scenario(R"({"ignore_stdin_eof":true,"actions":{"hang":{"never_reply":true},)"
             R"("brain-prepare-exit":{"never_reply":true}}})");
    std::thread([] { request("hang"); }).detach();
    wait_for(pending_request);
    say("runtime-pid " + std::to_string(started_pid()));
    say("signal");
    ::kill(::getpid(), SIGTERM);
    std::this_thread::sleep_for(500ms);
    say("dialogs " + std::to_string(count_dialogs()));
  } else if (g_mode == "stuck-input") {
    // The runtime stops reading its input; a large request then blocks in
    // its write, holding the input lock.
    scenario(R"({"ignore_stdin_eof":true,"actions":{"freeze":{"pause_input":true,"never_reply":true}}})");
    std::thread([] { request("freeze"); }).detach();
    wait_for(pending_request);
    say("runtime-pid " + std::to_string(started_pid()));
    std::this_thread::sleep_for(200ms);
    std::thread([] {
      const std::string action = "big";
      auto input = quor::json::Json::object();
      input["pad"] = std::string(1 << 20, 'x');
      auto r = quor::async::block_on(rt::runtime_request(action, std::move(input), false));
      say("request big " + std::string(r.ok() ? "ok" : "failed"));
    }).detach();
    std::this_thread::sleep_for(300ms);
    close_window();
    if (!wait_dialog()) say("no-dialog");
    click("退出");
  } else if (g_mode.starts_with("recording-")) {
    scenario("{}");
    auto started = au::start_recording_blocking(g_recorder->core(), g_workspace + "/raw");
    if (!started) say("start-failed " + started.error());
    g_mic->deliver(std::vector<std::int16_t>(16000, 1000));
    for (int i = 0; i < 500 && au::recording_status(g_recorder->core()).seconds < 0.5; ++i) std::this_thread::sleep_for(10ms);
    // A slow encoder: its end takes a while; "stuck" never ends.
    g_encoder->set_hold(false, true);
    std::thread([] {
      if (g_mode == "recording-stuck") return;
      std::this_thread::sleep_for(1500ms);
      say("encoder-released");
      g_encoder->set_hold(false, false);
    }).detach();
    if (g_mode == "recording-close") {
      close_window();
      if (!wait_dialog()) say("no-dialog");
      on_gtk_wait([] {
        auto d = exit_dialogs();
        if (!d.empty()) say("dialog " + describe(d.front()));
        return 0;
      });
      click("退出");
    } else {
      say("signal");
      ::kill(::getpid(), SIGTERM);
    }
  } else if (g_mode == "slot-held") {
    scenario(R"({"no_banner":true})");
    std::thread([] { request("hang"); }).detach();
    wait_for([] { return std::ifstream(g_workspace + "/stand-in-starts.jsonl").good(); });
    close_window();
    if (!wait_dialog(1500ms)) say("no-dialog");
    say("dialogs " + std::to_string(count_dialogs()));
    click("退出");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  g_mode = argv[1];
  g_workspace = argv[2];
  gtk_init(&argc, &argv);
  quor::async::set_main_dispatcher([](std::function<void()> fn) { on_gtk(std::move(fn)); });

  rt::RuntimeServices services;
  services.resolve_context = []() -> quor::async::Task<quor::Result<quor::binding::DeploymentContext>> {
    quor::binding::DeploymentContext ctx;
    ctx.workspace_root = g_workspace;
    co_return ctx;
  };
  rt::set_runtime_services(services);
  ec::set_exit_session_check([] { return false; });
  if (g_mode.starts_with("recording-")) {
    // Wired as start-up wires the real recorder, with a shorter limit.
    g_mic->default_config = {1, 32000, quor::audio_input::SampleFormat::I16};
    g_recorder = std::make_shared<au::RecorderState>(au::testing::fake_env(g_mic, g_encoder));
    au::set_recording_record_folder(g_workspace + "/data");
    ec::set_exit_work({
        [] { return au::recording_in_progress(*g_recorder); },
        []() -> quor::async::Task<void> { co_await au::finish_recording_for_exit(*g_recorder); },
        3000ms,
    });
  }

  ec::set_app_exit([](int code) {
    if (g_mode == "idle" || g_mode == "slot-blips") {
      say(std::string("runtime-started ") + (std::ifstream(g_workspace + "/stand-in-starts.jsonl").good() ? "1" : "0"));
    }
    if (g_mode == "slot-held") {
      // The kill of an abandoned start is sent at once; give the kernel a moment to end it.
      int pid = started_pid();
      bool gone = false;
      for (int i = 0; i < 50 && pid > 0 && !gone; ++i) {
        gone = process_ended(pid);
        if (!gone) std::this_thread::sleep_for(10ms);
      }
      say("child-gone " + std::string(gone ? "1" : "0"));
    }
    if (g_mode.starts_with("recording-")) {
      const auto s = au::recording_status(g_recorder->core());
      say(std::string("recorder-at-exit ") + (s.recording ? "recording" : "idle"));
    }
    if (g_mode == "watchdog") return;  // a shell that never exits
    on_gtk([code] {
      if (ec::on_run_event()) return;
      say("app-exit " + std::to_string(code));
      g_exit_code = code;
      gtk_main_quit();
    });
  });
  ec::install_exit_signal_handlers();

  say("ready");
  std::thread(script).detach();
  gtk_main();
  std::fflush(nullptr);
  std::_Exit(g_exit_code);
}
