#pragma once
// The account gateway: which deployment serves an e-mail address whose domain
// the built-in catalogue does not list. This build has no gateway address, so
// account_gateway_config() always answers "account_gateway_not_configured";
// the identifier rules, the request body and the reply mapping are complete
// for a build that has one. The HTTPS exchange itself uses platform/http.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/core/result.hpp"
#include "platform/url/url.hpp"

namespace quor::account_gateway {

// The operating system and processor architecture of this build.
#if defined(__x86_64__)
inline constexpr std::string_view kPlatform = "linux-x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kPlatform = "linux-aarch64";
#else
inline constexpr std::string_view kPlatform = "linux-unknown";
#endif
inline constexpr std::string_view kResolvePath = "/v1/deployment/resolve";
inline constexpr std::size_t kMaxReplyBytes = 8192;

struct PlainIdentifier {
  std::string name;  // trimmed; holds no '@'
  bool operator==(const PlainIdentifier&) const = default;
};
struct EmailIdentifier {
  std::string address;     // trimmed, ASCII lower case
  std::string domain;      // part of `address` after '@'
  std::string local_part;  // part before '@' as typed
  bool operator==(const EmailIdentifier&) const = default;
};
using LoginIdentifier = std::variant<PlainIdentifier, EmailIdentifier>;

struct ResolvedDeployment {
  std::string deployment_id;
  std::string discovery_url;
  bool operator==(const ResolvedDeployment&) const = default;
};

Result<LoginIdentifier> validate_login_identifier(std::string_view identifier);
Result<std::string> account_gateway_config();
Result<url::Url> account_gateway_url(std::string_view address);
Status check_account_lookup_type(std::string_view type);
// Compact JSON body of the lookup, keys in the protocol's order.
std::string write_account_gateway_request(std::string_view address, std::string_view app_version,
                                          std::string_view platform = kPlatform);
Result<ResolvedDeployment> parse_account_gateway_reply(std::uint16_t http_status, std::string_view body);
bool same_https_origin(std::string_view a, std::string_view b);

}  // namespace quor::account_gateway
