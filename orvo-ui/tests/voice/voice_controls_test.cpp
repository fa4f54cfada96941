// The voice controls in a window on Xvfb: the buttons with a free lane (a
// click starts the job and the spinner row replaces them until the copy is
// taken up), the note that replaces them with sixteen tracks, nothing without
// a selected track. Read back through the frame's accessibility records.

#include "orvo_ui/voice/voice.hpp"

#include "clip_fixture.hpp"

#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_test_support/x11_environment.hpp"
#include "orvo_ui/design/install.hpp"
#include "orvo_ui/toolkit/ui.hpp"

#include <imgui.h>

#include <thread>

namespace orvo::ui::clip::testing {
namespace {

namespace ts = orvo::test_support;
using namespace std::chrono_literals;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

class VoiceApp final : public tk::App {
public:
    std::optional<Clip> clip;
    std::string error;

    void ui(tk::Context& ctx) override {
        if (!clip) return;
        if (auto r = clip->draw(); !r) error = r.error().text();
        const ImGuiIO& io = ImGui::GetIO();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        tk::Ui ui = tk::Ui::in_region(ctx, {20, 20}, 300);
        if (auto r = voice::controls(ui, *clip); !r) error = r.error().text();
        ImGui::End();
    }
};

class Window {
public:
    explicit Window(const Bundle& b) {
        tk::WindowOptions o;
        o.app_name = "OrvoVoiceControls";
        o.inner_size = {360, 200};
        o.storage = data_.path();
        auto rt = tk::Runtime::create(
            o,
            [&](tk::CreationContext& cc) -> std::expected<std::unique_ptr<tk::App>, std::string> {
                design::install(cc.ctx);
                auto made = std::make_unique<VoiceApp>();
                app = made.get();
                auto loaded = core::timeline::Project::load_with_screen(b.dir.path().c_str());
                if (!loaded) return std::unexpected(loaded.error().to_string());
                auto screen = plenk::media::source::FileSource::adopt(loaded->screen.release());
                if (!screen) return std::unexpected(std::string("screen"));
                auto clip = Clip::open("bundle", std::move(loaded->project),
                                       std::make_unique<plenk::media::source::FileSource>(std::move(*screen)),
                                       RenderHost{cc.gpu, &cc.ctx.textures()});
                if (!clip) return std::unexpected(clip.error().text());
                made->clip.emplace(std::move(*clip));
                return made;
            },
            clock_.clock());
        EXPECT_TRUE(rt.has_value()) << (rt ? "" : rt.error());
        if (rt) rt_ = std::move(*rt);
    }
    ~Window() {
        if (app) app->clip.reset();
    }

    bool ready() const { return rt_ != nullptr; }
    void frame() {
        rt_->poll();
        EXPECT_TRUE(rt_->frame());
        clock_.advance(1.0 / 60);
    }
    void click(tk::Vec2 p) {
        rt_->inject(tk::PointerMoved{p});
        frame();
        rt_->inject(tk::ButtonEvent{p, tk::PointerButton::Primary, true, {}});
        frame();
        rt_->inject(tk::ButtonEvent{p, tk::PointerButton::Primary, false, {}});
        frame();
    }
    // The labels of the records of the last frame, with their roles.
    std::vector<std::pair<tk::AccessRole, std::string>> shown() const {
        std::vector<std::pair<tk::AccessRole, std::string>> out;
        for (const auto& r : rt_->context().access_records()) out.emplace_back(r.role, r.label);
        return out;
    }
    std::optional<tk::AccessInfo> record(const std::string& label) const {
        for (const auto& r : rt_->context().access_records())
            if (r.label == label) return r;
        return std::nullopt;
    }
    void snapshot(ts::ContactSheet& sheet, const std::string& label) {
        rt_->set_read_back(true);
        frame();
        sheet.add(label, rt_->last_frame());
    }

    VoiceApp* app = nullptr;

private:
    ts::TempDir data_;
    ts::FixedClock clock_;
    std::unique_ptr<tk::Runtime> rt_;
};

void make_bundle(Bundle& b, std::size_t tracks) {
    b.wav("voice.wav", 2);
    core::Manifest m = core::testing::plain_manifest(6);
    for (std::size_t k = 0; k < tracks; ++k) m.audio.push_back(core::testing::audio_track("voice.wav", 2));
    ten_fps_bundle(b, 6, m);
}

using Role = tk::AccessRole;
using Shown = std::vector<std::pair<Role, std::string>>;

TEST(VoiceControls, ButtonsStartTheJobAndTheSpinnerRowShowsUntilTheCopyIsTakenUp) {
    ASSERT_NE(server, nullptr);
    Language::activate(Language::English);
    ts::ContactSheet sheet("orvo-ui-voice");
    Bundle b;
    make_bundle(b, 15);
    Window w(b);
    ASSERT_TRUE(w.ready());
    w.frame();
    EXPECT_EQ(w.shown(), Shown{}) << "nothing without a selected track";
    w.app->clip->selected_audio = 4;
    w.frame();
    EXPECT_EQ(w.shown(), (Shown{{Role::Other, "Creates a separate track and mutes the original. Podcast also levels the voice."},
                                {Role::Button, "Reduce noise"},
                                {Role::Button, "Podcast"}}));
    w.snapshot(sheet, "fifteen tracks: explanation and buttons");
    const auto button = w.record("Reduce noise");
    ASSERT_TRUE(button);
    w.click({(button->min.x + button->max.x) / 2, (button->min.y + button->max.y) / 2});
    ASSERT_TRUE(w.app->error.empty()) << w.app->error;
    ASSERT_TRUE(w.app->clip->voice_job);
    EXPECT_FALSE(w.app->clip->voice_job->podcast);
    w.frame();
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    bool spun = false;
    while (w.app->clip->voice_job && std::chrono::steady_clock::now() < deadline) {
        if (!spun) {
            EXPECT_EQ(w.shown(), (Shown{{Role::Other, "Processing voice on this device…"}}));
            w.snapshot(sheet, "job running: spinner row");
            spun = true;
        }
        std::this_thread::sleep_for(20ms);
        w.frame();
    }
    // The frame that took the copy up drew the controls before the new list was in place.
    w.frame();
    ASSERT_TRUE(spun) << "the job was never seen running";
    ASSERT_FALSE(w.app->clip->voice_job);
    ASSERT_TRUE(w.app->error.empty()) << w.app->error;
    w.frame();
    EXPECT_EQ(w.app->clip->project.manifest.audio.size(), 16u);
    EXPECT_EQ(w.app->clip->selected_audio, std::optional<std::size_t>(15));
    EXPECT_TRUE(w.app->clip->project.manifest.audio[4].muted);
    EXPECT_EQ(w.shown(), (Shown{{Role::Other, "Free one audio lane for the processed copy."}}));
    w.snapshot(sheet, "sixteen tracks: the note instead of the buttons");
}

}  // namespace
}  // namespace orvo::ui::clip::testing
