// Message boxes and file dialogs for the page (`plugin:dialog|message`,
// `open`, `save`), shown through desktop::desktop(): the GTK dialogs, answered
// without blocking any thread.

#include "platform/async/async.hpp"
#include "platform/desktop/desktop.hpp"
#include "shell/plugin.hpp"

namespace quor::shell {
namespace {

// A missing key and a value of another type both give nullopt, so callers treat a malformed option
// like one left out.
std::optional<std::string> text_of(const json::Json& o, const char* key) {
  const auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Malformed input is skipped piece by piece instead of failing the call: entries that aren't
// objects are dropped, a filter without a name gets an empty one, and extensions that aren't
// strings are left out. A filter whose extensions are all dropped is still added, with an empty
// list.
std::vector<desktop::FileFilter> filters_of(const json::Json& o) {
  std::vector<desktop::FileFilter> out;
  const auto it = o.find("filters");
  if (it == o.end() || !it->is_array()) return out;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    desktop::FileFilter filter;
    filter.name = text_of(f, "name").value_or("");
    if (const auto e = f.find("extensions"); e != f.end() && e->is_array()) {
      for (const auto& x : *e) {
        if (x.is_string()) filter.extensions.push_back(x.get<std::string>());
      }
    }
    out.push_back(std::move(filter));
  }
  return out;
}

// Prefers the local path; a location without one is reported by its URI, so the page receives a
// string either way.
json::Json location_json(const desktop::ChosenLocation& c) { return c.path ? json::Json(*c.path) : json::Json(c.uri); }

// Takes the options and the reply by value, because the coroutine goes on after invoke has
// returned and must own both until the dialog is answered.
async::Task<void> run_message(desktop::MessageDialogOptions o, PluginReply reply) {
  const bool chosen = co_await desktop::desktop().message_dialog(std::move(o));
  reply(json::Json(chosen));
}

async::Task<void> run_open(desktop::OpenDialogOptions o, PluginReply reply) {
  // Read before the options are moved into the dialog call; the shape of the answer depends on it
  // afterwards.
  const bool multiple = o.multiple;
  auto chosen = co_await desktop::desktop().open_dialog(std::move(o));
  // No result and an empty selection look the same to the page: null.
  if (!chosen || chosen->empty()) {
    reply(json::Json(nullptr));
    co_return;
  }
  if (!multiple) {
    reply(location_json(chosen->front()));
    co_return;
  }
  // With `multiple` set the answer is an array even for a single choice: one file gives ["/a"],
  // whereas without it the page gets "/a".
  json::Json all = json::Json::array();
  for (const auto& c : *chosen) all.push_back(location_json(c));
  reply(std::move(all));
}

async::Task<void> run_save(desktop::SaveDialogOptions o, PluginReply reply) {
  auto chosen = co_await desktop::desktop().save_dialog(std::move(o));
  reply(chosen ? location_json(*chosen) : json::Json(nullptr));
}

// Turns the page's arguments into dialog options and spawns one coroutine per call, which gives
// the reply later. The plugin keeps no state of its own, so several dialogs can be pending
// independently.
class DialogPlugin final : public Plugin {
 public:
  std::string_view id() const override { return "dialog"; }
  std::string_view command_namespace() const override { return "dialog"; }

  void invoke(std::string_view command, json::Json args, PluginReply reply) override {
    if (command == "message") {
      desktop::MessageDialogOptions o;
      o.title = text_of(args, "title");
      o.message = text_of(args, "message").value_or("");
      const std::string kind = text_of(args, "kind").value_or("info");
      // An unknown kind is shown as info rather than refused.
      o.kind = kind == "error" ? desktop::MessageKind::error
               : kind == "warning" ? desktop::MessageKind::warning
                                   : desktop::MessageKind::info;
      o.ok_label = text_of(args, "okButtonLabel");
      o.cancel_label = text_of(args, "cancelButtonLabel");
      async::spawn(run_message(std::move(o), std::move(reply)), "dialog message");
      return;
    }
    const auto opts_it = args.find("options");
    // open and save read their settings from a nested `options` object, unlike message, which
    // reads the top level. Without such an object an empty one stands in, and every setting takes
    // its default.
    const json::Json opts = opts_it != args.end() && opts_it->is_object() ? *opts_it : json::Json::object();
    if (command == "open") {
      desktop::OpenDialogOptions o;
      o.title = text_of(opts, "title");
      o.filters = filters_of(opts);
      o.multiple = opts.value("multiple", false);
      o.directory = opts.value("directory", false);
      o.default_path = text_of(opts, "defaultPath");
      async::spawn(run_open(std::move(o), std::move(reply)), "dialog open");
      return;
    }
    if (command == "save") {
      desktop::SaveDialogOptions o;
      o.title = text_of(opts, "title");
      o.filters = filters_of(opts);
      o.default_path = text_of(opts, "defaultPath");
      async::spawn(run_save(std::move(o), std::move(reply)), "dialog save");
      return;
    }
    // Reached only when no branch above matched, so args and reply haven't been moved from yet.
    Plugin::invoke(command, std::move(args), std::move(reply));
  }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace quor::shell
