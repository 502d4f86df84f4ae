// The HTTPS client against a loopback TLS server whose self-signed
// certificate is made for this run with the openssl command.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http.hpp"
#include "support/tls_server.hpp"
#include "support/scoped_env.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using tls_test::certificate;
using tls_test::TlsServer;

// A forward proxy on 127.0.0.1 that answers one CONNECT and then relays bytes
// both ways until either side closes.
class ConnectProxy {
 public:
  // The socket already listens when the constructor returns, so a client may connect before run
  // reaches accept; the backlog holds it.
  explicit ConnectProxy(int target_port) : target_port_(target_port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
    // The address was bound with port 0, which lets the kernel pick a free port; getsockname tells
    // which.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  // On Linux the shutdown wakes an accept still blocked in run, so join returns even if nobody
  // connected. A relay in progress is not cut off: join waits until a side closes or 5 seconds
  // pass without traffic.
  ~ConnectProxy() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool connected() const { return connected_; }

 private:
  void run() {
    const int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return;
    std::string head;
    char buf[4096];
    // The request head may arrive in pieces, so reading goes on until the blank line that ends it.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(client, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(target_port_));
    // rfind at position 0 is a starts-with test. The host and port named in the CONNECT line are
    // ignored: the tunnel goes to target_port_.
    if (head.rfind("CONNECT ", 0) == 0 && ::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      connected_ = true;
      // The Proxy-Agent header marks this answer as the proxy's own, so the test can tell whether
      // it leaked into the final response.
      const std::string ok = "HTTP/1.1 200 Connection established\r\nProxy-Agent: test\r\n\r\n";
      (void)::write(client, ok.data(), ok.size());
      pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
      // Poll returns 0 after 5 seconds of silence, which ends the relay just as an error does.
      for (bool open = true; open && ::poll(fds, 2, 5000) > 0;) {
        for (int i = 0; i < 2 && open; ++i) {
          // Hang-up and error count as readable: the read then returns 0 or less and closes the
          // loop. If they were skipped, poll would keep returning at once and the loop would spin.
          if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
          // 1 - i is the opposite side. A short write ends the relay, since the rest of the buffer
          // would be lost.
          open = n > 0 && ::write(fds[1 - i].fd, buf, static_cast<std::size_t>(n)) == n;
        }
      }
    }
    ::close(upstream);
    ::close(client);
  }

  int target_port_;
  int fd_ = -1;
  int port_ = 0;
  // Atomic because run sets it on the proxy's thread while the test reads it on its own.
  std::atomic<bool> connected_{false};
  std::thread thread_;
};

using quor::testing::ScopedEnv;

// The small default limit lets the size tests cross it with a 65-byte body. Naming this run's
// certificate as the CA file is what lets the client accept a self-signed server.
quor::http::Request request_to(const std::string& url, std::size_t limit = 64) {
  quor::http::Request r;
  r.url = url;
  r.max_body_bytes = limit;
  r.timeout = 5s;
  r.ca_file = certificate().cert.string();
  return r;
}

// The caller ends each header line with its own CRLF, because the next header follows directly.
// Connection: close lets a body without a declared length end with the connection.
std::string response(std::string_view status, std::string_view headers, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(headers) + "Connection: close\r\n\r\n" +
         std::string(body);
}

class HttpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server writes to clients that may have given up already.
    ::signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(certificate().made) << "openssl could not make a test certificate";
  }
};

TEST_F(HttpClient, GetReadsStatusHeadersAndBody) {
  TlsServer server({{{response("200 OK", "Content-Type: Application/JSON; charset=utf-8\r\nContent-Length: 2\r\n", "{}")}}});
  auto out = quor::http::send(request_to(server.url("/.well-known/x")));
  ASSERT_TRUE(out.ok()) << out.detail;
  EXPECT_EQ(out.response->status, 200);
  EXPECT_EQ(out.response->body, "{}");
  // The name is found whatever its case, while the value keeps the case the server sent.
  EXPECT_EQ(out.response->header("content-type"), "Application/JSON; charset=utf-8");
  EXPECT_EQ(out.response->content_length, 2u);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].rfind("GET /.well-known/x HTTP/1.1\r\n", 0), 0u);
}

TEST_F(HttpClient, PostSendsTheBody) {
  TlsServer server({{{response("200 OK", "Content-Length: 0\r\n", "")}}});
  auto req = request_to(server.url("/v1/deployment/resolve"));
  req.method = "POST";
  req.body = R"({"a":1})";
  req.headers.emplace_back("Content-Type", "application/json");
  auto out = quor::http::send(req);
  ASSERT_TRUE(out.ok()) << out.detail;
  const std::string seen = server.requests().at(0);
  EXPECT_EQ(seen.rfind("POST /v1/deployment/resolve HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(seen.find("Content-Type: application/json\r\n"), std::string::npos);
  // The body is seven bytes long and must be the very end of what the server received.
  EXPECT_EQ(seen.substr(seen.size() - 7), R"({"a":1})");
}

TEST_F(HttpClient, SizeLimits) {
  const std::string exact(64, 'x');
  struct Case {
    const char* name;
    std::string reply;
    bool ok;
  };
  // The limit is inclusive: 64 bytes pass and 65 fail, whether the length is declared or found out
  // while reading. Chunk sizes are hexadecimal, so 20 and 21 stand for 32 and 33 bytes; each chunk
  // is within the limit and only their sum, 65, is not.
  const Case cases[] = {
      {"declared above the limit", response("200 OK", "Content-Length: 65\r\n", std::string(65, 'x')), false},
      {"declared at the limit", response("200 OK", "Content-Length: 64\r\n", exact), true},
      {"undeclared, growing past the limit", response("200 OK", "", std::string(65, 'x')), false},
      {"undeclared, at the limit", response("200 OK", "", exact), true},
      {"chunked past the limit",
       response("200 OK", "Transfer-Encoding: chunked\r\n", "20\r\n" + std::string(32, 'x') + "\r\n21\r\n" +
                                                                 std::string(33, 'x') + "\r\n0\r\n\r\n"),
       false},
  };
  for (const auto& c : cases) {
    TlsServer server({{{c.reply}}});
    auto out = quor::http::send(request_to(server.url()));
    EXPECT_EQ(out.ok(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(out.failure, quor::http::Failure::TooLarge) << c.name;
    } else {
      EXPECT_EQ(out.response->body, exact) << c.name;
    }
  }
}

TEST_F(HttpClient, RedirectsAreNotFollowed) {
  TlsServer server({{{response("301 Moved Permanently", "Location: /elsewhere\r\nContent-Length: 0\r\n", "")}},
                    {{response("200 OK", "Content-Length: 2\r\n", "{}")}}});
  auto out = quor::http::send(request_to(server.url()));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out.response->status, 301);
  // A single request shows that the client did not go on to the Location by itself.
  EXPECT_EQ(server.requests().size(), 1u);
  // Let the server's second slot go.
  (void)quor::http::send(request_to(server.url()));
}

TEST_F(HttpClient, HeadCheckRefusesBeforeTheBody) {
  // The declared 9000 bytes also exceed the 64-byte limit, yet the test expects Refused and not
  // TooLarge: the head check has to run before the size check.
  TlsServer server({{{response("200 OK", "Content-Type: text/json\r\nContent-Length: 9000\r\n", std::string(9000, 'x'))}}});
  bool checked = false;
  auto out = quor::http::send(request_to(server.url()), [&](const quor::http::Response& head) {
    checked = true;
    // A reply without a content type becomes an empty string here and is refused as well.
    return head.header("content-type").value_or("").rfind("application/json", 0) == 0;
  });
  EXPECT_TRUE(checked);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.failure, quor::http::Failure::Refused);
}

TEST_F(HttpClient, HeadCheckSeesTheServersReplyThroughAProxy) {
  // Behind an HTTPS proxy the proxy's own answer to CONNECT is not the reply:
  // the head check and the size check must only ever see the server's.
  TlsServer server({{{response("200 OK", "Content-Type: application/json\r\nContent-Length: 2\r\n", "{}")}}});
  // The port is the text after the last colon of the server's address.
  ConnectProxy proxy(std::stoi(server.url().substr(server.url().rfind(':') + 1)));
  const std::string proxy_url = proxy.url();
  // Both spellings are set so that it does not matter which one the client reads. The two no_proxy
  // names are handled too, since an inherited value could exempt the loopback address and bypass
  // the proxy.
  ScopedEnv https_proxy("https_proxy", proxy_url.c_str());
  ScopedEnv upper_proxy("HTTPS_PROXY", proxy_url.c_str());
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv upper_no_proxy("NO_PROXY", nullptr);
  int heads = 0;
  auto out = quor::http::send(request_to(server.url()), [&](const quor::http::Response& head) {
    ++heads;
    // The proxy's 200 has no content type, so being shown that head would refuse the request; the
    // count of heads below would catch it too.
    return head.status == 200 && head.header("content-type") == "application/json";
  });
  // Without this check a direct connection would satisfy the rest of the test.
  EXPECT_TRUE(proxy.connected());
  ASSERT_TRUE(out.ok()) << out.detail << " failure " << static_cast<int>(out.failure);
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(out.response->body, "{}");
  EXPECT_EQ(out.response->header("proxy-agent"), std::nullopt);
}

TEST_F(HttpClient, TransportFailuresAreUnavailable) {
  {  // a server that never answers: the whole-exchange time-out ends it
    TlsServer server({{{response("200 OK", "", "late")}, 3000ms}});
    auto req = request_to(server.url());
    req.timeout = 300ms;
    const auto start = std::chrono::steady_clock::now();
    auto out = quor::http::send(req);
    EXPECT_FALSE(out.ok());
    EXPECT_EQ(out.failure, quor::http::Failure::Unavailable);
    // The bound lies between the 300 ms time-out and the server's 3000 ms delay, so meeting it
    // shows that the time-out, not the late reply, ended the call.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  }
  {  // the certificate is not trusted without the test-only override
    TlsServer server({{{response("200 OK", "Content-Length: 0\r\n", "")}}});
    auto req = request_to(server.url());
    // With no CA file named, the self-signed certificate has nothing to vouch for it and the
    // handshake must fail.
    req.ca_file.clear();
    auto out = quor::http::send(req);
    EXPECT_FALSE(out.ok());
    EXPECT_EQ(out.failure, quor::http::Failure::Unavailable);
  }
  {  // plain http is never spoken
    auto out = quor::http::send(request_to("http://127.0.0.1:9/"));
    EXPECT_FALSE(out.ok());
    EXPECT_EQ(out.failure, quor::http::Failure::Unavailable);
  }
}

}  // namespace
