#pragma once
// What the core asks of the desktop: open a file, folder or URL with its
// default handler, show a file selected in the file manager, the file and
// message dialogs, and notifications. A small interface so the command bodies
// run the same against the Linux desktop (desktop_linux.cpp) and a scripted
// fake in tests.
//
// Threads: open_url may be called from any thread (the GTK thread included);
// open_path reads the file first (to refuse a runnable one): call it from the
// blocking pool. reveal may wait about ten seconds for a file manager
// that starts on demand: call it from the blocking pool. The dialog
// calls are awaited from executor tasks: they show the dialog on the GTK
// thread and resume the task when the user has answered, occupying no thread
// meanwhile.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/async/async.hpp"
#include "platform/core/result.hpp"

typedef struct _GtkWindow GtkWindow;

namespace quor::desktop {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct OpenDialogOptions {
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> default_path;
};

struct SaveDialogOptions {
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;  // starting folder or full path
  std::optional<std::string> file_name;     // pre-filled name
};

enum class MessageKind { info, warning, error };

struct MessageDialogOptions {
  std::optional<std::string> title;
  std::string message;
  MessageKind kind = MessageKind::info;
  std::optional<std::string> ok_label;
  std::optional<std::string> cancel_label;  // set: two buttons (OK / Cancel)
};

// What a file dialog handed back: a local path, or a location that is not one
// (a URI of a remote place).
struct ChosenLocation {
  std::optional<std::string> path;  // set for a local path
  std::string uri;                  // always set
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Opens a file or folder with its default handler. Refuses runnable files
  // (runnable.hpp) here, whichever desktop is in place, so that no handler
  // ever sees one. Fails with one of the sentences below.
  Status open_path(const std::string& path);
  // Hands a URL to the default handler for its scheme.
  virtual Status open_url(const std::string& url) = 0;
  // Shows the item selected in its folder in the file manager.
  virtual Status reveal(const std::string& path) = 0;
  // nullopt: cancelled.
  virtual async::Task<std::optional<std::vector<ChosenLocation>>> open_dialog(OpenDialogOptions options) = 0;
  // nullopt: cancelled. Confirms before overwriting an existing file.
  virtual async::Task<std::optional<ChosenLocation>> save_dialog(SaveDialogOptions options) = 0;
  // True when the OK button was chosen.
  virtual async::Task<bool> message_dialog(MessageDialogOptions options) = 0;
  // Raises a desktop notification.
  virtual Status notify(const std::string& title, const std::string& body) = 0;

 protected:
  // open_path once the file is known not to be runnable.
  virtual Status open_checked_path(const std::string& path) = 0;
};

// The process-wide desktop: the Linux one unless a test installed another.
Desktop& desktop();
// The window the file dialogs belong to, so they open above it. GTK thread
// only; the shell sets it once the main window exists. A destroyed window is
// forgotten. Message dialogs keep no owner.
void set_dialog_parent(GtkWindow* window);

// Tests: install a fake (nullptr restores the default). Not thread-safe
// against concurrent use; install before starting work.
void set_desktop(std::shared_ptr<Desktop> d);

// open_path's failures, by kind.
inline constexpr const char* kNoProgramForFile = "没有可以打开这个文件的程序";
inline constexpr const char* kCannotOpenFile = "无法打开这个文件";
inline constexpr const char* kCannotShowInFileManager = "无法在文件管理器中显示";

// open_url's failures, by kind (never the link itself: it may carry a code).
inline constexpr const char* kNoProgramForLink = "系统里没有可以打开这个链接的程序";
inline constexpr const char* kCannotOpenLink = "系统没能打开这个链接";

// The dialog plugin's text for a chosen location that is not a local path.
inline constexpr const char* kNotALocalPath = "所选位置不在本机磁盘上，请选择本机的文件夹";

}  // namespace quor::desktop
