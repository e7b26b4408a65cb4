#include "TovuPlatform/workspace/Workspace.h"

#include <gio/gio.h>

#include <memory>

namespace tovu::platform::workspace {
namespace {

constexpr int fileManagerTimeoutMilliseconds = 2000;

struct GObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, GObjectRelease>;

struct GFreeRelease {
    void operator()(gpointer memory) const { g_free(memory); }
};
using OwnedString = std::unique_ptr<char, GFreeRelease>;

Owned<GAppInfo> defaultApplication(const std::filesystem::path& file) {
    Owned<GFile> handle(g_file_new_for_path(file.c_str()));
    Owned<GFileInfo> info(g_file_query_info(handle.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                            G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    if (!info) return nullptr;
    const char* type = g_file_info_get_content_type(info.get());
    if (type == nullptr) return nullptr;
    return Owned<GAppInfo>(g_app_info_get_default_for_type(type, FALSE));
}

bool launchDefaultForURI(const char* uri) {
    GError* error = nullptr;
    const bool launched = g_app_info_launch_default_for_uri(uri, nullptr, &error) != FALSE;
    if (error != nullptr) g_error_free(error);
    return launched;
}

bool launchDefaultFor(const std::filesystem::path& path) {
    Owned<GFile> handle(g_file_new_for_path(path.c_str()));
    const OwnedString uri(g_file_get_uri(handle.get()));
    return launchDefaultForURI(uri.get());
}

bool askFileManagerToShow(const std::filesystem::path& file) {
    GError* error = nullptr;
    Owned<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) {
        if (error != nullptr) g_error_free(error);
        return false;
    }
    Owned<GFile> handle(g_file_new_for_path(file.c_str()));
    const OwnedString uri(g_file_get_uri(handle.get()));
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", uri.get());
    // No auto-start: a session without a file manager falls back at once rather than waiting for
    // one to be activated.
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        fileManagerTimeoutMilliseconds, nullptr, &error);
    if (reply == nullptr) {
        if (error != nullptr) g_error_free(error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace

std::optional<std::string> defaultApplicationName(const std::filesystem::path& file) {
    const Owned<GAppInfo> application = defaultApplication(file);
    if (!application) return std::nullopt;
    const char* name = g_app_info_get_display_name(application.get());
    if (name == nullptr || *name == '\0') return std::nullopt;
    return std::string(name);
}

bool openURL(const std::string& url) {
    if (url.empty()) return false;
    return launchDefaultForURI(url.c_str());
}

bool openWithDefaultApplication(const std::filesystem::path& file) {
    if (!defaultApplication(file)) return false;
    return launchDefaultFor(file);
}

bool revealInFileManager(const std::filesystem::path& file) {
    if (askFileManagerToShow(file)) return true;
    return launchDefaultFor(file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path());
}

}  // namespace tovu::platform::workspace
