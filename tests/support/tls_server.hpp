/*
 * Provides an HTTPS server on the loopback address that answers from a script. The certificate is
 * made on first use and shared; each TlsServer then binds a port, builds its replies and starts a
 * thread. That thread handles one connection per reply, in order, recording the request before it
 * answers. It ends after the last reply, or earlier when the destructor stops it.
 */
#pragma once
// Loopback TLS server for the HTTPS client, gateway and discovery tests (a
// self-signed certificate for 127.0.0.1 made with the openssl command).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http.hpp"

namespace tls_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Certificate and key for 127.0.0.1, shared by every test of this program.
struct Certificate {
  fs::path dir;
  fs::path cert;
  fs::path key;
  // Turns true only when the openssl command exits with 0; the constructor reports a failure in no
  // other way.
  bool made = false;
  Certificate() {
    std::string pattern = (fs::temp_directory_path() / "quor-http-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer.
    dir = ::mkdtemp(pattern.data());
    cert = dir / "cert.pem";
    key = dir / "key.pem";
    // The address is given as subjectAltName because clients match an IP address against that
    // entry. The quotes keep a temporary folder with spaces in its name in one piece.
    const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                            "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                            key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
    made = std::system(cmd.c_str()) == 0;
  }
  ~Certificate() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};
inline Certificate& certificate() {
  static Certificate c;
  return c;
}

// Accepts connections on 127.0.0.1; each gets the next scripted reply, sent
// in the given pieces. Records what each request carried.
class TlsServer {
 public:
  struct Reply {
    // Each piece is a separate SSL_write, so a test chooses where the response is split.
    std::vector<std::string> pieces;
    std::chrono::milliseconds delay{0};  // before answering
  };

  // Wraps the fixed replies in a maker that ignores the port, so both constructors share one
  // set-up.
  explicit TlsServer(std::vector<Reply> replies) : TlsServer([r = std::move(replies)](int) { return r; }) {}
  // The replies made once the listening port is known (for documents naming their own origin).
  explicit TlsServer(std::function<std::vector<Reply>(int port)> make_replies) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ctx_, certificate().cert.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx_, certificate().key.c_str(), SSL_FILETYPE_PEM);
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    // sin_port was left at 0, which makes the kernel pick a free port; getsockname reads back
    // which one.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Must be filled before the thread starts, since run() walks through it without a lock.
    replies_ = make_replies(port_);
    thread_ = std::thread([this] { run(); });
  }
  ~TlsServer() {
    // Set first, so that a reply still in its delay is cut short. The shutdown wakes a thread
    // blocked in accept, and the join has to precede SSL_CTX_free because run() uses the context.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
    SSL_CTX_free(ctx_);
  }
  std::string url(std::string_view path = "/") const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void run() {
    for (auto& reply : replies_) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, client);
      // A connection whose handshake fails still uses up its reply, and no request is recorded for
      // it.
      if (SSL_accept(ssl) == 1) {
        std::string request;
        char buf[4096];
        // Headers, then as many body bytes as declared.
        while (request.find("\r\n\r\n") == std::string::npos) {
          const int n = SSL_read(ssl, buf, sizeof buf);
          if (n <= 0) break;
          request.append(buf, static_cast<std::size_t>(n));
        }
        const auto cl = request.find("Content-Length: ");
        if (cl != std::string::npos) {
          // 16 is the length of "Content-Length: " with its space; stoul stops at the line end
          // after the digits.
          const std::size_t want = std::stoul(request.substr(cl + 16));
          // Part of the body may have come with the headers, so only the bytes after the blank
          // line, 4 characters long, are counted.
          while (request.size() - (request.find("\r\n\r\n") + 4) < want) {
            const int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
          }
        }
        {
          // Recorded before the delay and the answer, so a client that has its response will find
          // its request in requests().
          std::lock_guard lock(mutex_);
          requests_.push_back(request);
        }
        // Sleeps in steps of 10 ms so that the destructor need not wait for a long delay to run
        // out.
        for (auto waited = 0ms; waited < reply.delay && !stop_; waited += 10ms) std::this_thread::sleep_for(10ms);
        for (const auto& piece : reply.pieces) {
          if (SSL_write(ssl, piece.data(), static_cast<int>(piece.size())) <= 0) break;
        }
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(client);
    }
  }

  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::vector<Reply> replies_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace tls_test
