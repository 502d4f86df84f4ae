// A file manager the session bus starts on demand: it waits `delay_ms` (a
// cold start), then takes org.freedesktop.FileManager1 and appends every URI
// it is asked to show to `log`, one a line. It ends with the bus.
//
//   quor_fake_file_manager LOG DELAY_MS

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string g_log_path;

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "ShowItems") == 0) {
    GVariantIter* items = nullptr;
    const gchar* startup = nullptr;
    g_variant_get(params, "(as&s)", &items, &startup);
    const gchar* uri = nullptr;
    if (FILE* f = std::fopen(g_log_path.c_str(), "ae")) {
      while (g_variant_iter_next(items, "&s", &uri)) std::fprintf(f, "%s\n", uri);
      std::fclose(f);
    }
    g_variant_iter_free(items);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  g_log_path = argv[1];
  g_usleep(static_cast<gulong>(std::atol(argv[2])) * 1000);
  static const char* kXml =
      "<node><interface name='org.freedesktop.FileManager1'>"
      "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
      "</interface></node>";
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return 1;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {nullptr}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  g_bus_own_name_on_connection(bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                               nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
