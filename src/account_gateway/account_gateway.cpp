/*
 * Sorts a typed login into a plain name or a checked e-mail address, and provides the steps around
 * a gateway lookup for such an address. A caller would validate the identifier, check the gateway
 * URL, write the request body and pass the HTTP status and body of the answer to the reply parser.
 * Nothing here opens a connection or keeps state between calls. Failures come back as fixed code
 * strings, and a reply that departs from the expected shape in any way gets one common code.
 */
#include "account_gateway/account_gateway.hpp"

#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/text/text.hpp"

namespace quor::account_gateway {

namespace {

constexpr char kLookupInvalid[] = "account_gateway_lookup_invalid";
constexpr char kResponseInvalid[] = "account_gateway_response_invalid";

bool is_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool local_part_char(unsigned char c) {
  static constexpr std::string_view kSpecial = ".!#$%&'*+/=?^_`{|}~-";
  return is_alnum(c) || kSpecial.find(static_cast<char>(c)) != std::string_view::npos;
}

// Accepts letters, digits and inner hyphens in dot-separated labels, with at least one dot. Empty
// labels fail, which rules out "a..b", ".a" and "a.".
bool valid_domain(std::string_view domain) {
  if (domain.find('.') == std::string_view::npos) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = domain.find('.', start);
    // Without a further dot the count is npos, so substr takes the rest. For "mail.example.org"
    // the labels start at 0, 5 and 13.
    const std::string_view label = domain.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || label.front() == '-' || label.back() == '-') return false;
    for (unsigned char c : label) {
      if (!is_alnum(c) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

using json::Json;

// A record read from an object holding exactly its keys, or from an array
// holding exactly its fields in order.
bool record_fields(const Json& value, std::initializer_list<std::string_view> keys, std::vector<const Json*>& out) {
  // The pointers put into out refer to elements of value, so value must outlive them. They follow
  // the order of keys, whatever the order in the object.
  out.clear();
  if (value.is_array()) {
    if (value.size() != keys.size()) return false;
    for (const auto& v : value) out.push_back(&v);
    return true;
  }
  // Equal size plus every key found means there are no extra keys: {"status":"x","extra":1} fails
  // against {"status"} because it holds two entries.
  if (!value.is_object() || value.size() != keys.size()) return false;
  for (auto key : keys) {
    auto it = value.find(key);
    if (it == value.end()) return false;
    out.push_back(&*it);
  }
  return true;
}

bool read_status(const Json& value) {
  std::vector<const Json*> f;
  return record_fields(value, {"status"}, f) && f[0]->is_string();
}

bool read_retry(const Json& value) {
  std::vector<const Json*> f;
  // The unsigned test turns away negative numbers, fractions and numbers sent as strings before
  // get() converts the value.
  if (!record_fields(value, {"status", "retry_after_seconds"}, f) || !f[0]->is_string() ||
      !f[1]->is_number_unsigned())
    return false;
  const auto seconds = f[1]->get<std::uint64_t>();
  // From one second to one day. The delay is only checked; callers of the parser receive the error
  // code without it.
  return seconds >= 1 && seconds <= 86400;
}

}  // namespace

// Text without '@' is accepted as a plain name once it is non-empty after trimming. An '@' commits
// the input to the e-mail rules, and a failure there gives kLookupInvalid; it does not fall back
// to a plain name.
Result<LoginIdentifier> validate_login_identifier(std::string_view identifier) {
  const std::string_view trimmed = text::trim(identifier);
  if (trimmed.empty()) return err("login_identifier_invalid");
  const std::size_t at = trimmed.find('@');
  if (at == std::string_view::npos) return LoginIdentifier(PlainIdentifier{std::string(trimmed)});

  const auto invalid = [] { return err(kLookupInvalid); };
  for (unsigned char c : trimmed) {
    // With other bytes excluded first, the size limits below count characters as well as bytes,
    // and ASCII lower-casing is enough.
    if (c >= 0x80) return invalid();
  }
  if (trimmed.size() > 254) return invalid();
  for (unsigned char c : trimmed) {
    if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ') return invalid();
  }
  if (trimmed.find('@', at + 1) != std::string_view::npos) return invalid();
  const std::string_view local = trimmed.substr(0, at);
  const std::string_view domain = trimmed.substr(at + 1);
  if (local.empty() || local.size() > 64 || domain.empty()) return invalid();
  for (unsigned char c : local) {
    if (!local_part_char(c)) return invalid();
  }
  if (!valid_domain(domain)) return invalid();
  EmailIdentifier email;
  email.address = text::ascii_lower(trimmed);
  email.domain = email.address.substr(at + 1);
  email.local_part = std::string(local);
  return LoginIdentifier(std::move(email));
}

Result<std::string> account_gateway_config() { return err("account_gateway_not_configured"); }

Result<url::Url> account_gateway_url(std::string_view address) {
  const auto invalid = [] { return err("account_gateway_url_invalid"); };
  auto u = url::parse(text::trim(address));
  // Only https with exactly kResolvePath passes. Credentials, a query or a fragment are refused,
  // not stripped.
  if (!u.ok() || u->opaque || u->scheme != "https" || !u->username.empty() || !u->password.empty() || u->query ||
      u->fragment || u->path != kResolvePath)
    return invalid();
  return std::move(*u);
}

Status check_account_lookup_type(std::string_view type) {
  if (type != "email") return err(kLookupInvalid);
  return ok();
}

std::string write_account_gateway_request(std::string_view address, std::string_view app_version,
                                          std::string_view platform) {
  // The ordered type keeps keys as inserted, so the order of these assignments is the order in the
  // output.
  json::OrderedJson body = json::OrderedJson::object();
  body["lookup"] = json::OrderedJson::object();
  body["lookup"]["type"] = "email";
  body["lookup"]["value"] = std::string(address);
  body["client"] = json::OrderedJson::object();
  body["client"]["app"] = "quor";
  body["client"]["version"] = std::string(app_version);
  body["client"]["platform"] = std::string(platform);
  body["client"]["distribution_line"] = "quor-universal";
  return json::dump(body);
}

// The JSON status and the HTTP status must agree: "resolved" with 429 matches no case and ends as
// invalid.
Result<ResolvedDeployment> parse_account_gateway_reply(std::uint16_t http_status, std::string_view body) {
  const auto invalid = [] { return err(kResponseInvalid); };
  json::ReadOptions options;
  options.allow_duplicate_keys = true;  // a generic value: the last of a repeated key wins
  options.max_depth = 128;
  auto parsed = json::parse(body, options);
  if (!parsed.ok()) return invalid();
  const Json& value = *parsed;
  if (!value.is_object()) return invalid();
  auto status_it = value.find("status");
  if (status_it == value.end() || !status_it->is_string()) return invalid();
  const std::string status = status_it->get<std::string>();

  if (status == "resolved" && http_status == 200) {
    std::vector<const Json*> f;
    if (!record_fields(value, {"status", "deployment"}, f) || !f[0]->is_string()) return invalid();
    std::vector<const Json*> d;
    // The outer reply must be an object, but record_fields() also takes the deployment as a
    // two-element array, id first.
    if (!record_fields(*f[1], {"deployment_id", "discovery_url"}, d) || !d[0]->is_string() || !d[1]->is_string())
      return invalid();
    return ResolvedDeployment{d[0]->get<std::string>(), d[1]->get<std::string>()};
  }
  // One expected pairing of JSON status and HTTP status, with the error code it maps to; retry
  // says whether the body must also carry retry_after_seconds.
  struct Row {
    const char* status;
    std::uint16_t http;
    bool retry;
    const char* code;
  };
  static constexpr Row kRows[] = {
      {"disabled", 200, false, "account_gateway_disabled"},
      {"not_found", 200, false, "account_gateway_not_found"},
      {"migrating", 200, true, "account_gateway_migrating"},
      {"rate_limited", 429, true, "account_gateway_rate_limited"},
      {"invalid_request", 400, false, "account_gateway_lookup_invalid"},
      {"unavailable", 503, false, "account_gateway_unavailable"},
  };
  for (const auto& row : kRows) {
    if (status != row.status || http_status != row.http) continue;
    // A matching status is not enough. A "rate_limited" reply with 429 but no valid delay yields
    // the invalid-response code, not its own.
    if (!(row.retry ? read_retry(value) : read_status(value))) return invalid();
    return err(row.code);
  }
  return invalid();
}

// Compares origins only, so paths may differ. If either address fails to parse or is not https the
// answer is false, even for two identical strings.
bool same_https_origin(std::string_view a, std::string_view b) {
  auto x = url::parse(text::trim(a));
  auto y = url::parse(text::trim(b));
  if (!x.ok() || !y.ok() || x->scheme != "https" || y->scheme != "https") return false;
  return x->origin() == y->origin();
}

}  // namespace quor::account_gateway
