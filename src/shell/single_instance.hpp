#pragma once
// One running instance per user. The first start takes an exclusive lock on a
// file in a private folder and listens on a Unix socket beside it; a later
// start finds the lock held, hands its working folder and arguments to the
// first over the socket and ends with exit code 0.
//
// Folder: $XDG_RUNTIME_DIR/ai.tobrimax.quor, or, when XDG_RUNTIME_DIR is
// unset, /tmp/ai.tobrimax.quor-<uid>. Both are created 0700; an existing one
// must be a real directory (not a link) owned by this user with no access for
// group or others. Peers are accepted only when SO_PEERCRED names this uid.
// Works without any D-Bus session.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/core/result.hpp"

namespace quor::shell {

struct SecondStart {
  std::string working_folder;
  std::vector<std::string> args;
};

// Picks the instance folder from the environment (see above).
std::filesystem::path default_instance_folder(std::string_view identifier);
// Creates the folder 0700 when missing and checks owner, mode and type.
Status prepare_private_folder(const std::filesystem::path& folder);

class SingleInstance {
 public:
  // Called on the listener thread for every second start; the callback itself
  // decides where to run its work (the shell posts it to the GTK thread).
  using OnSecondStart = std::function<void(SecondStart)>;

  enum class Role { primary, secondary };

  explicit SingleInstance(std::filesystem::path folder);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock or finds it held. As primary, starts listening.
  Result<Role> acquire(OnSecondStart on_second_start);

  // As secondary: sends the working folder and arguments to the primary,
  // retrying the connection for up to `wait` while the primary starts up.
  Status hand_over(const SecondStart& start, std::chrono::milliseconds wait = std::chrono::seconds(5));

  // Largest message a primary accepts.
  static constexpr std::size_t kMaxMessage = 64 * 1024;

  static std::string encode(const SecondStart& start);
  static Result<SecondStart> decode(std::string_view bytes);

 private:
  void listen_loop();

  std::filesystem::path folder_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_fd_[2] = {-1, -1};
  OnSecondStart on_second_start_;
  std::thread listener_;
};

}  // namespace quor::shell
