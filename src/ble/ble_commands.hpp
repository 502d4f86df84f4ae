#pragma once
// The recorder device commands as the command table calls them: awaitable
// bodies answering compact JSON text (or an error text). Argument extraction
// (`sizeBytes`, `name`, `srcPath`, `destPath`) stays with the table.
//
//   ble_status, ble_list_files, ble_pull_file, quor_import_tq19_file: asynchronous
//   ble_advise, ble_cancel_pull: synchronous

#include <cstdint>
#include <string>

#include "ble/ble_state.hpp"
#include "platform/async/async.hpp"
#include "platform/core/result.hpp"

namespace quor::ble {

async::Task<std::string> ble_status_command(BleState& state);
async::Task<Result<std::string>> ble_list_files_command(BleState& state);
std::string ble_advise_command(std::uint64_t size_bytes);
// Answers null.
void ble_cancel_pull_command(BleState& state);
// Events go out through quor::emit_event.
async::Task<Result<std::string>> ble_pull_file_command(BleState& state, std::string name);
async::Task<Result<std::string>> quor_import_tq19_file_command(std::string src_path, std::string dest_path);

}  // namespace quor::ble
