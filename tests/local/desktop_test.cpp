// The real desktop parts under the test harness (Xvfb, private session bus):
// the clipboard read back with xclip, a recording default application, a
// file manager the session bus starts on demand, the notification daemon of
// dbusmock, the dialogs' settings and the asset scope after authorisation.

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "artifact_clipboard/artifact_clipboard.hpp"
#include "config/asset_protocol/asset_protocol.hpp"
#include "local_env.hpp"
#include "platform/desktop/desktop_linux.hpp"
#include "workspace/desktop_commands.hpp"
#include "support/wait.hpp"

// g++ 12 reports a false mismatched-new-delete on Asio coroutine frames.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace fs = std::filesystem;
using quor::json::Json;
namespace async = quor::async;
namespace desktop = quor::desktop;
using namespace std::chrono_literals;
using quor::testing::eventually;

namespace {

bool g_desktop_ready = false;
fs::path g_dir;  // private XDG folders and the opener's log

std::string sh_output(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

std::string opened_log() { return quor::testing::read_file(g_dir / "opened.log"); }

// A default application for files, folders and obsidian:// that records what it was given.
void install_recording_opener() {
  const fs::path data = g_dir / "data";
  const fs::path config = g_dir / "config";
  const fs::path script = g_dir / "record.sh";
  quor::testing::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (g_dir / "opened.log").string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  quor::testing::write_file(data / "applications" / "quor-recorder.desktop",
                          "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.string() +
                              " %u\nMimeType=text/plain;text/markdown;application/json;inode/directory;x-scheme-handler/obsidian;\n");
  const std::string defaults =
      "[Default Applications]\ntext/plain=quor-recorder.desktop\ntext/markdown=quor-recorder.desktop\n"
      "application/json=quor-recorder.desktop\n"
      "inode/directory=quor-recorder.desktop\nx-scheme-handler/obsidian=quor-recorder.desktop\n";
  quor::testing::write_file(config / "mimeapps.list", defaults);
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
}

// Ends the process that owns `name` on the session bus.
void stop_name_owner(const char* name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "GetConnectionUnixProcessID", g_variant_new("(s)", name),
                                            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (r) {
    guint32 pid = 0;
    g_variant_get(r, "(u)", &pid);
    g_variant_unref(r);
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
  }
  g_object_unref(bus);
}

bool bus_name_has_owner(const char* name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean has = FALSE;
  if (r) {
    g_variant_get(r, "(b)", &has);
    g_variant_unref(r);
  }
  g_object_unref(bus);
  return has;
}

// Makes the session bus read its service folders again.
bool reload_bus_config() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "ReloadConfig", nullptr, nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (r) g_variant_unref(r);
  g_object_unref(bus);
  return r != nullptr;
}

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_desktop_ready) GTEST_SKIP() << "needs the desktop test harness (display and session bus)";
  }
};

}  // namespace

TEST_F(Desktop, ClipboardOffersTheFileAsUriListAndGnomeCopiedFiles) {
  quor::testing::sign_in("wang");
  const fs::path artifact = quor::testing::local_root() / "quor" / "users" / "wang" / "workspace" / "周报 1.md";
  quor::testing::write_file(artifact, "# 周报");
  auto copy = [] { return quor::artifact_clipboard::copy_artifact_file("workspace/周报 1.md"); };
  auto done = async::block_on(async::on_main(copy));
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(*done, Json(nullptr));

  const std::string uri = quor::artifact_clipboard::file_uri(fs::canonical(artifact));
  EXPECT_NE(uri.find("%20"), std::string::npos);
  const std::string targets = sh_output("xclip -selection clipboard -t TARGETS -o 2>/dev/null");
  EXPECT_NE(targets.find("text/uri-list"), std::string::npos) << targets;
  EXPECT_NE(targets.find("x-special/gnome-copied-files"), std::string::npos) << targets;
  EXPECT_EQ(targets.find("UTF8_STRING"), std::string::npos) << targets;  // never offered as text
  EXPECT_EQ(sh_output("xclip -selection clipboard -t text/uri-list -o 2>/dev/null"), uri + "\r\n");
  EXPECT_EQ(sh_output("xclip -selection clipboard -t x-special/gnome-copied-files -o 2>/dev/null"), "copy\n" + uri);

  // A reference that does not resolve answers the path rule's text and leaves the clipboard alone.
  auto missing = [] { return quor::artifact_clipboard::copy_artifact_file("workspace/none.md"); };
  EXPECT_EQ(async::block_on(async::on_main(missing)).error(), "Artifact is not a file");
  EXPECT_EQ(sh_output("xclip -selection clipboard -t text/uri-list -o 2>/dev/null"), uri + "\r\n");
}

TEST_F(Desktop, OpenerUsesTheDefaultApplicationAndRefusesPrograms) {
  auto d = desktop::make_linux_desktop();
  const fs::path note = g_dir / "files" / "note.txt";
  quor::testing::write_file(note, "plain words\n");
  ASSERT_TRUE(d->open_path(note.string()).ok());
  ASSERT_TRUE(d->open_url("obsidian://choose-vault").ok());
  ASSERT_TRUE(d->open_path(note.parent_path().string()).ok());
  ASSERT_TRUE(eventually([] {
    const std::string log = opened_log();
    return std::count(log.begin(), log.end(), '\n') >= 3;
  }));
  const std::string log = opened_log();
  // GIO hands local files to the application as paths.
  EXPECT_NE(log.find(note.string() + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("obsidian://choose-vault\n"), std::string::npos) << log;
  EXPECT_NE(log.find(note.parent_path().string() + "\n"), std::string::npos) << log;

  // Programs and launchers are refused by content, whatever their name or mode bits.
  const fs::path elf = g_dir / "files" / "report.txt";
  fs::copy_file("/bin/true", elf);
  const fs::path lib = g_dir / "files" / "notes";
  fs::copy_file(fs::canonical("/lib/x86_64-linux-gnu/libc.so.6"), lib);
  const fs::path launcher = g_dir / "files" / "open-me.desktop";
  quor::testing::write_file(launcher, "[Desktop Entry]\nType=Application\nName=x\nExec=/bin/true\n");
  for (const auto& p : {elf, lib, launcher}) {
    auto r = d->open_path(p.string());
    ASSERT_FALSE(r.ok()) << p;
    EXPECT_EQ(r.error(), desktop::kRefusedExecutable);
  }
  EXPECT_TRUE(desktop::is_refused_content_type("application/x-sharedlib"));
  EXPECT_FALSE(desktop::is_refused_content_type("text/plain"));

  // JSON is data although the type database files it under executables.
  const fs::path data = g_dir / "files" / "data.json";
  quor::testing::write_file(data, "{\"a\": 1}\n");
  ASSERT_TRUE(d->open_path(data.string()).ok());
  ASSERT_TRUE(eventually([&] { return opened_log().find(data.string() + "\n") != std::string::npos; }));

  // A failure reads as a sentence by kind, without the local path.
  const fs::path odd = g_dir / "files" / "blob.quor-unknown";
  quor::testing::write_file(odd, std::string("\x00\x01\x02\x03", 4));
  auto none = d->open_path(odd.string());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), desktop::kNoProgramForFile);

  // A pipe is answered (no application takes it) instead of waiting for a writer.
  const fs::path fifo = g_dir / "files" / "pipe.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto pipe_open = std::async(std::launch::async, [&] { return d->open_path(fifo.string()).ok(); });
  ASSERT_EQ(pipe_open.wait_for(10s), std::future_status::ready) << "opening a pipe hangs";
}

// A link nothing can open reads as a zh-CN sentence by kind, without the link
// (it may carry a one-time code) and without GIO's English.
TEST_F(Desktop, ALinkNothingOpensReadsAsASentenceWithoutTheLink) {
  auto d = desktop::make_linux_desktop();
  for (const std::string url : {"quor-nothing-opens-this://verify?code=SECRET42", "quor-nothing-opens-this:SECRET42"}) {
    auto r = d->open_url(url);
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_EQ(r.error(), "系统里没有可以打开这个链接的程序") << url;
  }
}

// A file manager that the bus starts on demand is reached although its cold
// start takes seconds; without any file manager the folder opens instead.
TEST_F(Desktop, RevealStartsTheFileManagerElseTheFolderOpens) {
  const char* run_dir = std::getenv("QUOR_TEST_RUN_DIR");
  if (run_dir == nullptr) GTEST_SKIP() << "needs the harness's private session bus";
  quor::testing::sign_in("wang");
  const fs::path rec = quor::testing::local_root() / "quor" / "users" / "wang" / "sources" / "raw" / "meet.m4a";
  quor::testing::write_file(rec, "m4a");
  auto d = desktop::make_linux_desktop();
  const fs::path service = fs::path(run_dir) / "data" / "dbus-1" / "services" / "org.freedesktop.FileManager1.service";
  const fs::path shown = fs::path(run_dir) / "file-manager-shown.log";
  if (!bus_name_has_owner("org.freedesktop.FileManager1") && !fs::exists(service)) {
    auto before = opened_log();
    auto r = async::block_on(quor::workspace::reveal_local_file_task(rec.string(), *d));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, (Json{{"status", "folder_opened"}}));
    ASSERT_TRUE(eventually([&] { return opened_log().size() > before.size(); }));
    // Three seconds to start: longer than a reveal used to wait.
    quor::testing::write_file(service, "[D-BUS Service]\nName=org.freedesktop.FileManager1\nExec=" +
                                           std::string(QUOR_FAKE_FILE_MANAGER) + " " + shown.string() + " 3000\n");
    ASSERT_TRUE(reload_bus_config());
  }
  auto r = async::block_on(quor::workspace::reveal_local_file_task(rec.string(), *d));
  const std::string uris = quor::testing::read_file(shown);
  // The fake stays on the bus until the bus ends: take it away again, so a
  // later test on this bus can put its own file manager there.
  if (fs::exists(service)) {
    fs::remove(service);
    reload_bus_config();
    stop_name_owner("org.freedesktop.FileManager1");
  }
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (Json{{"status", "revealed"}}));
  EXPECT_NE(uris.find("file://" + fs::canonical(rec).string() + "\n"), std::string::npos) << uris;
}

TEST_F(Desktop, NotificationsGoToTheSessionDaemon) {
  const fs::path log = g_dir / "notify.log";
  const pid_t daemon = ::fork();
  if (daemon == 0) {
    ::execl("/usr/bin/python3", "python3", "-m", "dbusmock", "--template", "notification_daemon", "-l", log.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(daemon, 0);
  const bool up = eventually([] { return bus_name_has_owner("org.freedesktop.Notifications"); }, 10s);
  auto d = desktop::make_linux_desktop();
  const auto sent = up ? d->notify("录音已中断", "已保存前 1 分 2 秒") : quor::Status(quor::err("no daemon"));
  ::kill(daemon, SIGTERM);
  ::waitpid(daemon, nullptr, 0);
  ASSERT_TRUE(up) << "the dbusmock notification daemon did not start";
  ASSERT_TRUE(sent.ok()) << sent.error();
  const std::string calls = quor::testing::read_file(log);
  EXPECT_NE(calls.find("Notify"), std::string::npos) << calls;
  EXPECT_NE(calls.find("Quor"), std::string::npos) << calls;
}

TEST_F(Desktop, SaveDialogConfirmsOverwriting) {
  auto check = [] {
    desktop::SaveDialogOptions o;
    o.file_name = "会议纪要.md";
    GtkFileChooserNative* chooser = desktop::build_save_chooser(o);
    const bool confirm = gtk_file_chooser_get_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser));
    gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
    const std::string current = name ? name : "";
    g_free(name);
    g_object_unref(chooser);
    return confirm && current == "会议纪要.md";
  };
  EXPECT_TRUE(async::block_on(async::on_main(check)));

  // The page's starting path may name a file: its name is filled in.
  auto from_path = [] {
    desktop::SaveDialogOptions o;
    o.default_path = (g_dir / "report.md").string();
    GtkFileChooserNative* chooser = desktop::build_save_chooser(o);
    gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
    const std::string current = name ? name : "";
    g_free(name);
    g_object_unref(chooser);
    return current;
  };
  EXPECT_EQ(async::block_on(async::on_main(from_path)), "report.md");
}

// File dialogs open above the main window instead of behind it; once the
// window is gone they have no owner.
TEST_F(Desktop, FileDialogsBelongToTheMainWindow) {
  auto owners = [] {
    auto owner_of = [](GtkFileChooserNative* chooser) {
      GtkWindow* owner = gtk_native_dialog_get_transient_for(GTK_NATIVE_DIALOG(chooser));
      g_object_unref(chooser);
      return owner;
    };
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    desktop::set_dialog_parent(GTK_WINDOW(window));
    const bool owned = owner_of(desktop::build_open_chooser({})) == GTK_WINDOW(window) &&
                       owner_of(desktop::build_save_chooser({})) == GTK_WINDOW(window);
    gtk_widget_destroy(window);
    const bool forgotten =
        owner_of(desktop::build_open_chooser({})) == nullptr && owner_of(desktop::build_save_chooser({})) == nullptr;
    return std::make_pair(owned, forgotten);
  };
  const auto [owned, forgotten] = async::block_on(async::on_main(owners));
  EXPECT_TRUE(owned);
  EXPECT_TRUE(forgotten);
}

namespace {

// Answers the first visible dialog of type `type` (GTK thread); false while there is none.
bool answer_dialog(GType type, int response, std::string name) {
  GList* windows = gtk_window_list_toplevels();
  bool answered = false;
  for (GList* it = windows; it && !answered; it = it->next) {
    GtkWidget* w = GTK_WIDGET(it->data);
    if (!G_TYPE_CHECK_INSTANCE_TYPE(w, type) || !gtk_widget_get_visible(w)) continue;
    // A file name is typed first; the answer comes at a later poll, once the
    // chooser shows the folder and the name. Its folder loads in the
    // background, and on a loaded machine the chooser may take it in only
    // after the name was typed, and start from an empty name: the folder and
    // the name are then given again, and the answer waits.
    if (!name.empty()) {
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(w);
      gchar* folder = gtk_file_chooser_get_current_folder(chooser);
      gchar* shown = gtk_file_chooser_get_current_name(chooser);
      const bool ready = folder != nullptr && shown != nullptr && g_dir == folder && name == shown;
      g_free(folder);
      g_free(shown);
      if (!ready) {
        gtk_file_chooser_set_current_folder(chooser, g_dir.c_str());
        gtk_file_chooser_set_current_name(chooser, name.c_str());
        break;
      }
    }
    if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(w), response)) {
      gtk_button_clicked(GTK_BUTTON(button));
    } else {
      gtk_dialog_response(GTK_DIALOG(w), response);
    }
    answered = true;
  }
  g_list_free(windows);
  return answered;
}

struct Answer {
  GType type;
  int response;
  std::string name;
};

// Runs `task` while answering dialogs in order; fails (instead of hanging)
// when a dialog does not appear or the task does not finish.
template <class T>
std::optional<T> await_while_answering(async::Task<T> task, std::vector<Answer> answers) {
  std::optional<T> result;
  std::thread waiter([&] {
    // Generous: on a loaded machine the file chooser checks the chosen name
    // on the disk before it answers, which can take many seconds there.
    auto r = async::block_on(async::with_timeout(std::move(task), std::chrono::seconds(60)));
    if (r) result.emplace(std::move(*r));
  });
  for (const auto& a : answers) {
    const bool answered = eventually(
        [&] {
          auto job = [a] { return answer_dialog(a.type, a.response, a.name); };
          return async::block_on(async::on_main(job));
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(answered) << "no " << g_type_name(a.type) << " appeared";
  }
  waiter.join();
  EXPECT_TRUE(result.has_value()) << "the awaiting task did not resume";
  return result;
}

}  // namespace

TEST_F(Desktop, DialogAnswersResumeTheAwaitingTask) {
  auto d = desktop::make_linux_desktop();
  const GType chooser = GTK_TYPE_FILE_CHOOSER_DIALOG;
  const GType message = GTK_TYPE_MESSAGE_DIALOG;
  desktop::MessageDialogOptions m;
  m.title = "是否退出 Quor？";
  m.message = "Quor 仍有任务在运行。";
  m.ok_label = "退出";
  m.cancel_label = "继续等待";
  EXPECT_EQ(await_while_answering(d->message_dialog(m), {{message, GTK_RESPONSE_OK, ""}}), std::optional<bool>(true));
  EXPECT_EQ(await_while_answering(d->message_dialog(m), {{message, GTK_RESPONSE_CANCEL, ""}}),
            std::optional<bool>(false));

  desktop::SaveDialogOptions o;
  o.file_name = "会议纪要.md";
  auto cancelled = await_while_answering(d->save_dialog(o), {{chooser, GTK_RESPONSE_CANCEL, ""}});
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_FALSE(cancelled->has_value());
  auto saved = await_while_answering(d->save_dialog(o), {{chooser, GTK_RESPONSE_ACCEPT, "纪要.md"}});
  ASSERT_TRUE(saved && *saved);
  EXPECT_EQ((*saved)->path.value_or(""), (g_dir / "纪要.md").string());

  // Choosing an existing file asks before replacing it.
  quor::testing::write_file(g_dir / "exists.md", "keep");
  auto replaced = await_while_answering(
      d->save_dialog(o), {{chooser, GTK_RESPONSE_ACCEPT, "exists.md"}, {message, GTK_RESPONSE_ACCEPT, ""}});
  ASSERT_TRUE(replaced && *replaced);
  EXPECT_EQ((*replaced)->path.value_or(""), (g_dir / "exists.md").string());
}

TEST_F(Desktop, AuthorisedRecordingIsServedWithRangesItsNeighbourIsNot) {
  quor::testing::sign_in("wang");
  const fs::path folder = quor::testing::local_root() / "quor" / "users" / "wang" / "sources" / "raw";
  quor::testing::write_file(folder / "a.m4a", "0123456789");
  quor::testing::write_file(folder / "b.m4a", "abcdefghij");
  auto allow = [](const fs::path& p) -> quor::Status {
    quor::asset_scope().allow_file(p);
    return quor::ok();
  };
  auto path = quor::workspace::authorize_local_media((folder / "a.m4a").string(), allow);
  ASSERT_TRUE(path.ok()) << path.error();
  auto url = [](const std::string& p) {
    gchar* escaped = g_uri_escape_string(p.c_str(), nullptr, FALSE);
    std::string u = std::string("asset://localhost/") + escaped;
    g_free(escaped);
    return u;
  };
  const auto ok = quor::serve_asset_request(url(path->get<std::string>()), "bytes=2-4", quor::asset_scope(),
                                            "quor://localhost");
  EXPECT_EQ(ok.status, 206);
  EXPECT_EQ(ok.body, "234");
  const auto neighbour = quor::serve_asset_request(url(fs::canonical(folder / "b.m4a").string()), "bytes=2-4",
                                                   quor::asset_scope(), "quor://localhost");
  EXPECT_EQ(neighbour.status, 403);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  quor::testing::local_base();
  std::string pattern = (fs::temp_directory_path() / "quor-desktop-XXXXXX").string();
  g_dir = ::mkdtemp(pattern.data());
  install_recording_opener();

  std::thread gtk;
  std::atomic<int> started{0};
  if (std::getenv("DISPLAY") && std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    gtk = std::thread([&] {
      if (!gtk_init_check(nullptr, nullptr)) {
        started = -1;
        return;
      }
      async::set_main_dispatcher([](std::function<void()> fn) {
        auto* job = new std::function<void()>(std::move(fn));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
              (*static_cast<std::function<void()>*>(p))();
              return G_SOURCE_REMOVE;
            },
            job, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
      });
      started = 1;
      gtk_main();
    });
    while (started == 0) std::this_thread::sleep_for(5ms);
    g_desktop_ready = started == 1;
  }
  const int rc = RUN_ALL_TESTS();
  if (gtk.joinable()) {
    g_idle_add([](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
    gtk.join();
  }
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  return rc;
}
