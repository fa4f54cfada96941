#include "orvo_ui/captions/editor.hpp"

#include "../inspector/controls.hpp"

#include "orvo_ui/captions/timing.hpp"
#include "orvo_ui/design/icon.hpp"

#include "orvo_core/utf8.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <memory>
#include <variant>

namespace orvo::ui::captions::editor {
namespace {

namespace utf8 = core::utf8;
namespace controls = inspector::controls;
using operations::Entry;

constexpr design::Icon kClearIcon{0xE1B2};
constexpr design::Icon kMergeIcon{0xE529};
constexpr design::Icon kSplitIcon{0xE14E};
constexpr design::Icon kStopIcon{0xE12E};
constexpr design::Icon kLoopIcon{0xE13C};
constexpr design::Icon kDeleteIcon{0xE18E};
constexpr design::Icon kUndoIcon{0xE2A1};
constexpr design::Icon kAddIcon{0xE13D};
constexpr Tick kOneTick{1};

std::string text(const Text& t) { return std::string(t.get()); }

EntryId id_of(const Entry& e) { return EntryId{e.index, e.offset}; }

// The change one frame asks for.
struct Seek {
    Entry entry;
    bool focus = false;
};
struct EditText {
    std::string text;
    std::size_t index = 0;
};
struct Merge {
    Entry active, next;
};
struct Split {
    std::pair<core::Caption, core::Caption> parts;
    Entry entry;
};
struct Retime {
    core::Caption caption;
    Entry entry;
};
struct Delete {
    std::size_t index = 0;
};
struct Loop {
    Entry entry;
};
struct Undo {};
using Action = std::variant<std::monostate, Seek, EditText, Merge, Split, Retime, Delete, Loop, Undo>;

// Text growth for ImGui's text fields, and the cursor as a character count.
struct FieldState {
    std::string* text = nullptr;
    std::optional<std::size_t> cursor;
};
int field_callback(ImGuiInputTextCallbackData* data) {
    auto* state = static_cast<FieldState*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        state->text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = state->text->data();
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
        state->cursor = utf8::count_scalars(std::string_view(data->Buf, static_cast<std::size_t>(data->CursorPos)));
    }
    return 0;
}

void stop(clip::Clip& clip, bool& playing) {
    playing = false;
    clip.transcript.looping.reset();
}

bool blank(std::string_view s) { return utf8::trim_white_space(s).empty(); }

// The lower-cased caption texts, computed once per edit revision.
const std::vector<std::string>& lowered(clip::Clip& clip) {
    Transcript& t = clip.transcript;
    if (t.lowered_revision != clip.revision || t.lowered.size() != clip.project.manifest.captions.size()) {
        t.lowered.clear();
        for (const core::Caption& c : clip.project.manifest.captions) t.lowered.push_back(utf8::to_lower(c.text));
        t.lowered_revision = clip.revision;
    }
    return t.lowered;
}

// The caption pieces, built once per edit revision.
const std::vector<Entry>& entries(clip::Clip& clip) {
    Transcript& t = clip.transcript;
    if (t.entries_revision != clip.revision) {
        t.entries = operations::entries(clip.project.manifest);
        t.entries_revision = clip.revision;
    }
    return t.entries;
}

// Positions in the pieces of those whose caption's lower-cased text holds
// `query` (every piece when it is empty), and `kept` whether it matches or
// not; built again only when the pieces, the query or `kept` change.
const std::vector<std::size_t>& listed_rows(clip::Clip& clip, const std::string& query, std::optional<std::size_t> kept) {
    Transcript& t = clip.transcript;
    Transcript::Listing& l = t.listing;
    const bool same_matches = l.revision == t.entries_revision && l.query == query;
    if (same_matches && l.kept == kept) return l.rows;
    if (!same_matches) {
        const std::vector<Entry>& list = t.entries;
        l.matches.clear();
        if (query.empty()) {
            for (std::size_t i = 0; i < list.size(); ++i) l.matches.push_back(i);
        } else {
            const auto& lower = lowered(clip);
            for (std::size_t i = 0; i < list.size(); ++i)
                if (lower[list[i].index].find(query) != std::string::npos) l.matches.push_back(i);
        }
        l.revision = t.entries_revision;
        l.query = query;
    }
    // The kept piece in its place among the ascending matches.
    l.rows = l.matches;
    if (kept && *kept < t.entries.size()) {
        const auto at = std::lower_bound(l.rows.begin(), l.rows.end(), *kept);
        if (at == l.rows.end() || *at != *kept) l.rows.insert(at, *kept);
    }
    l.kept = kept;
    return l.rows;
}

clip::Result apply_list(clip::Clip& clip, std::vector<core::Caption> list) {
    return clip.captions(std::move(list), clip.project.manifest.hide_captions);
}

clip::Result apply(clip::Clip& clip, bool& playing, Action& action) {
    Transcript& t = clip.transcript;
    const core::Manifest& m = clip.project.manifest;
    if (auto* a = std::get_if<Seek>(&action)) {
        t.focus = a->focus;
        stop(clip, playing);
        clip.seek_output(a->entry.edited.start);
    } else if (auto* a = std::get_if<Loop>(&action)) {
        if (t.looping && playing) {
            stop(clip, playing);
        } else {
            playing = true;
            t.looping = std::pair{a->entry.edited.start, a->entry.edited.end};
            clip.seek_output(a->entry.edited.start);
        }
    } else if (std::holds_alternative<Undo>(action)) {
        if (auto r = clip.apply_history(false); !r) return r;
        t.active.reset();
        stop(clip, playing);
    } else if (auto* a = std::get_if<EditText>(&action)) {
        auto list = m.captions;
        if (a->index >= list.size()) return {};
        core::Caption& c = list[a->index];
        if (utf8::words(a->text).size() != utf8::words(c.text).size()) c.word_starts.clear();
        c.text = std::move(a->text);
        if (auto r = apply_list(clip, std::move(list)); !r) return r;
        stop(clip, playing);
    } else if (auto* a = std::get_if<Merge>(&action)) {
        if (a->next.index >= m.captions.size()) return {};
        auto joined = operations::merged(m.captions[a->active.index], m.captions[a->next.index]);
        if (!joined) return {};
        auto list = m.captions;
        list[a->active.index] = std::move(*joined);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(a->next.index));
        t.cursor.reset();
        if (auto r = apply_list(clip, std::move(list)); !r) return r;
        stop(clip, playing);
        clip.seek_output(a->active.edited.start);
    } else if (auto* a = std::get_if<Split>(&action)) {
        auto list = m.captions;
        const Tick second = a->parts.second.range.start;
        list[a->entry.index] = std::move(a->parts.first);
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(a->entry.index) + 1, std::move(a->parts.second));
        if (auto r = apply_list(clip, std::move(list)); !r) return r;
        stop(clip, playing);
        const bool inside = second >= a->entry.span.start && second < a->entry.span.end;
        clip.seek_output(inside ? second - a->entry.span.start + a->entry.offset : a->entry.edited.start);
    } else if (auto* a = std::get_if<Retime>(&action)) {
        auto list = m.captions;
        if (a->entry.index >= list.size()) return {};
        const bool was_looping = t.looping && playing;
        const core::Trim part{a->caption.range.start.max(a->entry.span.start), a->caption.range.end.min(a->entry.span.end)};
        list[a->entry.index] = std::move(a->caption);
        if (auto r = apply_list(clip, std::move(list)); !r) return r;
        if (part.start < part.end) {
            const Tick out_start = part.start - a->entry.span.start + a->entry.offset;
            const Tick out_end = part.end - a->entry.span.start + a->entry.offset;
            clip.seek_output(clip.playhead.clamp(out_start, out_end - kOneTick));
            if (was_looping) {
                t.looping = std::pair{out_start, out_end};
                return {};
            }
        }
        stop(clip, playing);
    } else if (auto* a = std::get_if<Delete>(&action)) {
        auto list = m.captions;
        if (a->index >= list.size()) return {};
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(a->index));
        t.cursor.reset();
        if (auto r = apply_list(clip, std::move(list)); !r) return r;
        stop(clip, playing);
    }
    return {};
}

// A tool button with its name as hover text, recorded for accessibility; whether it was clicked.
bool tool(tk::Ui& ui, design::Icon icon, const Text& name, bool enabled) {
    tk::Response r = icon.tool_button(ui, text(name), false, enabled);
    r.on_hover_text(text(name));
    controls::record(ui, r, tk::AccessRole::Button, text(name));
    return r.clicked;
}

// The stamp of a row: a clickable area with the time in the monospace font.
bool stamp_button(tk::Ui& ui, const Entry& e, const tk::Rect& rect) {
    const std::uint32_t id = tk::id_chain(tk::id_of("cue_stamps"), "cue_stamp",
                                          {static_cast<std::int64_t>(e.index), e.offset.value});
    const tk::Response r = tk::interact(ui, id, rect, tk::Sense::Click);
    const std::string label = stamp(e.edited.start);
    if (r.hovered || r.has_focus)
        ui.painter()->AddRectFilled({rect.min.x, rect.min.y}, {rect.max.x, rect.max.y},
                                    ui.visuals().widgets.hovered.bg_fill.packed(), 4);
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const tk::FontId mono{11, ui.style().font(tk::kMono).family};
    const tk::Vec2 size = ui.text_size(label, mono);
    ui.painter()->AddText(ui.font(mono), 11, {rect.min.x + 4, rect.center().y - size.y / 2},
                          ui.visuals().text_color().packed(), label.c_str());
    controls::record(ui, r, tk::AccessRole::Button, label);
    return r.clicked;
}

}  // namespace

std::string stamp(Tick t) {
    const double ms_exact = t.to_seconds() * 1000.0;
    const std::int64_t ms = ms_exact <= 0 ? 0 : static_cast<std::int64_t>(std::llround(ms_exact));
    return fmt::format("{:02}:{:02}.{:03}", ms / 60000, (ms / 1000) % 60, ms % 1000);
}

clip::Result add_at(tk::Ui& ui, clip::Clip& clip, Tick time, bool& playing) {
    const core::Manifest& m = clip.project.manifest;
    if (m.captions.size() >= kMaxCaptions || m.caption_at(time)) return {};
    if (!controls::icon_button(ui, kAddIcon, text(kAddHere), true).clicked) return {};
    const auto place = static_cast<std::size_t>(
        std::upper_bound(m.captions.begin(), m.captions.end(), time,
                         [](Tick t, const core::Caption& c) { return t < c.range.start; }) -
        m.captions.begin());
    const Tick limit = place < m.captions.size() ? m.captions[place].range.start : m.duration;
    core::Caption added{{}, core::Trim{time, (time + Tick::from_seconds(2)).min(limit)}, text(kYourText)};
    auto list = m.captions;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(place), std::move(added));
    if (auto r = apply_list(clip, std::move(list)); !r) return r;
    stop(clip, playing);
    clip.transcript.focus = true;
    clip.transcript.search.clear();
    clip.seek_output(clip.project.manifest.output_time(time));
    return {};
}

clip::Result show(tk::Ui& ui, clip::Clip& clip, bool& playing) {
    Transcript& t = clip.transcript;
    const core::Manifest& m = clip.project.manifest;
    const Tick at = clip.source_playhead.min(m.duration - kOneTick);
    if (m.captions.empty()) return add_at(ui, clip, at, playing);

    // 2-3: the pieces and the active one.
    const std::vector<Entry>& list = entries(clip);
    bool active_changed = false;
    std::optional<std::size_t> active;
    if (list.empty()) {
        t.active.reset();
        t.cursor.reset();
        t.draft.reset();
    } else {
        const auto k = static_cast<std::size_t>(
            std::upper_bound(list.begin(), list.end(), clip.playhead,
                             [](Tick p, const Entry& e) { return p < e.edited.start; }) -
            list.begin());
        active = k == 0 ? 0 : k - 1;
        if (t.active != id_of(list[*active])) {
            t.active = id_of(list[*active]);
            t.cursor.reset();
            t.draft.reset();
            active_changed = true;
        }
    }

    // 4: the header.
    clip::Result header;
    ui.horizontal([&](tk::Ui& row) {
        controls::text(row, text(kTranscript));
        const std::string count = std::to_string(list.size());
        controls::record(row, tk::label(row, count, std::nullopt, row.visuals().weak_text()), tk::AccessRole::Other, count);
        bool visible = !m.hide_captions;
        if (controls::check(row, visible, text(kVisible)).changed) header = clip.captions(m.captions, !visible);
    });
    if (!header) return header;

    // 6: the search row.
    bool search_changed = false;
    ui.horizontal([&](tk::Ui& row) {
        const float clear_width = t.search.empty() ? 0.0f : 32.0f + row.style().spacing.item_spacing.x;
        const float width = std::max(row.available_width() - clear_width, 20.0f);
        const tk::Vec2 pos = row.next_position();
        ImGui::SetCursorScreenPos({pos.x, pos.y});
        ImGui::SetNextItemWidth(width);
        FieldState state{&t.search, std::nullopt};
        const std::string hint = text(kFind);
        t.search.reserve(t.search.size() + 1);
        search_changed = ImGui::InputTextWithHint("##caption_search", hint.c_str(), t.search.data(),
                                                  t.search.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                                                  field_callback, &state);
        tk::note_focusable_item(row, true);
        const std::uint32_t id = ImGui::GetItemID();
        const tk::Rect field{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                             {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
        row.take_rect(field);
        row.ctx().record_access({id, tk::AccessRole::Other, hint, false, std::nullopt, t.search, field.min, field.max,
                                 row.enabled()});
        if (!t.search.empty() && tool(row, kClearIcon, kClearSearch, true)) {
            t.search.clear();
            search_changed = true;
            ImGui::ActivateItem(id);
        }
    });

    // 7: which pieces are listed.
    const std::string query = utf8::to_lower(utf8::trim_white_space(t.search));
    const std::string field_name = t.active ? fmt::format("##caption_text_{}_{}", t.active->index, t.active->offset.value) : "";
    const bool editor_focused = t.active && t.editing;
    t.editing = false;
    const std::vector<std::size_t>& listed =
        listed_rows(clip, query, editor_focused && !query.empty() ? active : std::nullopt);

    Action action;
    if (listed.empty()) {
        // Recorded where it is drawn.
        const tk::Response note = tk::label(ui, text(kNoMatches), std::nullopt, ui.visuals().weak_text());
        controls::record(ui, note, tk::AccessRole::Other, text(kNoMatches));
    } else {
        // 9: scrolling and the active row's height.
        const tk::FontId mono{11, ui.style().font(tk::kMono).family};
        const float stamp_width = std::ceil(ui.text_size(stamp(list[listed.back()].edited.start), mono).x) + 12;
        // The listed positions are ascending.
        const auto active_pos = active ? std::lower_bound(listed.begin(), listed.end(), *active) : listed.end();
        const bool active_listed = active_pos != listed.end() && *active_pos == *active;
        const std::size_t active_row = static_cast<std::size_t>(active_pos - listed.begin());
        const float text_width = std::max(ui.available_width() - stamp_width - 34, 20.0f);
        float active_height = kRowHeight;
        if (active_listed) {
            const std::string& shown = t.draft ? *t.draft : m.captions[list[*active].index].text;
            const ImVec2 size = ui.font(ui.style().font(tk::kBody))
                                    ->CalcTextSizeA(ui.style().font(tk::kBody).size, FLT_MAX, text_width, shown.c_str());
            active_height = std::max(size.y + 16, kRowHeight);
        }
        const float extra = active_listed ? active_height - kRowHeight : 0.0f;
        const float content = kRowHeight * float(listed.size()) + extra;
        const std::string offset_key = fmt::format("caption_rows/{}", tk::id_of("caption_rows"));
        auto kept = ui.ctx().temp<float>(offset_key);
        float offset = kept ? *kept : 0.0f;
        const float max_offset = std::max(content - kListHeight, 0.0f);
        tk::ScrollArea area;
        area.id_salt = "caption_rows";
        area.max_height = kListHeight;
        if (search_changed) {
            area.scroll_to_y = 0;
        } else if (active_changed && active_listed) {
            const float top = float(active_row) * kRowHeight;
            if (top < offset || top + active_height > offset + kListHeight)
                area.scroll_to_y = std::max(top - kRowHeight, 0.0f);
        }
        tk::scroll_area(ui, area, [&](tk::Ui& rows) {
            // The offset the rows are shown at in this frame.
            offset = std::clamp(area.scroll_to_y ? *area.scroll_to_y : ImGui::GetScrollY(), 0.0f, max_offset);
            const tk::Vec2 origin = rows.next_position();
            const float width = rows.available_width();
            rows.allocate({width, content});
            auto row_top = [&](std::size_t r) {
                return float(r) * kRowHeight + (active_listed && r > active_row ? extra : 0.0f);
            };
            // Row r ends at (r + 1) × 36 + extra at most: the rows before `first` end above the offset.
            const auto first = static_cast<std::size_t>(std::max(offset - extra, 0.0f) / kRowHeight);
            for (std::size_t r = first > 0 ? first - 1 : 0; r < listed.size(); ++r) {
                const float top = row_top(r);
                if (top >= offset + kListHeight) break;
                const bool is_active = active_listed && r == active_row;
                const float height = is_active ? active_height : kRowHeight;
                if (top + height <= offset) continue;
                const Entry& e = list[listed[r]];
                const tk::Rect rect{{origin.x, origin.y + top}, {origin.x + width, origin.y + top + height}};
                if (is_active)
                    rows.painter()->AddRectFilled({rect.min.x, rect.min.y}, {rect.max.x, rect.max.y},
                                                  rows.visuals().widgets.inactive.bg_fill.packed(), 5);
                const tk::Rect stamp_rect{{rect.min.x, rect.min.y + 1.5f},
                                          {rect.min.x + stamp_width, rect.min.y + kRowHeight - 1.5f}};
                if (stamp_button(rows, e, stamp_rect)) action = Seek{e, false};
                const tk::Vec2 text_at{rect.min.x + stamp_width + 4, rect.min.y + 4};
                const float text_w = width - stamp_width - 8;
                const std::string& caption_text = m.captions[e.index].text;
                if (!is_active) {
                    const std::uint32_t id = tk::id_chain(tk::id_of("cue_texts"), "cue_text",
                                                          {static_cast<std::int64_t>(e.index), e.offset.value});
                    const tk::Rect label_rect{{text_at.x, rect.min.y}, {text_at.x + text_w, rect.max.y}};
                    tk::Response resp = tk::interact(rows, id, label_rect, tk::Sense::Click);
                    const std::string one_line = tk::ellipsized_text(rows, caption_text, rows.style().font(tk::kBody), text_w);
                    const tk::FontId body = rows.style().font(tk::kBody);
                    rows.painter()->AddText(rows.font(body), body.size,
                                            {text_at.x, rect.center().y - rows.text_size("Ag", body).y / 2},
                                            rows.visuals().text_color().packed(), one_line.c_str());
                    resp.on_hover_text(caption_text);
                    controls::record(rows, resp, tk::AccessRole::Other, caption_text);
                    if (resp.clicked) action = Seek{e, true};
                    continue;
                }
                // The active caption's text editor.
                std::string edited = t.draft ? *t.draft : caption_text;
                const std::string before = edited;
                FieldState state{&edited, std::nullopt};
                edited.reserve(edited.size() + 1);
                ImGui::SetCursorScreenPos({text_at.x, rect.min.y + 2});
                if (t.focus) {
                    ImGui::SetKeyboardFocusHere();
                    t.focus = false;
                }
                const bool typed = ImGui::InputTextMultiline(
                    field_name.c_str(), edited.data(), edited.capacity() + 1, {text_w, height - 4},
                    ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackAlways |
                        ImGuiInputTextFlags_CtrlEnterForNewLine,
                    field_callback, &state);
                const tk::Rect field{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                                     {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
                const bool focused = ImGui::IsItemActive();
                const std::uint32_t editor_id = ImGui::GetItemID();
                t.editing = focused;
                if (ImGui::IsItemActivated() || ImGui::IsItemClicked() || (typed && edited != before))
                    stop(clip, playing);
                rows.ctx().record_access({editor_id, tk::AccessRole::Other, text(kCaptionText), false, std::nullopt,
                                          edited, field.min, field.max, rows.enabled()});
                if (focused && state.cursor) t.cursor = state.cursor;
                if (typed && edited != before && utf8::count_scalars(edited) <= operations::kMaxTextChars) {
                    if (blank(edited)) {
                        t.draft = edited;
                    } else {
                        t.draft.reset();
                        action = EditText{edited, e.index};
                    }
                }
                if (!focused) t.draft.reset();
            }
        });
        ui.ctx().set_temp<float>(offset_key, std::make_shared<const float>(offset));

        // 11: the active caption's controls.
        if (active_listed) {
            const Entry& a = list[*active];
            std::optional<Entry> next;
            if (*active + 1 < list.size()) {
                const Entry& n = list[*active + 1];
                if (n.index == a.index + 1 && n.offset == a.offset &&
                    (query.empty() || lowered(clip)[n.index].find(query) != std::string::npos))
                    next = n;
            }
            std::optional<std::pair<core::Caption, core::Caption>> split;
            if (t.cursor && !t.draft && m.captions.size() < kMaxCaptions)
                split = operations::split(m.captions[a.index], *t.cursor);
            const bool can_merge = next && operations::merged(m.captions[a.index], m.captions[next->index]);
            const bool can_undo = clip.can_undo();
            ui.horizontal_wrapped([&](tk::Ui& row) {
                if (controls::icon_button(row, kMergeIcon, text(kMerge), true, can_merge).clicked && can_merge)
                    action = Merge{a, *next};
                const tk::Response split_button = controls::icon_button(
                    row, kSplitIcon, text(kSplit), true, split.has_value(), split ? std::string() : text(kSplitHint));
                // Disabled, it still tells on hover what it waits for.
                if (!split && split_button.rect.contains(tk::Vec2{ImGui::GetIO().MousePos.x, ImGui::GetIO().MousePos.y}) &&
                    ImGui::IsWindowHovered())
                    tk::show_tooltip(text(kSplitHint));
                if (split_button.clicked && split) action = Split{*split, a};
            });
            ui.horizontal([&](tk::Ui& row) {
                const bool looping = t.looping && playing;
                const design::Icon icon = looping ? kStopIcon : kLoopIcon;
                tk::Button b = icon.quiet(text(looping ? kStopLoop : kLoop));
                b.selected = looping;
                if (controls::button(row, std::move(b), text(looping ? kStopLoop : kLoop)).clicked) action = Loop{a};
                if (tool(row, kDeleteIcon, kDelete, true)) action = Delete{a.index};
                if (tool(row, kUndoIcon, kUndo, can_undo) && can_undo) action = Undo{};
            });
            if (auto retimed = timing::show(ui, clip, a)) action = Retime{std::move(*retimed), a};
        }
    }

    // 12: the frame's change, then "Add caption here".
    if (auto r = apply(clip, playing, action); !r) return r;
    return add_at(ui, clip, clip.source_playhead.min(clip.project.manifest.duration - kOneTick), playing);
}

}  // namespace orvo::ui::captions::editor
