/*
 * Builds the model credential the runtime uses and turns it into JSON. A default credential is the
 * usual starting point; the merge lays the server's provider, model and URL over it, picks a key
 * and relabels the model entries. The two serialisers at the end differ in shape: one carries the
 * key, the other leaves it out.
 */
#include "runtime_credentials/runtime_credentials.hpp"

#include <cstdlib>

#include "platform/text/text.hpp"

namespace quor::runtime_credentials {
namespace {

using json::Json;

constexpr const char* kDefaultProvider = "glimhaven-tobrimax";
constexpr const char* kDefaultModel = "gpt-5.6-sol";
constexpr const char* kDefaultApi = "openai-responses";

// Removes `key` from `object` (when it is an object) and returns its text when
// it was a string.
std::optional<std::string> take_string_member(Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  std::optional<std::string> text;
  if (it->is_string()) text = it->get<std::string>();
  // The member goes even when it is not a string, so a number under a key name is removed as well,
  // though nothing is returned for it.
  object.erase(it);
  return text;
}

void take_trimmed_setting(const Json& config, const char* key, std::string& field) {
  auto it = config.find(key);
  if (it == config.end() || !it->is_string()) return;
  auto trimmed = text::trim(it->get_ref<const std::string&>());
  // A missing, non-string or blank setting leaves the field as it was, so the caller's value acts
  // as the fallback.
  if (!trimmed.empty()) field = std::string(trimmed);
}

}  // namespace

std::string_view development_placeholder_key() { return QUOR_DEV_LLM_PLACEHOLDER_KEY; }

RuntimeModelCredential default_runtime_model_credential(std::string api_key) {
  RuntimeModelCredential c;
  c.provider = kDefaultProvider;
  c.modelId = kDefaultModel;
  c.baseUrl = QUOR_DEFAULT_MODEL_BASE_URL;
  c.apiKey = std::move(api_key);
  c.api = kDefaultApi;
  Json model = Json::object();
  model["id"] = kDefaultModel;
  model["name"] = kDefaultModel;
  model["reasoning"] = true;
  model["input"] = Json::array({"text", "image"});
  model["cost"] = Json{{"input", 0}, {"output", 0}, {"cacheRead", 0}, {"cacheWrite", 0}};
  model["contextWindow"] = 360000;
  model["maxTokens"] = 64000;
  c.models.push_back(std::move(model));
  return c;
}

std::optional<RuntimeModelCredential> apply_server_model_credentials(Json& reply,
                                                                     RuntimeModelCredential credential) {
  // Slots are in order of preference: llmKey, then user.gpt_key, then
  // serverModelConfig.public_key. All three are collected before one is chosen, so the members are
  // removed even when an earlier slot wins.
  std::optional<std::string> candidates[3];
  candidates[0] = take_string_member(reply, "llmKey");
  if (reply.is_object()) {
    auto user = reply.find("user");
    if (user != reply.end() && user->is_object()) candidates[1] = take_string_member(*user, "gpt_key");
    auto config = reply.find("serverModelConfig");
    if (config != reply.end() && config->is_object()) {
      auto pk = config->find("public_key");
      // Copied out before the erase below, which invalidates the iterator. Only public_key can
      // become the key; api_key and apiKey are dropped unread.
      if (pk != config->end() && pk->is_string()) candidates[2] = pk->get<std::string>();
      config->erase("public_key");
      config->erase("api_key");
      config->erase("apiKey");
      take_trimmed_setting(*config, "provider", credential.provider);
      take_trimmed_setting(*config, "model_id", credential.modelId);
      take_trimmed_setting(*config, "base_url", credential.baseUrl);
    }
  }
  std::optional<std::string> key;
  for (const auto& candidate : candidates) {
    if (!candidate) continue;
    // A blank candidate does not end the search: llmKey "  " with gpt_key " abc " yields "abc".
    auto trimmed = text::trim(*candidate);
    if (!trimmed.empty()) {
      key = std::string(trimmed);
      break;
    }
  }
  if (!key) return std::nullopt;
  credential.apiKey = std::move(*key);
  // Runs after model_id has been merged, so each object entry names the model finally chosen. Its
  // other members, such as contextWindow, keep their values.
  for (auto& model : credential.models) {
    if (!model.is_object()) continue;
    model["id"] = credential.modelId;
    model["name"] = credential.modelId;
  }
  // Compared after trimming, so a padded placeholder matches too. An unset, blank or non-UTF-8
  // variable leaves the placeholder in place.
  if (credential.apiKey == development_placeholder_key()) {
    if (const char* env = std::getenv("QUOR_DEFAULT_LLM_KEY"); env != nullptr && text::is_valid_utf8(env)) {
      auto trimmed = text::trim(env);
      if (!trimmed.empty()) credential.apiKey = std::string(trimmed);
    }
  }
  return credential;
}

Result<Json> runtime_credentials_to_value(const RuntimeModelCredential& c) {
  try {
    Json value = Json::object();
    value["provider"] = c.provider;
    value["modelId"] = c.modelId;
    value["baseUrl"] = c.baseUrl;
    value["apiKey"] = c.apiKey;
    value["api"] = c.api ? Json(*c.api) : Json(nullptr);
    value["models"] = Json(c.models);
    return value;
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

Result<std::string> runtime_provider_config_json(const RuntimeModelCredential& c) {
  try {
    Json value = Json::object();
    // Here an absent api falls back to the default text, whereas runtime_credentials_to_value
    // writes null.
    value["api"] = c.api ? *c.api : std::string(kDefaultApi);
    value["baseUrl"] = c.baseUrl;
    value["id"] = c.provider;
    value["models"] = Json(c.models);
    return json::dump(value);
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

}  // namespace quor::runtime_credentials
