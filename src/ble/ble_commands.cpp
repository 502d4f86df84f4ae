/*
 * Turns callback-style device commands into coroutines. Each asynchronous body creates a oneshot,
 * passes its sending half to the command as the completion callback, waits on the receiving half
 * and turns the value into JSON text. A oneshot that ends without a value is a case of its own,
 * answered with a fixed error text or, for the status, with a default record. The two commands
 * that handle recording files first install the blocking runner and resolve the active workspace,
 * because their work needs both.
 */
#include "ble/ble_commands.hpp"

#include <memory>
#include <mutex>

#include "ble/mod/commands.hpp"
#include "ble/workspace_adapter.hpp"
#include "workspace/root.hpp"

namespace quor::ble {
namespace {

// Blocking work of the recorder goes to the shared blocking pool.
void use_blocking_pool() {
  static std::once_flag once;
  // The runner is process-wide, so one installation serves both commands; a concurrent caller
  // waits until the first has finished installing it.
  std::call_once(once, [] {
    set_blocking_runner([](std::function<void()> fn) { async::spawn_blocking(std::move(fn), "tq19"); });
  });
}

// A callback that completes a oneshot (the sender is move-only).
template <class T>
std::function<void(T)> complete(async::OneshotSender<T> sender) {
  // std::function needs a copyable target, so the sender moves behind a shared pointer. If the
  // last copy of the callback goes without being called, the sender goes with it, which is how a
  // receiver can end up empty.
  auto shared = std::make_shared<async::OneshotSender<T>>(std::move(sender));
  return [shared](T value) { shared->send(std::move(value)); };
}

async::Task<Result<std::filesystem::path>> active_root() {
  auto context = co_await workspace::resolve_workspace_context();
  if (!context) co_return Result<std::filesystem::path>(err(context.error()));
  co_return Result<std::filesystem::path>(context->workspace_root);
}

}  // namespace

async::Task<std::string> ble_status_command(BleState& state) {
  auto [tx, rx] = async::oneshot<BleStatus>();
  ble_status(state, complete(std::move(tx)));
  auto status = co_await rx.recv();
  co_return status ? to_json_text(*status) : to_json_text(BleStatus{});
}

async::Task<Result<std::string>> ble_list_files_command(BleState& state) {
  using Reply = Result<std::vector<DeviceRecording>>;
  auto [tx, rx] = async::oneshot<Reply>();
  ble_list_files(state, complete(std::move(tx)));
  auto reply = co_await rx.recv();
  if (!reply) co_return Result<std::string>(err("TQ19 文件列表任务意外结束。"));
  if (!reply->ok()) co_return Result<std::string>(err(reply->error()));
  co_return Result<std::string>(recordings_to_json(reply->value()));
}

std::string ble_advise_command(std::uint64_t size_bytes) { return to_json_text(ble_advise(size_bytes)); }

void ble_cancel_pull_command(BleState& state) { ble_cancel_pull(state); }

async::Task<Result<std::string>> ble_pull_file_command(BleState& state, std::string name) {
  use_blocking_pool();
  auto root = co_await active_root();
  // A failed root lookup does not end the command here: the whole Result, error included, goes
  // into the workspace adapter.
  const tq19::RecordingsWorkspace ws = recordings_workspace_for(std::move(root));
  auto [tx, rx] = async::oneshot<Result<PullResult>>();
  ble_pull_file(state, app_event_emitter(), ws, std::move(name), complete(std::move(tx)));
  auto reply = co_await rx.recv();
  if (!reply) co_return Result<std::string>(err("TQ19 文件拉取任务意外结束。"));
  if (!reply->ok()) co_return Result<std::string>(err(reply->error()));
  co_return Result<std::string>(to_json_text(reply->value()));
}

async::Task<Result<std::string>> quor_import_tq19_file_command(std::string src_path, std::string dest_path) {
  use_blocking_pool();
  auto root = co_await active_root();
  const tq19::RecordingsWorkspace ws = recordings_workspace_for(std::move(root));
  auto [tx, rx] = async::oneshot<Result<tq19::Tq19ConversionResult>>();
  quor_import_tq19_file(ws, std::move(src_path), std::move(dest_path), complete(std::move(tx)));
  auto reply = co_await rx.recv();
  if (!reply) co_return Result<std::string>(err("TQ19 import task failed: the task ended without a result"));
  if (!reply->ok()) co_return Result<std::string>(err(reply->error()));
  co_return Result<std::string>(tq19::to_json_text(reply->value()));
}

}  // namespace quor::ble
