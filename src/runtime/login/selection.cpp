// The first half of a login: the identifier chooses a deployment (built-in
// catalogue, or the account gateway and deployment discovery in a build that
// has a gateway address), which is parked in pending_deployment_selection.

#include <mutex>

#include "account_gateway/account_gateway.hpp"
#include "deployment_binding/runtime_context.hpp"
#include "platform/http/http.hpp"
#include "platform/text/text.hpp"
#include "runtime/login/login.hpp"
#include "service_credentials/service_credentials.hpp"

namespace quor::login {

namespace {

namespace gw = account_gateway;

// Upper bounds in bytes for the two reply bodies; going over one gives the "too_large" error of
// that step.
constexpr std::size_t kGatewayLimit = 8192;
constexpr std::size_t kDiscoveryLimit = 65536;
constexpr std::chrono::milliseconds kHttpsTimeout{10000};

// Guards gateway_cell(); take it for every read or write of the cell.
std::mutex& gateway_mutex() {
  static std::mutex m;
  return m;
}
std::optional<AccountGatewaySetting>& gateway_cell() {
  static std::optional<AccountGatewaySetting> s;
  return s;
}
// Returns a copy, so the network calls that follow run without the mutex.
std::optional<AccountGatewaySetting> gateway_setting() {
  std::lock_guard lock(gateway_mutex());
  return gateway_cell();
}

Error invalid_catalog() { return err("bundled_enterprise_catalog_invalid"); }

// Returns the single row with a legacy mode, or null when there is none or more than one, since a
// plain username carries no domain to pick between them. The pointer refers into `catalog`, which
// must outlive it.
const binding::BundledEnterprise* find_legacy_row(const binding::BundledEnterpriseCatalog& catalog) {
  const binding::BundledEnterprise* found = nullptr;
  for (const auto& row : catalog.enterprises) {
    if (row.mode == "legacy-root" || row.mode == "packaged-legacy-deployment") {
      if (found) return nullptr;
      found = &row;
    }
  }
  return found;
}

// Accepts tab and 0x20 to 0x7e. Other control bytes and everything from 0x7f up are refused; an
// empty text passes.
bool visible_ascii_or_tab(std::string_view s) {
  for (unsigned char c : s) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

// Gateway steps 3-9 (blocking: run on the pool).
Result<gw::ResolvedDeployment> gateway_lookup(const AccountGatewaySetting& setting, const std::string& address) {
  // Serves only as a validity check; the request below is sent to setting.address itself.
  auto url = gw::account_gateway_url(setting.address);
  if (!url) return err("account_gateway_url_invalid");
  std::string value(text::trim(address));
  value = text::ascii_lower(value);
  // The length is measured in bytes after trimming, so surrounding blanks do not count towards the
  // 254.
  if (value.empty() || value.size() > 254) return err("account_gateway_lookup_invalid");
  http::Request request;
  request.method = "POST";
  request.url = setting.address;
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = gw::write_account_gateway_request(value, binding::kAppVersion);
  request.timeout = kHttpsTimeout;
  request.max_body_bytes = kGatewayLimit;
  request.ca_file = setting.ca_file;
  // Judges the reply by its head: a false result surfaces below as Refused. The test is on the
  // lower-cased prefix, so "Application/JSON; charset=utf-8" passes. The status is not looked at
  // here but handed to parse_account_gateway_reply.
  auto head_check = [](const http::Response& head) {
    auto type = head.header("content-type");
    if (!type || !visible_ascii_or_tab(*type)) return false;
    return text::ascii_lower(*type).rfind("application/json", 0) == 0;
  };
  auto outcome = http::send(request, head_check);
  if (!outcome.ok()) {
    switch (outcome.failure) {
      case http::Failure::Refused:
        return err("account_gateway_response_invalid");
      case http::Failure::TooLarge:
        return err("account_gateway_response_too_large");
      // Every failure other than a refused head or an oversized body, such as a timeout, is
      // reported as the gateway being unavailable.
      default:
        return err("account_gateway_unavailable");
    }
  }
  return gw::parse_account_gateway_reply(static_cast<std::uint16_t>(outcome.response->status),
                                         outcome.response->body);
}

// Gateway steps 10-16 after the lookup (blocking).
Result<binding::DeploymentSelection> gateway_choice(const AccountGatewaySetting& setting,
                                                    const gw::ResolvedDeployment& resolved,
                                                    const binding::fs::path& base) {
  // A gateway answer that points at the legacy service's own origin selects the legacy root at
  // once, with no discovery request. Without a configured legacy origin this branch is never
  // taken.
  if (setting.legacy_service_origin && gw::same_https_origin(resolved.discovery_url, *setting.legacy_service_origin)) {
    return binding::legacy_root_selection(base);
  }
  // The id is checked before the discovery request, so a malformed one costs no network call.
  if (auto id = binding::validate_deployment_id(resolved.deployment_id); !id) return err(id.error());
  auto discovery = binding::build_discovery_url(resolved.discovery_url);
  if (!discovery) return err("deployment_discovery_url_invalid");
  auto profile = discover_deployment_profile(discovery->url, setting.ca_file);
  if (!profile) return std::move(profile).take_error();
  // The profile has to fit the origin it was fetched from and this app version.
  if (auto valid = binding::validate_deployment_profile(*profile, discovery->origin, binding::kAppVersion); !valid) {
    return err(valid.error());
  }
  // The gateway and the discovered profile must agree on the deployment id; otherwise the login
  // would bind to a deployment other than the one the gateway resolved.
  if (auto same = binding::check_gateway_profile_id(*profile, resolved.deployment_id); !same) return err(same.error());
  return binding::DeploymentSelection(binding::DeploymentProfileSelection{discovery->url, std::move(*profile)});
}

Result<binding::DeploymentSelection> gateway_branch(const std::string& address, const binding::fs::path& base) {
  auto setting = gateway_setting();
  // A setting supplied by tests wins. Otherwise the configured address is used, with no CA file of
  // its own and no legacy origin, so the legacy shortcut in gateway_choice does not apply.
  if (!setting) {
    auto configured = gw::account_gateway_config();
    if (!configured) return err(configured.error());
    setting = AccountGatewaySetting{*configured, {}, std::nullopt};
  }
  auto resolved = gateway_lookup(*setting, address);
  if (!resolved) return std::move(resolved).take_error();
  return gateway_choice(*setting, *resolved, base);
}

// Step 8 for an e-mail form (blocking parts included: network, folders).
Result<binding::DeploymentSelection> choose_for_email(const gw::EmailIdentifier& email, const binding::fs::path& base) {
  auto choice = select_enterprise_for_domain(email.domain, binding::kAppVersion);
  if (!choice) {
    // Only a domain that the catalogue does not list goes on to the gateway. Any other error, such
    // as a damaged catalogue, ends the choice here instead of being hidden by a network lookup.
    if (choice.error() == "unsupported_enterprise_domain") return gateway_branch(email.address, base);
    return std::move(choice).take_error();
  }
  if (auto* legacy = std::get_if<LegacyRootAddress>(&*choice)) {
    // The row's address is only checked; the selection itself is built from the local `base`
    // folder.
    if (auto checked = binding::check_legacy_service_address(legacy->address); !checked) return err(checked.error());
    return binding::legacy_root_selection(base);
  }
  if (auto* packaged = std::get_if<binding::PackagedLegacyDeployment>(&*choice)) {
    return binding::DeploymentSelection(binding::PackagedLegacySelection{std::move(*packaged)});
  }
  return binding::DeploymentSelection(std::get<binding::DeploymentProfileSelection>(std::move(*choice)));
}

// Checks the address of the legacy enterprise first, then lets select_for_plain_username read the
// catalogue row that decides between the root and the packaged deployment.
Result<binding::DeploymentSelection> choose_for_plain(const binding::fs::path& base) {
  auto address = binding::find_legacy_root_enterprise();
  if (!address) return std::move(address).take_error();
  if (auto checked = binding::check_legacy_service_address(*address); !checked) return err(checked.error());
  return select_for_plain_username(base);
}

// Runs on the blocking pool, since the e-mail path may read folders and make two HTTP requests.
// The plain path makes no request in this code.
Result<binding::DeploymentSelection> choose(const gw::LoginIdentifier& identifier, binding::fs::path base) {
  if (const auto* plain = std::get_if<gw::PlainIdentifier>(&identifier)) {
    (void)plain;
    return choose_for_plain(base);
  }
  return choose_for_email(std::get<gw::EmailIdentifier>(identifier), base);
}

// Passed to the exclusive acquisition: answering false gives up instead of waiting on, so a login
// is refused while requests are still in flight.
Task<bool> refuse_on_expiry() { co_return false; }

}  // namespace

void set_account_gateway_for_tests(std::optional<AccountGatewaySetting> setting) {
  std::lock_guard lock(gateway_mutex());
  gateway_cell() = std::move(setting);
}

Result<binding::DeploymentSelection> select_for_plain_username(const binding::fs::path& base) {
  auto catalog = binding::load_enterprise_catalog();
  if (!catalog) return std::move(catalog).take_error();
  const auto* row = find_legacy_row(*catalog);
  if (!row) return invalid_catalog();
  if (row->mode == "packaged-legacy-deployment") {
    // The mode promises a packaged deployment, so a row without one makes the whole catalogue
    // invalid rather than falling back to the legacy root.
    if (!row->packaged_legacy_deployment) return invalid_catalog();
    return binding::DeploymentSelection(binding::PackagedLegacySelection{*row->packaged_legacy_deployment});
  }
  return binding::legacy_root_selection(base);
}

// The first row listing the domain decides; later rows with the same domain are not consulted.
// Nothing here touches the network: a "local-jwt" row brings its profile with it.
Result<EnterpriseChoice> select_enterprise_for_domain(std::string_view domain, std::string_view app_version) {
  auto catalog = binding::load_enterprise_catalog();
  if (!catalog) return std::move(catalog).take_error();
  // Only the input is trimmed and lower-cased; catalogue domains are compared as stored. "
  // Example.COM " therefore finds a stored "example.com", but a stored "Example.com" would never
  // match.
  const std::string key = text::ascii_lower(std::string(text::trim(domain)));
  for (const auto& row : catalog->enterprises) {
    bool match = false;
    for (const auto& d : row.domain) {
      if (d == key) {
        match = true;
        break;
      }
    }
    if (!match) continue;
    if (row.mode == "local-jwt") {
      if (!row.profile) return invalid_catalog();
      auto origin = binding::enterprise_address_origin(row.address);
      if (!origin) return std::move(origin).take_error();
      // Copied because the catalogue is local to this call and the profile is moved into the
      // result.
      binding::DeploymentProfile profile = *row.profile;
      if (auto valid = binding::validate_deployment_profile(profile, *origin, app_version); !valid) {
        return err(valid.error());
      }
      // Builds the same kind of selection that discovery yields, with the URL put together from
      // the row's origin and the fixed discovery path.
      return EnterpriseChoice(
          binding::DeploymentProfileSelection{*origin + std::string(binding::kDiscoveryPath), std::move(profile)});
    }
    if (row.mode == "legacy-root") return EnterpriseChoice(LegacyRootAddress{row.address});
    if (row.mode == "packaged-legacy-deployment") {
      if (!row.packaged_legacy_deployment) return invalid_catalog();
      return EnterpriseChoice(*row.packaged_legacy_deployment);
    }
    // The domain matched but the mode is unknown: this is a catalogue error, not an unsupported
    // domain, so the gateway is not tried.
    return invalid_catalog();
  }
  // choose_for_email compares against this exact text to enter the gateway branch, so both places
  // have to change together.
  return err("unsupported_enterprise_domain");
}

Result<binding::DeploymentProfile> discover_deployment_profile(const std::string& discovery_url,
                                                               const std::string& ca_file) {
  http::Request request;
  request.method = "GET";
  request.url = discovery_url;
  request.timeout = kHttpsTimeout;
  request.max_body_bytes = kDiscoveryLimit;
  request.ca_file = ca_file;
  // Any 2xx status is accepted; another one is refused at the head and becomes
  // "deployment_discovery_rejected".
  auto head_check = [](const http::Response& head) { return head.status >= 200 && head.status <= 299; };
  auto outcome = http::send(request, head_check);
  if (!outcome.ok()) {
    switch (outcome.failure) {
      case http::Failure::Refused:
        return err("deployment_discovery_rejected");
      case http::Failure::TooLarge:
        return err("deployment_profile_too_large");
      default:
        return err("deployment_discovery_unavailable");
    }
  }
  auto profile = binding::read_deployment_profile(outcome.response->body);
  // The reader's own error is replaced, so callers see one code for every unreadable profile.
  if (!profile) return err("deployment_profile_invalid");
  return profile;
}

bool deployment_selection_eq(const binding::DeploymentSelection& a, const binding::DeploymentSelection& b) {
  // Different alternatives are never equal. Past this line both hold the same one, so the std::get
  // calls on `b` cannot throw.
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<binding::LegacyRootSelection>(&a)) {
    return binding::same_path(x->root, std::get<binding::LegacyRootSelection>(b).root);
  }
  if (const auto* x = std::get_if<binding::PackagedLegacySelection>(&a)) {
    const auto& p = x->deployment;
    const auto& q = std::get<binding::PackagedLegacySelection>(b).deployment;
    return p.deployment_id == q.deployment_id && p.company_slug == q.company_slug &&
           p.company_name == q.company_name && p.environment == q.environment && p.auth_mode == q.auth_mode &&
           p.auth_origin == q.auth_origin && p.brain_origin == q.brain_origin;
  }
  const auto& x = std::get<binding::DeploymentProfileSelection>(a);
  const auto& y = std::get<binding::DeploymentProfileSelection>(b);
  const auto& p = x.profile;
  const auto& q = y.profile;
  // Compares field by field, so a field added to the profile must be added here too, or two
  // selections that differ only in it would count as equal.
  return x.discovery_url == y.discovery_url && p.profile_version == q.profile_version &&
         p.config_revision == q.config_revision && p.deployment_id == q.deployment_id &&
         p.company_slug == q.company_slug && p.company_name == q.company_name && p.environment == q.environment &&
         binding::auth_profile_eq(p.auth, q.auth) && p.brain.origin == q.brain.origin &&
         p.brain.api_contract_version == q.brain.api_contract_version &&
         binding::compatibility_profile_eq(p.compatibility, q.compatibility);
}

// Refusals that depend on the current state come first, while the runtime still runs, so a refused
// login leaves it untouched. After the stop, a bad identifier or a failed choice returns with
// nothing parked and the runtime down.
Task<Result<LoginSelection>> bind_deployment_for_login(std::string identifier) {
  // 1. Exclusive use of the runtime until the selection is parked.
  auto usage = co_await runtime::acquire_runtime_usage_exclusive(refuse_on_expiry);
  // Uses the same error as the pending check below: in both cases unfinished work of the runtime
  // stands in the way.
  if (!usage) co_return err("deployment_binding_blocked_by_in_flight_runtime");

  // 2-4. Refusals, in this order.
  if (!(co_await service_credentials::service_credential_terminal_clear())) {
    co_return err("deployment_binding_blocked_by_credential_terminal");
  }
  {
    runtime::DaemonRef daemon = co_await runtime::current_runtime_daemon();
    const bool in_flight = runtime::runtime_daemon_has_pending(daemon);
    daemon.reset();
    if (in_flight) co_return err("deployment_binding_blocked_by_in_flight_runtime");
  }
  {
    auto& slot = binding::pending_deployment_selection();
    auto guard = co_await slot.mutex.lock();
    // A selection that is still parked belongs to an earlier bind and must not be overwritten, so
    // a second login is turned away.
    if (slot.selection) co_return err("deployment_binding_pending");
  }

  // 5. From here on the runtime stays stopped whatever happens.
  co_await runtime::stop_runtime_daemon();

  // 6-7. The identifier and the login name.
  auto identifier_checked = account_gateway::validate_login_identifier(identifier);
  if (!identifier_checked) co_return err(identifier_checked.error());
  std::string login_name;
  if (const auto* plain = std::get_if<account_gateway::PlainIdentifier>(&*identifier_checked)) {
    login_name = plain->name;
  } else {
    login_name = std::get<account_gateway::EmailIdentifier>(*identifier_checked).local_part;
  }

  // 8. The choice (folders and network: on the blocking pool).
  const binding::fs::path base = binding::workspace_base_root();
  // Starts as an error, and an exception from the pool is turned into the same one, so the caller
  // always gets a Result and no exception from the choice escapes.
  Result<binding::DeploymentSelection> chosen = err("account_gateway_unavailable");
  try {
    // The pool works on copies of the identifier and the folder, while the exclusive hold on the
    // runtime stays in place for the whole lookup.
    chosen = co_await async::run_blocking(choose, *identifier_checked, base);
  } catch (...) {
    chosen = err("account_gateway_unavailable");
  }
  if (!chosen) co_return err(chosen.error());

  // 9-10. Park a copy.
  {
    auto& slot = binding::pending_deployment_selection();
    auto guard = co_await slot.mutex.lock();
    // A copy stays in the slot because the original is moved into the return value, which gives
    // the caller its own selection to compare with later.
    slot.selection = *chosen;
  }
  // 11. The exclusive hold ends with `usage`.
  usage.reset();
  co_return LoginSelection{std::move(*chosen), std::move(login_name)};
}

}  // namespace quor::login
