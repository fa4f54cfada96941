// The editor's window with a screen of the design's widgets, kept open for
// the idle benchmark (bench/orvo-ui-idle): `event` runs the event-driven
// loop, `60fps` redraws the same frame 60 times a second, `spin` draws
// frames back to back and prints their p50 and p99 (a small screen's frame
// cost on the current display's GL). It ends after the given seconds.
//
//     orvo-ui-idle-window event|60fps|spin SECONDS

#include "orvo_ui/design/install.hpp"
#include "orvo_ui/toolkit/runtime.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace orvo::ui;

class Screen final : public tk::App {
public:
    void ui(tk::Context& ctx) override {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("##screen", nullptr, ImGuiWindowFlags_NoDecoration);
        tk::Ui ui = tk::Ui::in_window(ctx);
        tk::label(ui, "OrvoPlenk", ui.style().font(tk::kHeading));
        ui.horizontal([&](tk::Ui& row) {
            for (const char* text : {"Record screen", "Open project…", "Import movie…"}) {
                tk::Button b;
                b.content.push_back(tk::Atom::of_text(text, {}));
                tk::button(row, b);
            }
        });
        tk::checkbox(ui, keep_, "Keep the mini panel");
        const float open = tk::collapsing_header(ui, {"Recent projects", ui.style().font(tk::kBody), "recent", true});
        tk::collapsing_body(ui, "recent", open, [](tk::Ui& body) {
            for (int i = 1; i <= 6; ++i) tk::label(body, "Project " + std::to_string(i) + ".orvoplenk");
        });
        ImGui::End();
    }

private:
    bool keep_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 0;
    if ((mode != "event" && mode != "60fps" && mode != "spin") || seconds <= 0) {
        std::fprintf(stderr, "usage: orvo-ui-idle-window event|60fps|spin SECONDS\n");
        return 2;
    }
    tk::WindowOptions o;
    o.persistence = false;
    // ORVO_UI_FRAME_CONTEXT=egl: the window's context through EGL instead of GLX.
    if (const char* api = std::getenv("ORVO_UI_FRAME_CONTEXT"); api != nullptr && std::string_view(api) == "egl")
        o.context_api = orvo::platform::WindowApi::Egl;
    auto rt = tk::Runtime::create(o, [](tk::CreationContext& cc) -> std::expected<std::unique_ptr<tk::App>, std::string> {
        design::install(cc.ctx);
        return std::make_unique<Screen>();
    });
    if (!rt) {
        std::fprintf(stderr, "%s\n", rt.error().c_str());
        return 1;
    }
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
    if (mode == "spin") {
        std::vector<double> ms;
        while (clock::now() < end) {
            const auto t0 = clock::now();
            (*rt)->poll();
            if (!(*rt)->frame()) break;
            ms.push_back(std::chrono::duration<double, std::milli>(clock::now() - t0).count());
        }
        if (ms.empty()) return 1;
        std::sort(ms.begin(), ms.end());
        const ImDrawData* d = ImGui::GetDrawData();
        std::printf("frame p50 %.2f ms p99 %.2f ms, %d vertices\n", ms[ms.size() / 2], ms[ms.size() * 99 / 100],
                    d != nullptr ? d->TotalVtxCount : 0);
    } else if (mode == "event") {
        while (clock::now() < end) {
            const double left = std::chrono::duration<double>(end - clock::now()).count();
            if ((*rt)->wait(left) && !(*rt)->frame()) break;
        }
    } else {
        auto next = clock::now();
        while (clock::now() < end) {
            (*rt)->poll();
            if (!(*rt)->frame()) break;
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
    }
    std::printf("%llu frames\n", static_cast<unsigned long long>((*rt)->frames_run()));
    return 0;
}
