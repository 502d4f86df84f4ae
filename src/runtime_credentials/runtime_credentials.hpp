#pragma once
// The model credential handed to the agent runtime: which provider, model,
// base URL and API key it talks to, and the model descriptions. Kept in memory
// only (see runtime_model_credential_slot in runtime/runtime.hpp).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.hpp"
#include "platform/json/json.hpp"

namespace quor::runtime_credentials {

struct RuntimeModelCredential {
  std::string provider;
  std::string modelId;
  std::string baseUrl;
  std::string apiKey;
  std::optional<std::string> api;
  std::vector<json::Json> models;

  // Field by field; the models compared as JSON values.
  friend bool operator==(const RuntimeModelCredential&, const RuntimeModelCredential&) = default;
};

// The development placeholder key (a build setting, 23 characters) that the
// merge swaps for QUOR_DEFAULT_LLM_KEY when that is set.
std::string_view development_placeholder_key();

// The built-in credential with the given API key.
RuntimeModelCredential default_runtime_model_credential(std::string api_key);

// Merges the server's model settings from `reply` into `credential` and removes
// the key members from the reply (always, whatever the outcome). Nothing when
// the reply carries no usable key.
std::optional<RuntimeModelCredential> apply_server_model_credentials(json::Json& reply,
                                                                     RuntimeModelCredential credential);

// {"api","apiKey","baseUrl","modelId","models","provider"}; `api` null when absent.
Result<json::Json> runtime_credentials_to_value(const RuntimeModelCredential& credential);

// Compact {"api","baseUrl","id","models"} text for QUOR_PI_PROVIDER_CONFIG.
Result<std::string> runtime_provider_config_json(const RuntimeModelCredential& credential);

}  // namespace quor::runtime_credentials
