// The browser recording command: the packaged browser studio served on its
// fixed local port for the rest of the run, opened in the default browser.

#include "orvo_platform/desktop_handoff.hpp"
#include "orvo_share/error.hpp"
#include "orvo_ui/settings/capture.hpp"
#include "orvo_ui/shell/editor.hpp"

#include <fmt/format.h>

namespace orvo::ui::shell {

namespace {

// Beside the executable's bundle: Contents/MacOS/orvo-ui gives Contents/Resources/WebStudio.
std::filesystem::path studio_folder(const std::filesystem::path& executable) {
    const std::filesystem::path packaged = executable.parent_path().parent_path() / "Resources" / "WebStudio";
    std::error_code ec;
    if (std::filesystem::is_directory(packaged, ec)) return packaged;
    return ORVO_WEB_STUDIO_DIR;
}

}  // namespace

Result Editor::open_browser_studio() {
    if (!studio) {
        std::filesystem::path executable = executable_path;
        if (executable.empty()) {
            std::error_code ec;
            executable = std::filesystem::read_symlink("/proc/self/exe", ec);
            if (ec) return std::unexpected(core::app_error(ec));
        }
        const std::filesystem::path folder = studio_folder(executable);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(folder / "pkg" / "orvo_ui_bg.wasm", ec))
            return std::unexpected(AppError{std::string(share::fault_text(share::Fault::MissingWebEditor)), {}});
        auto session = browser_library(folder);
        if (!session) return std::unexpected(std::move(session.error()));
        studio.emplace(std::move(*session));
    }
    const char* mode = preferences.appearance == tk::ThemePreference::Dark    ? "dark"
                       : preferences.appearance == tk::ThemePreference::Light ? "light"
                                                                              : "system";
    const std::string url = fmt::format("{}record.html?lang={}&mode={}", studio->link(),
                                        Language::current() == Language::English ? "en" : "uk", mode);
    if (auto opened = platform::open_url(url); !opened) return std::unexpected(AppError{std::move(opened.error()), {}});
    return {};
}

}  // namespace orvo::ui::shell
