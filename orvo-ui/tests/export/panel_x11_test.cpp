// The export sheet drawn on Xvfb with injected input: the format, quality, size and rate
// choices, the output size and upscale lines, the length and estimate lines, the review
// page's links, and the review session bar with the clipboard read back by xclip.

#include "orvo_ui/export/export.hpp"

#include "design_screen.hpp"
#include "orvo_test_support/gui_fixture.hpp"
#include "orvo_test_support/x11_environment.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/scoped_env.hpp"
#include "orvo_test_support/temp_dir.hpp"
#include "timeline_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace orvo::ui::export_ {
namespace {

using core::testing::plain_manifest;
using core::testing::sec;
using testing::middle;
using testing::Screen;

test_support::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test_support::SharedX11Server({}, server));

test_support::ContactSheet& contact_sheet() {
    static test_support::ContactSheet s("orvo-ui-export");
    return s;
}

core::timeline::Project project_of(core::Manifest manifest) {
    auto p = core::timeline::Project::from_manifest(std::move(manifest), "");
    EXPECT_TRUE(p.has_value());
    return std::move(*p);
}

struct Sheet : ::testing::Test {
    Screen screen{{640, 900}};
    Export exp;
    core::timeline::Project project = project_of(plain_manifest(75.5));
    std::uint32_t width = 1280, height = 800;
    bool confirmed = false;

    void SetUp() override { Language::activate(Language::English); }
    void TearDown() override { Language::activate(Language::English); }

    std::function<void(tk::Context&)> draw() {
        return [this](tk::Context& ctx) {
            confirmed = exp.settings(ctx, width, height, width, height, project, [] { return std::uint64_t{750}; }) ||
                        confirmed;
        };
    }
    // The sheet sizes itself to its content and centres itself over the next frames.
    void frame() {
        for (int i = 0; i < 3; ++i) screen.raw_frame(draw());
    }
    void click(const std::string& label) {
        frame();
        const tk::AccessInfo* a = screen.find(label);
        ASSERT_NE(a, nullptr) << label;
        screen.raw_click(middle(*a), draw());
    }
    // The text a closed field shows.
    std::string shows(const std::string& caption) {
        frame();
        const tk::AccessInfo* a = screen.find(caption);
        return a ? a->description : "<absent>";
    }
    bool present(const std::string& label) { return screen.find(label) != nullptr; }
    bool enabled(const std::string& label) {
        const tk::AccessInfo* a = screen.find(label);
        return a && a->enabled;
    }
    std::string line_starting(const std::string& start) {
        for (const tk::AccessInfo& a : screen.ctx().access_records()) {
            if (a.label.starts_with(start)) return a.label;
        }
        return "<absent>";
    }
};

TEST_F(Sheet, GifDropsSixtyFramesToAutomaticKeepsFiftyAndNeverOffersSixty) {
    exp.show(encode::ExportFormat::mp4, {.long_edge = {}, .fps = 60, .qp = {}});
    frame();
    EXPECT_EQ(shows("Frames per second"), "60");
    click("GIF");
    EXPECT_TRUE(exp.gif);
    EXPECT_EQ(exp.options.fps, std::nullopt);
    EXPECT_EQ(shows("Frames per second"), "15 (default)");
    contact_sheet().add("gif at automatic rate", screen.image());
    // The list of the GIF rates ends at 50.
    click("Frames per second");
    EXPECT_TRUE(present("50"));
    EXPECT_FALSE(present("60"));
    frame();
    contact_sheet().add("gif rate list", screen.image());
    // Lists are at most 200 points high, so 50 is set as the settings would.
    exp.options.fps = 50;
    click("MP4");
    click("GIF");
    EXPECT_EQ(exp.options.fps, std::uint8_t{50});
    EXPECT_EQ(shows("Frames per second"), "50");
}

TEST_F(Sheet, ReviewPageTurnsGifOffAndAMovieFormatTurnsTheReviewOff) {
    exp.show(encode::ExportFormat::gif, {});
    frame();
    EXPECT_FALSE(present("MP4 quality"));
    click("Review page");
    EXPECT_TRUE(exp.review);
    EXPECT_FALSE(exp.gif);
    EXPECT_TRUE(present("MP4 quality"));
    EXPECT_TRUE(present("Create review page…"));
    click("GIF");
    EXPECT_FALSE(exp.review);
    EXPECT_TRUE(present("Export to file…"));
}

TEST_F(Sheet, AQuantizerFromTheSettingsShowsItsNumberWhileTheListOffersTheThreeNamedOnes) {
    exp.show(encode::ExportFormat::mp4, {.long_edge = {}, .fps = {}, .qp = 20});
    frame();
    EXPECT_EQ(shows("MP4 quality"), "QP 20");
    click("MP4 quality");
    EXPECT_TRUE(present("Smaller file"));
    EXPECT_TRUE(present("Standard"));
    EXPECT_TRUE(present("High detail"));
    EXPECT_FALSE(present("QP 20"));
    click("High detail");
    EXPECT_EQ(exp.options.qp, std::uint8_t{13});
    EXPECT_EQ(shows("MP4 quality"), "High detail");
}

TEST_F(Sheet, UpscaleWarningOnlyWhenTheOutputOutgrowsTheSource) {
    width = 2880;
    height = 1800;
    struct Case {
        std::uint32_t edge;
        const char* size;
        bool warned;
    };
    for (const Case c : {Case{3840, "3840 × 2400 pixels", true}, Case{1920, "1920 × 1200 pixels", false}}) {
        exp.show(encode::ExportFormat::mp4, {.long_edge = c.edge, .fps = {}, .qp = {}});
        frame();
        EXPECT_TRUE(present(c.size)) << c.edge;
        EXPECT_EQ(present("Export will upscale the source image."), c.warned) << c.edge;
        EXPECT_EQ(shows("Longest edge"), fmt::format("{} px", c.edge));
        contact_sheet().add(fmt::format("long edge {}", c.edge), screen.image());
    }
}

TEST_F(Sheet, TheSourceLineNamesTheRecordedRateOnlyWhenTheManifestHasOne) {
    exp.show(encode::ExportFormat::mp4, {});
    frame();
    EXPECT_TRUE(present("Recording · 1280 × 800"));
    core::Manifest m = plain_manifest(75.5);
    m.render_fps = core::json::NonZeroU8{30};
    project = project_of(m);
    frame();
    EXPECT_TRUE(present("Recording · 1280 × 800 · 30 fps"));
}

TEST_F(Sheet, LengthLineWritesMinutesPastAnHour) {
    exp.show(encode::ExportFormat::mp4, {});
    frame();
    EXPECT_TRUE(present("01:15.500  ·  H.264 video"));
    project = project_of(plain_manifest(61 * 60));
    exp.gif = true;
    frame();
    EXPECT_TRUE(present("61:00.000  ·  Silent animation"));
    EXPECT_EQ(duration_text(Tick{-5}), "00:00.000");
    EXPECT_EQ(duration_text(sec(62.5)), "01:02.500");
}

TEST_F(Sheet, EstimateLineIsTheEstimatedBytesInTheCurrentLanguage) {
    exp.show(encode::ExportFormat::mp4, {});
    const encode::ByteEstimate e = exp.options.estimated_bytes(encode::ExportFormat::mp4, width, height, project, false,
                                                               [] { return std::uint64_t{750}; });
    for (const Language language : {Language::English, Language::Ukrainian}) {
        Language::activate(language);
        frame();
        const std::string title = language == Language::English ? "Estimated file size" : "Орієнтовний розмір";
        const std::string expected =
            fmt::format("{} · {} – {}", title, language.file_size(e.low), language.file_size(e.high));
        EXPECT_EQ(line_starting(title + " ·"), expected);
        contact_sheet().add(fmt::format("estimate {}", language.code()), screen.image());
    }
    // One decimal with a comma in Ukrainian.
    EXPECT_NE(line_starting("Орієнтовний розмір ·").find(','), std::string::npos);
    Language::activate(Language::English);
    exp.review = true;
    frame();
    EXPECT_NE(line_starting("Estimated video size ·"), "<absent>");
}

TEST_F(Sheet, TwelveLinksHideAddAndInvalidLinksDisableTheReviewButton) {
    exp.show(encode::ExportFormat::mp4, {});
    exp.review = true;
    frame();
    EXPECT_TRUE(enabled("Create review page…"));
    click("Add a resource link");
    ASSERT_EQ(exp.resources.size(), 1u);
    // An empty link is not valid yet.
    EXPECT_FALSE(enabled("Create review page…"));
    EXPECT_TRUE(present("Enter a label and a full http:// or https:// address."));
    struct Case {
        share::Resource link;
        bool valid;
    };
    for (const Case& c : {Case{{"Docs", "ftp://example.com/a"}, false}, Case{{"", "https://example.com/a"}, false},
                          Case{{"Docs", "https://example.com/a"}, true}}) {
        exp.resources[0] = c.link;
        frame();
        EXPECT_EQ(enabled("Create review page…"), c.valid) << c.link.label << " " << c.link.url;
        EXPECT_EQ(present("Enter a label and a full http:// or https:// address."), !c.valid) << c.link.url;
    }
    exp.resources.assign(11, share::Resource{"Docs", "https://example.com/a"});
    // The links scroll; the button is at their end.
    frame();
    screen.move_to({320, 450});
    screen.inject(tk::WheelEvent{tk::WheelUnit::Line, {0, -100}, {}});
    click("Add a resource link");
    ASSERT_EQ(exp.resources.size(), 12u);
    frame();
    EXPECT_FALSE(present("Add a resource link"));
    contact_sheet().add("review page with twelve links", screen.image());
    // Removing one brings it back.
    screen.move_to({320, 450});
    screen.inject(tk::WheelEvent{tk::WheelUnit::Line, {0, 100}, {}});
    click("Remove");
    EXPECT_EQ(exp.resources.size(), 11u);
    frame();
    EXPECT_TRUE(present("Add a resource link"));
}

TEST_F(Sheet, PrimaryButtonReportsTheConfirmationAndLeavesTheSheetOpenWhileCancelClosesIt) {
    exp.show(encode::ExportFormat::mp4, {});
    frame();
    click("Export to file…");
    EXPECT_TRUE(confirmed);
    EXPECT_TRUE(exp.open);
    click("Cancel");
    EXPECT_FALSE(exp.open);
    confirmed = false;
    frame();
    EXPECT_FALSE(confirmed);
    EXPECT_FALSE(present("Export to file…"));
}

TEST(SessionBar, CopyLinkPutsTheWholePageAddressOnTheClipboardAndStopSharingEndsTheSession) {
    Language::activate(Language::English);
    Screen screen({800, 300});
    test_support::TempDir dir;
    const auto folder = dir.path() / "Demo.orvoview";
    std::filesystem::create_directory(folder);
    dir.write("Demo.orvoview/index.html", "<!doctype html><title>x</title>");
    dir.write("Demo.orvoview/review.json", share::page_json(share::Page{}).value());
    dir.write("Demo.orvoview/video.mp4", "");
    Export exp;
    auto session = share::Session::start(folder, *share::http::Address::parse("127.0.0.1", 0));
    ASSERT_TRUE(session.has_value()) << session.error().to_string();
    const std::string link = session->link();
    exp.session = std::move(*session);
    const auto draw = [&](tk::Context& ctx) { exp.session_panel(ctx); };
    // The panel takes its height over the first frames.
    for (int i = 0; i < 3; ++i) screen.raw_frame(draw);
    ASSERT_NE(screen.find("Review session open"), nullptr);
    contact_sheet().add("review session bar", screen.image());
    const tk::AccessInfo* copy = screen.find("Copy link");
    ASSERT_NE(copy, nullptr);
    screen.raw_click(middle(*copy), draw);
    screen.raw_frame(draw);
    // The window owns the clipboard, so it keeps answering while xclip reads.
    std::atomic<bool> read{false};
    std::string pasted;
    std::thread reader([&] {
        pasted = test_support::run({"xclip", "-o", "-selection", "clipboard"}).out;
        read = true;
    });
    for (int i = 0; i < 2000 && !read; ++i) screen.raw_frame(draw, 0.01);
    reader.join();
    EXPECT_EQ(pasted, link);
    EXPECT_NE(link.find("/r/"), std::string::npos);
    // "Open page" hands the same address to a recording stand-in for xdg-open on PATH.
    test_support::TempDir bin;
    const auto seen = bin / "seen";
    bin.write("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + seen.string() + ".part' && mv '" + seen.string() +
                              ".part' '" + seen.string() + "'\n");
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    {
        test_support::ScopedEnv path("PATH", bin.path().string() + ":" + std::getenv("PATH"));
        screen.raw_click(middle(*screen.find("Open page")), draw);
        for (int i = 0; i < 500 && !std::filesystem::exists(seen); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_EQ(bin.read("seen"), link + "\n");
    screen.raw_click(middle(*screen.find("Stop sharing")), draw);
    EXPECT_FALSE(exp.session.has_value());
    screen.raw_frame(draw);
    EXPECT_EQ(screen.find("Review session open"), nullptr);
}


TEST(ProgressRow, ShowsThePercentageAndCancelSetsTheFlagOnce) {
    Language::activate(Language::English);
    Screen screen({640, 200});
    Export exp;
    exp.job.emplace();
    exp.job->progress = std::make_shared<std::atomic<std::uint8_t>>(40);
    exp.job->cancel = std::make_shared<std::atomic<bool>>(false);
    const auto draw = [&](tk::Ui& ui) { exp.progress_row(ui); };
    screen.frame(draw);
    ASSERT_NE(screen.find("export_progress"), nullptr);
    EXPECT_EQ(screen.find("export_progress")->description, "40");
    ASSERT_NE(screen.find("Cancel"), nullptr);
    EXPECT_TRUE(screen.find("Cancel")->enabled);
    screen.click(middle(*screen.find("Cancel")), draw);
    EXPECT_TRUE(exp.job->cancel->load());
    screen.frame(draw);
    EXPECT_FALSE(screen.find("Cancel")->enabled);
    contact_sheet().add("progress row after cancel", screen.image());
    // Still waiting for the worker: the poll asks for a repaint.
    EXPECT_TRUE(exp.poll(false).repaint_soon);
}

TEST(ExportState, ANewProjectResetsTheSheetAndTheReviewChoicesButKeepsTheJob) {
    Export exp;
    exp.show(encode::ExportFormat::gif, {.long_edge = 1280, .fps = {}, .qp = {}});
    exp.review = exp.share_on_network = true;
    exp.allow_feedback = false;
    exp.resources = {{"Docs", "https://example.com"}};
    exp.last_output = "/tmp/a.mp4";
    exp.job.emplace();
    exp.reset_for_project();
    EXPECT_FALSE(exp.open);
    EXPECT_FALSE(exp.review);
    EXPECT_FALSE(exp.share_on_network);
    EXPECT_TRUE(exp.allow_feedback);
    EXPECT_TRUE(exp.resources.empty());
    EXPECT_FALSE(exp.last_output.has_value());
    EXPECT_TRUE(exp.job.has_value());
    // Opening again takes the settings' choices and leaves the review page off.
    exp.review = true;
    exp.show(encode::ExportFormat::mp4, {.long_edge = {}, .fps = {}, .qp = 26});
    EXPECT_TRUE(exp.open);
    EXPECT_FALSE(exp.review);
    EXPECT_FALSE(exp.gif);
    EXPECT_EQ(exp.options.qp, std::uint8_t{26});
}

TEST_F(Sheet, EscapeWithAListOpenClosesOnlyTheList) {
    exp.show(encode::ExportFormat::mp4, {});
    click("Longest edge");
    EXPECT_TRUE(present("2560 px"));
    screen.key(tk::Key::Escape);
    frame();
    EXPECT_TRUE(exp.open);
    EXPECT_FALSE(present("2560 px"));
    screen.key(tk::Key::Escape);
    frame();
    EXPECT_FALSE(exp.open);
}


TEST(SettingsControls, FormatControlKeepsTheGifRateRule) {
    Language::activate(Language::English);
    Screen screen({640, 200});
    encode::ExportFormat format = encode::ExportFormat::mp4;
    encode::ExportOptions options{.long_edge = {}, .fps = 60, .qp = {}};
    const auto draw = [&](tk::Ui& ui) { format_control(ui, format, options); };
    screen.frame(draw);
    ASSERT_NE(screen.find("GIF"), nullptr);
    EXPECT_TRUE(screen.find("MP4")->selected);
    screen.click(middle(*screen.find("GIF")), draw);
    EXPECT_EQ(format, encode::ExportFormat::gif);
    EXPECT_EQ(options.fps, std::nullopt);
    screen.frame(draw);
    EXPECT_TRUE(screen.find("GIF")->selected);
    EXPECT_EQ(rate_label(true, 0), "15 (default)");
    EXPECT_EQ(rate_label(false, 0), "Match project");
}

}  // namespace
}  // namespace orvo::ui::export_
