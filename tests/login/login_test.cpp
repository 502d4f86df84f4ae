// Deployment selection, the login flow and command, and logout, against the
// stand-in runtime and the session keyring.

#include "login/login_fixture.hpp"

#include <algorithm>
#include <future>

#include "config/asset_protocol/asset_protocol.hpp"
#include "deployment_binding/deployment_binding.hpp"
#include "workspace/download_lock.hpp"

namespace login_test {
namespace {

namespace b = quor::binding;
using quor::login::bind_deployment_for_login;

// Blocks the calling thread until the selection is made and signs nobody in. A successful call
// leaves its selection parked in shared state, so a second call in the same test is refused until
// a login commits or clears it, or reset_shared_state runs.
Result<quor::login::LoginSelection> select(std::string identifier) {
  return quor::async::block_on(bind_deployment_for_login(std::move(identifier)));
}

// ---------------------------------------------------------------------------
// Pure rules
// ---------------------------------------------------------------------------

TEST(LoginRules, InitializeUserCarriesExactlyTheFifteenKeys) {
  // Six of the seven members have a place in the output: a number where text is usual, an explicit
  // null, ordinary values and a boolean. The seventh, extra, has none. Input names are mostly
  // camelCase and output names are snake_case, so userId comes out as user_id.
  Json user = {{"userId", "u-1"},    {"displayName", 7},        {"companySlug", "acme"}, {"role", nullptr},
               {"username", "nick"}, {"presales_skill_available", true}, {"extra", "dropped"}};
  Json input = quor::login::initialize_user_input(user, "u-1");
  // The count does not depend on what the user object holds. Six members are recognised here and
  // the other nine keys are still written, so a consumer can tell a null value from a key that is
  // not part of the set.
  EXPECT_EQ(input.size(), 15u);
  EXPECT_EQ(input["user_id"], "u-1");
  EXPECT_EQ(input["display_name"], 7);  // copied whatever its type
  EXPECT_EQ(input["company_slug"], "acme");
  EXPECT_EQ(input["username"], "nick");
  EXPECT_EQ(input["presales_skill_available"], true);
  EXPECT_TRUE(input["email"].is_null());
  EXPECT_FALSE(input.contains("extra"));
  // Comparing the whole text pins the key set, the printed order and the filler at once. An empty
  // id stays an empty string while the fourteen absent values become null. Adding or renaming a
  // key means changing this text too.
  EXPECT_EQ(quor::json::dump(quor::login::initialize_user_input(Json{{"userId", ""}}, "")),
            R"({"auth_created_at":null,"auth_updated_at":null,"auth_user_id":null,"chinese_name":null,)"
            R"("company_slug":null,"department":null,"display_name":null,"email":null,"last_login_at":null,)"
            R"("operating_unit_name":null,"position":null,"presales_skill_available":null,"role":null,)"
            R"("user_id":"","username":null})");
}

// Readiness needs three things together: status exactly "ready", service_authenticated as the
// boolean true, and a profile that is present and not null. What the profile holds does not
// matter, so 0 and an empty object both pass.
TEST(LoginRules, BootstrapReadinessTable) {
  struct Case {
    const char* reply;
    bool ready;
  };
  const Case cases[] = {
      {R"({"setupState":{"status":"ready","service_authenticated":true},"profile":{"a":1}})", true},
      {R"({"setupState":{"status":"ready","service_authenticated":true},"profile":{}})", true},
      {R"({"setupState":{"status":"ready","service_authenticated":true},"profile":0})", true},
      {R"({"setupState":{"status":"Ready","service_authenticated":true},"profile":{}})", false},
      {R"({"setupState":{"status":"ready ","service_authenticated":true},"profile":{}})", false},
      {R"({"setupState":{"status":"ready","service_authenticated":"true"},"profile":{}})", false},
      {R"({"setupState":{"status":"ready","service_authenticated":false},"profile":{}})", false},
      {R"({"setupState":{"status":"ready","service_authenticated":true},"profile":null})", false},
      {R"({"setupState":{"status":"ready","service_authenticated":true}})", false},
      {R"({"setupState":"ready","profile":{}})", false},
      {R"([1])", false},
  };
  for (const auto& c : cases) {
    // The value() call assumes that the row parses, so each row must be valid JSON even when its
    // shape is wrong. A setupState that is text, or an array as the whole reply, has to end as not
    // ready rather than as an exception.
    auto status = quor::login::check_bootstrap_ready(quor::json::parse(c.reply).value());
    EXPECT_EQ(status.ok(), c.ready) << c.reply;
    if (!status.ok()) {
      // The code is the same whichever condition failed, so a caller cannot tell a wrong status
      // from a missing profile by the error.
      EXPECT_EQ(status.error(), "login_bootstrap_not_ready");
    }
  }
}

TEST(LoginRules, SelectionEqualityIsFieldByField) {
  auto chosen = quor::login::select_enterprise_for_domain("glimhaven.test", "0.2.45");
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  // std::get throws if the catalogue answered with the other alternative, so this line also relies
  // on the domain belonging to a deployment and not to a legacy root.
  auto deployment = std::get<b::DeploymentProfileSelection>(*chosen);
  b::DeploymentSelection a = deployment;
  // Built afresh from the two fields instead of copied whole, so equality has to come from the
  // discovery URL and the profile and not from the identity of the object.
  b::DeploymentSelection same = b::DeploymentProfileSelection{deployment.discovery_url, deployment.profile};
  EXPECT_TRUE(quor::login::deployment_selection_eq(a, same));
  // Changes one field at a time. The revision goes up by one inside the nested profile, then the
  // copy is restored before the URL gets an extra letter, so each inequality has a single cause.
  auto other = deployment;
  other.profile.config_revision += 1;
  EXPECT_FALSE(quor::login::deployment_selection_eq(a, b::DeploymentSelection(other)));
  other = deployment;
  other.discovery_url += "x";
  EXPECT_FALSE(quor::login::deployment_selection_eq(a, b::DeploymentSelection(other)));
  // Roots are compared as paths and not as text: the trailing slash makes the strings differ, yet
  // both name the same folder. A plain string comparison would take one selection for two.
  b::DeploymentSelection r1 = b::LegacyRootSelection{"/tmp/base"};
  b::DeploymentSelection r2 = b::LegacyRootSelection{"/tmp/base/"};
  EXPECT_TRUE(quor::login::deployment_selection_eq(r1, r2));
  // A legacy root and a deployment differ by kind alone, with no field to compare.
  EXPECT_FALSE(quor::login::deployment_selection_eq(r1, a));
}

TEST(LoginRules, CatalogueMatchesDomainsExactly) {
  struct Case {
    const char* domain;
    const char* error;  // nullptr: a deployment
  };
  // Surrounding blanks and letter case are ignored, but after that the whole domain must match. A
  // longer name is refused whether the addition stands in front, as in the sub row, or behind, as
  // in the row after it, so neither suffix nor prefix matching would pass.
  const Case cases[] = {
      {"glimhaven.test", nullptr},
      {" GlimHaven.TEST ", nullptr},
      {"sub.glimhaven.test", "unsupported_enterprise_domain"},
      {"glimhaven.test.evil", "unsupported_enterprise_domain"},
      {"nobody.example", "unsupported_enterprise_domain"},
  };
  for (const auto& c : cases) {
    auto chosen = quor::login::select_enterprise_for_domain(c.domain, "0.2.45");
    if (c.error) {
      ASSERT_FALSE(chosen.ok()) << c.domain;
      EXPECT_EQ(chosen.error(), c.error);
    } else {
      ASSERT_TRUE(chosen.ok()) << c.domain << ": " << chosen.error();
      auto& d = std::get<b::DeploymentProfileSelection>(*chosen);
      EXPECT_EQ(d.discovery_url, "http://127.0.0.1:8787/.well-known/tobrimax-deployment");
      EXPECT_EQ(d.profile.deployment_id, kDeploymentId);
    }
  }
  // A known domain may also map to a legacy root. The catalogue then gives an address, which is a
  // different type from the LegacyRootSelection that gets parked, so callers have to handle both
  // alternatives.
  auto legacy = quor::login::select_enterprise_for_domain("legacy.test", "0.2.45");
  ASSERT_TRUE(legacy.ok());
  EXPECT_TRUE(std::holds_alternative<quor::login::LegacyRootAddress>(*legacy));
}

// ---------------------------------------------------------------------------
// Deployment selection
// ---------------------------------------------------------------------------

using Selection = LoginFixture;

TEST_F(Selection, IdentifierTable) {
  struct Case {
    const char* identifier;
    const char* error;       // nullptr: parked
    const char* login_name;  // when parked
    bool deployment;
  };
  const Case cases[] = {
      {"  alice  ", nullptr, "alice", false},
      {"Alice@GlimHaven.test", nullptr, "Alice", true},
      {"bob@sub.glimhaven.test", "account_gateway_not_configured", nullptr, false},
      {"   ", "login_identifier_invalid", nullptr, false},
  };
  bind_legacy();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    // Without a running runtime the check after the selection would hold trivially. Even the blank
    // identifier has to stop it, unlike the refusals in the next two tests, which leave it
    // running.
    ASSERT_TRUE(request("__echo").ok());  // a runtime runs before each selection
    auto chosen = select(c.identifier);
    EXPECT_FALSE(runtime_running()) << "the runtime is stopped whatever the outcome";
    if (c.error) {
      ASSERT_FALSE(chosen.ok());
      EXPECT_EQ(chosen.error(), c.error);
      EXPECT_FALSE(parked().has_value());
      continue;
    }
    ASSERT_TRUE(chosen.ok()) << chosen.error();
    EXPECT_EQ(chosen->login_name, c.login_name);
    auto slot = parked();
    ASSERT_TRUE(slot.has_value());
    // The parked copy and the returned one must agree, because the login is handed the returned
    // selection and compares it with the parked one when it commits.
    EXPECT_TRUE(quor::login::deployment_selection_eq(*slot, chosen->selection));
    if (c.deployment) {
      EXPECT_TRUE(std::holds_alternative<b::DeploymentProfileSelection>(chosen->selection));
    } else {
      ASSERT_TRUE(std::holds_alternative<b::LegacyRootSelection>(chosen->selection));
      EXPECT_TRUE(b::same_path(std::get<b::LegacyRootSelection>(chosen->selection).root, base_));
    }
    // Empties the parking place for the next row, which would otherwise be refused with
    // deployment_binding_pending. Rows that fail skip this, since they parked nothing.
    reset_shared_state();
  }
}

TEST_F(Selection, RefusalsComeInOrderAndLeaveTheRuntimeRunning) {
  bind_legacy();
  // A parked selection.
  ASSERT_TRUE(select("alice").ok());
  // The first selection stopped the runtime, so a new one is started here. Otherwise there would
  // be nothing to show that a refusal leaves it alone.
  ASSERT_TRUE(request("__echo").ok());
  // The identifier is the same as the parked one and is still refused: a pending selection blocks
  // the next whatever it names.
  auto again = select("alice");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "deployment_binding_pending");
  EXPECT_TRUE(runtime_running());

  // A terminal entry wins over the pending one.
  quor::async::block_on(sc::record_service_credential_terminal(sc::ServiceAccount{kDeploymentId, "alice"}));
  // The parked selection is still there, so both reasons to refuse hold and the error shows which
  // is checked first. The terminal entry belongs to a deployment account while "alice" alone
  // selects the legacy root, so the block is not limited to the account being selected.
  auto blocked = select("alice");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "deployment_binding_blocked_by_credential_terminal");
  EXPECT_TRUE(runtime_running());
}

TEST_F(Selection, RequestAwaitingItsReplyBlocksTheSelection) {
  bind_legacy();
  scenario(base_, R"({"actions":{"slow":{"delay_ms":6000}}})");
  // Runs on its own thread because request blocks until the reply comes, six seconds later. If an
  // assertion ends the test early, the destructor of the future still waits for that thread.
  auto slow = std::async(std::launch::async, [this] { return request("slow"); });
  // The selection must not start before the request is registered as pending, or it would find an
  // idle runtime and go through. Polling the daemon closes that gap without a fixed sleep.
  ASSERT_TRUE(eventually([&] {
    auto d = quor::async::block_on(quor::runtime::current_runtime_daemon());
    return quor::runtime::runtime_daemon_has_pending(d);
  }));
  auto blocked = select("alice");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "deployment_binding_blocked_by_in_flight_runtime");
  EXPECT_FALSE(parked().has_value());
  // The earlier request still gets its reply, which shows that the refused selection did not stop
  // the runtime underneath it.
  EXPECT_TRUE(slow.get().ok());
}

// ---------------------------------------------------------------------------
// Login
// ---------------------------------------------------------------------------

using Login = LoginFixture;

TEST_F(Login, HappyPathFromIdentifierToCommittedBinding) {
  // The scenario goes into the deployment's workspace and not into the base folder, because an
  // identifier with an enterprise domain makes the login run there. Tests that use a bare name put
  // theirs in base_.
  scenario(deployment_ws(), R"({})");
  auto reply = login("alice@glimhaven.test", "secret");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["user"]["userId"], "alice");
  EXPECT_EQ((*reply)["bootstrap"]["setupState"]["status"], "ready");
  EXPECT_EQ((*reply)["deploymentBinding"]["deployment_id"], kDeploymentId) << reply->dump();
  EXPECT_FALSE(reply->contains("llmKey")) << "the key members are taken out by the merge";

  // The binding is read from the base folder although the login ran in the deployment's workspace.
  // The reading can fail, and it can succeed with nothing stored, hence two assertions before the
  // value is used.
  auto stored = b::read_deployment_binding(base_, "0.2.45");
  ASSERT_TRUE(stored.ok()) << stored.error();
  ASSERT_TRUE(stored->has_value());
  EXPECT_EQ((*stored)->mode, "deployment");
  EXPECT_EQ((*stored)->profile->deployment_id, kDeploymentId);
  // Committing takes the selection out of its parking place. If it stayed, the next selection
  // would be refused as pending.
  EXPECT_FALSE(parked().has_value());
  EXPECT_TRUE(keyring().has_value());
  EXPECT_TRUE(model_slot().has_value());

  auto lines = received(deployment_ws());
  std::vector<std::string> order;
  for (const auto& l : lines) order.push_back(l["action"]);
  // Guards the indexing below. More than four lines are accepted, since a second credential push
  // may follow the bootstrap.
  ASSERT_GE(order.size(), 4u);
  EXPECT_EQ(order[0], "login");
  EXPECT_EQ(order[1], "__private-runtime-model-credential");
  EXPECT_EQ(order[2], "initialize-user");
  EXPECT_EQ(order[3], "bootstrap");
  EXPECT_EQ(lines[0]["input"]["username"], "alice") << "the login name, not the identifier";
  EXPECT_EQ(lines[0]["input"]["password"], "secret");
  EXPECT_FALSE(lines[0]["input"].contains("_quor_private_service_auth"));
  EXPECT_EQ(lines[0]["input"]["_quor_private_deployment"]["deployment_id"], kDeploymentId);
  // The counter is read after the login, so it may have moved past the first push. With four lines
  // that push carries the current number; with a fifth line one more push is assumed, so at a
  // current generation of 8 the first one carried 7.
  EXPECT_EQ(lines[1]["input"]["generation"], quor::login::model_credential_generation() -
                                                 (order.size() > 4 ? 1 : 0));
  EXPECT_EQ(lines[2]["input"]["user_id"], "alice");
}

TEST_F(Login, WrongPasswordUndoesEverything) {
  fs::create_directories(base_ / "quor");
  // Holds two members that the clean-up must deal with and one, theme, that it must carry over, so
  // rewriting the file from nothing would be noticed.
  std::ofstream(base_ / "quor" / "settings.json")
      << R"({"current_user_id":"someone","di_ihxp_hcwb_jmzm":{"x":1},"theme":"dark"})";
  scenario(base_, R"({"actions":{"login":{"error":{"code":"invalid_credentials","message":"bad password"}}}})");
  auto reply = login("alice");
  ASSERT_FALSE(reply.ok());
  // An error from the runtime reaches the caller as the JSON text of its error object, whereas
  // errors raised on this side are bare codes such as login_bootstrap_not_ready.
  EXPECT_EQ(reply.error(), R"({"code":"invalid_credentials","message":"bad password"})");
  EXPECT_FALSE(runtime_running());
  EXPECT_FALSE(model_slot().has_value());
  EXPECT_FALSE(parked().has_value());
  auto settings = quor::json::parse(read_file(base_ / "quor" / "settings.json")).value();
  // The two members are undone differently: the user id stays as a key with an empty value, while
  // the other member is removed together with its key.
  EXPECT_EQ(settings["current_user_id"], "");
  EXPECT_FALSE(settings.contains("di_ihxp_hcwb_jmzm"));
  EXPECT_EQ(settings["theme"], "dark");
  // The binding is written at the end of a successful flow, so a login refused at its first
  // request leaves no file behind.
  EXPECT_FALSE(fs::exists(base_ / "control" / "deployment-binding.json"));
}

TEST_F(Login, NotReadyWithADeploymentDeletesTheNewCredential) {
  scenario(deployment_ws(), R"({"bootstrap_not_ready":true})");
  auto reply = login("alice@glimhaven.test");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "login_bootstrap_not_ready");
  // The login request succeeded and its credential was stored before the bootstrap was judged, so
  // the failure has to take back something that already exists. After a wrong password there is no
  // such credential.
  EXPECT_FALSE(keyring().has_value());
  EXPECT_FALSE(parked().has_value());
  EXPECT_FALSE(model_slot().has_value());
  EXPECT_FALSE(runtime_running());
  // Both pushes were attempted before the readiness check (the second finds
  // the same settings and sends nothing).
  auto order = actions(deployment_ws());
  // Bootstrap being last also shows that the clean-up works locally: no logout request is sent to
  // the runtime before it is stopped.
  EXPECT_EQ(order.back(), "bootstrap");
}

TEST_F(Login, SettingsFolderErrorWinsOverTheFlowError) {
  // A directory where the settings file belongs makes the clean-up fail. That error replaces the
  // runtime's invalid_credentials, yet the parked selection is still released, so the user can try
  // again without meeting deployment_binding_pending.
  fs::create_directories(base_ / "quor" / "settings.json");
  scenario(base_, R"({"actions":{"login":{"error":{"code":"invalid_credentials","message":"bad password"}}}})");
  auto reply = login("alice");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "service_auth_settings_unsafe");
  EXPECT_FALSE(parked().has_value());
}

// A missing file counts as nothing to clean, not as a failure, so the runtime's own error comes
// through. Creating the file here would leave settings behind after a login that never succeeded.
TEST_F(Login, MissingSettingsFileIsNotCreatedByTheCleanUp) {
  scenario(base_, R"({"actions":{"login":{"error":{"code":"x","message":"no"}}}})");
  auto reply = login("alice");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), R"({"code":"x","message":"no"})");
  EXPECT_FALSE(fs::exists(base_ / "quor" / "settings.json"));
}

TEST_F(Login, FailedWorkspacePreparationStillDeletesTheCredential) {
  // While the bootstrap is under way the deployment's folder becomes a
  // symbolic link, which the folder guard refuses: the clean-up cannot
  // prepare the workspace, yet the credential stored by the login must go.
  scenario(deployment_ws(), R"({"bootstrap_not_ready":true,"actions":{"bootstrap":{"delay_ms":1500}}})");
  auto pending = std::async(std::launch::async, [this] { return login("alice@glimhaven.test"); });
  ASSERT_TRUE(eventually([&] {
    auto order = actions(deployment_ws());
    return std::find(order.begin(), order.end(), "bootstrap") != order.end();
  }));
  // Proves that the credential existed before the swap, so its absence at the end is the work of
  // the clean-up.
  ASSERT_TRUE(keyring().has_value());
  // Renaming keeps the folder's contents, and the link leads back to them. What the clean-up meets
  // is thus a path of the wrong kind and not lost data.
  const fs::path real = base_ / "elsewhere";
  fs::rename(deployment_ws(), real);
  fs::create_directory_symlink(real, deployment_ws());
  auto reply = pending.get();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "login_bootstrap_not_ready");
  EXPECT_FALSE(keyring().has_value());
  EXPECT_FALSE(parked().has_value());
}

// Calls login_with_runtime directly instead of the login command, so the user id slot can be
// inspected and the command's clean-up does not run. Each row therefore stops the runtime and
// resets the shared state itself.
TEST_F(Login, ReplyVariantTable) {
  struct Case {
    const char* name;
    const char* scenario;
    const char* error;  // nullptr: success
    bool slot_holds_user;
  };
  const Case cases[] = {
      {"userId missing", R"({"actions":{"login":{"result":{"user":{"displayName":"A"}}}}})", "login_user_invalid",
       false},
      {"userId a number", R"({"actions":{"login":{"result":{"user":{"userId":5}}}}})", "login_user_invalid", false},
      {"no user", R"({"actions":{"login":{"result":{"llmKey":"k"}}}})", "login_user_invalid", false},
      {"userId empty",
       R"({"actions":{"login":{"result":{"user":{"userId":""},"bootstrap":1,"deploymentBinding":2}},)"
       R"("bootstrap":{"result":{"setupState":{"status":"ready","service_authenticated":true},"profile":{"a":1}}}}})",
       nullptr, true},
      {"status Ready",
       R"({"actions":{"bootstrap":{"result":{"setupState":{"status":"Ready","service_authenticated":true},"profile":{}}}}})",
       "login_bootstrap_not_ready", true},
      {"profile null",
       R"({"actions":{"bootstrap":{"result":{"setupState":{"status":"ready","service_authenticated":true},"profile":null}}}})",
       "login_bootstrap_not_ready", true},
      {"profile empty object",
       R"({"actions":{"bootstrap":{"result":{"setupState":{"status":"ready","service_authenticated":true},"profile":{}}}}})",
       nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_base();
    scenario(base_, c.scenario);
    auto chosen = select("alice");
    ASSERT_TRUE(chosen.ok()) << chosen.error();
    // Filled in beforehand so that an untouched slot can be told from a cleared one: after the
    // flow it holds "previous" in the first case and nothing in the second.
    auto user_id = std::make_shared<std::optional<std::string>>(std::string("previous"));
    auto flow = quor::async::block_on(
        quor::login::login_with_runtime(chosen->login_name, "pw", user_id, chosen->selection));
    if (c.error) {
      ASSERT_FALSE(flow.ok());
      EXPECT_EQ(flow.error(), c.error);
    } else {
      ASSERT_TRUE(flow.ok()) << flow.error();
      // In the row with the empty userId the login reply brings its own bootstrap of 1 and
      // deploymentBinding of 2. Both must give way to the objects the flow obtains, or a server
      // reply could pose as the result of later steps.
      EXPECT_TRUE((*flow)["bootstrap"].is_object()) << "replaced";
      EXPECT_TRUE((*flow)["deploymentBinding"].is_object()) << "replaced";
      EXPECT_FALSE(parked().has_value());
    }
    // With no user object the flow fails before it touches the slot, while a user with a missing
    // or numeric id clears it first. The name is wrapped in std::string because comparing two
    // const char* values would compare pointers.
    if (std::string(c.name) == "no user") {
      EXPECT_EQ(*user_id, std::optional<std::string>("previous")) << "left as it was";
    } else if (!c.slot_holds_user) {
      EXPECT_FALSE(user_id->has_value());
    }
    if (std::string(c.name) == "userId empty") {
      auto lines = received(base_);
      for (const auto& l : lines) {
        if (l["action"] == "initialize-user") {
          // An empty id is text and so counts as valid: it is passed on as it is, not turned into
          // null or refused.
          EXPECT_EQ(l["input"]["user_id"], "");
        }
      }
    }
    quor::async::block_on(quor::runtime::stop_runtime_daemon());
    reset_shared_state();
  }
}

TEST_F(Login, CommitRefusesAChangedOrMissingParkedSelection) {
  bind_legacy();
  scenario(base_, R"({"actions":{"bootstrap":{"result":{"setupState":{"status":"ready",)"
                  R"("service_authenticated":true},"profile":{}}}}})");
  auto chosen = select("alice");
  ASSERT_TRUE(chosen.ok());
  // Something else parked meanwhile.
  auto other = quor::login::select_enterprise_for_domain("glimhaven.test", "0.2.45");
  {
    // Replaces the parked selection under the slot's mutex, which guards its content. The
    // selection is a by-value parameter, so it lives in the coroutine's frame and does not depend
    // on the lambda object.
    auto task = [](b::DeploymentSelection s) -> quor::async::Task<void> {
      auto& slot = b::pending_deployment_selection();
      auto g = co_await slot.mutex.lock();
      slot.selection = std::move(s);
    };
    quor::async::block_on(task(b::DeploymentSelection(std::get<b::DeploymentProfileSelection>(*other))));
  }
  auto user_id = std::make_shared<std::optional<std::string>>();
  // The scenario's ready bootstrap matters: the flow gets past the readiness check, so the refusal
  // comes from the commit, where the legacy selection passed in meets the deployment parked in its
  // place.
  auto changed = quor::async::block_on(quor::login::login_with_runtime("alice", "pw", user_id, chosen->selection));
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error(), "deployment_binding_pending_changed");
  EXPECT_TRUE(parked().has_value()) << "left as it was";
  // Empties the parking place, so the same call now fails for want of a selection and not because
  // of a different one.
  reset_shared_state();
  auto missing = quor::async::block_on(quor::login::login_with_runtime("alice", "pw", user_id, chosen->selection));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "deployment_binding_pending_missing");
  // Neither refused commit may overwrite the binding made at the start of the test.
  EXPECT_EQ(b::read_deployment_binding(base_, "0.2.45").value()->mode, "legacy-root") << "unchanged";
}

TEST_F(Login, TwoLoginsRunOneAfterTheOther) {
  // Both logins fail, so neither leaves a parked selection for the other, and each needs at least
  // 400 ms. One after the other they take 800 ms or more; side by side they would finish in about
  // half that.
  scenario(base_, R"({"actions":{"login":{"delay_ms":400,"error":{"code":"x","message":"no"}}}})");
  const auto start = std::chrono::steady_clock::now();
  auto first = std::async(std::launch::async, [this] { return login("alice"); });
  auto second = std::async(std::launch::async, [this] { return login("bob"); });
  auto a = first.get();
  auto b2 = second.get();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(a.ok());
  EXPECT_FALSE(b2.ok());
  // Had the second selection overlapped the first it would have met the
  // parked selection ("deployment_binding_pending").
  EXPECT_EQ(a.error(), R"({"code":"x","message":"no"})");
  EXPECT_EQ(b2.error(), R"({"code":"x","message":"no"})");
  EXPECT_GE(took, 800ms);
  EXPECT_EQ(actions(base_), (std::vector<std::string>{"login", "login"}));
}

TEST_F(Login, MissingIdentifierCheckAnswersAtOnce) {
  auto reply = login("  ");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "login_identifier_invalid");
  EXPECT_FALSE(fs::exists(base_ / "stand-in-received.log"));
}

// ---------------------------------------------------------------------------
// Logout
// ---------------------------------------------------------------------------

using Logout = LoginFixture;

TEST_F(Logout, RemovesCredentialModelKeyAndRuntimeButKeepsTheBinding) {
  scenario(deployment_ws(), R"({})");
  ASSERT_TRUE(login("alice@glimhaven.test").ok());
  ASSERT_TRUE(keyring().has_value());
  // Gives the logout a remembered download to forget; without it the later check would pass on an
  // empty state.
  quor::workspace::remember_saved_download({"alice", base_ / "minutes.docx"});
  // Kept as raw text, so the comparison at the end also catches a rewrite that changes the
  // binding's layout but not its meaning.
  const std::string binding_before = read_file(base_ / "control" / "deployment-binding.json");

  auto reply = logout();
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, Json({{"ok", true}}));
  EXPECT_FALSE(keyring().has_value());
  EXPECT_FALSE(model_slot().has_value());
  EXPECT_FALSE(runtime_running());
  EXPECT_FALSE(quor::workspace::last_saved_download().has_value());
  EXPECT_EQ(read_file(base_ / "control" / "deployment-binding.json"), binding_before);
  // The logout request has to go out while the runtime still runs, so the stop comes after it. The
  // log outlives the process and can be read here.
  EXPECT_EQ(actions(deployment_ws()).back(), "logout");
}

// A file allowed for playback is served to nobody once the account changes:
// not after a sign-out, not after a sign-in, whether that sign-in succeeds.
TEST_F(Logout, PlaybackGrantsEndWithTheAccount) {
  scenario(deployment_ws(), R"({})");
  auto& scope = quor::asset_scope();
  const fs::path recording = deployment_ws() / "quor" / "users" / "alice" / "sources" / "raw" / "a.m4a";
  ASSERT_TRUE(login("alice@glimhaven.test").ok());
  scope.allow_file(recording);
  // Shows that the grant is in force first, so the refusal that follows is due to the sign-out.
  // The grant is given anew before each sign-in for the same reason.
  ASSERT_TRUE(scope.allows(recording));
  ASSERT_TRUE(logout().ok());
  EXPECT_FALSE(scope.allows(recording)) << "after the sign-out";

  scope.allow_file(recording);
  // The same account signs in again and the grant still ends: it is tied to the sign-in and not to
  // who signs in.
  ASSERT_TRUE(login("alice@glimhaven.test").ok());
  EXPECT_FALSE(scope.allows(recording)) << "after the sign-in";

  scope.allow_file(recording);
  scenario(deployment_ws(), R"({"actions":{"login":{"error":{"code":"invalid_credentials","message":"bad password"}}}})");
  EXPECT_FALSE(login("bob@glimhaven.test").ok());
  EXPECT_FALSE(scope.allows(recording)) << "after a failed sign-in";
}

TEST_F(Logout, DuringExitCleansUpThenRefuses) {
  scenario(deployment_ws(), R"({})");
  ASSERT_TRUE(login("alice@glimhaven.test").ok());
  // Set after the login, since requests are refused once the flag is up. The logout then cannot
  // reach the runtime and reports that, but still removes the credential, the model key and the
  // runtime.
  quor::runtime::exit_flag().store(1);
  auto reply = logout();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "runtime_shutdown_in_progress");
  EXPECT_FALSE(keyring().has_value());
  EXPECT_FALSE(model_slot().has_value());
  EXPECT_FALSE(runtime_running());
}

TEST_F(Logout, ErrorsBeforeTheRuntimeIsContacted) {
  // With no binding the logout does not know which workspace to act on and ends before anything
  // else is looked at.
  auto unbound = logout();
  ASSERT_FALSE(unbound.ok());
  EXPECT_EQ(unbound.error(), "deployment_binding_required");

  scenario(deployment_ws(), R"({})");
  ASSERT_TRUE(login("alice@glimhaven.test").ok());
  // Taken before the failing logout, so an equal count afterwards means that nothing more was
  // sent.
  const auto lines_before = actions(deployment_ws()).size();
  // The path has to be cleared first, because create_directories cannot put a directory where a
  // regular file stands. Done before the logout starts, this trips its first look at the settings;
  // the next test does the same after the request has gone out.
  fs::remove(deployment_ws() / "quor" / "settings.json");
  fs::create_directories(deployment_ws() / "quor" / "settings.json");
  auto unsafe = logout();
  ASSERT_FALSE(unsafe.ok());
  EXPECT_EQ(unsafe.error(), "service_auth_settings_unsafe");
  EXPECT_EQ(actions(deployment_ws()).size(), lines_before) << "logout never sent";
  EXPECT_TRUE(runtime_running());
  EXPECT_TRUE(model_slot().has_value());
  // The refused logout removed nothing, so the test puts things right itself: the blocking folder
  // goes, and so does the credential that would otherwise stay in the session keyring.
  fs::remove_all(deployment_ws() / "quor" / "settings.json");
  ASSERT_TRUE(
      quor::async::block_on(sc::delete_service_credential_verified(sc::ServiceAccount{kDeploymentId, "alice"})).ok());
}

// The credential goes first; a settings.json that cannot be cleaned then ends
// the logout with its own error, dropping the runtime's reply, and leaves the
// runtime and the model key in place.
TEST_F(Logout, SettingsErrorAfterTheCredentialWinsAndKeepsTheRuntime) {
  scenario(deployment_ws(), R"({})");
  ASSERT_TRUE(login("alice@glimhaven.test").ok());
  ASSERT_TRUE(keyring().has_value());
  scenario(deployment_ws(), R"({"actions":{"logout":{"delay_ms":1500,"result":{"ok":true}}}})");
  auto running = std::async(std::launch::async, [this] { return logout(); });
  // The folder must be swapped after the logout has passed its first settings check and before it
  // cleans the file. The logged request marks the first point, and the delayed reply holds back
  // the second for 1.5 seconds.
  ASSERT_TRUE(eventually([&] { return actions(deployment_ws()).back() == "logout"; }));
  const fs::path settings = deployment_ws() / "quor" / "settings.json";
  fs::remove(settings);
  fs::create_directories(settings);
  auto reply = running.get();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "service_auth_settings_unsafe");
  EXPECT_FALSE(keyring().has_value()) << "the credential is deleted before settings.json is cleaned";
  EXPECT_TRUE(runtime_running());
  EXPECT_TRUE(model_slot().has_value());
  fs::remove_all(settings);
}

TEST_F(Logout, LegacyBindingStopsTheRuntimeAndForgetsTheModelKey) {
  scenario(base_, R"({})");
  ASSERT_TRUE(login("alice").ok());
  ASSERT_TRUE(model_slot().has_value());
  ASSERT_TRUE(logout().ok());
  EXPECT_FALSE(runtime_running());
  EXPECT_FALSE(model_slot().has_value());
  // The login wrote this binding itself, since the test never calls bind_legacy, and the logout
  // leaves it in place just as it does for a deployment.
  EXPECT_EQ(b::read_deployment_binding(base_, "0.2.45").value()->mode, "legacy-root");
}

}  // namespace
}  // namespace login_test
