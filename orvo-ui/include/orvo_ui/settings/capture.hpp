#pragma once
// What the record shortcut records without the set-up sheet, and the fixed
// local port of the browser studio kept in "web-studio-port" beside the
// settings file.

#include "orvo_capture/catalog.hpp"
#include "orvo_capture/source_key.hpp"
#include "orvo_core/app_error.hpp"
#include "orvo_share/review_server.hpp"
#include "orvo_ui/capture_setup/request.hpp"
#include "orvo_ui/settings/defaults.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>

namespace orvo::ui {

inline constexpr const char* kStudioPortFile = "web-studio-port";

// The source a press of the record shortcut records.
struct ShortcutSource {
    enum class Kind : std::uint8_t { saved, default_display, under_pointer };
    Kind kind = Kind::default_display;
    std::optional<capture::SourceKey> key;  // saved
    std::uint32_t display = 0;              // under_pointer: the display id

    static ShortcutSource saved(const capture::SourceKey& k) {
        ShortcutSource s;
        s.kind = Kind::saved;
        s.key = k;
        return s;
    }
    static ShortcutSource default_display() { return {}; }
    static ShortcutSource under_pointer(std::uint32_t id) { return {Kind::under_pointer, std::nullopt, id}; }
    friend bool operator==(const ShortcutSource&, const ShortcutSource&) = default;
};

// The saved choice for the mode, or the display under the pointer (`pointer`,
// when known) with that option on; no saved display records the default one.
std::expected<ShortcutSource, core::AppError> shortcut_source(const CaptureDefaults& defaults,
                                                              std::optional<std::uint32_t> pointer);

using SourceLister = std::function<std::expected<std::vector<capture::Source>, capture::Error>()>;

// A request ready to start from the saved options and the shortcut's source;
// the sources are listed only when the source must be found among them.
std::expected<capture_setup::RecordingRequest, core::AppError> quick_request(const RecordingOptions& options,
                                                                             const ShortcutSource& source,
                                                                             const SourceLister& list = capture::available_sources);

// The browser studio in `studio` served on 127.0.0.1 at the port saved beside
// the settings file `settings` (under the settings lock); without a saved
// port on a free one, which is then saved. The file is never rewritten once
// it holds a port.
std::expected<share::Session, core::AppError> browser_library_at(const std::filesystem::path& studio,
                                                                  const std::filesystem::path& settings);
// The same beside the user's settings file.
std::expected<share::Session, core::AppError> browser_library(const std::filesystem::path& studio);

// A port number from 1 to 65535 in text with white space around it.
std::expected<std::uint16_t, std::string> parse_port(std::string_view text);

}  // namespace orvo::ui
