// The settings pages and their search.

#include "orvo_ui/settings/section.hpp"

#include "../dialog/texts.hpp"

#include "orvo_core/utf8.hpp"
#include "orvo_ui/bindings/bindings.hpp"

#include <initializer_list>
#include <vector>

namespace orvo::ui::settings {

namespace {

namespace t = texts;

struct Page {
    Text title;
    std::uint16_t icon;
    int group;
    std::initializer_list<Text> keywords;
    std::string_view extra;
};

const Page& page(Section section) {
    static const std::array<Page, 9> pages{{
        {t::kGeneral, 0xE245, 1, {t::kLanguage, t::kAppearance, t::kColorMode, t::kLight, t::kDark, t::kSystem}, "english українська"},
        {t::kKeyboardShortcuts, 0xE284, 1, {t::kStartStopRecording, t::kKeyboardShortcuts}, ""},
        {t::kRecording, 0xE345, 2,
         {t::kNewRecordingsFolder, t::kRecordingSource, t::kShortcutDisplay, t::kLastSelectedDisplay, t::kDisplayUnderPointer,
          t::kScreen, t::kWindow, t::kRegion, t::kHideControls, t::kClickRipples, t::kRecordingQuality, t::kStartTimer,
          t::kAutoStop, t::kCustomDelay},
         ""},
        {t::kAutoZoom, 0xE1B6, 2,
         {t::kAutomaticZoom, t::kAutoZoomSettings, t::kMaximumZoom, t::kHoldZoom, t::kAfterMouse, t::kAfterTyping, t::kTypingZoom},
         "автозум autozoom"},
        {t::kAudio, 0xE55A, 2, {t::kSystemAudio, t::kMicrophone, t::kSystemMicrophone, t::kClickSounds}, ""},
        {t::kCamera, 0xE064, 2,
         {t::kWebcam, t::kSystemCamera, t::kSelfViewIdle, t::kSelfViewRecording, t::kCameraPosition, t::kAbovePanel,
          t::kBelowPanel, t::kLeftOfPanel, t::kRightOfPanel, t::kWebcamBackground, t::kTransparentBackground,
          t::kOriginalBackground, t::kChooseImage, t::kPresenterFocus},
         ""},
        {t::kAnnotations, 0xE4F0, 2, {t::kLiveInk, t::kInkDisappearance, t::kFade, t::kInstant}, ""},
        {t::kExport, 0xE19E, 3,
         {t::kExportFolder, t::kFormat, t::kFramesPerSecond, t::kLongestEdge, t::kMp4Quality, t::kSmallerFile, t::kStandard,
          t::kHighDetail, t::kOriginalSize},
         "mp4 gif fps"},
        {t::kPermissions, 0xE1FF, 3,
         {t::kScreenRecording, t::kMicrophone, t::kCamera, t::kInputMonitoring, t::kAccessibility, t::kSystemSettings}, ""},
    }};
    return pages[std::size_t(section)];
}

std::string_view in(const Text& text, bool english) { return english ? text.en : text.uk; }

char32_t lower(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 0x20;
    // Latin-1: À..Þ without the multiplication sign.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    // Latin Extended-A: pairs, upper case first, with the odd stretches.
    if (c == 0x130) return U'i';
    if (c >= 0x100 && c <= 0x137) return c | 1;
    if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177) return c | 1;
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
    // Cyrillic: Ѐ..Џ, А..Я, then the pairs of Ѡ..ӿ (Ӏ and the stretch after it apart).
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0x460 && c <= 0x481) return c | 1;
    if (c >= 0x48A && c <= 0x4BF) return c | 1;
    if (c == 0x4C0) return 0x4CF;
    if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) ? c + 1 : c;
    if (c >= 0x4D0 && c <= 0x52F) return c | 1;
    return c;
}

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

Text title(Section section) { return page(section).title; }
std::uint16_t icon(Section section) { return page(section).icon; }
int group(Section section) { return page(section).group; }

std::string search_lower(std::string_view text) {
    // The search texts are valid UTF-8 (the query comes from the toolkit's text field).
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto b = static_cast<unsigned char>(text[at]);
        const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (at + std::size_t(length) > text.size()) {
            out.append(text.substr(at));
            break;
        }
        char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        for (int i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + std::size_t(i)]) & 0x3F);
        append(out, lower(c));
        at += std::size_t(length);
    }
    return out;
}

bool matches(Section section, std::string_view query, bool english) {
    const Page& p = page(section);
    std::string haystack(in(p.title, english));
    for (const Text& k : p.keywords) {
        haystack += ' ';
        haystack += in(k, english);
    }
    if (section == Section::KeyboardShortcuts) {
        for (std::size_t i = 0; i < kActionCount; ++i) {
            haystack += ' ';
            haystack += in(ui::title(Action(i)), english);
        }
    }
    if (!p.extra.empty()) {
        haystack += ' ';
        haystack += p.extra;
    }
    haystack = search_lower(haystack);
    for (const std::string_view word : core::utf8::words(query))
        if (haystack.find(search_lower(word)) == std::string::npos) return false;
    return true;
}

}  // namespace orvo::ui::settings
