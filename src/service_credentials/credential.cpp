// The ServiceCredential record: its JSON forms, identifier rules and validation.

#include <array>
#include <cstdlib>
#include <string>

#include "platform/json/json.hpp"
#include "platform/text/text.hpp"
#include "service_credentials/service_credentials.hpp"

namespace quor::service_credentials {
namespace {

using json::Json;
using json::OrderedJson;

// The position of a name is its field number: read_field switches on it, kOptional is indexed by
// it, and the array form of a record is read in this order. Reordering or inserting a name means
// changing all of them together.
constexpr std::array<std::string_view, 9> kFields = {
    "schema_version", "deployment_id", "canonical_user_id", "access_token",      "refresh_token",
    "token_type",     "expires_at",    "refresh_expires_at", "username",
};
// True at 4, 7 and 8: refresh_token, refresh_expires_at and username. These may be missing from an
// object or be null.
constexpr std::array<bool, 9> kOptional = {false, false, false, false, true, false, false, true, true};
constexpr std::string_view kPrivateAuthKey = "_quor_private_service_auth";

bool is_blank(std::string_view s) { return text::trim(s).empty(); }

bool is_deployment_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_user_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '@' || c == '_';
}

// The length counts the four-byte prefix, leaving 8 to 125 bytes after it. "dep_abc12345" has 12
// bytes and passes; "dep_abc1234" has 11 and fails, as does any upper-case letter.
bool valid_deployment_id(std::string_view id) {
  if (id.size() < 12 || id.size() > 129) return false;
  if (id.substr(0, 4) != "dep_") return false;
  for (std::size_t i = 4; i < id.size(); ++i) {
    if (!is_deployment_byte(static_cast<unsigned char>(id[i]))) return false;
  }
  return true;
}

// One field of the record from a JSON value; false when the type is wrong.
bool read_field(ServiceCredential& out, std::size_t index, const Json& v) {
  auto text_field = [&](std::string& target) {
    if (!v.is_string()) return false;
    target = v.get<std::string>();
    return true;
  };
  auto optional_field = [&](std::optional<std::string>& target) {
    if (v.is_null()) {
      target.reset();
      return true;
    }
    if (!v.is_string()) return false;
    target = v.get<std::string>();
    return true;
  };
  switch (index) {
    case 0:
      // A non-negative integer may be held as signed or unsigned depending on how the value was
      // made, so both kinds are handled. The range check must come before the cast: 4294967297
      // would otherwise narrow to 1 and pass for the supported version. Floating-point numbers
      // such as 1.0 are refused.
      if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > 0xFFFFFFFFull) return false;
        out.schema_version = static_cast<std::uint32_t>(n);
        return true;
      }
      if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n < 0 || n > 0xFFFFFFFFll) return false;
        out.schema_version = static_cast<std::uint32_t>(n);
        return true;
      }
      return false;
    case 1: return text_field(out.deployment_id);
    case 2: return text_field(out.canonical_user_id);
    case 3: return text_field(out.access_token);
    case 4: return optional_field(out.refresh_token);
    case 5: return text_field(out.token_type);
    case 6: return text_field(out.expires_at);
    case 7: return optional_field(out.refresh_expires_at);
    case 8: return optional_field(out.username);
    default: return false;
  }
}

Result<ServiceCredential> refused() { return err(std::string(codes::invalid)); }

// The nine fields in their stored order (kept by OrderedJson; Json sorts them).
template <class J>
J credential_object(const ServiceCredential& c) {
  auto opt = [](const std::optional<std::string>& s) { return s ? J(*s) : J(nullptr); };
  J o = J::object();
  o["schema_version"] = c.schema_version;
  o["deployment_id"] = c.deployment_id;
  o["canonical_user_id"] = c.canonical_user_id;
  o["access_token"] = c.access_token;
  o["refresh_token"] = opt(c.refresh_token);
  o["token_type"] = c.token_type;
  o["expires_at"] = c.expires_at;
  o["refresh_expires_at"] = opt(c.refresh_expires_at);
  o["username"] = opt(c.username);
  return o;
}

}  // namespace

// Joins the ids without checking them; service_credential_account builds the same form but
// validates first.
std::string service_account_key(const ServiceAccount& account) {
  return account.deployment_id + ":" + account.canonical_user_id;
}

bool is_valid_service_user_id(std::string_view id) {
  if (id.empty() || id.size() > 160) return false;
  // The limit of 160 is in bytes, and every byte must be in the ASCII set above, so accented
  // letters fail.
  for (unsigned char c : id) {
    if (!is_user_byte(c)) return false;
  }
  return true;
}

// Neither id may contain ':', so the joined text splits in only one way and two different pairs
// cannot give the same account.
Result<std::string> service_credential_account(std::string_view deployment_id, std::string_view user_id) {
  if (!valid_deployment_id(deployment_id)) return err(std::string(codes::deployment_invalid));
  if (!is_valid_service_user_id(user_id)) return err(std::string(codes::user_invalid));
  std::string account(deployment_id);
  account += ':';
  account += user_id;
  return account;
}

// Checks run from version to ids to text fields, and the first failure decides the code: a record
// with version 2 and a bad user id reports schema_unsupported. expires_at only has to be non-blank
// here; it is neither parsed nor compared with the clock.
Status validate_service_credential(const ServiceCredential& c) {
  if (c.schema_version != 1) return err(std::string(codes::schema_unsupported));
  auto account = service_credential_account(c.deployment_id, c.canonical_user_id);
  if (!account) return std::move(account).take_error();
  if (is_blank(c.access_token) || is_blank(c.expires_at) || is_blank(c.token_type)) {
    return err(std::string(codes::invalid));
  }
  // An absent refresh token is fine, but one that is present must hold more than white space.
  if (c.refresh_token && is_blank(*c.refresh_token)) return err(std::string(codes::invalid));
  return ok();
}

// On unless switched off by one of four words, matched after trimming and lower-casing, so " None
// " disables it. An unset, non-UTF-8 or unknown value leaves it on.
bool service_credential_backend_enabled() {
  const char* raw = std::getenv("QUOR_SERVICE_CREDENTIAL_BACKEND");
  if (raw == nullptr) return true;
  std::string_view value(raw);
  if (!text::is_valid_utf8(value)) return true;
  std::string word = text::ascii_lower(text::trim(value));
  return !(word == "none" || word == "disabled" || word == "local-json" || word == "legacy-json");
}

Result<std::string> service_credential_text(const ServiceCredential& c) {
  // Text that is not UTF-8 cannot be written as JSON.
  auto all_utf8 = [&] {
    auto ok8 = [](const std::optional<std::string>& s) { return !s || text::is_valid_utf8(*s); };
    return text::is_valid_utf8(c.deployment_id) && text::is_valid_utf8(c.canonical_user_id) &&
           text::is_valid_utf8(c.access_token) && text::is_valid_utf8(c.token_type) &&
           text::is_valid_utf8(c.expires_at) && ok8(c.refresh_token) && ok8(c.refresh_expires_at) &&
           ok8(c.username);
  };
  if (!all_utf8()) return err(std::string(codes::invalid));
  return json::dump(credential_object<OrderedJson>(c));
}

Json service_credential_to_value(const ServiceCredential& c) { return credential_object<Json>(c); }

// Accepts two shapes: an array of exactly nine values in kFields order, where optional ones must
// still be present as null, or an object with named members. Only the shape and types are checked;
// the content rules are in validate_service_credential.
Result<ServiceCredential> service_credential_from_value(const Json& value) {
  ServiceCredential out;
  if (value.is_array()) {
    if (value.size() != kFields.size()) return refused();
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (!read_field(out, i, value[i])) return refused();
    }
    return out;
  }
  if (!value.is_object()) return refused();
  std::array<bool, 9> seen{};
  for (auto it = value.begin(); it != value.end(); ++it) {
    // The index stays at nine, one past the last field, when no name matches.
    std::size_t index = kFields.size();
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (it.key() == kFields[i]) index = i;
    }
    if (index == kFields.size()) return refused();  // a key outside the record
    if (!read_field(out, index, it.value())) return refused();
    seen[index] = true;
  }
  // A null optional member counts as seen and a missing one does not, yet both leave the field
  // empty. A missing required field refuses the record.
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (!seen[i] && !kOptional[i]) return refused();
  }
  return out;
}

Result<ServiceCredential> parse_service_credential_text(std::string_view text) {
  // Strict: a repeated key, a BOM or anything but white space after the value refuses it.
  auto parsed = json::parse(text, json::ReadOptions{});
  // The parser's own error is dropped, so malformed text and a wrong record give the same code.
  if (!parsed) return refused();
  return service_credential_from_value(*parsed);
}

// Yields an empty optional when the value is no object or lacks the member, and an error when the
// member is there but unusable.
Result<std::optional<ServiceCredential>> take_private_service_auth(Json& value, std::string_view deployment_id) {
  using Out = std::optional<ServiceCredential>;
  if (!value.is_object()) return Out{};
  auto it = value.find(std::string(kPrivateAuthKey));
  if (it == value.end()) return Out{};
  // Moved out and erased before any check, so the caller's value no longer holds the credential
  // even when an error is returned.
  Json carried = std::move(*it);
  value.erase(it);
  auto credential = service_credential_from_value(carried);
  if (!credential) return std::move(credential).take_error();
  auto valid = validate_service_credential(*credential);
  if (!valid) return std::move(valid).take_error();
  // Only the deployment is compared with the caller's; the user id has been checked for form
  // alone.
  if (credential->deployment_id != deployment_id) return err(std::string(codes::identity_mismatch));
  return Out{std::move(*credential)};
}

}  // namespace quor::service_credentials
