#pragma once
// An in-memory CredentialStore for tests: behaves like the desktop keyring
// (accounts matched ASCII case-insensitively, the same size limit) and can be
// scripted to fail in the ways a real store does.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "service_credentials/service_credentials.hpp"

namespace quor::service_credentials {

class MemoryCredentialStore final : public CredentialStore {
 public:
  struct Script {
    std::optional<std::string> store_error{};  // returned by store(), nothing written
    std::optional<std::string> read_error{};   // returned by read()
    std::optional<std::string> delete_error{}; // returned by remove(), nothing removed
    bool delete_is_noop = false;             // remove() answers success and keeps the entry
    bool store_is_noop = false;              // store() answers success and writes nothing
    // store() answers success but keeps this transform of the secret instead.
    std::function<std::string(const std::string&)> stored_instead{};
    bool throw_on_call = false;              // every operation throws (an abnormal end)
    bool never_reached = false;              // the backend has not been reachable in this run
  };

  Status store(std::string_view account, std::string_view secret) override;
  Result<std::optional<std::string>> read(std::string_view account) override;
  Status remove(std::string_view account) override;
  bool reached_in_this_run() const override;

  void set_script(Script script);
  // Direct access to the entries, bypassing the script.
  void put(std::string_view account, std::string secret);
  std::optional<std::string> peek(std::string_view account) const;
  std::size_t size() const;
  int calls() const;  // store/read/remove calls so far

 private:
  mutable std::mutex mu_;
  Script script_;
  std::map<std::string, std::string> entries_;  // key: lower-cased account
  int calls_ = 0;
};

}  // namespace quor::service_credentials
