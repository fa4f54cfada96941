// Joining takes that were really recorded: takes of a scene on Xvfb with and without the
// microphone of a private PulseAudio server and the simulated camera, each recorded once and
// copied into a takes folder per case, joined by takes::publish with the real orvo-camera, and
// read back with ffprobe, sox and the project loader.

#include "orvo_capture/takes.hpp"

#include "take_fixture.hpp"
#include "orvo_core/telemetry.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace orvo::capture::take_testing {
namespace {

constexpr std::int64_t kGrid = 4'233'600;  // 1/60000 s in ticks

struct Kind {
    bool microphone = false, camera = false;
};
const std::map<std::string, Kind> kKinds = {
    {"plain", {}}, {"microphone", {true, false}}, {"camera", {false, true}}, {"both", {true, true}}};

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::int64_t frames_at(Tick t) { return takes::wav_frame(t); }

// The largest absolute sample of a part of a WAV (seconds), from sox's stat.
double peak(const fs::path& wav, double from, double length) {
    auto r = ts::run({"sox", wav.string(), "-n", "trim", std::to_string(from), std::to_string(length), "stat"},
                     ts::Stderr::capture);
    const auto at = r.err.find("Maximum amplitude:");
    EXPECT_NE(at, std::string::npos) << r.err;
    return at == std::string::npos ? -1 : std::stod(r.err.substr(at + 18));
}

std::int64_t wav_frames(const fs::path& wav) {
    auto r = ts::run({"sox", "--i", "-s", wav.string()});
    EXPECT_TRUE(r.ok()) << wav;
    return r.ok() ? std::stoll(r.out) : -1;
}

class RealTakesJoined : public ::testing::Test {
protected:
    // One take of each kind, recorded once for the whole program.
    static void SetUpTestSuite() {
        pool_ = new ts::TempDir;
        auto scene = start_scene({scene_window("100,100,800,600", "Joined takes", "E03030,30C040,3050E0,E0D030", true)});
        ts::ScopedEnv simulated("ORVO_SIMULATED_DEVICES", "1");
        for (const auto& [name, kind] : kKinds) {
            // The pointer moves at the start of every take, so each has a recorded pointer.
            client("xdotool", {"mousemove", std::to_string(300 + 100 * static_cast<int>(name.size())), "400"});
            TakeRun run;
            run.time_left = TimeLeft{1, 500'000'000};
            run.options.microphone = kind.microphone;
            run.options.camera = kind.camera;
            auto r = record(*pool_ / (name + ".orvoplenk"), run);
            ASSERT_TRUE(r.has_value()) << name << ": " << r.error().chain();
        }
    }
    static void TearDownTestSuite() {
        delete pool_;
        pool_ = nullptr;
    }
    void SetUp() override { fs::create_directory(folder()); }

    fs::path folder() const { return dir.path() / "OrvoPlenk Takes real01"; }
    fs::path destination() const { return dir.path() / "Recording.orvoplenk"; }
    // A copy of a recorded take as take `number` of this case's takes folder.
    fs::path take(std::size_t number, const std::string& kind) const {
        const fs::path to = folder() / ("Take-000" + std::to_string(number) + ".orvoplenk");
        fs::copy(*pool_ / (kind + ".orvoplenk"), to, fs::copy_options::recursive);
        return to;
    }

    static ts::TempDir* pool_;
    ts::TempDir dir;
};

ts::TempDir* RealTakesJoined::pool_ = nullptr;

// A take's kept range on the joining grid: its start rounded up, its end down.
std::pair<Tick, Tick> on_grid(const core::Manifest& m) {
    const Tick start = m.trim ? m.trim->start : Tick{0};
    const Tick end = m.trim ? m.trim->end : m.duration;
    return {Tick{(start.value + kGrid - 1) / kGrid * kGrid}, Tick{end.value / kGrid * kGrid}};
}

struct JoinCase {
    const char* name;
    std::vector<std::string> takes;  // kinds, in take order
    const char* error = "";          // the publication fails with this message
};

TEST_F(RealTakesJoined, EdgeCasesOfJoiningOnRecordedTakes) {
    const JoinCase cases[] = {
        {"one take is moved into place unchanged", {"plain"}},
        {"two takes: offsets on the grid, openings, instant zoom cut", {"plain", "plain"}},
        {"only the second take has a microphone", {"plain", "microphone"}},
        {"the first take has no camera, the second has", {"plain", "camera"}},
        {"the first take has a camera, the second has not", {"camera", "plain"}, "missing camera take"},
        {"camera and microphone in every take: one camera movie and speech", {"both", "both", "both"}},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        fs::remove_all(destination());
        fs::create_directory(folder());
        std::vector<fs::path> takes;
        std::vector<core::Manifest> manifests;
        for (const std::string& kind : c.takes) {
            takes.push_back(take(takes.size() + 1, kind));
            auto p = core::timeline::Project::load(takes.back().c_str());
            ASSERT_TRUE(p.has_value()) << p.error().to_string();
            manifests.push_back(p->manifest);
        }
        const std::string first_manifest = read_text(takes[0] / "project.json");
        auto published = takes::publish(takes, {}, folder(), destination());
        if (*c.error != '\0') {
            ASSERT_FALSE(published.has_value());
            EXPECT_EQ(published.error().to_string(), c.error);
            EXPECT_FALSE(fs::exists(destination()));
            continue;
        }
        ASSERT_TRUE(published.has_value()) << published.error().chain();
        if (takes.size() == 1) {
            EXPECT_EQ(read_text(destination() / "project.json"), first_manifest);
            EXPECT_FALSE(fs::exists(takes[0]));
            continue;
        }
        EXPECT_EQ(read_text(takes[0] / "project.json"), first_manifest) << "take folders are never changed";

        auto joined = core::timeline::Project::load(destination().c_str());
        ASSERT_TRUE(joined.has_value()) << joined.error().to_string();
        const core::Manifest& m = joined->manifest;
        // Every take's kept range on the grid, one after the other.
        std::vector<Tick> offsets{Tick{0}};
        for (const core::Manifest& t : manifests) {
            const auto [start, end] = on_grid(t);
            offsets.push_back(offsets.back() + (end - start));
        }
        const Tick total = offsets.back();
        EXPECT_EQ(m.duration, total);
        EXPECT_FALSE(m.trim);
        ASSERT_EQ(m.scenes.size(), takes.size());
        for (std::size_t i = 0; i < takes.size(); ++i) {
            EXPECT_EQ(offsets[i].value % kGrid, 0) << "take " << i;
            EXPECT_EQ(m.scenes[i].range, (core::Trim{offsets[i], offsets[i + 1]})) << "take " << i;
        }
        // The joined screen movie is as long as the takes together and plays.
        auto length = ts::run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                               (destination() / m.screen).string()});
        ASSERT_TRUE(length.ok());
        EXPECT_NEAR(std::stod(length.out), total.to_seconds(), 0.05);

        // Each later take opens with the pointer leaving and coming back at its offset, and
        // with an instant zoom cut there; the first take's zoom is not a cut.
        const auto bytes = ts::read_file(destination() / "telemetry.jsonl");
        auto events = core::read_telemetry(std::string(bytes.begin(), bytes.end()));
        ASSERT_TRUE(events.has_value());
        for (std::size_t i = 1; i < takes.size(); ++i) {
            const auto at = std::find_if(events->begin(), events->end(), [&](const core::Event& e) { return e.at >= offsets[i]; });
            ASSERT_NE(at, events->end());
            ASSERT_LT(at + 1, events->end());
            EXPECT_EQ(at->kind, core::EventKind::leave) << "take " << i;
            EXPECT_EQ(at->at, offsets[i]);
            EXPECT_EQ((at + 1)->kind, core::EventKind::move);
            EXPECT_EQ((at + 1)->at, offsets[i]);
            EXPECT_EQ((at + 1)->position, at->position);
            const auto key = std::find_if(m.zoom.begin(), m.zoom.end(), [&](const auto& k) { return k.at >= offsets[i]; });
            ASSERT_NE(key, m.zoom.end());
            EXPECT_EQ(key->at, offsets[i]);
            EXPECT_TRUE(key->instant);
        }
        ASSERT_FALSE(m.zoom.empty());
        EXPECT_FALSE(m.zoom.front().instant);
        for (std::size_t i = 1; i < events->size(); ++i) EXPECT_LE((*events)[i - 1].at, (*events)[i].at);
        EXPECT_LT(events->back().at, total);

        // Sound: a joined file for each name some take recorded, F(total) frames long, silent
        // over takes without it, named as the first take that had it names its track.
        bool any_microphone = false;
        for (const core::Manifest& t : manifests) any_microphone = any_microphone || !t.audio.empty();
        ASSERT_EQ(m.audio.size(), any_microphone ? 1u : 0u);
        if (any_microphone) {
            const fs::path wav = destination() / "microphone.wav";
            EXPECT_EQ(m.audio[0].asset, "microphone.wav");
            EXPECT_EQ(m.audio[0].length, total);
            EXPECT_EQ(wav_frames(wav), frames_at(total));
            for (std::size_t i = 0; i < takes.size(); ++i) {
                const double from = offsets[i].to_seconds() + 0.05, span = (offsets[i + 1] - offsets[i]).to_seconds() - 0.1;
                if (manifests[i].audio.empty()) EXPECT_EQ(peak(wav, from, span), 0.0) << "take " << i;
                else EXPECT_GT(peak(wav, from, span), 0.05) << "take " << i;
            }
            for (const core::Manifest& t : manifests)
                if (!t.audio.empty()) {
                    EXPECT_EQ(m.audio[0].name, t.audio[0].name);
                    break;
                }
        }
        EXPECT_FALSE(fs::exists(destination() / "system.wav"));

        // Camera: joined only when the first take has one, at 0 for the whole length, with speech.
        if (manifests[0].camera) {
            ASSERT_TRUE(m.camera.has_value());
            EXPECT_EQ(m.camera->at, Tick{0});
            EXPECT_EQ(m.camera->duration, total);
            auto played = ts::run({"ffmpeg", "-v", "error", "-i", (destination() / m.camera->asset).string(), "-f", "null", "-"},
                                  ts::Stderr::join);
            EXPECT_TRUE(played.ok());
            EXPECT_EQ(played.out, "");
            EXPECT_EQ(m.presenter.speech.has_value(), any_microphone);
        } else {
            EXPECT_FALSE(m.camera.has_value());
            EXPECT_FALSE(fs::exists(destination() / "webcam.mp4"));
            EXPECT_FALSE(m.presenter.speech.has_value()) << "speech needs a camera";
        }
        EXPECT_FALSE(fs::exists(folder() / "joined.orvoplenk"));
    }
}

}  // namespace
}  // namespace orvo::capture::take_testing
