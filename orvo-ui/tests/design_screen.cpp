#include "design_screen.hpp"

#include "orvo_ui/design/install.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

namespace orvo::ui::testing {

struct Screen::Host final : tk::App {
    std::function<void(tk::Context&)> draw;
    void ui(tk::Context& ctx) override {
        if (draw) draw(ctx);
    }
    std::array<float, 4> clear_color(const tk::Context&) const override { return {0, 0, 0, 1}; }
};

Screen::Screen(tk::Vec2 size) {
    tk::WindowOptions o;
    o.app_name = "OrvoDesign";
    o.inner_size = size;
    o.persistence = false;
    auto created = tk::Runtime::create(o, [&](tk::CreationContext& cc) -> std::expected<std::unique_ptr<tk::App>, std::string> {
        design::install(cc.ctx);
        auto app = std::make_unique<Host>();
        host_ = app.get();
        return app;
    }, clock_.clock());
    if (!created) ADD_FAILURE() << created.error();
    else rt_ = std::move(*created);
    if (rt_) rt_->set_read_back(true);
}

Screen::~Screen() = default;

void Screen::drag(tk::Vec2 from, tk::Vec2 to, const std::function<void(tk::Ui&)>& draw, int steps) {
    move_to(from);
    frame(draw);
    press(from);
    frame(draw);
    for (int i = 1; i <= steps; ++i) {
        move_to({from.x + (to.x - from.x) * float(i) / float(steps), from.y + (to.y - from.y) * float(i) / float(steps)});
        frame(draw);
    }
    release(to);
    frame(draw);
    frame(draw);
}

const tk::AccessInfo* Screen::find(const std::string& label) {
    for (const tk::AccessInfo& a : ctx().access_records())
        if (a.label == label) return &a;
    return nullptr;
}

void Screen::raw_frame(const std::function<void(tk::Context&)>& draw, double advance) {
    if (!rt_) return;
    host_->draw = draw;
    rt_->poll();
    EXPECT_TRUE(rt_->frame());
    clock_.advance(advance);
}

void Screen::frame(const std::function<void(tk::Ui&)>& draw, double advance) {
    raw_frame([&](tk::Context& ctx) {
        const ImGuiIO& io = ImGui::GetIO();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                           ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
        tk::Ui ui = tk::Ui::in_region(ctx, {20, 20}, io.DisplaySize.x - 40);
        draw(ui);
        ImGui::End();
    }, advance);
}

std::vector<tk::Color32> Screen::vertex_colors(const tk::Rect& r) const {
    std::vector<tk::Color32> out;
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return out;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawVert& v : list->VtxBuffer) {
            if (!r.contains({v.pos.x, v.pos.y})) continue;
            const std::uint8_t a = std::uint8_t(v.col >> IM_COL32_A_SHIFT);
            if (a == 0) continue;
            out.push_back({std::uint8_t(v.col >> IM_COL32_R_SHIFT), std::uint8_t(v.col >> IM_COL32_G_SHIFT),
                           std::uint8_t(v.col >> IM_COL32_B_SHIFT), a});
        }
    }
    return out;
}

std::uint32_t mixed(std::uint32_t from, std::uint32_t to, double t) {
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const double a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
        out |= std::uint32_t(std::lround(a + (b - a) * t)) << shift;
    }
    return out;
}

std::uint32_t rgb(tk::Color32 c) { return (std::uint32_t(c.r) << 16) | (std::uint32_t(c.g) << 8) | c.b; }

}  // namespace orvo::ui::testing
