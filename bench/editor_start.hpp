#pragma once
// The start the editor benchmarks share: a display of their own and a storage
// folder of their own, of a user who closed the permission guide before (and,
// when asked, finished the tour), so the editing screen shows without a sheet.

#include "session_window.hpp"

#include "orvo_ui/permissions/permissions.hpp"

#include "orvo_platform/app_storage.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace bench_session {

// The display, after XDG_DATA_HOME of this process became `data` with the user
// defaults above in it; none (after a message on standard error) when the
// display or the storage could not be made.
inline std::optional<orvo::test_support::X11Server> editor_start(const std::filesystem::path& data, bool tour_done) {
    using namespace orvo;
    auto display = own_display();
    if (!display) return std::nullopt;
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    const auto folder = data / "OrvoPlenk";
    std::filesystem::create_directories(folder);
    auto kept = platform::UserDefaults::in_folder(folder);
    if (!kept.load()) {
        std::fprintf(stderr, "the user defaults in %s do not load\n", folder.c_str());
        return std::nullopt;
    }
    kept.set(std::string(ui::permissions::kGuideDismissedKey), true);
    if (tour_done) kept.set("orvoplenk.onboarding.v1", std::int64_t(-1));
    if (!kept.save()) {
        std::fprintf(stderr, "the user defaults in %s cannot be saved\n", folder.c_str());
        return std::nullopt;
    }
    return display;
}

}  // namespace bench_session
