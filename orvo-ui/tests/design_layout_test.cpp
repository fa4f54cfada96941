// The design's geometry and behaviour through the GUI fixture: titles, select
// fields, field pairs, disclosures, the dialog pieces and stacked sheets; the
// installed style and font atlas; reduced motion from the desktop's settings.

#include "design_screen.hpp"

#include "orvo_ui/design/dialog.hpp"
#include "orvo_ui/design/install.hpp"
#include "orvo_ui/design/layout.hpp"
#include "orvo_ui/design/select_field.hpp"
#include "orvo_ui/design/titles.hpp"
#include "orvo_ui/design/wrapped_text.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/x11_environment.hpp"
#include "orvo_core/utf8.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace orvo::ui::testing {
namespace {

namespace ts = test_support;
using tk::Rect;
using tk::Vec2;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

// Puts the language back after a case that switches it.
struct LanguageGuard {
    ~LanguageGuard() { Language::activate(Language::Ukrainian); }
};

TEST(DesignStyle, BothThemesHoldTheSpacingTextStylesAndTiming) {
    Screen s;
    for (const bool dark : {false, true}) {
        const tk::Style& st = s.ctx().style_of(dark);
        EXPECT_EQ(st.spacing.item_spacing, (Vec2{8, 6}));
        EXPECT_EQ(st.spacing.button_padding, (Vec2{10, 5}));
        EXPECT_EQ(st.spacing.interact_size.y, 28);
        EXPECT_EQ(st.spacing.interact_size.x, tk::Spacing{}.interact_size.x);  // the toolkit's minimum width
        EXPECT_EQ(st.spacing.menu_margin, 8);
        EXPECT_EQ(st.spacing.icon_spacing, 6);
        EXPECT_EQ(st.spacing.scroll_bar_inner_margin, 12);
        EXPECT_EQ(st.spacing.scroll_floating_allocated_width, st.spacing.scroll_bar_width + 12);
        EXPECT_FLOAT_EQ(st.animation_time, s.ctx().desktop().reduce_motion ? 0.0f : 0.14f);
        EXPECT_EQ(st.font(tk::kHeading), (tk::FontId{13, design::kInterSemiBold}));
        EXPECT_EQ(st.font(tk::kBody), (tk::FontId{13, tk::kProportional}));
        EXPECT_EQ(st.font(tk::kButton), (tk::FontId{13, design::kInterMedium}));
        EXPECT_EQ(st.font(tk::kSmall), (tk::FontId{12, tk::kProportional}));
        EXPECT_EQ(st.font(tk::kMono), (tk::FontId{13, tk::kMonospace}));
        const tk::Visuals& v = st.visuals;
        EXPECT_EQ(v.dark_mode, dark);
        EXPECT_EQ(v.window_rounding, 10);
        EXPECT_EQ(v.menu_rounding, 7);
        EXPECT_EQ(v.selection.stroke.width, 1.5f);
        EXPECT_EQ(v.window_shadow, (tk::Shadow{{0, 7}, 24, 0, tk::Color32::black_alpha(dark ? 96 : 38)}));
        EXPECT_EQ(v.popup_shadow, (tk::Shadow{{0, 3}, 12, 0, tk::Color32::black_alpha(dark ? 96 : 38)}));
        EXPECT_EQ(v.text_cursor, dark ? design::kAccentDark : design::kAccentLight);
        EXPECT_EQ(v.hyperlink_color, dark ? design::kAccentDark : design::kAccentLight);
        for (const auto state : {tk::WidgetState::Inactive, tk::WidgetState::Hovered, tk::WidgetState::Active, tk::WidgetState::Open}) {
            EXPECT_EQ(v.widgets.of(state).rounding, 6);
            EXPECT_EQ(v.widgets.of(state).expansion, 0);
            EXPECT_EQ(v.widgets.of(state).bg_fill, v.widgets.of(state).weak_bg_fill);
        }
        // What the palette leaves alone stays the toolkit's.
        const tk::Visuals standard = tk::standard_visuals(dark);
        EXPECT_EQ(v.widgets.noninteractive.bg_fill, standard.widgets.noninteractive.bg_fill);
        EXPECT_EQ(v.widgets.noninteractive.rounding, standard.widgets.noninteractive.rounding);
        EXPECT_EQ(v.widgets.hovered.fg_stroke.width, standard.widgets.hovered.fg_stroke.width);
    }
}

// The atlas font's glyph of a code point, none when it is missing.
const ImFontGlyph* glyph(ImFont* font, std::uint32_t c) { return font ? font->FindGlyphNoFallback(ImWchar(c)) : nullptr; }

TEST(DesignFontAtlas, MonospaceFallsBackToInterForWhatPlexMonoLacks) {
    Screen s;
    s.frame([](tk::Ui&) {});
    ImFont* mono = s.ctx().font({13, tk::kMonospace});
    ImFont* body = s.ctx().font({13, tk::kProportional});
    ASSERT_NE(mono, nullptr);
    ASSERT_NE(mono, body);
    // The mono font's own digits are all one width; Inter's are not.
    ASSERT_NE(glyph(mono, '0'), nullptr);
    EXPECT_EQ(glyph(mono, 'i')->AdvanceX, glyph(mono, 'M')->AdvanceX);
    EXPECT_NE(glyph(mono, 'M')->AdvanceX, glyph(body, 'M')->AdvanceX);
    // Historic Cyrillic letters that IBM Plex Mono lacks and Inter has come
    // from Inter: the proportional font's glyph, not the built-in font's.
    for (const std::uint32_t c : {0x460u, 0x461u, 0x466u, 0x46Eu}) {
        const ImFontGlyph* m = glyph(mono, c);
        const ImFontGlyph* p = glyph(body, c);
        ASSERT_NE(p, nullptr) << std::hex << c;
        ASSERT_NE(m, nullptr) << std::hex << c;
        EXPECT_EQ(m->AdvanceX, p->AdvanceX) << std::hex << c;
        EXPECT_EQ(m->X1 - m->X0, p->X1 - p->X0) << std::hex << c;
        EXPECT_EQ(m->Y1 - m->Y0, p->Y1 - p->Y0) << std::hex << c;
    }
}

// Every code point of the string literals of the editor's libraries.
std::set<std::uint32_t> literal_code_points() {
    const char* root = std::getenv("ORVO_SOURCE_DIR");
    std::set<std::uint32_t> points;
    if (root == nullptr) return points;
    const std::regex literal(R"re("((?:[^"\\\n]|\\.)*)")re");
    const std::regex escape(R"re(\\u([0-9a-fA-F]{4}))re");
    for (const char* folder : {"orvo-i18n/src", "orvo-ui/src", "orvo-capture/src", "orvo-encode/src", "orvo-core/src", "time/src"}) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(std::filesystem::path(root) / folder)) {
            if (e.path().extension() != ".cpp" && e.path().extension() != ".hpp") continue;
            std::ifstream in(e.path());
            std::stringstream ss;
            ss << in.rdbuf();
            const std::string text = ss.str();
            for (auto it = std::sregex_iterator(text.begin(), text.end(), literal); it != std::sregex_iterator(); ++it) {
                std::string lit = (*it)[1].str();
                std::string decoded;
                std::sregex_token_iterator parts(lit.begin(), lit.end(), escape, {-1, 1});
                bool code = false;
                for (; parts != std::sregex_token_iterator(); ++parts, code = !code) {
                    if (code) core::utf8::append_scalar(decoded, char32_t(std::stoul(parts->str(), nullptr, 16)));
                    else decoded += parts->str();
                }
                std::size_t i = 0;
                while (i < decoded.size()) {
                    const auto c = static_cast<unsigned char>(decoded[i]);
                    const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                    if (c >= 0x80 && i + std::size_t(len) <= decoded.size()) {
                        std::uint32_t cp = c & (0xFF >> (len + 1));
                        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(decoded[i + std::size_t(k)]) & 0x3F);
                        points.insert(cp);
                    }
                    i += std::size_t(len);
                }
            }
        }
    }
    return points;
}

TEST(DesignFontAtlas, TextStylesRenderAtTheirEmInTheirWeights) {
    Screen s;
    s.frame([](tk::Ui&) {});
    const tk::Style& st = s.ctx().style();
    // IBM Plex Mono advances 0.6 em: 7.8 pixels at 13 points, 7 or 8 once hinted
    // (sized by its line of 1.3 em it would be 6).
    const ImFontGlyph* m = glyph(s.ctx().font(st.font(tk::kMono)), 'M');
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m->AdvanceX, 7.8, 1.0);
    // Body, button and heading: the same text wider with each weight (400, 500, 600).
    auto width = [&](const char* style) {
        const tk::FontId f = st.font(style);
        return s.ctx().font(f)->CalcTextSizeA(s.ctx().font_line_size(f), FLT_MAX, 0, "The quick brown fox jumps").x;
    };
    EXPECT_LT(width(tk::kBody), width(tk::kButton));
    EXPECT_LT(width(tk::kButton), width(tk::kHeading));
    // Inter's capital H is 0.727 em tall: about 9.5 pixels at 13 points.
    const ImFontGlyph* h = glyph(s.ctx().font(st.font(tk::kBody)), 'H');
    EXPECT_NEAR(h->Y1 - h->Y0, 9.5, 1.01);
}

// The sizes the editor draws text at have glyphs of their own: the home screen's
// 34-point title, the About sheet's 18, the lanes' 12-point monospaced times, the
// captions' 11-point times.
TEST(DesignFontAtlas, EveryTextSizeIsRasterisedAtItsOwnSize) {
    Screen s;
    s.frame([](tk::Ui&) {});
    for (const tk::FontId& id : {tk::FontId{34, design::kInterSemiBold}, tk::FontId{18, design::kInterSemiBold},
                                tk::FontId{12, tk::kMonospace},
                                tk::FontId{11, tk::kMonospace}, tk::FontId{16, design::kInterSemiBold}}) {
        const ImFont* font = s.ctx().font(id);
        ASSERT_NE(font, nullptr);
        // The atlas font's own line height is the one of the asked size (not of a neighbour scaled to it).
        EXPECT_NEAR(font->FontSize, s.ctx().font_line_size(id) * s.ctx().pixels_per_point(), 0.01) << id.family << " " << id.size;
    }
}

TEST(DesignFontAtlas, NoTextOfTheProgramFallsBackToTheMissingGlyph) {
    Screen s;
    s.frame([](tk::Ui&) {});
    auto points = literal_code_points();
    // U+FFFD stands in for bytes that are no UTF-8 (in device names); Inter has
    // no glyph for it, and ImGui's mark for a missing glyph is what it means.
    points.erase(0xFFFD);
    ASSERT_GT(points.size(), 30u) << "the Cyrillic texts were not found";
    for (const char* family : {tk::kProportional, design::kInterMedium, design::kInterSemiBold, tk::kMonospace}) {
        ImFont* font = s.ctx().font({13, family});
        ASSERT_NE(font, nullptr);
        for (const std::uint32_t c : points)
            EXPECT_NE(glyph(font, c), nullptr) << family << " lacks U+" << std::hex << c;
        for (std::uint32_t c = 0x20; c < 0x7F; ++c) EXPECT_NE(glyph(font, c), nullptr) << family << std::hex << c;
    }
    EXPECT_NE(glyph(s.ctx().font({15, design::kLucide}), 0xE1B2), nullptr);
    EXPECT_NE(glyph(s.ctx().font({16, design::kMark}), 0xE000), nullptr);
}

TEST(DesignTitles, PanelTitleBadgeTitleAndSpacingLeftForTheCaller) {
    Screen s;
    Rect row_rect, after;
    float spacing = 0, title_w = 0;
    s.frame([&](tk::Ui& ui) {
        ui.horizontal([&](tk::Ui& row) {
            design::panel_title(row, design::Icon{0xE245}, "Settings");
            spacing = row.style().spacing.item_spacing.x;
            title_w = row.text_size("Settings", {16, design::kInterSemiBold}).x;
            row_rect = row.min_rect();
            after = row.allocate({5, 5});
        });
    });
    EXPECT_EQ(spacing, 10);
    EXPECT_FLOAT_EQ(row_rect.width(), 28 + 10 + title_w);
    EXPECT_EQ(row_rect.height(), 28);
    EXPECT_FLOAT_EQ(after.min.x, row_rect.max.x + 10);
}

TEST(DesignSelectField, CaptionGapButtonHeightAndColumnWidth) {
    Screen s;
    struct Case {
        Text caption;
        float column;
    };
    const Case cases[] = {{{"Затримка старту", "Start delay"}, 150}, {{"Затримка старту", "Start delay"}, 500}, {{"", ""}, 220}};
    for (const Case& c : cases) {
        tk::Response r;
        Rect caption_bottom;
        s.frame([&](tk::Ui& ui) {
            tk::Ui col = ui.child_at(ui.next_position(), c.column, tk::Layout::TopDown);
            r = design::select_field(col, c.caption, [](tk::Ui& u, tk::ComboBox& combo) {
                combo.selected_text = "3 s";
                return tk::combo_box(u, combo, [](tk::Ui&) {});
            });
            caption_bottom = col.min_rect();
        });
        SCOPED_TRACE(std::string(c.caption.en) + " in " + std::to_string(c.column));
        EXPECT_EQ(r.rect.height(), 31);
        EXPECT_EQ(r.rect.width(), c.column);
        const float caption_h = s.ctx().font_line_size(s.ctx().style().font(tk::kSmall));
        EXPECT_FLOAT_EQ(r.rect.min.y - 20, caption_h + 3);
        EXPECT_NE(r.labelled_by, 0u);
    }
}

TEST(DesignSelectField, LongTextEndsInAnEllipsisAndTheChevronStaysWhenOpen) {
    Screen s;
    LanguageGuard guard;
    tk::Response r;
    const std::string long_text = "Device unavailable — choose another device from the list below, please";
    auto draw = [&](tk::Ui& ui) {
        tk::Ui col = ui.child_at(ui.next_position(), 180, tk::Layout::TopDown);
        r = design::select_field(col, Text{"Мікрофон", "Microphone"}, [&](tk::Ui& u, tk::ComboBox& combo) {
            combo.selected_text = long_text;
            return tk::combo_box(u, combo, [](tk::Ui& p) { tk::label(p, "System microphone"); });
        });
    };
    s.frame(draw);
    s.frame(draw);
    EXPECT_EQ(r.rect.height(), 31);
    const tk::Spacing& sp = s.ctx().style().spacing;
    // The shown text ends in an ellipsis on one line inside the button.
    const ImFontGlyph* ellipsis = glyph(s.ctx().font({13, tk::kProportional}), 0x2026);
    ASSERT_NE(ellipsis, nullptr);
    auto ellipses_in = [&](const Rect& area) {
        int n = 0;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
                if (v.uv.x == ellipsis->U0 && v.uv.y == ellipsis->V0) {
                    EXPECT_TRUE(area.contains({v.pos.x, v.pos.y})) << v.pos.x << "," << v.pos.y;
                    ++n;
                }
            }
        return n;
    };
    EXPECT_EQ(ellipses_in({{r.rect.min.x, r.rect.min.y}, {r.rect.max.x - sp.button_padding.x - 14, r.rect.max.y}}), 1);
    std::vector<float> chevron_closed;
    const Rect chevron{{r.rect.max.x - sp.button_padding.x - 14 - 1, r.rect.min.y}, {r.rect.max.x, r.rect.max.y}};
    auto chevron_positions = [&] {
        std::vector<float> out;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (chevron.contains({v.pos.x, v.pos.y}) && (v.col >> IM_COL32_A_SHIFT) == 0xFF && v.uv.x != ImGui::GetIO().Fonts->TexUvWhitePixel.x)
                    out.insert(out.end(), {v.pos.x, v.pos.y, v.uv.x, v.uv.y});
        return out;
    };
    chevron_closed = chevron_positions();
    ASSERT_FALSE(chevron_closed.empty());
    s.click(r.rect.center(), draw);
    s.move_to({600, 450});
    s.frame(draw);
    ASSERT_TRUE(r.open);
    EXPECT_EQ(chevron_positions(), chevron_closed);
    // The pop-up stays open across a language switch.
    Language::activate(Language::English);
    s.frame(draw);
    s.frame(draw);
    EXPECT_TRUE(r.open);
    Language::activate(Language::Ukrainian);
    s.frame(draw);
    EXPECT_TRUE(r.open);
    // A click outside closes the list, as one on an entry does.
    s.press({600, 450});
    s.frame(draw);
    s.release({600, 450});
    s.frame(draw);
    s.frame(draw);
    EXPECT_FALSE(r.open);
    s.click(r.rect.center(), draw);
    s.frame(draw);
    ASSERT_TRUE(r.open);
    const Vec2 entry{r.rect.min.x + 20, r.rect.max.y + 6 + 8 + 6};
    s.click(entry, draw);
    s.frame(draw);
    EXPECT_FALSE(r.open);

    tk::Response wide;
    s.frame([&](tk::Ui& ui) {
        tk::Ui col = ui.child_at(ui.next_position(), 600, tk::Layout::TopDown);
        wide = design::select_field(col, Text{"Камера", "Camera"}, [&](tk::Ui& u, tk::ComboBox& combo) {
            combo.selected_text = long_text;
            return tk::combo_box(u, combo, [](tk::Ui&) {});
        });
    });
    EXPECT_EQ(wide.rect.height(), 31);
    EXPECT_EQ(wide.rect.width(), 600);
    EXPECT_EQ(ellipses_in(wide.rect), 0);  // the whole text fits
}

// Lines broken at blanks to a width, with and without a limit on their number. The
// width is that of a text (and a point); a line that ends in an ellipsis is given by
// the text it cuts short, which it must begin with.
// A slider's value reads the same wherever the value lies in its range, in both themes: the
// slider shows where the value lies in a bar below the text, never across it.
TEST(DesignSlider, TheValuesTextIsTheSameWhereverTheValueLiesAndTheBarEndsAtTheValue) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Screen s;
        s.runtime().set_read_back(true);
        s.ctx().set_theme_preference(dark ? tk::ThemePreference::Dark : tk::ThemePreference::Light);
        const tk::Visuals& v = s.ctx().style_of(dark).visuals;
        double value = 0;
        Rect frame;
        const auto draw = [&](tk::Ui&) {
            ImGui::SetCursorScreenPos({40, 40});
            ImGui::SetNextItemWidth(200);
            const double low = 0, high = 1;
            // "0" from 0 to 0.49: the one text, at the range's start and in its middle.
            tk::slider(ImGuiDataType_Double, "##probe", &value, &low, &high, "%.0f", 0);
            frame = {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y}, {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
        };
        std::vector<tk::Image> shots;
        for (const double at : {0.0, 0.45, 0.49}) {
            value = at;
            for (int i = 0; i < 3; ++i) s.frame(draw);
            shots.push_back(s.image());
        }
        // The text's rows: the frame without its top edge and its bottom padding, where the bar lies.
        const float text_bottom = frame.max.y - ImGui::GetStyle().FramePadding.y;
        int differing = 0;
        for (auto y = std::uint32_t(frame.min.y + 2); y < std::uint32_t(text_bottom); ++y)
            for (auto x = std::uint32_t(frame.min.x + 2); x < std::uint32_t(frame.max.x - 2); ++x)
                for (std::size_t i = 1; i < shots.size(); ++i)
                    if (shots[i].at(x, y) != shots[0].at(x, y)) ++differing;
        EXPECT_EQ(differing, 0);
        // The bar: filled up to the value, the track's colour past it.
        const float bar_y = frame.max.y - 3;
        const auto along = [&](const tk::Image& img, float t) {
            return img.at(std::uint32_t(frame.min.x + t * frame.width()), std::uint32_t(bar_y));
        };
        const std::uint32_t accent = rgb(v.selection.stroke.color);
        EXPECT_FALSE(ts::pixel_near(along(shots[0], 0.3f), accent, 40));
        EXPECT_TRUE(ts::pixel_near(along(shots[1], 0.3f), accent, 40));
        EXPECT_FALSE(ts::pixel_near(along(shots[1], 0.7f), accent, 40));
    }
}

TEST(DesignWrappedLines, BrokenAtBlanksAndWithALimitTheLastEndsInAnEllipsis) {
    Screen s;
    struct Case {
        const char* text;
        const char* width_of;
        std::size_t max_lines;
        std::vector<std::string> lines;
        const char* cut_short = nullptr;  // the last line: this text's start and an ellipsis
    };
    const char* note = "No audio waveform for this caption.";
    const Case cases[] = {
        {note, "No audio waveform for this caption.", SIZE_MAX, {note}},
        {note, "No audio waveform", SIZE_MAX, {"No audio waveform", "for this caption."}},
        {note, "No audio waveform", 2, {"No audio waveform", "for this caption."}},
        {note, "No audio wave", 2, {"No audio"}, "waveform for this caption."},
        {note, "No audio waveform", 1, {}, "No audio waveform for this caption."},
        // A word wider than the width: a line of its own without a limit, cut with an ellipsis with one.
        {"Unbreakableword here", "Unbreak", SIZE_MAX, {"Unbreakableword", "here"}},
        {"here Unbreakableword", "Unbreak", 3, {"here"}, "Unbreakableword"},
        {"anything", "anything", 0, {}},
    };
    s.frame([&](tk::Ui& ui) {
        const tk::FontId small = ui.style().font(tk::kSmall);
        for (const Case& c : cases) {
            const float width = ui.text_size(c.width_of, small).x + 1;
            const auto lines = design::wrapped_lines(ui, c.text, small, width, c.max_lines);
            const std::string at = fmt::format("“{}” at the width of “{}” in {} lines", c.text, c.width_of, c.max_lines);
            ASSERT_EQ(lines.size(), c.lines.size() + (c.cut_short ? 1 : 0)) << at;
            for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(lines[i], c.lines[i]) << at;
            if (c.cut_short) {
                const std::string last = lines.back(), ellipsis = "\u2026";
                ASSERT_TRUE(last.ends_with(ellipsis)) << at << ": " << last;
                const std::string stem = last.substr(0, last.size() - ellipsis.size());
                EXPECT_FALSE(stem.empty()) << at;
                EXPECT_TRUE(std::string(c.cut_short).starts_with(stem)) << at << ": " << last;
            }
            if (c.max_lines != SIZE_MAX) {
                for (const std::string& l : lines) EXPECT_LE(ui.text_size(l, small).x, width) << at << ": " << l;
            }
        }
    });
}

TEST(DesignFieldPair, TwoColumnsFrom400PointsStackedBelow) {
    Screen s;
    for (const float width : {400.0f, 399.9f, 600.0f}) {
        Rect first, second, pair;
        s.frame([&](tk::Ui& ui) {
            tk::Ui area = ui.child_at(ui.next_position(), width, tk::Layout::TopDown);
            design::field_pair(area, [&](tk::Ui& u) { first = u.allocate({u.available_width(), 40}); },
                               [&](tk::Ui& u) { second = u.allocate({u.available_width(), 50}); });
            pair = area.min_rect();
        });
        SCOPED_TRACE(width);
        if (width >= 400) {
            const float column = (width - 8) / 2;
            EXPECT_FLOAT_EQ(first.width(), column);
            EXPECT_FLOAT_EQ(second.width(), column);
            EXPECT_EQ(second.min.y, first.min.y);
            EXPECT_FLOAT_EQ(second.min.x, first.max.x + 8);
            EXPECT_FLOAT_EQ(pair.height(), 50);
        } else {
            EXPECT_FLOAT_EQ(first.width(), width);
            EXPECT_EQ(second.min.x, first.min.x);
            EXPECT_FLOAT_EQ(second.min.y, first.max.y + 6);  // the layout's own spacing
        }
    }
}

TEST(DesignDisclosure, ClosedReturnsNothingDefaultOpenOnlyWithoutMemoryAndStateSurvivesLanguage) {
    Screen s;
    LanguageGuard guard;
    std::optional<int> result;
    Rect header;
    int bodies = 0;
    auto draw = [&](bool default_open) {
        return [&, default_open](tk::Ui& ui) {
            const Rect before = ui.min_rect();
            result = design::disclosure(ui, Text{"Переглянути конфігурацію", "View configuration"}, "mcp_config", default_open,
                                        [&](tk::Ui& body) {
                                            ++bodies;
                                            tk::label(body, "{ }");
                                            return 7;
                                        });
            (void)before;
            header = {{20, 20 + 4 + 6 + 1 + 6}, {200, 20 + 4 + 6 + 1 + 6 + 28}};
        };
    };
    s.frame(draw(false));
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(bodies, 0);
    // Another section, open by default: its body's result.
    std::optional<bool> other;
    s.frame([&](tk::Ui& ui) {
        other = design::disclosure(ui, Text{"Обробка голосу", "Voice enhancement"}, "voice_enhancement", true,
                                   [](tk::Ui& body) { tk::label(body, "body"); });
    });
    EXPECT_EQ(other, std::optional<bool>(true));
    // Open by a click; the remembered state then beats default_open = false.
    s.click(header.center(), draw(false));
    s.frame(draw(false), 0.5);
    s.frame(draw(false), 0.5);
    EXPECT_EQ(result, std::optional<int>(7));
    Language::activate(Language::English);
    s.frame(draw(false), 0.5);
    EXPECT_EQ(result, std::optional<int>(7));
    // Closed by a click; default_open = true no longer applies.
    s.click(header.center(), draw(true));
    s.frame(draw(true), 0.5);
    s.frame(draw(true), 0.5);
    EXPECT_FALSE(result.has_value());
    Language::activate(Language::Ukrainian);
    s.frame(draw(true), 0.5);
    EXPECT_FALSE(result.has_value());
}

TEST(DesignDialog, ContentWidthNeverBelowOnePoint) {
    {
        Screen tiny({20, 120});
        tiny.frame([](tk::Ui&) {});
        EXPECT_EQ(tiny.ctx().viewport().inner_size.x, 20);
        EXPECT_EQ(design::dialog::content_width(tiny.ctx(), 452), 1);
    }
    // One window at a time: the toolkit holds one interface context.
    Screen s;
    s.frame([](tk::Ui&) {});
    EXPECT_EQ(design::dialog::content_width(s.ctx(), 452), 452);
    EXPECT_EQ(design::dialog::content_width(s.ctx(), 680), 640 - 24);
}

TEST(DesignDialog, HeaderWithoutCloseButtonGivesTheRowToTheTitleAndNoClick) {
    Screen s;
    bool closed = true;
    Rect header;
    auto draw = [&](bool closable) {
        return [&, closable](tk::Ui& ui) {
            design::dialog::prepare(ui, 400);
            closed = design::dialog::header(ui, design::Icon{0xE284}, "Keyboard shortcuts", closable);
            header = ui.min_rect();
        };
    };
    s.frame(draw(false));
    s.frame(draw(false));
    // Where the close button would be.
    const Vec2 close_spot{header.max.x - 18 - 16, header.min.y + 12 + 15};
    s.click(close_spot, draw(false));
    EXPECT_FALSE(closed);
    EXPECT_EQ(header.width(), 400);
    EXPECT_EQ(header.height(), 12 + 30 + 12 + 1);  // margins, the row and the separator, no spacing
    // With the button there, the same click closes.
    s.frame(draw(true));
    s.click(close_spot, draw(true));
    EXPECT_TRUE(closed);
}

TEST(DesignDialog, FooterPutsTheFirstButtonRightmostAndWrapsWhenNarrow) {
    Screen s;
    for (const float width : {400.0f, 200.0f}) {
        Rect apply, cancel, footer;
        s.frame([&](tk::Ui& ui) {
            design::dialog::prepare(ui, width);
            design::dialog::footer(ui, [&](tk::Ui& f) {
                apply = design::Icon{0xE06C}.filled_action("Apply", tk::Color32::rgb(0xC43E29), false).show(f).rect;
                cancel = tk::button(f, design::Icon{0xE1B2}.button("Cancel changes")).rect;
            });
            footer = ui.min_rect();
        });
        SCOPED_TRACE(width);
        EXPECT_FLOAT_EQ(apply.max.x, 20 + width - 18);
        if (width == 400) {
            EXPECT_LT(cancel.max.x, apply.min.x);
            EXPECT_NEAR(cancel.center().y, apply.center().y, 0.5);  // one row (the action is a point taller)
        } else {
            EXPECT_GE(cancel.min.y, apply.max.y);  // on a second line
            EXPECT_FLOAT_EQ(cancel.max.x, 20 + width - 18);
            EXPECT_GE(footer.height(), 1 + 12 + 31 + 30 + 12);
        }
        EXPECT_GE(cancel.min.x, 20 + 18 - 0.01f);
    }
}

TEST(DesignDialog, EscapeAndBackdropClicksCloseOnlyTheTopmostSheet) {
    Screen s;
    struct Closes {
        bool lower = false, upper = false;
    } closes;
    auto draw = [&](tk::Context& ctx) {
        const auto lower = tk::show_modal(ctx, design::dialog::sheet("settings", ctx), [](tk::Ui& ui) {
            design::dialog::prepare(ui, 400);
            design::dialog::header(ui, design::Icon{0xE245}, "Settings", true);
        });
        const auto upper = tk::show_modal(ctx, design::dialog::sheet("keyboard", ctx), [](tk::Ui& ui) {
            design::dialog::prepare(ui, 200);
            design::dialog::header(ui, design::Icon{0xE284}, "Keys", true);
        });
        closes.lower = closes.lower || lower.should_close;
        closes.upper = closes.upper || upper.should_close;
    };
    for (int i = 0; i < 3; ++i) s.raw_frame(draw);
    s.key(tk::Key::Escape);
    s.raw_frame(draw);
    s.raw_frame(draw);
    EXPECT_TRUE(closes.upper);
    EXPECT_FALSE(closes.lower);
    closes = {};
    s.raw_click({5, 5}, draw);
    EXPECT_TRUE(closes.upper);
    EXPECT_FALSE(closes.lower);
    // A click inside the top sheet closes nothing.
    closes = {};
    s.raw_click({320, 240}, draw);
    EXPECT_FALSE(closes.upper);
    EXPECT_FALSE(closes.lower);
}

// ---- Reduced motion, from GSettings' keyfile backend in a process of its own ---------

// Runs in the child: the header's opening over the animation time that the desktop's setting gives.
TEST(DesignMotion, ChildCollapsingHeaderOpening) {
    const char* expect = std::getenv("ORVO_EXPECT_ANIMATION");
    if (expect == nullptr) GTEST_SKIP() << "runs only inside CollapsingHeaderFollowsTheDesktopsAnimationSetting";
    const float span = std::stof(expect);
    Screen s;
    EXPECT_FLOAT_EQ(s.ctx().style().animation_time, span);
    EXPECT_EQ(s.ctx().desktop().reduce_motion, span == 0);
    float openness = -1;
    const Vec2 spot{60, 34};
    tk::CollapsingHeader header;
    header.title = "Section";
    header.font = tk::FontId{13, design::kInterSemiBold};
    header.id_salt = "motion";
    auto draw = [&](tk::Ui& ui) { openness = tk::collapsing_header(ui, header); };
    s.frame(draw);
    s.move_to(spot);
    s.frame(draw);
    s.press(spot);
    s.frame(draw, 0);
    s.release(spot);
    s.frame(draw, 0.07);  // the click: the section opens from here
    if (span == 0) {
        EXPECT_EQ(openness, 1);
    } else {
        EXPECT_EQ(openness, 0);
        s.frame(draw, 0.07);
        EXPECT_NEAR(openness, 0.5, 1e-4);
        s.frame(draw, 0.07);
        EXPECT_EQ(openness, 1);
    }
    // The colour scheme that the keyfile states chooses the System theme.
    s.ctx().set_theme_preference(tk::ThemePreference::System);
    EXPECT_EQ(s.ctx().dark_theme(), span != 0);
}

TEST(DesignMotion, CollapsingHeaderFollowsTheDesktopsAnimationSetting) {
    struct Case {
        const char* keyfile;
        const char* expect;
    };
    const Case cases[] = {
        {"[org/gnome/desktop/interface]\nenable-animations=false\ncolor-scheme='prefer-light'\n", "0"},
        {"[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\n", "0.14"},
    };
    for (const Case& c : cases) {
        ts::TempDir config;
        std::filesystem::create_directories(config.path() / "glib-2.0" / "settings");
        std::ofstream(config.path() / "glib-2.0" / "settings" / "keyfile") << c.keyfile;
        const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
        const auto child = ts::run({self, "--gtest_filter=DesignMotion.ChildCollapsingHeaderOpening"}, ts::Stderr::join,
                                   {"GSETTINGS_BACKEND=keyfile", "XDG_CONFIG_HOME=" + config.path().string(),
                                    std::string("ORVO_EXPECT_ANIMATION=") + c.expect});
        EXPECT_TRUE(child.ok()) << child.out;
        EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
    }
}

}  // namespace
}  // namespace orvo::ui::testing
