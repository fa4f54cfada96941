#include "orvo_ui/capture_setup/identify.hpp"

#include "badge.hpp"
#include "orvo_i18n/text.hpp"
#include "orvo_ui/design/icon.hpp"

#include <variant>

namespace orvo::ui::capture_setup::identify {

namespace wl = platform::window_layer;

namespace {

inline constexpr Text kIdentifyDisplays{"Показати номери", "Identify displays"};
inline constexpr Text kIdentifyShort{"Номери", "Identify"};
inline constexpr Text kIdentifyHint{"Показати номер на кожному екрані на 3 секунди",
                                    "Show each display’s number for 3 seconds"};
inline constexpr Text kDisplaysChanged{"Список екранів змінився. Оновіть джерела.",
                                       "The displays have changed. Refresh the sources."};
constexpr std::uint16_t kIdentifyIcon = 0xE11D;

std::optional<std::uint32_t> display_of(const capture::Source& s) {
    if (const auto* d = std::get_if<capture::CaptureTarget::Display>(&s.target.value)) return d->id;
    return std::nullopt;
}

}  // namespace

std::optional<Identification> Identification::show(wl::Layer& layer, const std::vector<capture::Source>& sources,
                                                   std::chrono::steady_clock::time_point now) {
    if (!layer.on_main_thread()) return std::nullopt;
    const auto screens = layer.screens();
    Identification out;
    for (const capture::Source& source : sources) {
        const auto display = display_of(source);
        if (!display || !source.number) continue;
        const wl::Screen* screen = nullptr;
        for (const wl::Screen& s : screens) {
            if (wl::screen_id(s) == *display) {
                screen = &s;
                break;
            }
        }
        if (screen == nullptr) return std::nullopt;
        auto window = wl::Overlay::open(layer, source.name, screen->frame, kBadgeLevel);
        if (!window) return std::nullopt;
        auto picture = badge_picture(screen->frame.width, screen->frame.height, *source.number);
        if (!picture) return std::nullopt;
        (*window)->paint(picture.get());
        out.windows.push_back(std::move(*window));
    }
    if (out.windows.size() != screens.size()) return std::nullopt;
    for (auto& w : out.windows) w->show();
    layer.flush();
    out.until = now + kShownFor;
    return out;
}

bool can_identify(bool loading, const std::vector<capture::Source>& sources) {
    if (loading) return false;
    for (const capture::Source& s : sources) {
        if (s.number) return true;
    }
    return false;
}

bool identify_button(tk::Ui& ui, bool enabled) {
    const bool long_text = ui.available_width() >= kLongTextWidth;
    tk::Button b = design::Icon{kIdentifyIcon}.quiet(std::string(long_text ? kIdentifyDisplays.get() : kIdentifyShort.get()));
    b.label = std::string(kIdentifyDisplays.get());
    b.enabled = enabled;
    tk::Response r = tk::button(ui, std::move(b));
    r.on_hover_text(std::string(kIdentifyHint.get()));
    // One accessible name whatever the visible text.
    ui.ctx().record_access({r.id, tk::AccessRole::Button, std::string(kIdentifyDisplays.get()), false, std::nullopt,
                            std::string(kIdentifyHint.get()), r.rect.min, r.rect.max, r.enabled});
    return r.clicked;
}

std::optional<std::string> identify(wl::Layer& layer, std::optional<Identification>& slot,
                                    const std::vector<capture::Source>& sources) {
    slot.reset();
    slot = Identification::show(layer, sources);
    if (!slot) return std::string(kDisplaysChanged.get());
    return std::nullopt;
}

}  // namespace orvo::ui::capture_setup::identify
