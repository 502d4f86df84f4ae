// Restart in place: a first run takes the single-instance lock and asks the
// process plugin to restart; the restarted image (same process, marked by an
// environment variable) must find itself the primary instance again.
// Exit status 0 on success.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/plugin.hpp"
#include "shell/single_instance.hpp"

namespace {
struct Host final : quor::shell::PluginHost {
  void focus_main_window() override {}
  void send_to_channel(std::uint64_t, const quor::json::Json&) override {}
  void run_on_main(std::function<void()> fn) override { fn(); }
  void request_exit(int) override {}
};
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  quor::shell::SingleInstance instance(argv[1]);
  auto role = instance.acquire([](quor::shell::SecondStart) {});
  if (!role) {
    std::fprintf(stderr, "acquire: %s\n", role.error().c_str());
    return 3;
  }
  const char* stage = std::getenv("QUOR_RESTART_PROBE");
  if (stage && std::string(stage) == "restarted") {
    if (*role == quor::shell::SingleInstance::Role::primary) return 0;
    std::fprintf(stderr, "the restarted image met the old instance\n");
    return 1;
  }
  if (*role != quor::shell::SingleInstance::Role::primary) return 2;
  ::setenv("QUOR_RESTART_PROBE", "restarted", 1);
  Host host;
  auto process = quor::shell::make_process_plugin();
  if (!process->init(host).ok()) return 5;
  process->invoke("restart", quor::json::Json::object(), [](quor::Result<quor::json::Json> r) {
    std::fprintf(stderr, "restart answered: %s\n", r.ok() ? "ok" : r.error().c_str());
    std::_Exit(4);
  });
  return 6;
}
