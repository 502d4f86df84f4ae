// Single instance: the first start listens for later ones; a later start
// hands over its working folder and arguments and ends with exit code 0
// before it creates any window. The first one then calls focus_main_window
// on the GTK thread (the arguments are ignored).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/identity.hpp"
#include "shell/plugin.hpp"
#include "shell/single_instance.hpp"

namespace quor::shell {
namespace {

std::string current_folder() {
  std::string buffer(4096, '\0');
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return {};
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(std::vector<std::string> args) : args_(std::move(args)) {}

  std::string_view id() const override { return "single-instance"; }

  Status init(PluginHost& host) override {
    instance_ = std::make_unique<SingleInstance>(default_instance_folder(config::kIdentifier));
    PluginHost* h = &host;
    auto role = instance_->acquire([h](SecondStart) { h->run_on_main([h] { h->focus_main_window(); }); });
    if (!role) return err(role.error());
    if (*role == SingleInstance::Role::secondary) {
      Status handed = instance_->hand_over(SecondStart{current_folder(), args_});
      if (!handed) std::fprintf(stderr, "Quor: %s\n", handed.error().c_str());
      std::fflush(nullptr);
      std::_Exit(0);
    }
    return ok();
  }

 private:
  std::vector<std::string> args_;
  std::unique_ptr<SingleInstance> instance_;
};

}  // namespace

std::unique_ptr<Plugin> make_single_instance_plugin(std::vector<std::string> args) {
  return std::make_unique<SingleInstancePlugin>(std::move(args));
}

}  // namespace quor::shell
