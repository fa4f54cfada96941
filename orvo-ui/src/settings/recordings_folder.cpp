// Where new recordings go, and the text that names that folder.

#include "orvo_platform/app_storage.hpp"
#include "orvo_ui/settings/defaults.hpp"
#include "texts.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <mutex>

#include <sys/stat.h>

namespace orvo::ui {

namespace {

// The standard folder asks xdg-user-dir once for as long as the home folder,
// the configuration folder and its user-dirs.dirs stay the same, so a screen
// that shows the folder every frame starts no process.
struct StandardFolder {
    std::string key;
    std::optional<std::filesystem::path> folder;
};

std::string environment_key() {
    auto env = [](const char* name) {
        const char* v = std::getenv(name);
        return v == nullptr ? std::string("\x01") : std::string(v);
    };
    std::string key = env("HOME") + '\0' + env("XDG_CONFIG_HOME") + '\0' + env("PATH");
    std::filesystem::path config;
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c != nullptr && c[0] == '/') config = c;
    else if (auto home = platform::home_folder()) config = *home / ".config";
    struct stat st {};
    if (!config.empty() && ::stat((config / "user-dirs.dirs").c_str(), &st) == 0) {
        key += '\0';
        key += fmt::format("{}.{}.{}", st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size);
    }
    return key;
}

std::optional<std::filesystem::path> standard_folder() {
    static std::mutex mutex;
    static std::optional<StandardFolder> cached;
    std::string key = environment_key();
    std::lock_guard lock(mutex);
    if (!cached || cached->key != key) {
        auto videos = platform::videos_folder();
        cached = StandardFolder{std::move(key), videos ? std::optional(*videos / "OrvoPlenk") : std::nullopt};
    }
    return cached->folder;
}

}  // namespace

std::expected<std::filesystem::path, core::AppError> CaptureDefaults::directory() const {
    if (folder) {
        std::error_code ec;
        if (folder->is_absolute() && std::filesystem::is_directory(*folder, ec)) return *folder;
        return std::unexpected(core::AppError{unavailable_folder(folder->string()), {}});
    }
    const auto standard = standard_folder();
    if (!standard) return std::unexpected(core::AppError{std::string(settings_texts::no_home.get()), {}});
    std::error_code ec;
    std::filesystem::create_directories(*standard, ec);
    if (ec) {
        return std::unexpected(core::AppError{
            fmt::format(fmt::runtime(settings_texts::cannot_create.get()), standard->string()), {ec.message()}});
    }
    return *standard;
}

std::optional<std::filesystem::path> CaptureDefaults::existing_directory() const {
    std::optional<std::filesystem::path> found = folder ? folder : standard_folder();
    std::error_code ec;
    if (!found || !found->is_absolute() || !std::filesystem::is_directory(*found, ec)) return std::nullopt;
    return found;
}

std::string CaptureDefaults::folder_label() const {
    if (folder) return folder->string();
    const auto standard = standard_folder();
    if (!standard) return "~/Videos/OrvoPlenk";
    const auto home = platform::home_folder();
    if (home) {
        const std::filesystem::path relative = standard->lexically_relative(*home);
        if (!relative.empty() && *relative.begin() != "..") return (std::filesystem::path("~") / relative).string();
    }
    return standard->string();
}

}  // namespace orvo::ui
