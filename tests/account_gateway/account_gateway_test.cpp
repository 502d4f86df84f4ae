// Login identifiers, the gateway address rule, the request body and the reply mapping.
#include <gtest/gtest.h>

#include "account_gateway/account_gateway.hpp"

namespace quor::account_gateway {
namespace {

// Folds the result into one string, so that a table can hold "ok" and error codes in the same
// column.
std::string code_of(std::string_view identifier) {
  auto r = validate_login_identifier(identifier);
  return r.ok() ? "ok" : r.error();
}

TEST(LoginIdentifier, PlainNamesAreOnlyTrimmed) {
  // The input opens with a space, a tab and U+3000, the ideographic space, and all three are
  // trimmed; the space inside the name and the "!!" stay. Without an '@' the value comes back as a
  // PlainIdentifier.
  auto r = validate_login_identifier(" \t\xE3\x80\x80\xE7\x94\xA8\xE6\x88\xB7 name!!\n");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(std::get<PlainIdentifier>(*r).name, "\xE7\x94\xA8\xE6\x88\xB7 name!!");
  // U+00A0 counts as white space too, so nothing is left after trimming and the name is refused
  // like an empty one.
  EXPECT_EQ(code_of(" \t\xC2\xA0 "), "login_identifier_invalid");
  EXPECT_EQ(code_of(""), "login_identifier_invalid");
}

TEST(LoginIdentifier, EmailForm) {
  auto r = validate_login_identifier("  Jane.Doe@Sub.Example.COM ");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(std::get<EmailIdentifier>(*r), (EmailIdentifier{"jane.doe@sub.example.com", "sub.example.com", "Jane.Doe"}));

  const std::string domain = "@" + std::string(63, 'd') + "." + std::string(63, 'd') + "." + std::string(60, 'd') + ".co";
  const std::string local64(64, 'a');
  // Of the 254 bytes, 64 are the local part and 3 the final ".co", so 187 bytes of domain are
  // kept, '@' included: two labels of 63 and one cut from 60 to 58.
  const std::string at254 = local64 + domain.substr(0, 254 - 64 - 3) + ".co";
  ASSERT_EQ(at254.size(), 254u);
  struct Case {
    std::string id;
    const char* expected;
  };
  // Dots may stand anywhere in the local part, whereas a domain label must be non-empty, may not
  // begin or end with '-' and may not hold '_'; at least two labels are needed. Non-ASCII bytes
  // are refused on both sides of the '@'.
  const Case cases[] = {
      {at254, "ok"},
      {"a" + at254, "account_gateway_lookup_invalid"},  // 255 bytes
      {local64 + "@x.test", "ok"},
      {local64 + "a@x.test", "account_gateway_lookup_invalid"},
      {".a..b.@x.test", "ok"},
      {"a!#$%&'*+/=?^_`{|}~-@x.test", "ok"},
      {"a@@x.test", "account_gateway_lookup_invalid"},
      {"a@b@x.test", "account_gateway_lookup_invalid"},
      {"a@", "account_gateway_lookup_invalid"},
      {"a b@x.test", "account_gateway_lookup_invalid"},
      {"@x.test", "account_gateway_lookup_invalid"},
      {"a@xtest", "account_gateway_lookup_invalid"},
      {"a@-x.test", "account_gateway_lookup_invalid"},
      {"a@x-.test", "account_gateway_lookup_invalid"},
      {"a@x..test", "account_gateway_lookup_invalid"},
      {"a@.x.test", "account_gateway_lookup_invalid"},
      {"a@x.test.", "account_gateway_lookup_invalid"},
      {"a@x_y.test", "account_gateway_lookup_invalid"},
      {"\xC3\xA9@x.test", "account_gateway_lookup_invalid"},
      {"a@\xC3\xA9.test", "account_gateway_lookup_invalid"},
      {"a(b)@x.test", "account_gateway_lookup_invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(code_of(c.id), c.expected) << c.id;
}

TEST(GatewayConfig, NotConfiguredInThisBuild) {
  EXPECT_EQ(account_gateway_config().error(), "account_gateway_not_configured");
  EXPECT_TRUE(check_account_lookup_type("email").ok());
  EXPECT_EQ(check_account_lookup_type("Email").error(), "account_gateway_lookup_invalid");
}

TEST(GatewayUrl, AddressRule) {
  auto ok = account_gateway_url(" HTTPS://GATEWAY.Example.com:443/v1/deployment/resolve ");
  ASSERT_TRUE(ok.ok());
  // The parsed form has lost the outer spaces, the upper case of scheme and host, and the default
  // port 443.
  EXPECT_EQ(ok->href(), "https://gateway.example.com/v1/deployment/resolve");
  // Each entry departs from the accepted form in some way. A bare '?' or '#' is refused even with
  // nothing after it, so looking for a non-empty query or fragment would not be enough.
  for (const char* bad : {"https://g.example.com/v1/deployment/resolve/", "http://g.example.com/v1/deployment/resolve",
                          "https://g.example.com/v1/deployment/resolve?", "https://u@g.example.com/v1/deployment/resolve",
                          "https://g.example.com/v1/deployment/resolve#", "https://g.example.com/", "not a url"}) {
    auto r = account_gateway_url(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), "account_gateway_url_invalid");
  }
}

TEST(GatewayRequest, BodyInProtocolOrder) {
  // The body is compared as text, so the key order and the absence of spaces are part of the
  // expectation.
  EXPECT_EQ(write_account_gateway_request("jane@x.test", "0.2.45"),
            R"({"lookup":{"type":"email","value":"jane@x.test"},)"
            R"("client":{"app":"quor","version":"0.2.45","platform":"linux-x86_64","distribution_line":"quor-universal"}})");
}

TEST(GatewayReply, Mapping) {
  struct Case {
    std::uint16_t http;
    const char* body;
    const char* expected;
  };
  // The HTTP code and the status must agree: "not_found" counts with 200 but not 404,
  // "rate_limited" with 429 but not 200. retry_after_seconds must be an integer from 1 to 86400,
  // hence the rows at 0, 1, 86400 and 86401. The deployment may be an object or an array of id and
  // address, but the reply itself must be an object. Unknown keys and trailing text are refused,
  // and of a repeated key the last value counts.
  const Case cases[] = {
      {200, R"({"status":"resolved","deployment":{"deployment_id":"dep_x","discovery_url":"https://x"}})", "resolved"},
      {200, R"({"status":"resolved","deployment":["dep_x","https://x"]})", "resolved"},
      {200, R"({"status":"resolved","deployment":["dep_x"]})", "account_gateway_response_invalid"},
      {200, R"({"status":"resolved","deployment":{"deployment_id":"dep_x","discovery_url":"https://x"},"x":1})",
       "account_gateway_response_invalid"},
      {200, R"({"status":"resolved","deployment":{"deployment_id":1,"discovery_url":"https://x"}})",
       "account_gateway_response_invalid"},
      {200, R"({"status":"disabled"})", "account_gateway_disabled"},
      {200, R"({"status":"disabled","reason":"x"})", "account_gateway_response_invalid"},
      {200, R"({"status":"not_found"})", "account_gateway_not_found"},
      {404, R"({"status":"not_found"})", "account_gateway_response_invalid"},
      {200, R"({"status":"migrating","retry_after_seconds":86400})", "account_gateway_migrating"},
      {429, R"({"status":"rate_limited","retry_after_seconds":1})", "account_gateway_rate_limited"},
      {200, R"({"status":"rate_limited","retry_after_seconds":1})", "account_gateway_response_invalid"},
      {429, R"({"status":"rate_limited","retry_after_seconds":0})", "account_gateway_response_invalid"},
      {429, R"({"status":"rate_limited","retry_after_seconds":86401})", "account_gateway_response_invalid"},
      {429, R"({"status":"rate_limited","retry_after_seconds":30.5})", "account_gateway_response_invalid"},
      {429, R"({"status":"rate_limited","retry_after_seconds":-1})", "account_gateway_response_invalid"},
      {429, R"({"status":"rate_limited"})", "account_gateway_response_invalid"},
      {400, R"({"status":"invalid_request"})", "account_gateway_lookup_invalid"},
      {503, R"({"status":"unavailable"})", "account_gateway_unavailable"},
      {200, R"({"status":"Resolved"})", "account_gateway_response_invalid"},
      {200, R"({"status":"not_found","status":"disabled"})", "account_gateway_disabled"},
      {200, R"({"status":"disabled"} x)", "account_gateway_response_invalid"},
      {200, R"(["disabled"])", "account_gateway_response_invalid"},
      {200, "", "account_gateway_response_invalid"},
  };
  for (const auto& c : cases) {
    auto r = parse_account_gateway_reply(c.http, c.body);
    if (std::string(c.expected) == "resolved") {
      ASSERT_TRUE(r.ok()) << c.body;
      EXPECT_EQ(*r, (ResolvedDeployment{"dep_x", "https://x"}));
    } else {
      ASSERT_FALSE(r.ok()) << c.body;
      EXPECT_EQ(r.error(), c.expected) << c.http << " " << c.body;
    }
  }
}

TEST(SameHttpsOrigin, Comparison) {
  EXPECT_TRUE(same_https_origin("https://Legacy.example.com:443/a?b", " https://legacy.example.com/c/d "));
  EXPECT_FALSE(same_https_origin("https://legacy.example.com:8443", "https://legacy.example.com"));
  // Equal strings still do not match when the scheme is http.
  EXPECT_FALSE(same_https_origin("http://legacy.example.com", "http://legacy.example.com"));
  EXPECT_FALSE(same_https_origin("nonsense", "https://legacy.example.com"));
}

}  // namespace
}  // namespace quor::account_gateway
