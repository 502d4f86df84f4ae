// The account gateway branch and deployment discovery, through the test-only
// gateway setting, against loopback TLS servers.

#include "support/tls_server.hpp"

#include "login/login_fixture.hpp"

namespace login_test {
namespace {

using tls_test::certificate;
using tls_test::TlsServer;

// Each header must bring its own CRLF, since the text is joined as it stands. Connection: close
// stands before the blank line, so a reply without a Content-Length is still complete: its body
// ends when the connection does.
std::string response(std::string_view status, std::string_view headers, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(headers) + "Connection: close\r\n\r\n" +
         std::string(body);
}
// Content-Length is taken from the body, so it is right for this reply. Cases that need a missing
// length or another status call response directly.
std::string json_response(std::string_view body, std::string_view type = "application/json; charset=utf-8") {
  return response("200 OK",
                  "Content-Type: " + std::string(type) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n",
                  body);
}

// One origin fills the auth origin, the issuer and the brain origin, so the profile agrees with
// itself and a test can vary the deployment id alone. Both arguments are spliced in unescaped and
// must not hold quotes or backslashes.
std::string profile_json(const std::string& origin, const std::string& id = "dep_remote_corp") {
  return R"({"profile_version":1,"config_revision":3,"deployment_id":")" + id +
         R"(","company_slug":"remote","company_name":"Remote Corp","environment":"production",)"
         R"("auth":{"mode":"local-jwt","origin":")" +
         origin + R"(","issuer":")" + origin + R"(","audiences":["tobrimax"]},"brain":{"origin":")" + origin +
         R"(","api_contract_version":1},"quillmart":null,"updater":null,)"
         R"("compatibility":{"min_quor_version":"0.2.0","max_quor_version":null}})";
}

// The values go in unchecked, which lets the error cases send a malformed id or a URL with the
// wrong scheme.
std::string resolved(const std::string& id, const std::string& discovery) {
  return R"({"status":"resolved","deployment":{"deployment_id":")" + id + R"(","discovery_url":")" + discovery +
         R"("}})";
}

// The gateway setting outlives a test object, so each test points it at its own server and
// TearDown clears it. A test that never calls use_gateway therefore runs without one.
class Gateway : public LoginFixture {
 protected:
  // With SIGPIPE ignored, a write to a connection the other side has closed fails with an error
  // instead of ending the whole test program. If the certificate assertion fails, the test body is
  // skipped but TearDown still runs.
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    LoginFixture::SetUp();
    ASSERT_TRUE(certificate().made);
  }
  void TearDown() override {
    quor::login::set_account_gateway_for_tests(std::nullopt);
    LoginFixture::TearDown();
  }
  // The server's certificate travels with its address. A later call replaces the setting, which is
  // how a loop can use a fresh server for each case.
  void use_gateway(const TlsServer& server) {
    quor::login::set_account_gateway_for_tests(
        quor::login::AccountGatewaySetting{server.url("/v1/deployment/resolve"), certificate().cert.string(), {}});
  }
  Result<quor::login::LoginSelection> select(std::string identifier) {
    return quor::async::block_on(quor::login::bind_deployment_for_login(std::move(identifier)));
  }
};

TEST_F(Gateway, ResolvedDeploymentIsDiscoveredValidatedAndParked) {
  // The profile must name the origin it is served from, and the port is known only once the server
  // has one, so the reply is built in a callback. This server comes first because the gateway's
  // reply contains its URL.
  TlsServer discovery([](int port) {
    const std::string origin = "https://127.0.0.1:" + std::to_string(port);
    return std::vector<TlsServer::Reply>{{{response("200 OK", "Content-Type: text/plain\r\n", profile_json(origin))}}};
  });
  const std::string discovery_url = discovery.url("/.well-known/tobrimax-deployment");
  TlsServer gateway({{{json_response(resolved("dep_remote_corp", discovery_url))}}});
  use_gateway(gateway);

  // The capitals test two things at once: the login name keeps its case as Carol, while the
  // address sent to the gateway is lower-cased.
  auto chosen = select("Carol@Remote-Corp.example");
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  EXPECT_EQ(chosen->login_name, "Carol");
  // Asking for this alternative is itself a check, because std::get throws if the selection holds
  // another kind.
  const auto& d = std::get<quor::binding::DeploymentProfileSelection>(chosen->selection);
  EXPECT_EQ(d.discovery_url, discovery_url);
  EXPECT_EQ(d.profile.deployment_id, "dep_remote_corp");
  ASSERT_TRUE(parked().has_value());

  auto requests = gateway.requests();
  ASSERT_EQ(requests.size(), 1u);
  // rfind with start position 0 can match only at the beginning, so a result of 0 means the
  // request starts with this line.
  EXPECT_EQ(requests[0].rfind("POST /v1/deployment/resolve HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(requests[0].find("carol@remote-corp.example"), std::string::npos) << "the lower-cased whole address";
  ASSERT_EQ(discovery.requests().size(), 1u);
  EXPECT_EQ(discovery.requests()[0].rfind("GET /.well-known/tobrimax-deployment HTTP/1.1\r\n", 0), 0u);
}

// The served profile is the usual one except for its id: the gateway resolves dep_remote_corp and
// the profile says dep_someone_else. The login must fail and leave nothing parked.
TEST_F(Gateway, DiscoveredProfileMustMatchTheResolvedId) {
  TlsServer discovery([](int port) {
    const std::string origin = "https://127.0.0.1:" + std::to_string(port);
    return std::vector<TlsServer::Reply>{{{response("200 OK", "", profile_json(origin, "dep_someone_else"))}}};
  });
  TlsServer gateway(
      {{{json_response(resolved("dep_remote_corp", discovery.url("/.well-known/tobrimax-deployment")))}}});
  use_gateway(gateway);
  auto chosen = select("carol@remote-corp.example");
  ASSERT_FALSE(chosen.ok());
  EXPECT_EQ(chosen.error(), "deployment_gateway_profile_id_mismatch");
  EXPECT_FALSE(parked().has_value());
}

TEST_F(Gateway, LookupReplyCodes) {
  struct Case {
    std::string reply;
    const char* error;
  };
  // Still well-formed JSON, so only its size can be at fault: 35 bytes, 8,192 spaces and the
  // closing brace make 8,228, which is 36 over the limit.
  const std::string big_body = R"({"status":"not_found","retry":false)" + std::string(8192, ' ') + "}";
  // The rows go from the outside of the reply inwards: media type, status, size, then the resolved
  // id and URL. The oversized body comes once with a Content-Length and once without, so the limit
  // must hold for the bytes read as well as for a declared length.
  const Case cases[] = {
      {json_response(R"({"status":"not_found"})", "text/json"), "account_gateway_response_invalid"},
      {response("503 Service Unavailable", "Content-Length: 2\r\n", "{}"), "account_gateway_response_invalid"},
      {json_response(big_body), "account_gateway_response_too_large"},
      {response("200 OK", "Content-Type: application/json\r\n", big_body), "account_gateway_response_too_large"},
      {json_response(resolved("bad id", "https://127.0.0.1:9/.well-known/tobrimax-deployment")),
       "deployment_profile_id_invalid"},
      {json_response(resolved("dep_remote_corp", "ftp://127.0.0.1/x")), "deployment_discovery_url_invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    TlsServer gateway({{{c.reply}}});
    use_gateway(gateway);
    auto chosen = select("carol@remote-corp.example");
    ASSERT_FALSE(chosen.ok());
    EXPECT_EQ(chosen.error(), c.error);
    EXPECT_FALSE(parked().has_value());
  }
}

TEST_F(Gateway, ExactlyTheLimitIsRead) {
  // 8,192 bytes of a reply the mapping refuses: the size passes, the content decides.
  std::string body = R"({"status":"nothing")";
  // The opening text is 19 bytes, so 8,172 spaces and the brace bring the body to exactly 8,192.
  body += std::string(8192 - body.size() - 1, ' ') + "}";
  ASSERT_EQ(body.size(), 8192u);
  TlsServer gateway({{{json_response(body)}}});
  use_gateway(gateway);
  auto chosen = select("carol@remote-corp.example");
  ASSERT_FALSE(chosen.ok());
  EXPECT_EQ(chosen.error(), "account_gateway_response_invalid");
}

// Relies on the setting being empty, which TearDown restores after each test of this fixture.
TEST_F(Gateway, NoGatewayAddressEndsBeforeAnyTraffic) {
  auto chosen = select("carol@remote-corp.example");
  ASSERT_FALSE(chosen.ok());
  EXPECT_EQ(chosen.error(), "account_gateway_not_configured");
}

// ---------------------------------------------------------------------------
// Discovery on its own
// ---------------------------------------------------------------------------

TEST_F(Gateway, DiscoveryTable) {
  // One byte more than the 65,536 that the end of this test shows to be accepted.
  const std::string big(65537, ' ');
  struct Case {
    std::string reply;
    const char* error;
  };
  // The redirect is reported as a rejection and not followed. A 204 gets past the status check,
  // and its empty body then fails as a profile, just as the well-formed but unrelated 7-byte
  // object does. The oversized body is again sent with and without a declared length.
  const Case cases[] = {
      {response("301 Moved Permanently", "Location: https://127.0.0.1/x\r\nContent-Length: 0\r\n", ""),
       "deployment_discovery_rejected"},
      {response("204 No Content", "", ""), "deployment_profile_invalid"},
      {response("200 OK", "Content-Length: 65537\r\n", big), "deployment_profile_too_large"},
      {response("200 OK", "", big), "deployment_profile_too_large"},
      {response("200 OK", "Content-Length: 7\r\n", "{\"a\":1}"), "deployment_profile_invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    TlsServer server({{{c.reply}}});
    // Takes the URL and certificate directly, so no gateway setting is needed here.
    auto profile = quor::login::discover_deployment_profile(server.url("/.well-known/tobrimax-deployment"),
                                                            certificate().cert.string());
    ASSERT_FALSE(profile.ok());
    EXPECT_EQ(profile.error(), c.error);
  }

  // A profile padded to exactly 65,536 bytes, with any Content-Type, is read.
  std::string doc = profile_json("https://127.0.0.1:1");
  // Spaces after the closing brace are legal JSON, so the padding changes the size and not the
  // content. The profile names port 1 rather than this server's port, so success also shows that
  // discovery alone does not require the two to match.
  doc += std::string(65536 - doc.size(), ' ');
  TlsServer server({{{response("200 OK", "Content-Type: text/plain\r\nContent-Length: 65536\r\n", doc)}}});
  auto profile = quor::login::discover_deployment_profile(server.url("/.well-known/tobrimax-deployment"),
                                                          certificate().cert.string());
  ASSERT_TRUE(profile.ok()) << profile.error();
  EXPECT_EQ(profile->deployment_id, "dep_remote_corp");
}

}  // namespace
}  // namespace login_test
