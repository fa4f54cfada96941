#pragma once
// The workspace preferences: appearance, speech model and language, whether
// the mini panel stays, and the recently opened projects. One compact JSON
// record in the interface's store under "workspace".

#include "orvo_ui/toolkit/app.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::ui {

enum class SpeechLanguage : std::uint8_t { Auto, English, Ukrainian };

inline constexpr std::string_view kWorkspaceKey = "workspace";
inline constexpr std::size_t kRecentLimit = 6;

struct Preferences {
    tk::ThemePreference appearance = tk::ThemePreference::System;
    std::optional<std::string> whisper_model;
    SpeechLanguage speech_language = SpeechLanguage::Auto;
    bool keep_mini_panel = false;
    std::vector<std::string> recent;  // most recent first, no repeats, at most kRecentLimit

    bool operator==(const Preferences&) const = default;

    // Puts the folder first, removing an equal entry and any beyond the limit.
    // A path that is not valid UTF-8 cannot be stored and is left out.
    void remember(const std::string& folder);
};

std::string_view theme_name(tk::ThemePreference p);
std::string_view speech_language_name(SpeechLanguage l);

// Why a record could not be read (the caller uses the defaults and says nothing).
std::expected<Preferences, std::string> decode_preferences(std::string_view text);
std::string encode_preferences(const Preferences& p);

// The record under "workspace", or the defaults when there is none or it is unreadable.
Preferences read_preferences(const tk::Store* store);
void write_preferences(tk::Store& store, const Preferences& p);

}  // namespace orvo::ui
