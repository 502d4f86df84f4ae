// Pure rules of the runtime bridge: reply errors, control line, paths, the
// child's environment and the model credential.

#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/runtime.hpp"
#include "runtime_credentials/runtime_credentials.hpp"

namespace {

using quor::json::Json;
using namespace quor::runtime;
namespace rc = quor::runtime_credentials;

// Unwraps the parse result at once, so the literals passed in must be well-formed JSON; no
// expectation here reports a malformed one.
Json parse(std::string_view text) { return quor::json::parse(text).value(); }

// Two calls work in turn: runtime_error_from_reply splits the "error" member into code and
// message, and runtime_error_text joins them again. Without a usable code the text is the bare
// message; with one it is a compact JSON object holding both.
TEST(RuntimeRules, ReplyErrorTextTable) {
  struct Case {
    const char* error;  // nullptr = no "error" member
    // A blank or non-string code counts as no code, so code 7 with an empty message gives "".
    // Blankness does not change what is printed: " E1 " keeps its spaces. The fallback sentence
    // replaces a missing message, while a message that is present but empty stays empty.
    const char* text;
  } cases[] = {
      {nullptr, "Unknown Quor runtime error"},
      {R"("boom")", "Unknown Quor runtime error"},
      {R"({"code":"   ","message":"x"})", "x"},
      {R"({"code":"E1","message":"x"})", R"({"code":"E1","message":"x"})"},
      {R"({"code":" E1 ","message":"a\"b\\c\n"})", R"({"code":" E1 ","message":"a\"b\\c\n"})"},
      {R"({"code":"E1"})", R"({"code":"E1","message":"Unknown Quor runtime error"})"},
      {R"({"code":7,"message":""})", ""},
      {R"({"message":"中文 ok"})", "中文 ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error ? c.error : "(none)");
    Json error = c.error ? parse(c.error) : Json();
    // A null pointer, not a JSON null, stands for a reply without the member. The Json is a named
    // local because its address is passed.
    auto e = runtime_error_from_reply(c.error ? &error : nullptr);
    EXPECT_EQ(runtime_error_text(e.code, e.message), c.text);
  }
}

// The whole object has to match, not just its "control" member, so an ordinary reply that happens
// to carry the same word does not trigger a restart.
TEST(RuntimeRules, ControlLineOnlyExactObject) {
  EXPECT_EQ(control_line_restart_reason(parse(R"({"control":"recording_child_spawn_ebadf"})")),
            "recording child spawn EBADF");
  // One extra member, here an "id", is enough to refuse the line.
  EXPECT_FALSE(control_line_restart_reason(parse(R"({"control":"recording_child_spawn_ebadf","id":"req-1"})")));
  EXPECT_FALSE(control_line_restart_reason(parse(R"({"control":"other"})")));
  EXPECT_FALSE(control_line_restart_reason(parse(R"(["control"])")));
}

// For "bootstrap" the reply body has no say, so even a JSON null passes. For "login" the userId
// must be a string with exactly the expected bytes: "u1 " is not trimmed to "u1", and the number 1
// is not turned into "1".
TEST(RuntimeRules, ReplyUserMatchesOnlyForLogin) {
  EXPECT_TRUE(reply_user_matches("bootstrap", Json(), "u1"));
  EXPECT_TRUE(reply_user_matches("login", parse(R"({"user":{"userId":"u1"}})"), "u1"));
  EXPECT_FALSE(reply_user_matches("login", parse(R"({"user":{"userId":"u1 "}})"), "u1"));
  EXPECT_FALSE(reply_user_matches("login", parse(R"({"user":{"userId":1}})"), "1"));
  // A missing user is not read as an empty id; if it were, it would match the empty expected id
  // here.
  EXPECT_FALSE(reply_user_matches("login", parse(R"({})"), ""));
}

TEST(RuntimeRules, VerbatimPrefix) {
  EXPECT_EQ(strip_verbatim_prefix(R"(\\?\C:\Users\a)"), R"(C:\Users\a)");
  // The UNC form needs its own rule. Dropping just the four prefix characters would leave
  // UNC\server\share, a relative path, so the two leading backslashes have to be put back.
  EXPECT_EQ(strip_verbatim_prefix(R"(\\?\UNC\server\share)"), R"(\\server\share)");
  EXPECT_EQ(strip_verbatim_prefix("/home/a/ws"), "/home/a/ws");
  // The byte FF cannot occur in UTF-8, so the text form of the path carries U+FFFD (EF BF BD) in
  // its place.
  EXPECT_EQ(runtime_path_text("/home/a/\xff"), "/home/a/\xEF\xBF\xBD");
}

TEST(RuntimeRules, LogPayloadSortedKeys) {
  // The "source" member is added by the function itself, and the quote in the message comes out
  // escaped.
  EXPECT_EQ(runtime_log_payload("warn", "x\"y"), R"({"level":"warn","message":"x\"y","source":"daemon"})");
}

// ---------------------------------------------------------------------------
// Environment
// ---------------------------------------------------------------------------

std::map<std::string, std::string> as_map(const std::vector<std::string>& env) {
  std::map<std::string, std::string> m;
  for (const auto& e : env) {
    auto eq = e.find('=');
    // Splitting at the first '=' keeps later ones in the value. A repeated name overwrites the
    // earlier entry, so this map cannot show duplicates or order; names() is there for that. An
    // entry without '=' becomes both name and value, since npos + 1 wraps to 0.
    m[e.substr(0, eq)] = e.substr(eq + 1);
  }
  return m;
}

std::vector<std::string> names(const std::vector<std::string>& env) {
  std::vector<std::string> out;
  for (const auto& e : env) out.push_back(e.substr(0, e.find('=')));
  return out;
}

// The auth and brain origins have different hosts, so an expectation on one of them fails if the
// two are mixed up.
quor::binding::DeploymentProfile sample_profile() {
  quor::binding::DeploymentProfile p;
  p.profile_version = 1;
  p.config_revision = 7;
  p.deployment_id = "dep_acme_prod";
  p.company_slug = "acme";
  p.company_name = "Acme";
  p.environment = "production";
  p.auth.mode = "local-jwt";
  p.auth.origin = "http://10.0.0.1:8787";
  p.brain.origin = "http://10.0.0.2:8787";
  return p;
}

// Sets neither a profile nor a packaged deployment, so a test gets the no-deployment case unless
// it adds one. The default brain origin is a callback returning a Result, which lets a test swap
// in a failure.
RuntimeEnvInputs base_inputs(std::vector<std::string> inherited) {
  RuntimeEnvInputs in;
  in.inherited = std::move(inherited);
  in.workspace_root = "/ws";
  in.default_brain_origin = [] { return quor::Result<std::string>(std::string("https://legacy.example.test")); };
  return in;
}

TEST(RuntimeEnvironment, ProfileVariablesInOrderAfterInherited) {
  auto in = base_inputs({"HOME=/root", "QUOR_DEPLOYMENT_ID=old"});
  in.profile = sample_profile();
  auto env = build_runtime_environment(in).value();
  auto m = as_map(env);
  EXPECT_EQ(m["QUOR_WORKSPACE_ROOT"], "/ws");
  EXPECT_EQ(m["QUOR_LOG_DIR"], "/ws/.local/logs");
  EXPECT_EQ(m["QUOR_APP_VERSION"], "0.2.45");
  EXPECT_EQ(m["QUOR_AUTH_MODE"], "local-jwt");
  EXPECT_EQ(m["QUOR_BRAIN_API_BASE_URL"], "http://10.0.0.2:8787");
  EXPECT_EQ(m["QUOR_DEPLOYMENT_ID"], "dep_acme_prod");  // replaced in place
  // The numeric revision from the profile is passed on as decimal text.
  EXPECT_EQ(m["QUOR_DEPLOYMENT_CONFIG_REVISION"], "7");
  EXPECT_EQ(m["QUOR_RUNTIME_CHANNEL"], "release");
  // Just the length is pinned here, not the value.
  EXPECT_EQ(m["QUOR_TOBRIMAX_SYNC_CLIENT_TOKEN_SALT"].size(), 43u);
  // Uses count() because operator[] would insert the missing name and hide the absence. No model
  // credential was given, so no provider variable may appear.
  EXPECT_EQ(m.count("QUOR_PI_PROVIDER"), 0u);
  // Inherited names come first in their own order, then new ones in the order they are set.
  // QUOR_DEPLOYMENT_ID stays second because its value is replaced where it stood. Comparing the
  // full list also rules out duplicates and extra variables.
  std::vector<std::string> expected = {"HOME",
                                       "QUOR_DEPLOYMENT_ID",
                                       "QUOR_WORKSPACE_ROOT",
                                       "QUOR_LOG_DIR",
                                       "QUOR_APP_VERSION",
                                       "QUOR_AUTH_MODE",
                                       "QUOR_AUTH_ORIGIN",
                                       "QUOR_BRAIN_API_BASE_URL",
                                       "QUOR_DEFAULT_COMPANY_SLUG",
                                       "QUOR_DEPLOYMENT_CONFIG_REVISION",
                                       "QUOR_TOBRIMAX_SYNC_CLIENT_TOKEN_SALT",
                                       "QUOR_RUNTIME_CHANNEL"};
  EXPECT_EQ(names(env), expected);
}

TEST(RuntimeEnvironment, PackagedLegacyHasNoRevision) {
  auto in = base_inputs({"QUOR_DEPLOYMENT_CONFIG_REVISION=3"});
  quor::binding::PackagedLegacyDeployment p{"dep_pack_legacy", "pk", "Pack", "prod", "m", "https://a", "https://b"};
  in.packaged_legacy = p;
  auto m = as_map(build_runtime_environment(in).value());
  EXPECT_EQ(m["QUOR_BRAIN_API_BASE_URL"], "https://b");
  EXPECT_EQ(m["QUOR_DEPLOYMENT_ID"], "dep_pack_legacy");
  // The packaged deployment supplies no revision, so the inherited 3 passes through untouched
  // instead of being cleared.
  EXPECT_EQ(m["QUOR_DEPLOYMENT_CONFIG_REVISION"], "3");  // inherited only
}

// With no deployment, inherited values decide. A brain URL is trimmed and used unless blank, in
// which case the callback's origin applies. A company slug is used even when empty, so the default
// slug applies just to an unset variable. The auth mode is passed on if inherited and not invented
// otherwise.
TEST(RuntimeEnvironment, WithoutDeploymentTable) {
  struct Case {
    std::vector<std::string> inherited;
    std::string brain, slug;
    bool has_auth_mode;
  } cases[] = {
      {{}, "https://legacy.example.test", "glimhaven", false},
      {{"QUOR_BRAIN_API_BASE_URL=  https://x.test \t"}, "https://x.test", "glimhaven", false},
      {{"QUOR_BRAIN_API_BASE_URL=   "}, "https://legacy.example.test", "glimhaven", false},
      {{"QUOR_DEFAULT_COMPANY_SLUG="}, "https://legacy.example.test", "", false},
      {{"QUOR_AUTH_MODE=oidc"}, "https://legacy.example.test", "glimhaven", true},
  };
  for (const auto& c : cases) {
    auto env = build_runtime_environment(base_inputs(c.inherited)).value();
    auto m = as_map(env);
    EXPECT_EQ(m["QUOR_BRAIN_API_BASE_URL"], c.brain);
    EXPECT_EQ(m["QUOR_DEFAULT_COMPANY_SLUG"], c.slug);
    EXPECT_EQ(m.count("QUOR_AUTH_MODE"), c.has_auth_mode ? 1u : 0u);
    EXPECT_EQ(m.count("QUOR_DEPLOYMENT_ID"), 0u);
  }
  // An inherited salt counts as set even when empty, so it is kept and no other value is filled
  // in.
  auto in = base_inputs({"QUOR_TOBRIMAX_SYNC_CLIENT_TOKEN_SALT="});
  EXPECT_EQ(as_map(build_runtime_environment(in).value())["QUOR_TOBRIMAX_SYNC_CLIENT_TOKEN_SALT"], "");
  // No brain URL is inherited here, so the callback is needed, and its error code comes back from
  // the build unchanged.
  in.default_brain_origin = [] { return quor::Result<std::string>(quor::err("bundled_enterprise_catalog_invalid")); };
  EXPECT_EQ(build_runtime_environment(in).error(), "bundled_enterprise_catalog_invalid");
}

TEST(RuntimeEnvironment, ToolsFolderFirstOnPathWithoutEmptyEntries) {
  // This PATH has two empty entries, one between the double colon and one after the last colon.
  // POSIX lookup reads an empty entry as the current directory, so both must be gone from the
  // result.
  auto in = base_inputs({"PATH=/usr/bin::/bin:"});
  in.pi_tools_dir = "/res/pi-search-tools";
  auto m = as_map(build_runtime_environment(in).value());
  EXPECT_EQ(m["PATH"], "/res/pi-search-tools:/usr/bin:/bin");
  EXPECT_EQ(m["QUOR_PI_TOOLS_RESOURCE_DIR"], "/res/pi-search-tools");
  auto none = base_inputs({});
  none.pi_tools_dir = "/res/pi-search-tools";
  // With no inherited PATH the folder stands alone, without a trailing colon that would add an
  // empty entry.
  EXPECT_EQ(as_map(build_runtime_environment(none).value())["PATH"], "/res/pi-search-tools");
}

TEST(RuntimeEnvironment, ModelCredentialVariables) {
  auto in = base_inputs({});
  in.model_credential = rc::default_runtime_model_credential("k-1");
  auto m = as_map(build_runtime_environment(in).value());
  EXPECT_EQ(m["QUOR_PI_PROVIDER"], "glimhaven-tobrimax");
  EXPECT_EQ(m["QUOR_PI_MODEL"], "gpt-5.6-sol");
  EXPECT_EQ(m["QUOR_PI_API_KEY"], "k-1");
  auto config = parse(m["QUOR_PI_PROVIDER_CONFIG"]);
  EXPECT_EQ(config["id"], "glimhaven-tobrimax");
  // The four members are api, baseUrl, id and models. The key is therefore not repeated in this
  // JSON and travels in QUOR_PI_API_KEY.
  EXPECT_EQ(config.size(), 4u);
}

// ---------------------------------------------------------------------------
// Model credential
// ---------------------------------------------------------------------------

TEST(ModelCredential, DefaultForms) {
  auto c = rc::default_runtime_model_credential("key");
  EXPECT_EQ(rc::development_placeholder_key().size(), 23u);
  auto value = rc::runtime_credentials_to_value(c).value();
  // Pins the sorted key order and each default. The base URL is spliced in from the credential, so
  // its shape is checked separately below.
  EXPECT_EQ(quor::json::dump(value),
            R"({"api":"openai-responses","apiKey":"key","baseUrl":")" + c.baseUrl +
                R"(","modelId":"gpt-5.6-sol","models":[{"contextWindow":360000,"cost":{"cacheRead":0,"cacheWrite":0,"input":0,"output":0},"id":"gpt-5.6-sol","input":["text","image"],"maxTokens":64000,"name":"gpt-5.6-sol","reasoning":true}],"provider":"glimhaven-tobrimax"})");
  EXPECT_TRUE(c.baseUrl.starts_with("https://"));
  EXPECT_TRUE(c.baseUrl.ends_with("/v1"));
  auto config = rc::runtime_provider_config_json(c).value();
  // Unlike the value form above, this one names the provider "id" and leaves out the key.
  EXPECT_TRUE(config.starts_with(R"({"api":"openai-responses","baseUrl":")"));
  EXPECT_NE(config.find(R"("id":"glimhaven-tobrimax","models":[)"), std::string::npos);
  // An absent api differs between the two forms: the value form writes null, while the provider
  // config falls back to "openai-responses".
  c.api.reset();
  EXPECT_EQ(rc::runtime_credentials_to_value(c).value()["api"], Json(nullptr));
  EXPECT_EQ(parse(rc::runtime_provider_config_json(c).value())["api"], "openai-responses");
}

// The first non-blank key wins, in the order llmKey, user.gpt_key, serverModelConfig.public_key,
// and it is trimmed: " k1 " gives "k1". The environment variable is cleared first because the
// placeholder row would otherwise depend on the machine running the test.
TEST(ModelCredential, MergeTable) {
  ::unsetenv("QUOR_DEFAULT_LLM_KEY");
  const std::string placeholder(rc::development_placeholder_key());
  struct Case {
    const char* name;
    std::string reply;
    std::optional<std::string> key;      // nullopt = no credential
    // Rows that leave this out expect the model of the base credential to survive the merge.
    std::string model = "gpt-5.6-sol";
  } cases[] = {
      {"llmKey wins", R"({"llmKey":" k1 ","user":{"gpt_key":"k2"},"serverModelConfig":{"public_key":"k3"}})", "k1"},
      {"blank llmKey falls to gpt_key", R"({"llmKey":"  ","user":{"gpt_key":"k2"}})", "k2"},
      {"then public_key", R"({"llmKey":" ","serverModelConfig":{"public_key":"k3"}})", "k3"},
      {"api_key is never a key", R"({"serverModelConfig":{"api_key":"x","apiKey":"y"}})", std::nullopt},
      {"non-string llmKey", R"({"llmKey":5})", std::nullopt},
      {"not an object", R"([1,2])", std::nullopt},
      {"settings applied", R"({"llmKey":"k","serverModelConfig":{"model_id":" m2 ","provider":"p","base_url":""}})",
       "k", "m2"},
      {"blank model keeps default", R"({"llmKey":"k","serverModelConfig":{"model_id":"  "}})", "k"},
      {"placeholder without env", R"({"llmKey":")" + placeholder + R"("})", placeholder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json reply = parse(c.reply);
    // This key appears in no row, so a merge that fell back to the base key would fail, including
    // in the rows that expect no credential.
    auto base = rc::default_runtime_model_credential("wxhmllr-fldzvlm-psf");
    // A model entry that is not an object must pass through unchanged, while the entry before it
    // is rewritten.
    base.models.push_back(Json("not an object"));
    auto merged = rc::apply_server_model_credentials(reply, base);
    // Key members are gone whatever the outcome.
    if (reply.is_object()) {
      EXPECT_FALSE(reply.contains("llmKey"));
      if (reply.contains("user")) {
        EXPECT_FALSE(reply["user"].contains("gpt_key"));
      }
      if (reply.contains("serverModelConfig")) {
        // All three names are stripped from the reply, although public_key alone can supply the
        // key.
        for (const char* k : {"public_key", "api_key", "apiKey"}) EXPECT_FALSE(reply["serverModelConfig"].contains(k));
      }
    }
    // Must be an ASSERT: it guarantees that c.key holds a value wherever merged does, which the
    // dereference below relies on.
    ASSERT_EQ(merged.has_value(), c.key.has_value());
    if (!merged) continue;
    EXPECT_EQ(merged->apiKey, *c.key);
    EXPECT_EQ(merged->modelId, c.model);
    // A new model id is written into the model entry as both id and name, so the list agrees with
    // modelId: " m2 " gives "m2" in all three places.
    EXPECT_EQ(merged->models[0]["id"], c.model);
    EXPECT_EQ(merged->models[0]["name"], c.model);
    EXPECT_EQ(merged->models[1], Json("not an object"));
    EXPECT_EQ(merged->api, "openai-responses");
  }
  // Provider and base URL are trimmed as well; the table does not look at these two fields.
  Json provider = parse(R"({"llmKey":"k","serverModelConfig":{"provider":" p ","base_url":" https://m/v1 "}})");
  auto m = rc::apply_server_model_credentials(provider, rc::default_runtime_model_credential("x")).value();
  EXPECT_EQ(m.provider, "p");
  EXPECT_EQ(m.baseUrl, "https://m/v1");
}

// A reply carrying the placeholder takes its key from the environment at call time, trimmed. A
// blank variable counts as unset, so the placeholder itself remains.
TEST(ModelCredential, PlaceholderTakesEnvironmentKey) {
  const std::string placeholder(rc::development_placeholder_key());
  ::setenv("QUOR_DEFAULT_LLM_KEY", "  real-key ", 1);
  Json reply = parse(R"({"llmKey":")" + placeholder + R"("})");
  EXPECT_EQ(rc::apply_server_model_credentials(reply, rc::default_runtime_model_credential("x"))->apiKey, "real-key");
  ::setenv("QUOR_DEFAULT_LLM_KEY", "   ", 1);
  // Parsed afresh because the first call removed llmKey from the reply; reusing it would yield no
  // credential.
  reply = parse(R"({"llmKey":")" + placeholder + R"("})");
  EXPECT_EQ(rc::apply_server_model_credentials(reply, rc::default_runtime_model_credential("x"))->apiKey, placeholder);
  ::unsetenv("QUOR_DEFAULT_LLM_KEY");
}

TEST(ModelCredential, EqualityComparesModelsAsJson) {
  auto a = rc::default_runtime_model_credential("k");
  auto b = a;
  EXPECT_EQ(a, b);
  // The change sits inside one model's JSON, so equality has to compare the nested content. The
  // copy is independent, which leaves the first credential as it was.
  b.models[0]["maxTokens"] = 1;
  EXPECT_NE(a, b);
}

}  // namespace
