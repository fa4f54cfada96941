// The export job over projects made by ffmpeg and sox, on a headless GPU context: the save
// dialog through a stand-in zenity on PATH, through a FileChooser portal stand-in, or missing
// altogether, the worker "orvo-export" writing an MP4 that
// ffprobe reads, cancelling, the refused requests, the review page's proposed name and its
// session answering curl, the HTML guide, and a close request during a job.

#include "orvo_ui/export/export.hpp"

#include "export_probe.hpp"
#include "guide_fixture.hpp"
#include "orvo_test_support/desktop_services.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "orvo_test_support/zenity_stand_in.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace orvo::ui::export_ {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::testing::sec;
using encode::guide::testing::GuideProject;
using encode::guide::testing::temporaries;
using test_support::TempDir;

std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether a thread of this process has the name.
bool thread_named(const std::string& name) {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string comm = file_text(task.path() / "comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm == name) return true;
    }
    return false;
}

using test_support::ZenityStandIn;

// A project "Demo.orvoplenk" inside a work folder: a 6 s colour movie, with `audio`
// seconds of a sox tone when asked.
struct Fixture {
    TempDir work;
    fs::path folder = work / "Demo.orvoplenk";
    std::optional<GuideProject> made;
    std::optional<core::timeline::ProjectWithScreen> loaded;

    explicit Fixture(int seconds = 6, double audio = 0) {
        made.emplace(seconds);
        if (audio > 0) {
            EXPECT_EQ(test_support::run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16",
                                         (made->dir / "tone.wav").string(), "synth", std::to_string(audio), "sine",
                                         "440"})
                          .status,
                      0);
            made->manifest.audio = {core::testing::audio_track("tone.wav", audio)};
        }
        encode::guide::testing::two_steps(made->manifest);
        made->load();
        fs::rename(made->dir.path(), folder);
        auto l = core::timeline::Project::load_with_screen(folder.c_str());
        EXPECT_TRUE(l.has_value());
        loaded = std::move(*l);
    }
    ~Fixture() {
        // The moved project folder goes with the work folder.
        fs::create_directories(made->dir.path());
    }
    Source source() const { return Source{&loaded->project, folder, loaded->screen.get(), std::nullopt}; }
    Request request(const fs::path& output) const {
        Request r;
        r.project = std::make_shared<const core::timeline::Project>(loaded->project.clone());
        r.output = output;
        r.title = "Demo";
        r.screen = core::UniqueFd(::fcntl(loaded->screen.get(), F_DUPFD_CLOEXEC, 0));
        return r;
    }
};

// Polls like the frame logic until the job has been taken.
Polled finish(Export& exp, bool close_first = false) {
    Polled p = exp.poll(close_first);
    for (int i = 0; i < 60000 && exp.job; ++i) {
        std::this_thread::sleep_for(5ms);
        p = exp.poll(false);
    }
    EXPECT_FALSE(exp.job.has_value());
    return p;
}

struct ExportJob : ::testing::Test {
    void SetUp() override { Language::activate(Language::English); }
};

TEST_F(ExportJob, StandInZenityChoosesAnMp4ThatFfprobeReadsWithTheFramesOfTheStatus) {
    Fixture f(6, 6);
    ZenityStandIn zenity;
    const fs::path out = f.work / "Movie";  // the extension comes from the kind
    zenity.answers(out.string());
    Export exp;
    exp.show(encode::ExportFormat::mp4, {});
    platform::ZenityFileDialog dialog;
    const auto started = exp.start(false, f.source(), dialog);
    ASSERT_TRUE(started.has_value()) << started.error();
    ASSERT_TRUE(*started);
    EXPECT_FALSE(exp.open);
    const std::string log = file_text(zenity.log);
    EXPECT_NE(log.find("--confirm-overwrite"), std::string::npos) << log;
    EXPECT_NE(log.find("--filename=" + (f.work / "Demo.mp4").string()), std::string::npos) << log;
    EXPECT_NE(log.find("--file-filter=MP4 | *.mp4"), std::string::npos) << log;
    const Polled p = finish(exp);
    ASSERT_TRUE(p.status.has_value());
    const fs::path mp4 = f.work / "Movie.mp4";
    ASSERT_TRUE(fs::exists(mp4)) << *p.status;
    EXPECT_EQ(exp.last_output, mp4);
    const auto v = encode::testing::probe(mp4.string(), {"-select_streams", "v:0", "-count_frames", "-show_streams"});
    const auto a = encode::testing::probe(mp4.string(), {"-select_streams", "a:0", "-show_streams"});
    EXPECT_EQ(v.at("streams_stream_0_codec_name"), "h264");
    EXPECT_EQ(a.at("streams_stream_0_codec_name"), "aac");
    const std::string expected =
        exported(mp4.string(), Language(Language::English).file_size(fs::file_size(mp4)),
                 std::stoul(v.at("streams_stream_0_width")), std::stoul(v.at("streams_stream_0_height")),
                 std::stoul(v.at("streams_stream_0_nb_read_frames")));
    EXPECT_EQ(*p.status, expected);
    // The size text comes before the path.
    EXPECT_NE(p.status->find(" kB · " + mp4.string() + " · "), std::string::npos) << *p.status;
    EXPECT_TRUE(temporaries(f.work.path()).empty());
}

TEST_F(ExportJob, CancelInTheAudioPhaseLeavesTheOldOutputByteIdenticalAndNoTemporaryFile) {
    Fixture f(6, 600);
    const fs::path out = f.work / "Old.mp4";
    std::ofstream(out) << "the old movie";
    const fs::path before = f.work / "before";
    fs::copy_file(out, before);
    Request r = f.request(out);
    const auto progress = r.progress;
    const auto cancel = r.cancel;
    Export exp;
    auto job = spawn(std::move(r), 2);
    ASSERT_TRUE(job.has_value());
    exp.job = std::move(*job);
    // The audio pass reports up to 15 %; cancel as soon as it has begun.
    std::uint8_t seen = 0;
    bool named = false;
    for (int i = 0; i < 200000 && !exp.job->finished(); ++i) {
        named = named || thread_named("orvo-export");
        seen = progress->load();
        if (seen > 0) break;
        std::this_thread::sleep_for(100us);
    }
    cancel->store(true);
    const Polled p = finish(exp);
    EXPECT_TRUE(named);
    EXPECT_GT(seen, 0);
    EXPECT_LT(seen, 15);
    EXPECT_EQ(p.status, "Export canceled");
    EXPECT_EQ(test_support::run({"cmp", out.string(), before.string()}).status, 0);
    EXPECT_TRUE(temporaries(f.work.path()).empty());
    EXPECT_FALSE(exp.last_output.has_value());
}

TEST_F(ExportJob, RefusedRequestsGiveTheirTextsAndLeaveNoFile) {
    Fixture f;
    struct Case {
        const char* name;
        encode::ExportOptions options;
        const char* text;
    };
    for (const Case& c : {Case{"a.gif", encode::ExportOptions{.long_edge = {}, .fps = 60, .qp = {}}, "GIF supports up to 50 fps"},
                          Case{"b.mp4", encode::ExportOptions{.long_edge = {}, .fps = {}, .qp = 41}, "H.264 quantizer must be 10–40"}}) {
        Request r = f.request(f.work / c.name);
        r.options = c.options;
        EXPECT_EQ(run(std::move(r)), std::unexpected(std::string(c.text))) << c.name;
        EXPECT_FALSE(fs::exists(f.work / c.name));
        EXPECT_TRUE(temporaries(f.work.path()).empty());
    }
    // A cancel before the first frame.
    Request early = f.request(f.work / "c.mp4");
    early.cancel->store(true);
    EXPECT_EQ(run(std::move(early)), std::unexpected(std::string("Export canceled")));
    EXPECT_FALSE(fs::exists(f.work / "c.mp4"));
    // The screen movie itself as the output.
    const fs::path screen = f.folder / "screen.mp4";
    const std::string old = file_text(screen);
    EXPECT_EQ(run(f.request(screen)), std::unexpected(std::string("output points to the project's source video")));
    EXPECT_EQ(file_text(screen), old);
}

// The desktop's dialog through a FileChooser portal stand-in on a private session bus: SaveFile
// proposes the project's name in its folder, and the movie goes where the portal answered.
TEST_F(ExportJob, ThePortalsSaveDialogChoosesWhereTheMovieGoes) {
    Fixture f;
    auto services = test_support::DesktopServices::start({"filechooser"});
    ASSERT_TRUE(services.has_value()) << services.error();
    test_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", services->address());
    const fs::path out = f.work / "chosen by portal.mp4";
    ASSERT_TRUE(services->ask("choose " + nlohmann::json::array({out.string()}).dump()).has_value());
    Export exp;
    exp.show(encode::ExportFormat::mp4, {});
    platform::DesktopFileDialog dialog;
    const auto started = exp.start(false, f.source(), dialog);
    ASSERT_TRUE(started.has_value()) << started.error();
    ASSERT_TRUE(*started);
    const Polled p = finish(exp);
    ASSERT_TRUE(p.status.has_value());
    EXPECT_TRUE(p.status->starts_with("Exported")) << *p.status;
    EXPECT_EQ(exp.last_output, out);
    EXPECT_EQ(encode::testing::probe(out.string(), {"-select_streams", "v:0", "-show_streams"}).at("streams_stream_0_codec_name"),
              "h264");
    const auto asked = services->ask("asked");
    ASSERT_TRUE(asked.has_value()) << asked.error();
    ASSERT_EQ((*asked)["asked"].size(), 1u);
    EXPECT_EQ((*asked)["asked"][0]["method"], "SaveFile");
    EXPECT_EQ((*asked)["asked"][0]["options"]["current_name"], "Demo.mp4");
}

// A desktop with no file chooser at all: the export still runs, to the proposed place (the
// settings' export folder, else beside the project, with the default name), and the status
// says why and where the file went; in both languages.
TEST_F(ExportJob, WithoutAnyFileChooserTheMovieGoesToTheProposedPlaceAndTheStatusSaysSo) {
    Fixture f;
    const fs::path export_folder = f.work / "exports";
    fs::create_directories(export_folder);
    struct Case {
        Language language;
        std::optional<fs::path> folder;
        fs::path expected;
        std::string said;
    };
    const Case cases[] = {
        {Language::English, std::nullopt, f.work / "Demo.mp4", "This desktop has no file chooser; saved to "},
        {Language::Ukrainian, export_folder, export_folder / "Demo.mp4",
         "На цій стільниці немає вікна вибору файлів; збережено в "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.string());
        Language::activate(c.language);
        platform::ScriptedFileDialogStandIn dialog;
        dialog.have_no_chooser();
        Export exp;
        exp.show(encode::ExportFormat::mp4, {});
        Source source = f.source();
        source.export_folder = c.folder;
        const auto started = exp.start(false, source, dialog);
        ASSERT_TRUE(started.has_value()) << started.error();
        ASSERT_TRUE(*started);
        const Polled p = finish(exp);
        ASSERT_TRUE(p.status.has_value());
        EXPECT_TRUE(p.status->starts_with(c.said + c.expected.string() + " · ")) << *p.status;
        EXPECT_EQ(exp.last_output, c.expected);
        EXPECT_TRUE(fs::exists(c.expected));
    }
    Language::activate(Language::English);
    // A dialog that failed for another reason still stops the export with its error.
    ZenityStandIn zenity;
    std::ofstream(zenity.bin.path() / "zenity") << "#!/bin/sh\nexit 255\n";
    platform::ZenityFileDialog broken;
    Export exp;
    exp.show(encode::ExportFormat::mp4, {});
    const auto failed = exp.start(false, f.source(), broken);
    ASSERT_FALSE(failed.has_value());
    EXPECT_FALSE(exp.job.has_value());
}

TEST_F(ExportJob, StandInZenityRefusesAnotherExtensionAndACancelStartsNothing) {
    Fixture f;
    ZenityStandIn zenity;
    platform::ZenityFileDialog dialog;
    Export exp;
    exp.show(encode::ExportFormat::gif, {});
    zenity.answers((f.work / "clip.mov").string());
    EXPECT_EQ(exp.start(false, f.source(), dialog), std::unexpected(std::string("Choose a .gif file")));
    EXPECT_TRUE(exp.open);
    zenity.answers("");
    EXPECT_EQ(exp.start(false, f.source(), dialog), false);
    EXPECT_FALSE(exp.job.has_value());
    EXPECT_TRUE(exp.open);
    Source no_folder = f.source();
    no_folder.folder.reset();
    EXPECT_EQ(exp.start(false, no_folder, dialog), std::unexpected(std::string("missing project folder")));
    // An export folder that is not there closes the sheet.
    Source gone = f.source();
    gone.export_folder = f.work / "gone";
    EXPECT_EQ(exp.start(false, gone, dialog),
              std::unexpected("Cannot save to " + (f.work / "gone").string() +
                              ". Choose another folder in OrvoPlenk settings."));
    EXPECT_FALSE(exp.open);
}

TEST_F(ExportJob, StandInZenityIsOfferedTheThirdReviewNameAndTheLoopbackSessionAnswersCurl) {
    Fixture f;
    fs::create_directory(f.work / "Demo.orvoview");
    fs::create_directory(f.work / "Demo (2).orvoview");
    ZenityStandIn zenity;
    const fs::path out = f.work / "Demo (3).orvoview";
    zenity.answers(out.string());
    platform::ZenityFileDialog dialog;
    Export exp;
    exp.show(encode::ExportFormat::mp4, {});
    exp.review = true;
    exp.resources = {{"Docs", "https://example.com/docs"}};
    ASSERT_EQ(exp.start(false, f.source(), dialog), true);
    EXPECT_EQ(exp.job->sharing, 0);
    EXPECT_NE(file_text(zenity.log).find("--filename=" + out.string() + "\n"), std::string::npos);
    const Polled p = finish(exp);
    EXPECT_EQ(p.status, "Video review page saved.");
    ASSERT_TRUE(exp.session.has_value());
    EXPECT_TRUE(fs::exists(out / "video.mp4"));
    EXPECT_TRUE(exp.session->address().loopback());
    const auto page = test_support::run({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", exp.session->link()});
    EXPECT_EQ(page.out, "200");
    EXPECT_NE(file_text(out / "review.json").find("https://example.com/docs"), std::string::npos);
}

TEST_F(ExportJob, StandInZenitySavesTheGuideAndTheStatusCountsItsSteps) {
    Fixture f;
    ZenityStandIn zenity;
    const fs::path out = f.work / "Demo.html";
    zenity.answers(out.string());
    platform::ZenityFileDialog dialog;
    Export exp;
    ASSERT_EQ(exp.start(true, f.source(), dialog), true);
    EXPECT_NE(file_text(zenity.log).find("--title=Save HTML guide…"), std::string::npos);
    const Polled p = finish(exp);
    EXPECT_EQ(p.status, "Guide saved · 2 steps · " + out.string());
    EXPECT_TRUE(fs::exists(out));
}

TEST_F(ExportJob, ACloseRequestCancelsTheJobAndAsksToCloseAgainOnceItIsTaken) {
    Fixture f(6, 600);
    const fs::path out = f.work / "Demo.orvoview";
    Request r = f.request(out);
    r.review = true;
    Export exp;
    auto job = spawn(std::move(r), 0);
    ASSERT_TRUE(job.has_value());
    exp.job = std::move(*job);
    const Polled p = finish(exp, true);
    EXPECT_TRUE(p.close_window);
    EXPECT_EQ(p.status, "Export canceled");
    EXPECT_FALSE(exp.session.has_value());
    EXPECT_FALSE(fs::exists(out));
}


TEST_F(ExportJob, AGifAtFiftyFramesAndASecondMp4OverTheFirstAreWritten) {
    Fixture f;
    Request gif = f.request(f.work / "Demo.GIF");
    gif.options.fps = 50;
    const Outcome written = run(std::move(gif));
    ASSERT_TRUE(written.has_value()) << written.error();
    const auto v = encode::testing::probe((f.work / "Demo.GIF").string(), {"-show_streams"});
    EXPECT_EQ(v.at("streams_stream_0_codec_name"), "gif");
    // The second export replaces the first once complete.
    const fs::path mp4 = f.work / "Demo.mp4";
    ASSERT_TRUE(run(f.request(mp4)).has_value());
    const auto first = fs::file_size(mp4);
    Request smaller = f.request(mp4);
    smaller.options.long_edge = 48;
    ASSERT_TRUE(run(std::move(smaller)).has_value());
    EXPECT_NE(fs::file_size(mp4), first);
    const auto w = encode::testing::probe(mp4.string(), {"-select_streams", "v:0", "-show_streams"});
    EXPECT_EQ(w.at("streams_stream_0_width"), "48");
    EXPECT_TRUE(temporaries(f.work.path()).empty());
}

// Run again inside a network namespace that has only a loopback device (unshare -rn).
TEST_F(ExportJob, LocalNetworkReviewWithoutANetworkAddressSavesThePageAndShowsTheError) {
    if (!std::getenv("ORVO_EXPORT_WITHOUT_NETWORK")) {
        const auto inner = test_support::run(
            {"unshare", "-rn", "env", "ORVO_EXPORT_WITHOUT_NETWORK=1", fs::read_symlink("/proc/self/exe").string(),
             "--gtest_filter=ExportJob.LocalNetworkReviewWithoutANetworkAddressSavesThePageAndShowsTheError"},
            test_support::Stderr::join);
        EXPECT_EQ(inner.status, 0) << inner.out;
        EXPECT_NE(inner.out.find("[  PASSED  ] 1 test"), std::string::npos) << inner.out;
        return;
    }
    ASSERT_FALSE(share::lan_ip().has_value());
    Fixture f;
    const fs::path out = f.work / "Demo.orvoview";
    Request r = f.request(out);
    r.review = true;
    Export exp;
    auto job = spawn(std::move(r), 1);
    ASSERT_TRUE(job.has_value());
    exp.job = std::move(*job);
    const Polled p = finish(exp);
    ASSERT_TRUE(p.status.has_value());
    const auto error = share::lan_ip().error();
    EXPECT_EQ(*p.status, "Video review page saved. · " + share::app_error(error).text());
    EXPECT_TRUE(fs::exists(out / "index.html"));
    EXPECT_EQ(exp.last_output, out);
    EXPECT_FALSE(exp.session.has_value());
}

}  // namespace
}  // namespace orvo::ui::export_
