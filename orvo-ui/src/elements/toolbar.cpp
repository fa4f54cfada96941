#include "orvo_ui/elements/toolbar.hpp"

#include "orvo_ui/bindings/shortcuts.hpp"
#include "orvo_ui/design/titles.hpp"

#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace orvo::ui::elements::toolbar {

namespace {

using Kind = core::GraphicKind;
using Type = Kind::Type;

constexpr orvo::Text kYourText{"Ваш текст", "Your text"};
constexpr orvo::Text kMoreTools{"Інші інструменти", "More element tools"};
constexpr orvo::Text kGifFilter{"GIF", "GIF"};
constexpr design::Icon kMoreIcon{0xE06D};
constexpr std::size_t kToolCount = 12;
constexpr float kColumn = 36, kRow = 42;

const std::array<Tool, kToolCount> kTools{{
    {{0xE002}, {Insert::Select{}}, {"Вказівник", "Selection tool"}},
    {{0xE376}, {Insert::Shape{Kind{Kind::Rectangle{}}}}, {"Прямокутник", "Rectangle"}},
    {{0xE6B2}, {Insert::Shape{Kind{Kind::Ellipse{}}}}, {"Еліпс", "Ellipse"}},
    {{0xE493}, {Insert::Shape{Kind{Kind::Arrow{}}}}, {"Стрілка", "Arrow"}},
    {{0xE51D}, {Insert::Shape{Kind{Kind::Line{}}}}, {"Лінія", "Line"}},
    {{0xE198}, {Insert::Text{}}, {"Текст", "Text"}},
    {{0xE001}, {Insert::Shape{Kind{Kind::Blur{kBlurStrength}}}}, {"Розмити ділянку", "Blur area"}},
    {{0xE167}, {Insert::Shape{Kind{Kind::RoundedSquare{}}}}, {"Заокруглений квадрат", "Rounded square"}},
    {{0xE076}, {Insert::Shape{Kind{Kind::Circle{}}}}, {"Коло", "Circle"}},
    {{0xE1FF}, {Insert::Gif{}}, {"Додати GIF…", "Import GIF…"}},
    {{0xE257}, {Insert::Shape{Kind{Kind::Redact{}}}}, {"Закрити ділянку", "Redact area"}},
    {{0xE5DF}, {Insert::Shape{Kind{Kind::Spotlight{}}}}, {"Підсвітити ділянку", "Spotlight area"}},
}};

core::AppError failure(std::string text) { return core::AppError{std::move(text), {}}; }

bool screen_kind(const Kind& kind) { return placement::on_screen(kind.type()); }

// Stops playback and carries out the chosen entry.
std::expected<void, core::AppError> choose(const Insert& insert, clip::Clip& clip, playback::Playback& playback,
                                           platform::FileDialog& dialog) {
    playback.stop();
    if (std::holds_alternative<Insert::Select>(insert.value)) {
        clip.placement.reset();
    } else if (std::holds_alternative<Insert::Text>(insert.value)) {
        clip.placement = armed_text();
    } else if (const auto* shape = std::get_if<Insert::Shape>(&insert.value)) {
        clip.placement = armed(shape->kind);
    } else {
        return import_gif(clip, dialog);
    }
    return {};
}

void describe(tk::Ui& ui, const tk::Response& r, const std::string& label, bool enabled, bool selected) {
    ui.ctx().record_access({r.id, tk::AccessRole::Button, label, selected, std::nullopt, r.hover_text, r.rect.min,
                            r.rect.max, enabled});
}

}  // namespace

bool Insert::active(const std::optional<Placement>& armed) const {
    if (std::holds_alternative<Select>(value)) return !armed.has_value();
    if (!armed) return false;
    if (std::holds_alternative<Text>(value)) return armed->kind.type() == Type::text;
    if (std::holds_alternative<Gif>(value)) return armed->kind.type() == Type::gif;
    // The kind with its data: a blur of another strength is another tool.
    return std::get<Shape>(value).kind == armed->kind;
}

std::span<const Tool> tools() { return kTools; }

std::size_t columns(float width) {
    const double n = std::floor((static_cast<double>(width) - 12 + 0.01) / kColumn);
    if (!(n >= 1)) return 1;
    return n > static_cast<double>(kToolCount) ? kToolCount : static_cast<std::size_t>(n);
}

std::size_t inline_tools(std::size_t columns) { return columns >= kToolCount ? kToolCount : columns - 1; }

Placement armed(Kind kind) {
    Placement p;
    const Type t = kind.type();
    p.keep_aspect = t == Type::rounded_square || t == Type::circle;
    p.kind = std::move(kind);
    return p;
}

Placement armed_text() {
    return armed(Kind{core::TextBlock{std::string(kYourText.get()), core::TextFont::inter, 64}});
}

bool enabled(const Tool& tool, const clip::Clip& clip) {
    if (std::holds_alternative<Insert::Select>(tool.insert.value)) return true;
    const core::Manifest& m = clip.project.manifest;
    if (m.graphics.size() >= placement::kMaxElements) return false;
    if (const auto* shape = std::get_if<Insert::Shape>(&tool.insert.value); shape && screen_kind(shape->kind)) {
        return !m.style.hide_screen;
    }
    return true;
}

std::expected<std::vector<std::uint8_t>, core::AppError> read_gif(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(failure(std::strerror(errno)));
    std::vector<std::uint8_t> bytes(kGifReadLimit);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return std::unexpected(failure(std::strerror(error)));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

std::expected<void, core::AppError> import_gif(clip::Clip& clip, platform::FileDialog& dialog) {
    platform::FileDialogRequest request;
    request.kind = platform::FileDialogKind::open_files;
    request.title = std::string(kTools[9].label.get());
    request.filters = {{std::string(kGifFilter.get()), {"*.gif"}}};
    auto chosen = dialog.run(request);
    if (!chosen) return std::unexpected(failure(std::move(chosen.error())));
    if (chosen->empty()) return {};
    auto bytes = read_gif(chosen->front());
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto imported = clip.import_gif(*bytes);
    if (!imported) return std::unexpected(std::move(imported.error()));
    Placement p = armed(Kind{Kind::Gif{imported->data}});
    p.keep_aspect = true;
    p.aspect = imported->height > 0 ? static_cast<float>(imported->width) / static_cast<float>(imported->height) : 1.0f;
    clip.placement = std::move(p);
    return {};
}

std::expected<void, core::AppError> toolbar(tk::Ui& ui, clip::Clip& clip, playback::Playback& playback,
                                            platform::FileDialog& dialog) {
    const float width = ui.available_width();
    const std::size_t n = columns(width);
    const std::size_t k = inline_tools(n);
    const tk::Rect row = ui.allocate({width, kRow});
    const float strip_width = kColumn * static_cast<float>(n) + 8;
    const float left = row.center().x - strip_width / 2;
    const tk::Rect strip{{left, row.min.y}, {left + strip_width, row.max.y}};
    const tk::Visuals& v = ui.visuals();
    ImDrawList* painter = ui.painter();
    painter->AddRectFilled({strip.min.x, strip.min.y}, {strip.max.x, strip.max.y}, v.panel_fill.packed(), 9);
    painter->AddRect({strip.min.x, strip.min.y}, {strip.max.x, strip.max.y}, v.window_stroke.color.packed(), 9, 0,
                     std::max(1.0f, v.window_stroke.width));

    const std::optional<Placement>& armed_now = clip.placement;
    const Tool* chosen = nullptr;
    ImGui::PushID("canvas_tools");
    tk::Ui inner = ui.child_at({strip.min.x + 6, strip.min.y + 6}, strip_width - 12, tk::Layout::LeftToRight, false,
                               kRow - 12);
    inner.spacing().item_spacing.x = 4;
    inner.spacing().button_padding = {3, 3};
    for (std::size_t i = 0; i < k; ++i) {
        const Tool& tool = kTools[i];
        const std::string label(tool.label.get());
        const bool on = enabled(tool, clip);
        const bool selected = tool.insert.active(armed_now);
        tk::Response r = tool.icon.tool_button(inner, label, selected, on);
        const std::string hover = i == 0 ? shortcuts::control_hint(ui.ctx(), label, shortcuts::Shortcut{{}, tk::Key::V})
                                         : label;
        r.on_hover_text(hover);
        if (r.has_focus && !r.hovered) {
            tk::show_tooltip(hover);
        }
        describe(inner, r, label, on, selected);
        if (r.clicked && on && chosen == nullptr) chosen = &tool;
    }
    if (k < kToolCount) {
        bool any_active = false, any_enabled = false;
        for (std::size_t i = k; i < kToolCount; ++i) {
            any_active |= kTools[i].insert.active(armed_now);
            any_enabled |= enabled(kTools[i], clip);
        }
        const std::string label(kMoreTools.get());
        tk::Response more = kMoreIcon.tool_button(inner, label, any_active, any_enabled);
        more.on_hover_text(label);
        describe(inner, more, label, any_enabled, any_active);
        const std::string popup = "more_element_tools";
        if (more.clicked && any_enabled) tk::open_popup(popup);
        tk::popup_below(inner, popup, more.rect, [&](tk::Ui& menu) {
            design::menu_style(menu.style_mut());
            for (std::size_t i = k; i < kToolCount; ++i) {
                const Tool& tool = kTools[i];
                const std::string entry(tool.label.get());
                const bool on = enabled(tool, clip);
                const bool selected = tool.insert.active(armed_now);
                tk::Button b = tool.icon.quiet(entry);
                b.enabled = on;
                b.selected = selected;
                b.id_salt = "more_tool_" + std::to_string(i);
                const tk::Response r = tk::button(menu, std::move(b));
                describe(menu, r, entry, on, selected);
                if (r.clicked && on && chosen == nullptr) {
                    chosen = &tool;
                    ImGui::CloseCurrentPopup();
                }
            }
        });
    }
    ImGui::PopID();
    if (chosen == nullptr) return {};
    return choose(chosen->insert, clip, playback, dialog);
}

bool place_enabled(const clip::Clip* clip, bool accepts) {
    return clip != nullptr && accepts && !clip->project.manifest.style.hide_screen &&
           clip->project.manifest.graphics.size() < placement::kMaxElements;
}

void place_area(clip::Clip& clip, Kind kind, playback::Playback& playback, bool compact, bool& inspector_visible) {
    playback.stop();
    clip.placement = armed(std::move(kind));
    if (compact) inspector_visible = false;
}

}  // namespace orvo::ui::elements::toolbar
