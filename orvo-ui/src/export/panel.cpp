#include "orvo_ui/export/export.hpp"

#include "../inspector/controls.hpp"
#include "texts.hpp"

#include "orvo_ui/design/dialog.hpp"
#include "orvo_ui/design/icon.hpp"
#include "orvo_ui/design/layout.hpp"
#include "orvo_ui/design/select_field.hpp"
#include "orvo_core/utf8.hpp"
#include "orvo_platform/desktop_handoff.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvo::ui::export_ {
namespace {

constexpr float kSheetWidth = 452;
constexpr design::Icon kExportIcon{0xE19E};
constexpr design::Icon kRemoveIcon{0xE18E};
constexpr float kLabelFieldWidth = 210;
constexpr float kBodyMaxHeight = 640;

std::string str(const Text& t) { return std::string(t.get()); }

// One entry of a drop-down list; whether it was chosen.
bool entry(tk::Ui& popup, const std::string& label, bool selected, int index) {
    ImGui::PushID(index);
    tk::Button b;
    b.content = {tk::Atom::of_text(label, {})};
    b.selected = selected;
    b.frame_when_inactive = false;
    b.left_align = true;
    b.id_salt = "entry";
    const bool chosen = inspector::controls::button(popup, b, label).clicked;
    if (chosen) ImGui::CloseCurrentPopup();
    ImGui::PopID();
    return chosen;
}

// A selectable button of the format rows.
bool format_button(tk::Ui& row, const std::string& label, bool selected) {
    tk::Button b;
    b.content = {tk::Atom::of_text(label, {})};
    b.selected = selected;
    b.min_size = {0, 30};
    return inspector::controls::button(row, b, label).clicked;
}

// A select field recorded under its caption with the text it shows.
void select(tk::Ui& ui, const Text& caption, const std::function<tk::Response(tk::Ui&, tk::ComboBox&)>& contents) {
    std::string shown;
    const tk::Response r = design::select_field(ui, caption, [&](tk::Ui& u, tk::ComboBox& combo) {
        tk::Response inner = contents(u, combo);
        shown = combo.selected_text;
        return inner;
    });
    inspector::controls::record(ui, r, tk::AccessRole::Button, str(caption), false, std::nullopt, shown);
}

// A single-line text field with a hint, cut to `max_scalars` scalar values or `max_bytes` bytes.
void line_field(tk::Ui& ui, const std::string& id, const std::string& hint, std::string& value, float width,
                std::size_t max_scalars, std::size_t max_bytes) {
    std::vector<char> buffer(max_bytes + 1, '\0');
    std::memcpy(buffer.data(), value.data(), std::min(value.size(), max_bytes));
    const tk::Vec2 at = ui.next_position();
    ImGui::SetCursorScreenPos({at.x, at.y});
    ImGui::SetNextItemWidth(width);
    const std::string name = "##" + id;
    const std::uint32_t item = ImGui::GetID(name.c_str());
    const bool changed = ImGui::InputTextWithHint(name.c_str(), hint.c_str(), buffer.data(), buffer.size());
    tk::note_focusable_item(ui, true);
    const ImVec2 item_min = ImGui::GetItemRectMin(), item_max = ImGui::GetItemRectMax();
    const tk::Rect rect{{item_min.x, item_min.y}, {item_max.x, item_max.y}};
    ui.allocate({width, rect.height()});
    if (changed) {
        std::string text(buffer.data());
        // Whole scalar values only, at most max_scalars of them.
        std::size_t at = 0;
        for (std::size_t count = 0; at < text.size() && count < max_scalars; ++count) core::utf8::next_scalar(text, at);
        text.resize(std::min(at, text.size()));
        value = std::move(text);
    }
    // The field is named by its hint.
    ui.ctx().record_access({item, tk::AccessRole::Other, hint, false, std::nullopt, value, rect.min,
                            rect.max, ui.enabled()});
}

}  // namespace

// ---- Controls ---------------------------------------------------------------

std::uint8_t fps_byte(const encode::ExportOptions& options) { return options.fps.value_or(0); }

void set_fps_byte(encode::ExportOptions& options, std::uint8_t fps) {
    options.fps = fps == 0 ? std::nullopt : std::optional<std::uint8_t>(fps);
}

std::string quality_label(std::optional<std::uint8_t> qp) {
    if (!qp) return str(texts::kStandard);
    if (*qp == kSmallerFileQp) return str(texts::kSmallerFile);
    if (*qp == kHighDetailQp) return str(texts::kHighDetail);
    return fmt::format("QP {}", *qp);
}

std::string size_label(std::optional<std::uint32_t> long_edge) {
    return long_edge ? fmt::format("{} px", *long_edge) : str(texts::kOriginalSize);
}

std::string rate_label(bool gif, std::uint8_t fps) {
    if (fps == 0) return str(gif ? texts::kGifDefaultRate : texts::kMatchProject);
    return std::to_string(fps);
}

void choose_gif(bool gif, encode::ExportOptions& options) {
    if (gif && fps_byte(options) > kGifMaxFps) set_fps_byte(options, 0);
}

tk::Response quality_control(tk::Ui& ui, tk::ComboBox& combo, encode::ExportOptions& options) {
    combo.selected_text = quality_label(options.qp);
    return tk::combo_box(ui, combo, [&](tk::Ui& popup) {
        const std::optional<std::uint8_t> choices[] = {kSmallerFileQp, std::nullopt, kHighDetailQp};
        int index = 0;
        for (const auto& qp : choices) {
            if (entry(popup, quality_label(qp), options.qp == qp, index++)) options.qp = qp;
        }
    });
}

tk::Response size_control(tk::Ui& ui, tk::ComboBox& combo, std::optional<std::uint32_t>& long_edge) {
    combo.selected_text = size_label(long_edge);
    return tk::combo_box(ui, combo, [&](tk::Ui& popup) {
        if (entry(popup, size_label(std::nullopt), !long_edge, 0)) long_edge.reset();
        int index = 1;
        for (const std::uint32_t edge : kLongEdges) {
            if (entry(popup, size_label(edge), long_edge == edge, index++)) long_edge = edge;
        }
    });
}

tk::Response rate_control(tk::Ui& ui, tk::ComboBox& combo, bool gif, std::uint8_t& fps) {
    combo.selected_text = rate_label(gif, fps);
    return tk::combo_box(ui, combo, [&](tk::Ui& popup) {
        if (entry(popup, rate_label(gif, 0), fps == 0, 0)) fps = 0;
        int index = 1;
        for (const std::uint8_t rate : kRates) {
            if (gif && rate > kGifMaxFps) continue;
            if (entry(popup, rate_label(gif, rate), fps == rate, index++)) fps = rate;
        }
    });
}

void format_control(tk::Ui& ui, encode::ExportFormat& format, encode::ExportOptions& options) {
    ui.horizontal([&](tk::Ui& row) {
        row.spacing().item_spacing.x = 6;
        if (format_button(row, "MP4", format == encode::ExportFormat::mp4)) format = encode::ExportFormat::mp4;
        if (format_button(row, "GIF", format == encode::ExportFormat::gif)) {
            format = encode::ExportFormat::gif;
            choose_gif(true, options);
        }
    });
}

void output_controls(tk::Ui& ui, bool& gif, encode::ExportOptions& options, bool& review) {
    inspector::controls::heading(ui, str(texts::kFormat));
    ui.horizontal([&](tk::Ui& row) {
        row.spacing().item_spacing.x = 6;
        if (format_button(row, "MP4", !review && !gif)) review = gif = false;
        if (format_button(row, "GIF", !review && gif)) {
            review = false;
            gif = true;
            choose_gif(true, options);
        }
        if (format_button(row, str(texts::kReviewPage), review)) {
            review = true;
            gif = false;
        }
    });
    if (!gif) {
        select(ui, texts::kQuality, [&](tk::Ui& u, tk::ComboBox& combo) { return quality_control(u, combo, options); });
    }
    design::field_pair(
        ui,
        [&](tk::Ui& left) {
            select(left, texts::kLongestEdge,
                   [&](tk::Ui& u, tk::ComboBox& combo) { return size_control(u, combo, options.long_edge); });
        },
        [&](tk::Ui& right) {
            std::uint8_t fps = fps_byte(options);
            select(right, texts::kRate, [&](tk::Ui& u, tk::ComboBox& combo) { return rate_control(u, combo, gif, fps); });
            set_fps_byte(options, fps);
        });
}

std::string duration_text(Tick duration) {
    // Whole milliseconds, half away from zero (the value is not negative here).
    constexpr std::int64_t per_ms = Tick::TICKS_PER_SECOND / 1000;
    const std::int64_t ticks = std::max<std::int64_t>(duration.value, 0);
    const std::int64_t ms = ticks / per_ms + (ticks % per_ms >= per_ms - per_ms / 2 ? 1 : 0);
    return fmt::format("{:02}:{:02}.{:03}", ms / 60000, ms / 1000 % 60, ms % 1000);
}

// ---- The sheet --------------------------------------------------------------

void Export::show(encode::ExportFormat format, const encode::ExportOptions& defaults) {
    review = false;
    gif = format == encode::ExportFormat::gif;
    options = defaults;
    open = true;
}

void Export::reset_for_project() {
    open = false;
    review = false;
    share_on_network = false;
    last_output.reset();
    resources.clear();
    allow_feedback = true;
}

bool Export::review_controls(tk::Ui& ui) {
    inspector::controls::check(ui, allow_feedback, str(texts::kAllowFeedback));
    inspector::controls::check(ui, share_on_network, str(texts::kShareOnNetwork)).on_hover_text(str(texts::kNetworkOn));
    inspector::controls::wrapped_text(ui, str(share_on_network ? texts::kNetworkOn : texts::kNetworkOff));
    std::optional<std::size_t> removed;
    for (std::size_t i = 0; i < resources.size(); ++i) {
        ImGui::PushID(int(i));
        ui.vertical([&](tk::Ui& group) {
            group.horizontal([&](tk::Ui& row) {
                line_field(row, fmt::format("link_label_{}", i), str(texts::kLinkText), resources[i].label,
                           kLabelFieldWidth, share::kMaxLabelScalars, share::kMaxLabelScalars * 4);
                if (inspector::controls::icon_button(row, kRemoveIcon, str(texts::kRemove), true).clicked) removed = i;
            });
            line_field(group, fmt::format("link_url_{}", i), "https://…", resources[i].url, group.available_width(),
                       share::kMaxUrlBytes, share::kMaxUrlBytes);
        });
        ImGui::PopID();
    }
    if (removed) resources.erase(resources.begin() + std::ptrdiff_t(*removed));
    if (resources.size() < share::kMaxResources &&
        inspector::controls::text_button(ui, str(texts::kAddLink)).clicked) {
        resources.push_back({});
    }
    for (const share::Resource& r : resources) {
        if (!r.validate()) {
            inspector::controls::wrapped_text(ui, str(texts::kInvalidLinks));
            return false;
        }
    }
    return true;
}

bool Export::settings(tk::Context& ctx, std::uint32_t canvas_width, std::uint32_t canvas_height,
                      std::uint32_t source_width, std::uint32_t source_height, const core::timeline::Project& project,
                      const std::function<std::uint64_t()>& count_source_frames) {
    if (!open) return false;
    bool confirmed = false, close = false;
    const tk::ModalResponse modal = tk::show_modal(ctx, design::dialog::sheet("export", ctx), [&](tk::Ui& ui) {
        design::dialog::prepare(ui, kSheetWidth);
        close = design::dialog::header(ui, kExportIcon, str(texts::kTitle), true);
        const bool valid = design::dialog::body(ui, [&](tk::Ui& body) {
            bool ok = true;
            tk::ScrollArea area;
            area.id_salt = "export_body";
            // The sheet stays inside the window: its header, footer and margins take about 200 points.
            area.max_height = std::clamp(ctx.viewport().inner_size.y - 200.0f, 120.0f, kBodyMaxHeight);
            tk::scroll_area(body, area, [&](tk::Ui& inner) {
                output_controls(inner, gif, options, review);
                if (review) ok = review_controls(inner);
                const auto size = options.dimensions(canvas_width, canvas_height);
                if (!size) return;
                tk::separator(inner);
                const Text& pixels = texts::kPixels;
                inspector::controls::text(inner, fmt::format(fmt::runtime(pixels.get()), size->width, size->height));
                const auto& fps = project.manifest.render_fps;
                const std::string fps_part = fps ? fmt::format(" · {} fps", fps->value) : std::string();
                inspector::controls::text(
                    inner, fmt::format("{} · {} × {}{}", str(texts::kRecording), source_width, source_height, fps_part));
                if (std::max(size->width, size->height) > std::max(source_width, source_height)) {
                    inspector::controls::text(inner, str(texts::kUpscale));
                }
                inspector::controls::text(inner,
                                          fmt::format("{}  ·  {}", duration_text(project.manifest.edited_duration()),
                                                      str(gif ? texts::kGifKind : texts::kVideoKind)));
                const encode::ByteEstimate estimate = options.estimated_bytes(
                    gif ? encode::ExportFormat::gif : encode::ExportFormat::mp4, size->width, size->height, project,
                    review, count_source_frames);
                const Language language = Language::current();
                const std::string line =
                    fmt::format("{} · {} – {}", str(review ? texts::kEstimateVideo : texts::kEstimateFile),
                                language.file_size(estimate.low), language.file_size(estimate.high));
                tk::Response r = tk::label(inner, line);
                r.on_hover_text(str(texts::kEstimateHover));
                inspector::controls::record(inner, r, tk::AccessRole::Other, line);
            });
            return ok;
        });
        tk::separator(ui);
        design::dialog::footer(ui, [&](tk::Ui& row) {
            row.spacing().item_spacing = {8, 5};
            const std::string primary = str(review ? texts::kCreatePage : texts::kExportToFile);
            const tk::Response go = kExportIcon.filled_action(primary, design::dialog::kCheckedFill, false).show(row, valid);
            inspector::controls::record(row, go, tk::AccessRole::Button, primary);
            confirmed = go.clicked && valid;
            tk::Button cancel;
            cancel.content = {tk::Atom::of_text(str(texts::kCancel), {})};
            cancel.min_size = {0, 30};
            close = inspector::controls::button(row, cancel, str(texts::kCancel)).clicked || close;
        });
    });
    // Escape or a click outside while a list of the sheet was open closes only the list (which
    // the toolkit has already closed when this frame begins).
    if (close || (modal.should_close && !list_was_open)) open = false;
    list_was_open = open && ImGui::IsPopupOpen(0u, ImGuiPopupFlags_AnyPopupId);
    return confirmed;
}

void Export::session_panel(tk::Context& ctx) {
    if (!session) return;
    bool stop = false;
    tk::Panel panel;
    panel.id = "review_session";
    panel.side = tk::PanelSide::Bottom;
    panel.frame.fill = ctx.style().visuals.panel_fill;
    panel.frame.inner_margin = tk::Margin{18, 18, 8, 8};
    tk::show_panel(ctx, panel, [&](tk::Ui& ui) {
        // One row, continued on a second line in a window too narrow for it.
        ui.horizontal_wrapped([&](tk::Ui& row) {
            row.spacing().item_spacing.x = 8;
            const std::string title = str(texts::kSessionOpen);
            const tk::Response strong = tk::label(row, title, row.style().font(tk::kHeading));
            inspector::controls::record(row, strong, tk::AccessRole::Other, title);
            if (inspector::controls::text_button(row, str(texts::kOpenPage)).clicked) (void)platform::open_url(session->link());
            if (inspector::controls::text_button(row, str(texts::kCopyLink)).clicked) ctx.copy_text(session->link());
            stop = inspector::controls::text_button(row, str(texts::kStopSharing)).clicked;
        });
    });
    if (stop) session.reset();
}

}  // namespace orvo::ui::export_
