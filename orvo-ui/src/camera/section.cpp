#include "orvo_ui/camera/camera.hpp"

#include "../inspector/controls.hpp"
#include "texts.hpp"

#include "orvo_ui/inspector/fields.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>

namespace orvo::ui::camera {

namespace {

namespace ic = inspector::controls;

const Tick kMarkReach = Tick::from_units(1, 60);

struct Corner {
    const Text* row;
    const Text* column;
    core::Point position;
};
constexpr std::array<Corner, 4> kCorners{{
    {&texts::kTop, &texts::kLeft, {0, 0}},
    {&texts::kTop, &texts::kRight, {1, 0}},
    {&texts::kBottom, &texts::kLeft, {0, 1}},
    {&texts::kBottom, &texts::kRight, {1, 1}},
}};

// A small label and, at the row's right end, a slider from low to high that it names.
bool slider_row(tk::Ui& ui, const Text& label, double& value, double low, double high, float width) {
    bool changed = false;
    ui.centered_row(tk::Layout::RightToLeft, ui.style().spacing.interact_size.y, false, [&](tk::Ui& row) {
        const std::string name(label.get());
        ic::Number n;
        n.min = low;
        n.max = high;
        n.decimals = 2;
        n.slider = true;
        n.width = width;
        changed = ic::number(row, std::string(label.en), name, value, n);
        tk::label(row, name, row.style().font(tk::kSmall));
    });
    return changed;
}

void layout(tk::Ui& ui, core::CameraOverlay& o, bool& changed) {
    const float width = std::clamp(ui.available_width() - 74.0f, 55.0f, 150.0f);
    changed |= slider_row(ui, texts::kSize, o.size, 0.1, 0.6, width);
    changed |= slider_row(ui, texts::kHorizontal, o.position.x, 0, 1, width);
    changed |= slider_row(ui, texts::kVertical, o.position.y, 0, 1, width);
    for (std::size_t r = 0; r < 2; ++r) {
        ui.horizontal([&](tk::Ui& row) {
            const float gap = row.spacing().item_spacing.x;
            const float column = std::max(0.0f, (row.available_width() - gap) / 2);
            for (std::size_t c = 0; c < 2; ++c) {
                const Corner& corner = kCorners[r * 2 + c];
                const std::string text = fmt::format("{} {}", corner.row->get(), corner.column->get());
                const bool selected = o.position.x == corner.position.x && o.position.y == corner.position.y;
                tk::Button b;
                b.content = {tk::Atom::of_text(text, {})};
                b.selected = selected;
                b.exact_width = column;
                b.min_size = {column, 28};
                // A label wider than its column ends in an ellipsis; the whole label shows on hover.
                b.truncate = true;
                b.id_salt = fmt::format("corner-{}-{}", corner.row->en, corner.column->en);
                if (ic::button(row, b, text, text).clicked && !selected) {
                    o.position = corner.position;
                    changed = true;
                }
            }
        });
    }
}

Result timing(tk::Ui& ui, clip::Clip& clip, const core::CameraTrack& track) {
    const Tick duration = clip.project.manifest.duration;
    const core::CameraEdit now = track.clip(duration);
    const Tick media_end = track.available_media_end(duration);
    const Tick gap = inspector::kLeastGap.min(now.length);
    core::CameraEdit next = now;
    if (auto v = inspector::seconds_field(ui, std::string(texts::kTimelinePosition.get()), now.start, Tick{0},
                                          duration - gap))
        next.start = *v;
    Tick longest = media_end - now.offset;
    if (auto v = inspector::seconds_field(ui, std::string(texts::kSourceOffset.get()), now.offset, Tick{0},
                                          media_end - gap)) {
        next.offset = *v;
        longest = media_end - next.offset;
        next.length = next.length.min(longest);
    }
    if (auto v = inspector::seconds_field(ui, std::string(texts::kDuration.get()), next.length, gap, longest))
        next.length = *v;
    if (ic::text_button(ui, std::string(texts::kRestoreSync.get()), track.edit.has_value()).clicked)
        return clip.camera_edit(std::nullopt);
    if (next != now) return clip.camera_edit(next);
    return {};
}

}  // namespace

std::optional<std::size_t> mark_at(std::span<const Tick> marks, Tick t) {
    const auto first = std::lower_bound(marks.begin(), marks.end(), t - kMarkReach);
    if (first == marks.end() || *first - t > kMarkReach) return std::nullopt;
    return static_cast<std::size_t>(first - marks.begin());
}

Result section(tk::Ui& ui, clip::Clip& clip, platform::FileDialog& dialog) {
    const core::Manifest& m = clip.project.manifest;
    if (!m.camera) return {};
    const std::vector<core::CameraRef> cameras = m.cameras();
    if (clip.camera >= cameras.size()) return {};
    core::CameraOverlay o = *cameras[clip.camera].overlay;
    const core::CameraTrack track = *cameras[clip.camera].track;
    bool changed = false;

    changed |= ic::check(ui, o.visible, std::string(texts::kShowInFrame.get())).changed;
    ui.centered_row(tk::Layout::LeftToRight, ui.style().spacing.interact_size.y, true, [&](tk::Ui& row) {
        if (ic::choice(row, std::string(texts::kCircle.get()), "camera-circle", o.circle)) {
            o.circle = true;
            changed = true;
        }
        if (ic::choice(row, std::string(texts::kSquare.get()), "camera-square", !o.circle)) {
            o.circle = false;
            changed = true;
        }
    });
    auto background = background_control(ui, o.background, dialog);
    if (!background) return std::unexpected(std::move(background.error()));
    changed |= *background;

    ic::group(ui, texts::kSizeAndPosition, "inspector_camera_layout", true,
              [&](tk::Ui& body) { layout(body, o, changed); });

    changed |= focus_control(ui, o.presenter_mode, microphone_heard(m));
    if (o.presenter_mode != core::PresenterMode::off) {
        const Tick t = clip.source_playhead;
        const auto& marks = m.presenter.marks.get();
        const std::optional<std::size_t> at = mark_at(marks, t);
        const Text& label = at ? texts::kRemoveFocus : texts::kAddFocus;
        if (ic::text_button(ui, std::string(label.get())).clicked) {
            const std::size_t index = at.value_or(static_cast<std::size_t>(
                std::lower_bound(marks.begin(), marks.end(), t - kMarkReach) - marks.begin()));
            if (auto r = clip.toggle_focus_mark(t, at.has_value(), index); !r) return r;
        }
    }

    Result timed;
    ic::group(ui, texts::kCameraTrack, "inspector_camera_timing", false,
              [&](tk::Ui& body) { timed = timing(body, clip, track); });
    if (!timed) return timed;

    if (changed) {
        if (auto r = clip.camera_layout(std::move(o)); !r) return std::unexpected(std::move(r.error()));
    }
    return {};
}

}  // namespace orvo::ui::camera
