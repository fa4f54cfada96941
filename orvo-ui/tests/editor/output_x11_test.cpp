// The editor's ways out of the project end to end, in this process on Xvfb:
// an MP4 export through the sheet and a stand-in zenity read back by ffprobe,
// a window close during an export, the frame saved as PNG and copied (read by
// identify and xclip), and voice-over takes recording a PulseAudio pipe source
// fed by espeak-ng, with the close request and a frame error during a take.

#include "orvo_encode/segmentation.hpp"
#include "orvo_ui/shell/editor.hpp"

#include "shell/editor_harness.hpp"
#include "timeline_fixture.hpp"
#include "voiceover/speaker.hpp"

#include "orvo_test_support/pulse_environment.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/small_disk.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/zenity_stand_in.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace orvo::ui::shell {
namespace {

namespace fs = std::filesystem;
namespace ts = orvo::test_support;
using namespace std::chrono_literals;
using testing::Harness;
using ts::TempDir;

ts::PulseServer* pulse = nullptr;
const auto* const kPulse = ::testing::AddGlobalTestEnvironment(new ts::SharedPulseServer(pulse));

std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The files of a folder whose names start with `prefix`.
std::vector<fs::path> starting_with(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
    return out;
}

// A project folder: a testsrc movie of `seconds` at `rate` frames per second and `size`,
// with a tone of the same length as its one audio track when asked.
void make_project(const fs::path& folder, double seconds, bool tone, int rate = 5, const std::string& size = "96x64") {
    fs::create_directories(folder);
    ASSERT_EQ(ts::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=" +
                       std::to_string(rate), "-frames:v", std::to_string(int(std::ceil(seconds * rate))), "-c:v", "libx264",
                       "-pix_fmt", "yuv420p", "-g", "10", (folder / "screen.mp4").string()})
                  .status,
              0);
    core::Manifest m = core::testing::plain_manifest(seconds);
    if (tone) {
        ASSERT_EQ(ts::run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", (folder / "tone.wav").string(), "synth",
                           std::to_string(seconds), "sine", "440"})
                      .status,
                  0);
        core::AudioTrack t = core::testing::audio_track("tone.wav", seconds);
        t.on_sequence = true;
        m.audio.push_back(t);
    }
    std::ofstream(folder / "telemetry.jsonl");
    std::ofstream(folder / "project.json") << m.to_json(core::json::Layout::Pretty).value();
}

class EditorOutput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(pulse, nullptr);
        Language::activate(Language::English);
    }
    void TearDown() override { Language::activate(Language::Ukrainian); }

    // Starts the editor (with the desktop's file dialog: zenity on PATH) and opens the project.
    void open(double seconds, bool tone, bool wm = false, int rate = 5, const std::string& size = "96x64") {
        make_project(folder, seconds, tone, rate, size);
        h.start({1160, 750}, [](EditorServices& s) { s.dialog = std::make_unique<platform::ZenityFileDialog>(); }, wm);
        ASSERT_TRUE(h.editor->open(folder).has_value());
        Language::activate(Language::English);
        h.editor->tour.step = 0;
        h.frames(3);
    }
    Editor& e() { return *h.editor; }
    // Frames at a real pace until `done` holds or `limit` passes; false on a closed window.
    bool frames_until(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(10ms);
            if (!h.frame()) return false;
        }
        return true;
    }
    const tk::AccessInfo* reported(const std::string& label) {
        for (const tk::AccessInfo& a : h.rt->context().access_records())
            if (a.label == label) return &a;
        return nullptr;
    }
    static tk::Vec2 middle(const tk::AccessInfo& a) { return {(a.min.x + a.max.x) / 2, (a.min.y + a.max.y) / 2}; }
    // The sheet slides in: its button of this label is clicked once it stays put.
    void press_when_still(const std::string& label) {
        std::optional<tk::Vec2> at;
        for (int i = 0; i < 100; ++i) {
            h.frame();
            const tk::AccessInfo* go = reported(label);
            if (go && at && at->y == go->min.y) break;
            if (go) at = go->min;
        }
        const tk::AccessInfo* go = reported(label);
        ASSERT_NE(go, nullptr) << label;
        h.click(middle(*go));
    }

    TempDir work;
    fs::path folder = work.path() / "Demo.orvoplenk";
    ts::ZenityStandIn zenity;
    Harness h;
};

TEST_F(EditorOutput, StandInZenityExportsAnMp4FromTheSheetThatFfprobeReadsWithTheFramesOfTheStatus) {
    open(3, true);
    const fs::path out = work.path() / "Movie";  // the sheet's kind gives the extension
    zenity.answers(out.string());
    e().playback.playing = true;
    ASSERT_TRUE(e().run(Command::Export).has_value());
    EXPECT_FALSE(e().playback.playing);
    ASSERT_TRUE(e().exporter.open);
    EXPECT_TRUE(e().modal_open());
    press_when_still("Export to file…");
    // The sheet closed; while the job runs Export is off.
    EXPECT_FALSE(e().exporter.open);
    ASSERT_TRUE(e().exporter.job || e().status.starts_with("Exported")) << e().status;
    bool export_off = true;
    ASSERT_TRUE(frames_until([&] {
        if (e().exporter.job) export_off = export_off && !e().enabled(Command::Export);
        return !e().exporter.job;
    }));
    EXPECT_TRUE(export_off);
    EXPECT_TRUE(e().enabled(Command::Export));
    const std::string movie = out.string() + ".mp4";
    // The size text comes before the path.
    const std::regex shape(R"(Exported · [^·]+ · )" +
                           std::regex_replace(movie, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                           R"( · (\d+) × (\d+) · frames: (\d+))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(e().status, m, shape)) << e().status;
    const auto probe = ts::run({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                "stream=codec_name,width,height,nb_read_frames", "-of", "flat", movie});
    ASSERT_EQ(probe.status, 0) << probe.err;
    EXPECT_NE(probe.out.find("codec_name=\"h264\""), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("codec_name=\"aac\""), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("width=" + m[1].str() + "\n"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("height=" + m[2].str() + "\n"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("nb_read_frames=\"" + m[3].str() + "\""), std::string::npos) << probe.out;
    // The dialog proposed the project's name beside the project folder; the status bar offers the file.
    EXPECT_NE(file_text(zenity.log).find("--filename=" + (work.path() / "Demo.mp4").string()), std::string::npos);
    EXPECT_EQ(e().exporter.last_output, fs::path(movie));
    h.frames(2);
    EXPECT_TRUE(e().reveal_button.has_value());
    EXPECT_TRUE(starting_with(work.path(), ".tmp").empty());
    EXPECT_TRUE(starting_with(work.path(), ".orvo-").empty());
}

// The resident memory of this process in bytes, from /proc/self/statm.
long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Ten MP4 exports and a GIF of a 1080p project in one editor: each gives back what it took
// (decoders, frame pools, encoder buffers and the allocator's free pages), so that the
// resident memory after the last is within 50 MB of what it was before the first.
TEST_F(EditorOutput, TenMp4ExportsAndAGifOfA1080pProjectGiveTheirMemoryBack) {
    open(2, false, false, 30, "1920x1080");
    std::vector<long> resident{resident_bytes()};
    std::printf("before the exports: %ld MB resident\n", resident.back() >> 20);
    for (int i = 0; i < 11; ++i) {
        const bool gif = i == 10;
        SCOPED_TRACE(gif ? "the GIF" : fmt::format("MP4 {}", i + 1));
        zenity.answers((work.path() / fmt::format("Movie {}", i)).string());
        ASSERT_TRUE(e().run(Command::Export).has_value());
        ASSERT_TRUE(e().exporter.open);
        if (e().exporter.gif != gif) export_::choose_gif(gif, e().exporter.options);
        e().exporter.gif = gif;
        press_when_still("Export to file…");
        ASSERT_TRUE(frames_until([&] { return !e().exporter.job; }, 300s));
        ASSERT_TRUE(e().status.starts_with("Exported")) << e().status;
        EXPECT_TRUE(fs::exists(work.path() / fmt::format("Movie {}.{}", i, gif ? "gif" : "mp4")));
        h.frames(2);
        resident.push_back(resident_bytes());
        std::printf("after %s %d: %ld MB resident\n", gif ? "GIF" : "MP4", gif ? 1 : i + 1, resident.back() >> 20);
    }
    EXPECT_LE(resident.back() - resident.front(), 50L << 20);
}

// A screen movie cut short after its header: the frames past the cut cannot be decoded.
// The preview keeps the last good frame, the status names the movie and the cause in the
// language of the interface, and the export's own failure reaches the status unhidden.
TEST_F(EditorOutput, ATruncatedScreenMovieKeepsTheLastGoodFrameNamesTheFileAndTheExportSaysWhyItFailed) {
    // Larger than the preview shows it, so that the preview's picture is made anew at each new size.
    make_project(folder, 8, false, 10, "1280x720");
    const fs::path movie = folder / "screen.mp4", whole = work.path() / "whole.mp4";
    ASSERT_EQ(ts::run({"ffmpeg", "-v", "error", "-y", "-i", movie.string(), "-c", "copy", "-movflags", "+faststart",
                       whole.string()})
                  .status,
              0);
    fs::copy_file(whole, movie, fs::copy_options::overwrite_existing);
    fs::resize_file(movie, fs::file_size(movie) * 3 / 10);
    h.start({1160, 750}, [](EditorServices& s) { s.dialog = std::make_unique<platform::ZenityFileDialog>(); });
    ASSERT_TRUE(h.editor->open(folder).has_value());
    Language::activate(Language::Ukrainian);
    e().tour.step = 0;
    h.rt->set_read_back(true);
    // The shown canvas, every third pixel; and its colours (a blank preview has one).
    const auto canvas = [&] {
        const tk::Image& img = h.rt->last_frame();
        const tk::Rect c = e().editor_geometry.canvas;
        std::vector<std::uint32_t> pixels;
        for (float y = c.min.y + 2; y < c.max.y - 2; y += 3)
            for (float x = c.min.x + 2; x < c.max.x - 2; x += 3) {
                const auto p = img.at(std::uint32_t(x), std::uint32_t(y));
                pixels.push_back(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
            }
        return pixels;
    };
    const auto colours = [&] {
        const auto pixels = canvas();
        return std::set<std::uint32_t>(pixels.begin(), pixels.end()).size();
    };
    ts::ContactSheet sheet("orvo-ui-damaged-movie");
    e().clip->seek_output(core::testing::sec(0.5));
    h.frames(3);
    ASSERT_TRUE(e().status.empty()) << e().status;
    const std::size_t good = colours();
    ASSERT_GT(good, 4u);
    sheet.add("0.5 s, read whole", h.rt->last_frame());
    e().clip->seek_output(core::testing::sec(7.5));
    h.frames(3);
    EXPECT_TRUE(e().status.starts_with("Не вдалося показати кадр із Demo.orvoplenk/screen.mp4: ")) << e().status;
    EXPECT_NE(e().status.find("truncated"), std::string::npos) << e().status;
    EXPECT_GT(colours(), 4u);
    // Past the cut the preview shows the frame of 0.5 s as 0.5 s itself shows it at that size:
    // kept where the preview stays as large, drawn anew over the backdrop where the preview
    // is made anew at another size (the inspector closed).
    struct Step {
        const char* name;
        bool inspector;
        double first, then;
    };
    for (const Step& step : {Step{"the inspector closed at 7.5 s", false, 7.5, 0.5},
                             Step{"7.5 s after 0.5 s, inspector open", true, 0.5, 7.5}}) {
        SCOPED_TRACE(step.name);
        e().inspector_visible = step.inspector;
        e().clip->seek_output(core::testing::sec(step.first));
        h.frames(4);
        const auto first = canvas();
        sheet.add(fmt::format("{}: {} s", step.name, step.first), h.rt->last_frame());
        e().clip->seek_output(core::testing::sec(step.then));
        h.frames(4);
        sheet.add(fmt::format("{}: {} s", step.name, step.then), h.rt->last_frame());
        EXPECT_GT(colours(), 4u);
        EXPECT_EQ(canvas(), first);
    }
    // The export of the same edit fails; its message stays in the status.
    e().status.clear();
    const fs::path out = work.path() / "Movie";
    zenity.answers(out.string());
    ASSERT_TRUE(e().run(Command::Export).has_value());
    press_when_still("Експортувати у файл…");
    ASSERT_TRUE(frames_until([&] { return !e().exporter.job; }));
    h.frames(3);
    EXPECT_FALSE(fs::exists(out.string() + ".mp4"));
    EXPECT_TRUE(e().status.starts_with("Не вдалося експортувати " + out.string() + ".mp4: Не вдалося прочитати відео "
                                       "screen.mp4 проєкту " + folder.string() + ": "))
        << e().status;
    EXPECT_NE(e().status.find("truncated"), std::string::npos) << e().status;
}

// The sheet's exports (MP4, GIF, review page) and the guide onto a full disk (a 3 MB tmpfs
// filled to the last byte), a read-only disk and a folder of mode 0555, in both languages: the
// status line names the output and the disk's cause in the language of the interface, the
// folder keeps its names and its old files their bytes, the project is as it was, and the
// sheet opens again and exports once the destination is usable. Mounting needs root.
TEST_F(EditorOutput, AFullOrReadOnlyDiskOrAFolderWithoutWritePermissionIsSaidInTheInterfacesLanguage) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs and dropping root's override need root";
    make_project(folder, 2, false);
    core::Manifest m = core::testing::plain_manifest(2);
    m.steps = {core::GuideStep{Tick::from_seconds(0.5), "Open the menu", "Click File, then Open."}};
    std::ofstream(folder / "project.json") << m.to_json(core::json::Layout::Pretty).value();
    h.start({1160, 750}, [](EditorServices& s) { s.dialog = std::make_unique<platform::ZenityFileDialog>(); });
    ASSERT_TRUE(h.editor->open(folder).has_value());
    e().tour.step = 0;
    h.rt->set_read_back(true);
    h.frames(3);
    const std::string manifest = file_text(folder / "project.json");
    const std::vector<std::string> bundle = ts::names_in(folder);
    ts::ContactSheet sheet("orvo-ui-export-failure");

    enum class Kind { mp4, gif, review, guide };
    struct Way {
        const char* what;
        Kind kind;
        const char* extension;
    };
    const Way ways[] = {{"MP4", Kind::mp4, "mp4"}, {"GIF", Kind::gif, "gif"}, {"review page", Kind::review, "orvoview"},
                        {"guide", Kind::guide, "html"}};
    const std::map<ts::Unwritable, Text> causes = {
        {ts::Unwritable::full_disk, {"На диску не лишилося місця", "The disk is full"}},
        {ts::Unwritable::read_only_disk, {"Диск доступний лише для читання", "The disk is read-only"}},
        {ts::Unwritable::closed_folder, {"Немає дозволу на запис у цю папку", "You may not write in this folder"}},
    };
    const std::string old = "what the file held before\n";
    // Starts one export into `out` (without its extension) and waits for its end.
    const auto run_export = [&](const Way& way, const fs::path& out) {
        zenity.answers(out.string());
        e().status.clear();
        if (way.kind == Kind::guide) {
            e().clip->guide_request = true;
            h.frames(2);
        } else {
            ASSERT_TRUE(e().run(Command::Export).has_value());
            ASSERT_TRUE(e().exporter.open);
            const bool gif = way.kind == Kind::gif;
            if (e().exporter.gif != gif) export_::choose_gif(gif, e().exporter.options);
            e().exporter.gif = gif;
            e().exporter.review = way.kind == Kind::review;
            const Text press = way.kind == Kind::review ? Text{"Створити сторінку…", "Create review page…"}
                                                        : Text{"Експортувати у файл…", "Export to file…"};
            press_when_still(std::string(press.get()));
        }
        ASSERT_TRUE(frames_until([&] { return !e().exporter.job; }));
        h.frames(3);
    };

    for (const ts::Unwritable kind : ts::kUnwritable) {
        SCOPED_TRACE(ts::name_of(kind));
        const fs::path there = work.path() / ts::name_of(kind);
        const bool refused = kind == ts::Unwritable::closed_folder;
        std::map<std::string, std::string> files;
        for (const Way& way : ways)
            if (way.kind != Kind::review) files[fmt::format("Movie.{}", way.extension)] = old;
        const ts::UnwritableFolder place(kind, there, files);
        ASSERT_TRUE(place.ready());
        const std::vector<std::string> before = ts::names_in(there);

        for (const Language language : {Language::Ukrainian, Language::English}) {
            Language::activate(language);
            for (const Way& way : ways) {
                SCOPED_TRACE(fmt::format("{} in {}", way.what, language.code()));
                const fs::path out = there / "Movie";
                const std::string output = fmt::format("{}.{}", out.string(), way.extension);
                {
                    std::optional<ts::WithoutPermissionOverride> unprivileged;
                    if (refused) {
                        unprivileged.emplace();
                        ASSERT_TRUE(unprivileged->changed());
                    }
                    run_export(way, out);
                }
                const Text failed{"Не вдалося експортувати {}", "Could not export {}"};
                EXPECT_EQ(e().status, fmt::format("{}: {}", fmt::format(fmt::runtime(failed.get()), output),
                                                  causes.at(kind).get()));
                EXPECT_EQ(ts::names_in(there), before);
                if (way.kind != Kind::review) EXPECT_EQ(file_text(output), old);
                EXPECT_EQ(file_text(folder / "project.json"), manifest);
                EXPECT_EQ(ts::names_in(folder), bundle);
                // The sheet is closed and can be opened again.
                EXPECT_FALSE(e().exporter.open);
                EXPECT_TRUE(e().enabled(Command::Export));
                if (way.kind == Kind::mp4 && kind == ts::Unwritable::full_disk) {
                    sheet.add(fmt::format("{}: {}", ts::name_of(kind), language.code()), h.rt->last_frame());
                    ts::write_png(ts::test_output_folder("orvo-ui-export-failure") /
                                      fmt::format("full-disk-{}.png", language.code()),
                                  h.rt->last_frame());
                }
            }
        }
    }
    // Onto a usable folder the same editor exports at once.
    Language::activate(Language::English);
    run_export(ways[0], work.path() / "After");
    EXPECT_TRUE(e().status.starts_with("Exported")) << e().status;
    EXPECT_TRUE(fs::exists(work.path() / "After.mp4"));
}

// A program built without a person-segmentation model cannot draw a camera whose background is
// cut out: the project does not open, and the words say why in the language of the interface.
TEST_F(EditorOutput, WithoutASegmentationModelTheCutOutCameraIsExplainedInTheInterfacesLanguage) {
    if (!encode::segmentation::embedded_model().empty()) GTEST_SKIP() << "this build carries a segmentation model";
    make_project(folder, 2, false, 10, "320x240");
    ASSERT_EQ(ts::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-frames:v",
                       "20", "-c:v", "libx264", "-pix_fmt", "yuv420p", (folder / "camera.mp4").string()})
                  .status,
              0);
    core::Manifest m = core::testing::plain_manifest(2);
    core::CameraTrack camera;
    camera.asset = "camera.mp4";
    camera.duration = core::testing::sec(2);
    camera.at = Tick{0};
    m.camera = camera;
    m.style.overlay.background = core::CameraBackground::color(core::Rgb{0, 128, 255});
    std::ofstream(folder / "project.json", std::ios::trunc) << m.to_json(core::json::Layout::Pretty).value();
    h.start({1160, 750}, [](EditorServices& s) { s.dialog = std::make_unique<platform::ZenityFileDialog>(); });
    const struct {
        Language language;
        std::string error;
    } cases[] = {
        {Language::Ukrainian, "Не вдалося показати кадр із Demo.orvoplenk/screen.mp4: Не вдалося завантажити модель "
                              "сегментації вебкамери: у цю програму не вбудовано моделі сегментації"},
        {Language::English, "Could not show a frame of Demo.orvoplenk/screen.mp4: Loading webcam segmentation model: "
                            "no segmentation model was built into this program"},
    };
    for (const auto& c : cases) {
        Language::activate(c.language);
        const auto opened = h.editor->open(folder);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().text(), c.error);
    }
}

TEST_F(EditorOutput, WindowCloseDuringAnExportCancelsItAndClosesTheWindowAfterTheJob) {
    // Long enough that the job is still running when the window manager's request arrives.
    open(120, false, true, 10, "320x240");
    const fs::path out = work.path() / "Long.mp4";
    zenity.answers(out.string());
    ASSERT_TRUE(e().export_request(false).has_value());
    ASSERT_TRUE(e().exporter.job.has_value()) << e().status;
    {
        ts::ContactSheet sheet("orvo-ui-editor-output");
        h.rt->set_read_back(true);
        h.frames(3);
        sheet.add("export running: progress row", h.rt->last_frame());
        EXPECT_NE(reported("export_progress"), nullptr);
        h.rt->set_read_back(false);
    }
    ASSERT_TRUE(h.server->client("wmctrl", {"-i", "-c", std::to_string(h.rt->x11_window())}).has_value());
    bool open_with_job = true, closed = false;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
        glfwWaitEventsTimeout(0.01);
        const bool had_job = e().exporter.job.has_value();
        if (!h.frame()) {
            closed = true;
            break;
        }
        if (e().exporter.job) open_with_job = open_with_job && had_job;
    }
    EXPECT_TRUE(open_with_job);
    ASSERT_TRUE(closed) << "the window stayed open; status: " << e().status;
    EXPECT_FALSE(e().exporter.job.has_value());
    EXPECT_EQ(e().status, "Export canceled");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(starting_with(work.path(), ".tmp").empty());
    EXPECT_TRUE(starting_with(work.path(), ".orvo-").empty());
}

TEST_F(EditorOutput, SaveFrameAsPngFromTheCommandWritesTheCanvasAndOffersIt) {
    open(3, false);
    e().clip->seek_output(core::testing::sec(1.25));
    h.frames(2);
    const fs::path out = work.path() / "still";
    zenity.answers(out.string());
    e().playback.playing = true;
    ASSERT_TRUE(e().enabled(Command::SavePng));
    ASSERT_TRUE(e().run(Command::SavePng).has_value()) << e().status;
    EXPECT_FALSE(e().playback.playing);
    const fs::path png = out.string() + ".png";
    EXPECT_EQ(e().status, "Frame saved to " + png.string());
    EXPECT_EQ(e().exporter.last_output, png);
    EXPECT_NE(file_text(zenity.log).find("--filename=" + (work.path() / "Demo - 00-01.250.png").string()),
              std::string::npos)
        << file_text(zenity.log);
    const auto [w, hgt] = e().clip->canvas;
    const auto read = ts::run({"identify", "-format", "%m %wx%h", png.string()});
    EXPECT_EQ(read.out, fmt::format("PNG {}x{}", w, hgt));
    h.frames(2);
    EXPECT_TRUE(e().reveal_button.has_value());
    // A wrong extension writes nothing.
    zenity.answers((work.path() / "still.jpg").string());
    const auto refused = e().run(Command::SavePng);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "Choose a .png file");
    EXPECT_FALSE(fs::exists(work.path() / "still.jpg"));
}

TEST_F(EditorOutput, CopyFrameFromTheCommandPutsThePngOnTheClipboardAndPlaybackGoesOn) {
    if (!ts::have_program("xclip") || !ts::have_program("identify")) GTEST_SKIP() << "no xclip";
    open(3, false);
    e().playback.playing = true;
    ASSERT_TRUE(e().run(Command::CopyFrame).has_value());
    EXPECT_TRUE(e().playback.playing);
    EXPECT_EQ(e().status, "Frame copied");
    for (int i = 0; i < 100; ++i) {
        if (ts::run({"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"}).out.find("image/png") !=
            std::string::npos)
            break;
        std::this_thread::sleep_for(50ms);
    }
    const auto [w, hgt] = e().clip->canvas;
    const auto read = ts::run_shell("xclip -selection clipboard -t image/png -o | identify -format '%m %wx%h' -");
    EXPECT_EQ(read.out, fmt::format("PNG {}x{}", w, hgt));
}

class EditorVoiceover : public EditorOutput {
protected:
    void SetUp() override {
        EditorOutput::SetUp();
        auto s = pulse->pipe_source("orvo_editor_speech", "s16le", 22050, 1);
        ASSERT_TRUE(s) << s.error();
        module_ = s->module;
        speaker_.emplace(s->fifo);
        ASSERT_TRUE(speaker_->has_speech());
    }
    void TearDown() override {
        speaker_.reset();
        (void)pulse->pactl({"unload-module", module_});
        EditorOutput::TearDown();
    }
    void open_for_take(double seconds, bool wm = false) {
        open(seconds, false, wm);
        e().defaults.capture.recording.devices.microphone_id = "orvo_editor_speech";
    }
    std::string soxi(const std::string& option, const fs::path& file) { return ts::run({"soxi", option, file.string()}).out; }
    // The one new track's WAV: mono 16-bit and no longer than the take's range.
    void expect_voiceover_track(double at_most_seconds) {
        const core::Manifest& m = e().clip->project.manifest;
        ASSERT_EQ(m.audio.size(), 1u) << e().status;
        EXPECT_EQ(m.audio[0].name, "Voiceover");
        EXPECT_TRUE(m.audio[0].asset.starts_with("voiceover-")) << m.audio[0].asset;
        const fs::path wav = folder / m.audio[0].asset;
        EXPECT_EQ(soxi("-c", wav), "1\n");
        EXPECT_EQ(soxi("-b", wav), "16\n");
        EXPECT_LE(std::stod(soxi("-D", wav)), at_most_seconds + 1e-3);
        EXPECT_GT(std::stod(soxi("-D", wav)), 0.0);
        EXPECT_EQ(e().clip->selected_audio, std::optional<std::size_t>(0));
        EXPECT_TRUE(e().inspector_visible);
    }

    std::string module_;
    std::optional<ui::voiceover::testing::Speaker> speaker_;
};

TEST_F(EditorVoiceover, TheTransportButtonRecordsATakeToTheEndThatBecomesAVoiceoverTrack) {
    open_for_take(2);
    ASSERT_TRUE(e().editor_geometry.record_voiceover_enabled);
    h.click(e().editor_geometry.record_voiceover.center());
    ASSERT_TRUE(e().take.has_value()) << e().status;
    // The voice-over screen stands in for the editor; the menus offer only Show editor.
    EXPECT_TRUE(e().modal_open());
    EXPECT_FALSE(e().enabled(Command::Quit));
    EXPECT_TRUE(e().enabled(Command::ShowEditor));
    ASSERT_TRUE(frames_until([&] { return e().take && e().take->recording(); }, 10s));
    h.frame();
    EXPECT_NE(reported("Finish voiceover"), nullptr);
    // The take stops by itself at the end of the edit.
    ASSERT_TRUE(frames_until([&] { return !e().take; }, 30s));
    expect_voiceover_track(2.0);
    EXPECT_EQ(e().clip->section, inspector::Section::Audio);
    EXPECT_EQ(starting_with(folder, "voiceover-").size(), 1u);
}

TEST_F(EditorVoiceover, ACloseRequestStopsTheTakeWhichIsStillAddedAndTheWindowStays) {
    open_for_take(30, true);
    ASSERT_TRUE(e().begin_voiceover(std::nullopt).has_value());
    ASSERT_TRUE(frames_until([&] { return e().take && e().take->recording(); }, 10s));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(h.server->client("wmctrl", {"-i", "-c", std::to_string(h.rt->x11_window())}).has_value());
    ASSERT_TRUE(frames_until([&] { return !e().take; }, 20s)) << "the window closed during the take";
    expect_voiceover_track(30.0);
    // Far less than the whole edit was recorded, and the window is still there.
    EXPECT_LT(e().clip->project.manifest.audio.at(0).length, core::testing::sec(20));
    h.frames(3);
}

TEST_F(EditorVoiceover, CancelDiscardsTheTakeAndLeavesNoRecording) {
    open_for_take(30);
    e().clip->seek_output(core::testing::sec(4));
    ASSERT_TRUE(e().begin_voiceover(std::nullopt).has_value());
    ASSERT_TRUE(frames_until([&] { return e().take && e().take->recording(); }, 10s));
    h.frame();
    const tk::AccessInfo* cancel = reported("Cancel");
    ASSERT_NE(cancel, nullptr);
    h.click(middle(*cancel));
    EXPECT_FALSE(e().take.has_value());
    EXPECT_TRUE(e().clip->project.manifest.audio.empty());
    EXPECT_TRUE(starting_with(folder, "voiceover-").empty());
    EXPECT_EQ(e().clip->playhead, core::testing::sec(4));
}

TEST_F(EditorVoiceover, ASimulatedMicrophoneThatNeverStartsShowsPreparingWithTheReadoutOfTheEdit) {
    open_for_take(65.25);
    // The stand-in never reports sound and ends only when stopped, without a recording.
    e().voiceover_capture = [](const fs::path&, const std::optional<std::string>&, Tick, const std::atomic<bool>& stop,
                               const ui::voiceover::input::StartSender&)
        -> std::expected<ui::voiceover::input::Recorded, core::AppError> {
        while (!stop) std::this_thread::sleep_for(5ms);
        return std::unexpected(core::AppError{"simulated microphone stopped", {}});
    };
    ASSERT_TRUE(e().begin_voiceover(std::nullopt).has_value());
    h.rt->set_read_back(true);
    h.frames(2);
    ts::ContactSheet("orvo-ui-editor-voiceover").add("voice-over screen, preparing", h.rt->last_frame());
    h.rt->set_read_back(false);
    EXPECT_NE(reported("Preparing microphone…"), nullptr);
    EXPECT_NE(reported("00:00.000 / 01:05.250"), nullptr);
    const tk::AccessInfo* finish = reported("Finish voiceover");
    ASSERT_NE(finish, nullptr);
    EXPECT_FALSE(finish->enabled);
    // Escape cancels: the take goes and nothing was added.
    h.rt->inject(tk::KeyEvent{tk::Key::Escape, true, false, {}});
    h.rt->inject(tk::KeyEvent{tk::Key::Escape, false, false, {}});
    h.frames(2);
    EXPECT_FALSE(e().take.has_value());
    EXPECT_TRUE(e().clip->project.manifest.audio.empty());
}

TEST_F(EditorVoiceover, AFrameErrorDuringATakeStopsItKeepingTheRecordingAndShowsTheError) {
    open_for_take(30);
    ASSERT_TRUE(e().begin_voiceover(std::nullopt).has_value());
    ASSERT_TRUE(frames_until([&] { return e().take && e().take->recording(); }, 10s));
    std::this_thread::sleep_for(300ms);
    e().frame_failed(core::AppError{"preview failed", {}});
    ASSERT_TRUE(e().take.has_value());
    EXPECT_TRUE(e().take->stopping());
    EXPECT_EQ(e().status, "preview failed");
    ASSERT_TRUE(frames_until([&] { return !e().take; }, 20s));
    expect_voiceover_track(30.0);
}

TEST_F(EditorVoiceover, SixteenTracksRefuseANewTakeButStillAllowReRecording) {
    open_for_take(3);
    std::vector<core::AudioTrack> tracks;
    ASSERT_EQ(ts::run({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", (folder / "t.wav").string(), "synth", "3",
                       "sine", "440"})
                  .status,
              0);
    for (int i = 0; i < 16; ++i) {
        core::AudioTrack t = core::testing::audio_track("t.wav", 3);
        t.on_sequence = true;
        tracks.push_back(t);
    }
    ASSERT_TRUE(e().clip->audio(tracks).has_value());
    h.frames(2);
    EXPECT_FALSE(e().editor_geometry.record_voiceover_enabled);
    const auto refused = e().begin_voiceover(std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "Free one audio lane for the processed copy.");
    EXPECT_FALSE(e().take.has_value());
    ASSERT_TRUE(e().begin_voiceover(std::size_t{3}).has_value());
    ASSERT_TRUE(frames_until([&] { return !e().take; }, 30s));
    const core::Manifest& m = e().clip->project.manifest;
    ASSERT_EQ(m.audio.size(), 16u) << e().status;
    EXPECT_TRUE(m.audio[3].asset.starts_with("voiceover-")) << e().status;
}

}  // namespace
}  // namespace orvo::ui::shell
