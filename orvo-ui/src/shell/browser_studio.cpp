// The browser recording command: the packaged browser studio served on its
// fixed local port for the rest of the run, opened in the default browser.

#include "orvo_platform/desktop_handoff.hpp"
#include "orvo_platform/own_parts.hpp"
#include "orvo_share/error.hpp"
#include "orvo_ui/settings/capture.hpp"
#include "orvo_ui/shell/editor.hpp"

#include <fmt/format.h>

namespace orvo::ui::shell {

namespace {

// The studio's web build, "web-studio" beside the program or in the installed tree's
// share/orvoplenk; where neither holds it, the installed place (which then lacks the module).
std::filesystem::path studio_folder(const std::filesystem::path& executable) {
    if (auto found = platform::find_part(executable, "web-studio", platform::PartKind::Data)) return *found;
    return platform::part_places(executable, "web-studio", platform::PartKind::Data).back();
}

}  // namespace

Result Editor::open_browser_studio() {
    if (!studio) {
        std::filesystem::path executable = executable_path;
        if (executable.empty()) {
            auto self = platform::own_executable();
            if (!self) return std::unexpected(core::app_error(self.error()));
            executable = std::move(*self);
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
