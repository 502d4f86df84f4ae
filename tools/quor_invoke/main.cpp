// quor-invoke: runs commands of the command table by name, without a window.
// See usage() for the command line.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio_recorder/pcm_tap.hpp"
#include "audio_recorder/recorder_state.hpp"
#include "ble/ble_state.hpp"
#include "commands/command_table.hpp"
#include "platform/async/async.hpp"
#include "platform/core/app_events.hpp"
#include "platform/json/json.hpp"
#include "platform/core/managed_state.hpp"
#include "runtime/line_channel.hpp"
#include "runtime/login/login.hpp"
#include "runtime/runtime.hpp"
#include "shell/setup.hpp"

namespace {

namespace fs = std::filesystem;
using quor::json::Json;

constexpr const char* kUsage =
    "usage: quor-invoke --base DIR [--resources DIR] COMMAND [JSON-ARGS] [COMMAND [JSON-ARGS] ...]\n"
    "\n"
    "Runs commands of the Quor command table by name, in order, in one process and\n"
    "without a window, as the page would invoke them.\n"
    "\n"
    "  --base DIR        the application data folder: created when missing; the\n"
    "                    deployment binding is initialised there and it becomes the\n"
    "                    base folder of every workspace path\n"
    "  --resources DIR   the folder holding node/node and runtime/bundle.mjs\n"
    "                    (default: the resources folder of the build, which holds\n"
    "                    the stand-in runtime)\n"
    "  COMMAND           a command name, e.g. quor_list_sessions\n"
    "  JSON-ARGS         the command's argument object, e.g. '{\"sessionId\":\"s1\"}'\n"
    "                    (a word beginning with '{'); {} when left out\n"
    "  -h, --help        this text\n"
    "\n"
    "Output: one JSON line per answer, in command order,\n"
    "  {\"command\":NAME,\"ok\":VALUE}   or   {\"command\":NAME,\"err\":TEXT}\n"
    "and one JSON line per event emitted while the commands run,\n"
    "  {\"event\":NAME,\"payload\":VALUE}\n"
    "Exit status: 0 when every command was dispatched (whatever it answered);\n"
    "2 for a usage error; 1 when the base folder cannot be set up.\n"
    "\n"
    "Example:\n"
    "  quor-invoke --base /tmp/q quor_get_deployment_binding \\\n"
    "      quor_login '{\"username\":\"ana@example.com\",\"password\":\"...\"}' quor_list_sessions\n";

// A function-local static is created on first use, and that creation is thread-safe, so it is
// ready for whichever thread prints first.
std::mutex& out_mutex() {
  static std::mutex m;
  return m;
}

// The lock covers both the text and its newline, so an event printed from another thread cannot
// land inside an answer. The flush lets a program reading through a pipe see each line at once.
void print_line(const std::string& line) {
  std::lock_guard lock(out_mutex());
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// A payload that parses is written out again from the parsed value; one that does not is wrapped
// as a JSON string. Either way the output line remains valid JSON.
void print_event(std::string_view event, std::string_view payload) {
  auto parsed = quor::json::parse(payload);
  const std::string value = parsed ? quor::json::dump(*parsed) : quor::json::dump(Json(std::string(payload)));
  print_line("{\"event\":" + quor::json::dump(Json(std::string(event))) + ",\"payload\":" + value + "}");
}

// Exactly one of "ok" and "err" is present. The name and the error text go through dump so that
// quotes and control characters are escaped.
void print_answer(const std::string& command, const quor::Result<Json>& answer) {
  std::string line = "{\"command\":" + quor::json::dump(Json(command));
  if (answer) {
    line += ",\"ok\":" + quor::json::dump(*answer);
  } else {
    line += ",\"err\":" + quor::json::dump(Json(answer.error()));
  }
  line += "}";
  print_line(line);
}

struct Invocation {
  std::string command;
  Json args = Json::object();
};

// Waits for one dispatched command's answer.
quor::Result<Json> invoke(const Invocation& inv) {
  // Shared by the waiting thread and the callback. The callback's own reference keeps the mutex
  // alive until it has unlocked it, even if the waiter has already returned.
  struct Slot {
    std::mutex m;
    std::condition_variable cv;
    std::optional<quor::Result<Json>> answer;
  };
  auto slot = std::make_shared<Slot>();
  quor::commands::dispatch(inv.command, inv.args, [slot](quor::Result<Json> r) {
    std::lock_guard lock(slot->m);
    slot->answer.emplace(std::move(r));
    slot->cv.notify_all();
  });
  std::unique_lock lock(slot->m);
  // The predicate covers an answer that came before the wait began, as well as spurious wake-ups.
  // There is no time limit: a command that never answers blocks here.
  slot->cv.wait(lock, [&] { return slot->answer.has_value(); });
  // The lock was declared after slot, so it is released before this function's reference to the
  // slot is dropped.
  return std::move(*slot->answer);
}

// Returns the exit status, so that the parser can report and leave in one statement.
int usage_error(const std::string& text) {
  std::fprintf(stderr, "quor-invoke: %s\n\n%s", text.c_str(), kUsage);
  return 2;
}

// The whole command line is parsed before any set-up, so a usage error leaves the data folder
// untouched and runs no command, not even the correct ones before the mistake.
int run(int argc, char** argv) {
  std::optional<fs::path> base;
  std::optional<fs::path> resources;
  std::vector<Invocation> invocations;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "-h" || word == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Options are recognised only before the first command; after it, the same word is taken as a
    // command name.
    if (invocations.empty() && (word == "--base" || word == "--resources")) {
      if (i + 1 >= argc) return usage_error(std::string(word) + " needs a folder");
      (word == "--base" ? base : resources) = fs::path(argv[++i]);
      continue;
    }
    // An object belongs to the command just before it: a {"x":1} b gives a that object and b the
    // default {}. A second object after the same command replaces the first.
    if (word.starts_with("{")) {
      if (invocations.empty()) return usage_error("arguments given before any command");
      auto parsed = quor::json::parse(word);
      if (!parsed || !parsed->is_object()) {
        return usage_error("the arguments of " + invocations.back().command + " are not a JSON object" +
                           (parsed ? std::string() : ": " + parsed.error()));
      }
      invocations.back().args = std::move(*parsed);
      continue;
    }
    // Only words with two dashes are refused here. Any other word that gets this far becomes a
    // command name, and dispatch decides what to answer.
    if (word.starts_with("--") && invocations.empty()) return usage_error("unknown option " + std::string(word));
    invocations.push_back(Invocation{std::string(word), Json::object()});
  }
  if (!base) return usage_error("--base is required");
  if (invocations.empty()) return usage_error("no command given");

  // The final 1 replaces a value already in the environment. This comes before set-up, so code
  // that reads the variable from then on sees the new folder, and the absolute path does not
  // depend on the working directory.
  if (resources) ::setenv("QUOR_RESOURCES_DIR", fs::absolute(*resources).c_str(), 1);

  // The headless application handle: events are printed.
  quor::shell::SetupOptions options;
  options.publish_app_handle = [] { quor::set_event_sink(print_event); };
  options.app_data_folder = fs::absolute(*base);
  // Nothing has been dispatched yet, so a failure can return without stopping the runtime.
  if (quor::Status set_up = quor::shell::run_setup_step(options); !set_up) {
    std::fprintf(stderr, "quor-invoke: setting up %s failed: %s\n", options.app_data_folder->c_str(),
                 set_up.error().c_str());
    return 1;
  }

  // The rest of start-up's wiring that commands rely on.
  auto& states = quor::managed_states();
  (void)states.manage(std::make_shared<quor::audio::RecorderState>());
  (void)states.manage(std::make_shared<quor::ble::BleState>());
  // Passes lines from the recorder on to the runtime process. Like the states above, it must be in
  // place before the first dispatch.
  quor::audio::set_runtime_line_sink([](std::string line) { return quor::runtime::send_runtime_line(std::move(line)); });
  quor::login::install_login_hooks();

  // Each command is answered before the next is dispatched, so quor_list_sessions after quor_login
  // runs once the login has finished. An error answer is printed and the loop goes on, which is
  // why the exit status does not reflect it.
  for (const Invocation& inv : invocations) print_answer(inv.command, invoke(inv));

  // An orderly end of the runtime process, if one was started.
  quor::async::block_on(quor::runtime::stop_runtime_daemon());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Both paths below replace this value: run returns 0, 1 or 2, and an exception gives 1.
  int code = 2;
  try {
    code = run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quor-invoke: %s\n", e.what());
    code = 1;
  }
  // _Exit does not flush stdio buffers, so all output streams are flushed here first.
  std::fflush(nullptr);
  // Executor threads may still be parked; do not wait for static teardown.
  std::_Exit(code);
}
