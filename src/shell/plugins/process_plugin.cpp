// Ends or restarts the application.
//   exit:    an exit request like any other: the run-event hook holds it back
//            and runs the exit confirmation (the exit code is not used).
//   restart: replaces the process image in place with the executable started
//            at start-up, by its path name (after an update that name is the
//            new program), so no second process ever meets the first one's
//            single-instance lock. Every descriptor is close-on-exec first,
//            which also releases the lock and the instance socket.

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "shell/plugin.hpp"

namespace quor::shell {
namespace {

std::string started_executable() {
  std::string buffer(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

std::vector<std::string> started_arguments() {
  std::vector<std::string> args;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

void mark_all_descriptors_close_on_exec() {
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  const long max = ::sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < (max > 0 ? max : 65536); ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

class ProcessPlugin final : public Plugin {
 public:
  std::string_view id() const override { return "process"; }
  std::string_view command_namespace() const override { return "process"; }

  Status init(PluginHost& host) override {
    host_ = &host;
    executable_ = started_executable();
    arguments_ = started_arguments();
    return ok();
  }

  void invoke(std::string_view command, json::Json args, PluginReply reply) override {
    if (command == "exit") {
      int code = 0;
      if (const auto c = args.find("code"); c != args.end() && c->is_number_integer()) code = c->get<int>();
      host_->request_exit(code);
      reply(json::Json(nullptr));
      return;
    }
    if (command == "restart") {
      if (executable_.empty()) {
        reply(err("the program's own path is unknown; it cannot restart itself"));
        return;
      }
      std::vector<char*> argv;
      std::vector<std::string> args_copy = arguments_;
      if (args_copy.empty()) args_copy.push_back(executable_);
      for (auto& a : args_copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      mark_all_descriptors_close_on_exec();
      ::execv(executable_.c_str(), argv.data());
      reply(err("restart failed: " + std::string(std::strerror(errno))));
      return;
    }
    Plugin::invoke(command, std::move(args), std::move(reply));
  }

 private:
  PluginHost* host_ = nullptr;
  std::string executable_;
  std::vector<std::string> arguments_;
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace quor::shell
