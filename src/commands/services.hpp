#pragma once
// What the command bodies call outside the command layer, behind one seam so
// tests can stand in for the runtime bridge and the login code. Every member
// left empty keeps its default:
//   runtime_request                  runtime::runtime_request
//   apply_deferred_runtime_restart   login::apply_deferred_runtime_restart
//   start_deferred_agent_turn        login::start_deferred_agent_turn (spawned detached)
//   validate_service_auth            runtime::validate_service_auth (request + model-credential sync)
//   sync_runtime_model_credential    login::sync_runtime_model_credential
//   model_credential_usable          runtime_model_credential_slot holds a non-blank apiKey
//   recording_roots                  audio::recording_roots
//   install_pcm_tap                  audio::install_recording_pcm_tap (true: the line sink, false: off)

#include <functional>
#include <string>
#include <vector>

#include "platform/async/async.hpp"
#include "platform/core/result.hpp"
#include "platform/json/json.hpp"

namespace quor::commands {

struct CommandServices {
  std::function<async::Task<Result<json::Json>>(std::string action, json::Json input)> runtime_request;
  std::function<async::Task<void>(std::string reason)> apply_deferred_runtime_restart;
  std::function<void(std::string session_id, std::string run_id)> start_deferred_agent_turn;
  std::function<async::Task<Result<json::Json>>()> validate_service_auth;
  // May change the reply (key members are taken out of what the page sees).
  std::function<async::Task<Status>(json::Json& reply)> sync_runtime_model_credential;
  std::function<async::Task<bool>()> model_credential_usable;
  std::function<Result<std::vector<std::string>>(bool force)> recording_roots;
  std::function<void(bool on)> install_pcm_tap;
};

// Installs the seams (tests, the headless tool). Not synchronised with
// running commands: install before dispatching.
void set_command_services(CommandServices services);
// The seams in force, defaults filled in.
const CommandServices& command_services();

}  // namespace quor::commands
