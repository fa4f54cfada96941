// File dialogs through the desktop's FileChooser portal, and the chooser every desktop gets:
// the portal first, zenity where no portal answers.

#include "orvo_platform/file_dialog.hpp"

#include "desktop_child.hpp"
#include "portal_request.hpp"
#include "session_bus.hpp"

#include <fmt/format.h>

#include <atomic>

namespace orvo::platform {

namespace {

constexpr const char* kInterface = "org.freedesktop.portal.FileChooser";

// A byte string with its terminating NUL, as the portal takes paths.
GVariant* path_bytes(const std::filesystem::path& path) {
    return g_variant_new_bytestring(path.c_str());
}

// The (sa(us)) filters: every pattern a glob (type 0).
GVariant* filter_list(const std::vector<FileFilter>& filters) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa(us))"));
    for (const auto& filter : filters) {
        GVariantBuilder patterns;
        g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
        for (const auto& pattern : filter.patterns) g_variant_builder_add(&patterns, "(us)", 0u, pattern.c_str());
        g_variant_builder_add(&list, "(s@a(us))", filter.name.c_str(), g_variant_builder_end(&patterns));
    }
    return g_variant_builder_end(&list);
}

}  // namespace

std::expected<std::vector<std::filesystem::path>, std::string> portal_file_dialog(const FileDialogRequest& request) {
    auto bus = session_bus::open();
    if (!bus) return std::unexpected(bus.error());
    const bool save = request.kind == FileDialogKind::save_file;
    static std::atomic<unsigned> tokens{0};
    const std::string token = fmt::format("orvoplenk_file{}", ++tokens);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    if (!save) {
        g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(request.multiple));
        g_variant_builder_add(&options, "{sv}", "directory",
                              g_variant_new_boolean(request.kind == FileDialogKind::open_folders));
    }
    if (!request.filters.empty()) {
        g_variant_builder_add(&options, "{sv}", "filters", filter_list(request.filters));
    }
    if (request.initial) {
        std::error_code ec;
        const auto initial = std::filesystem::absolute(*request.initial, ec);
        if (!ec) {
            // A proposed file: its folder and, when saving, its name; a folder: where to start.
            const bool folder = std::filesystem::is_directory(initial, ec);
            g_variant_builder_add(&options, "{sv}", "current_folder", path_bytes(folder ? initial : initial.parent_path()));
            if (save && !folder)
                g_variant_builder_add(&options, "{sv}", "current_name", g_variant_new_string(initial.filename().c_str()));
        }
    }
    GVariant* args = g_variant_new("(ss@a{sv})", "", request.title.c_str(), g_variant_builder_end(&options));
    // The user takes as long as the user takes.
    auto answered = portal_request::call(bus->get(), kInterface, save ? "SaveFile" : "OpenFile", args, token, {});
    if (!answered) {
        // No portal on the bus, or one without a file chooser.
        return std::unexpected(fmt::format("the FileChooser portal did not answer: {}", answered.error().text));
    }
    std::vector<std::filesystem::path> paths;
    if (answered->code != portal_request::kResponseSuccess) return paths;  // cancelled or closed
    GVariant* uris = g_variant_lookup_value(answered->results.v, "uris", G_VARIANT_TYPE_STRING_ARRAY);
    if (uris == nullptr) return paths;
    gsize n = 0;
    const gchar** list = g_variant_get_strv(uris, &n);
    for (gsize i = 0; i < n; ++i) {
        gchar* file = g_filename_from_uri(list[i], nullptr, nullptr);  // only file:// names a local path
        if (file == nullptr) continue;
        std::filesystem::path path(file);
        g_free(file);
        if (path.is_absolute()) paths.push_back(std::move(path));
    }
    g_free(list);
    g_variant_unref(uris);
    return paths;
}

std::expected<std::vector<std::filesystem::path>, std::string> DesktopFileDialog::run(const FileDialogRequest& request) {
    no_chooser_ = false;
    auto portal = portal_file_dialog(request);
    if (portal) return portal;
    if (auto zenity = desktop::locate("zenity"); !zenity) {
        no_chooser_ = true;
        return std::unexpected(fmt::format("no file chooser: {}; {}", portal.error(), zenity.error()));
    }
    return ZenityFileDialog().run(request);
}

}  // namespace orvo::platform
