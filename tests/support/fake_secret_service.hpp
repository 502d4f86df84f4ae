#pragma once
// Runs tests/service_credentials/fake_secret_service.py on the current
// session bus (a private one: the test command runs under dbus-run-session)
// and reads back the calls it logged.

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/wait.hpp"

extern char** environ;

namespace quor::testing {

class FakeSecretService {
 public:
  // One service for the whole test program: libsecret keeps its connection
  // to the first service it met. Its mode changes with set_mode().
  FakeSecretService() {
    char tmpl[] = "/tmp/quor-fake-secrets-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    dir_ = made ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
    std::vector<std::string> args = {"/usr/bin/python3", QUOR_FAKE_SECRET_SERVICE, dir_.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    ready_ = pid_ > 0 && eventually([&] { return count("ready") > 0; }, std::chrono::seconds(10));
  }

  // "no-default-collection" or "locked", optionally followed by "--ignore-dismiss".
  // Also starts a fresh call log.
  void set_mode(const std::string& mode) {
    std::ofstream(dir_ / "mode", std::ios::trunc) << mode << "\n";
    std::ofstream(dir_ / "calls.log", std::ios::trunc);
  }

  ~FakeSecretService() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  FakeSecretService(const FakeSecretService&) = delete;
  FakeSecretService& operator=(const FakeSecretService&) = delete;

  bool ready() const { return ready_; }

  std::vector<std::string> calls() const {
    std::ifstream in(dir_ / "calls.log");
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
  }

  long count(const std::string& call) const {
    auto all = calls();
    return std::count(all.begin(), all.end(), call);
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace quor::testing
