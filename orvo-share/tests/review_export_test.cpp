// Review folders of a fixture project with captions, a cut and guide steps.

#include "orvo_share/review_export.hpp"
#include "orvo_share/viewer.hpp"

#include "guide_fixture.hpp"
#include "orvo_test_support/run.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace orvo::share {
namespace {

namespace fs = std::filesystem;
using core::testing::sec;
using encode::guide::testing::GuideProject;
using encode::guide::testing::step;
using encode::guide::testing::temporaries;

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

core::Caption caption(double from, double to, std::string text) {
    return core::Caption{{}, core::Trim{sec(from), sec(to)}, std::move(text)};
}

// 6 s with the second 2-3 cut; captions across the cut and one ending just past it; four
// guide steps, one of them in the cut and the last one blank.
void edit(GuideProject& p) {
    p.manifest.removed = {core::Trim{sec(2), sec(3)}};
    p.manifest.captions = {caption(0.5, 1.25, "Перший <b>x</b>"), caption(1.9998, 2.5, "under a millisecond in the edit"),
                           caption(2.75, 4.0, "across the cut")};
    p.manifest.steps = {step(0.5, "Intro"), step(1.5, "Second"), step(2.5, "In the cut"), step(4.5, "  ")};
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string framemd5(const fs::path& movie) {
    const auto r = orvo::test_support::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i",
                                            movie.string(), "-map", "0:v", "-f", "framemd5", "-"});
    EXPECT_EQ(r.status, 0) << movie;
    std::string frames;  // without the header comments
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("#")) frames += line + "\n";
    }
    return frames;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

struct Exporter {
    std::atomic<bool> cancel{false};
    std::atomic<std::uint8_t> progress{0};
    std::vector<int> seen_at_completion;
    std::function<void()> at_completion;

    std::expected<encode::RenderedExport, Error> operator()(const GuideProject& p, const fs::path& destination,
                                                             std::string_view title = "Review",
                                                             Language language = Language::English,
                                                             const Options& review = {},
                                                             std::size_t limit = kMaxPageBytes) {
        auto loaded = p.load();
        auto project = std::make_shared<const core::timeline::Project>(std::move(loaded.project));
        const CompletionStep complete = [this]() -> std::expected<void, Error> {
            seen_at_completion.push_back(progress.load());
            if (at_completion) at_completion();
            if (cancel.load()) return std::unexpected(Error{kExportCanceled});
            progress.store(100);
            return {};
        };
        return export_review(project, std::move(loaded.screen), destination, title, language, {}, review,
                             Job{cancel, progress}, complete, limit);
    }
};

TEST(ReviewExport, WritesTheThreeFilesOfTheEdit) {
    GuideProject p(6);
    edit(p);
    const fs::path out = p.dir / "out";
    fs::create_directory(out);
    Exporter run;
    const Options review{{{"Docs", "https://example.com/d"}}, true};
    // The folder gets the mode the umask gives a new folder, as one the user makes.
    const mode_t mask = ::umask(027);
    const auto r = run(p, (out / "Demo.ORVOVIEW/").string(), repeat("й", 300), Language::English, review);
    ::umask(mask);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(names_in(out), std::set<std::string>{"Demo.ORVOVIEW"});
    const fs::path folder = out / "Demo.ORVOVIEW";
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0750));
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"index.html", "review.json", "video.mp4"}));
    EXPECT_EQ(run.seen_at_completion, std::vector<int>{99});
    EXPECT_EQ(run.progress.load(), 100);

    const std::string data = read_text(folder / "review.json");
    EXPECT_EQ(data, R"({"version":1,"lang":"en","title":")" + repeat("й", 256) +
                        R"(","duration":5000,"cues":[{"start":500,"end":1250,"text":"Перший <b>x</b>"},)"
                        R"({"start":2000,"end":3000,"text":"across the cut"}],)"
                        R"("chapters":[{"at":500,"title":"Intro"},{"at":1500,"title":"Second"},{"at":3500,"title":"Step 3"}],)"
                        R"("resources":[{"label":"Docs","url":"https://example.com/d"}],"feedback":true})");
    EXPECT_EQ(read_text(folder / "index.html"), html(data));

    // The same edit rendered with captions hidden, frame for frame.
    auto loaded = p.load();
    auto hidden = loaded.project.clone();
    ASSERT_TRUE(hidden.set_captions(hidden.manifest.captions, true).has_value());
    const fs::path plain = p.dir / "plain.mp4";
    const auto rendered = encode::render_project(std::make_shared<const core::timeline::Project>(std::move(hidden)),
                                                 std::move(loaded.screen), plain, {},
                                                 [](float) -> std::expected<void, encode::Error> { return {}; });
    ASSERT_TRUE(rendered.has_value()) << rendered.error().to_string();
    const std::string frames = framemd5(folder / "video.mp4");
    EXPECT_FALSE(frames.empty());
    EXPECT_EQ(frames, framemd5(plain));
    EXPECT_EQ(r->frames, rendered->frames);
}

TEST(ReviewExport, PageOfTheEdit) {
    GuideProject p(6);
    edit(p);
    const Page uk = review_page(p.manifest, "Огляд", Language::Ukrainian, {});
    EXPECT_EQ(uk.lang, "uk");
    ASSERT_EQ(uk.chapters.size(), 3u);
    EXPECT_EQ(uk.chapters[2], (Chapter{3500, "Крок 3"}));
    EXPECT_EQ(uk.cues.size(), 2u);

    p.manifest.hide_captions = true;
    EXPECT_TRUE(review_page(p.manifest, "x", Language::English, {}).cues.empty());

    // An edit shorter than half a millisecond still lasts 1.
    p.manifest.trim = core::Trim{sec(1), Tick{sec(1).value + Tick::TICKS_PER_SECOND / 4000}};
    EXPECT_EQ(review_page(p.manifest, "x", Language::English, {}).duration, 1);
}

TEST(ReviewExport, PageDataLimit) {
    Page page;
    page.title = "t";
    const std::size_t base = page_json(page).value().size();
    const std::size_t cue_bytes = std::string(R"({"start":0,"end":1,"text":""},)").size();
    const std::size_t text = 1'000'000;
    while (page_json(page).value().size() + text + cue_bytes <= kMaxPageBytes) page.cues.push_back({0, 1, std::string(text, 'a')});
    const std::size_t now = page_json(page).value().size();
    ASSERT_GT(now, base);
    // Fill exactly to the limit, then one byte past it.
    page.cues.push_back({0, 1, std::string(kMaxPageBytes - now - cue_bytes, 'b')});
    ASSERT_EQ(page_json(page).value().size(), kMaxPageBytes);
    EXPECT_TRUE(review_data(page).has_value());
    page.cues.back().text += "c";
    const auto over = review_data(page);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().to_string(), "Viewer transcript too large");
}

TEST(ReviewExport, FailuresLeaveNothingBehind) {
    GuideProject p(6);
    edit(p);
    const fs::path out = p.dir / "out";
    fs::create_directory(out);
    std::vector<Resource> thirteen(13, Resource{"Docs", "https://example.com/"});
    struct Case {
        std::string name;
        std::string destination;
        Options review;
        std::string message;
        bool cancel_first = false;
        bool cancel_at_completion = false;
        bool create_at_completion = false;
        std::size_t limit = kMaxPageBytes;
    };
    const Case cases[] = {
        {"thirteen links", (out / "a.orvoview").string(), {thirteen, false}, "At most twelve resource links"},
        {"invalid link", (out / "a.orvoview").string(), {{{"Docs", "ftp://example.com/"}}, false},
         "Invalid resource label or web address"},
        {"empty path", "", {}, "cannot make an empty path absolute"},
        {"other extension", (out / "a.view").string(), {}, "Choose a new .orvoview folder"},
        {"bare extension", (out / ".orvoview").string(), {}, "Choose a new .orvoview folder"},
        {"existing", (out / "taken.orvoview").string(), {}, "Choose a new .orvoview folder"},
        {"missing parent", (out / "nowhere" / "a.orvoview").string(), {}, "No such file or directory"},
        {"too large", (out / "a.orvoview").string(), {}, "Viewer transcript too large", false, false, false, 100},
        {"cancel during render", (out / "a.orvoview").string(), {}, "Експорт скасовано", true},
        {"cancel at completion", (out / "a.orvoview").string(), {}, "Експорт скасовано", false, true},
        {"destination appears", (out / "a.orvoview").string(), {}, "Destination already exists", false, false, true},
    };
    fs::create_directory(out / "taken.orvoview");
    p.dir.write("out/taken.orvoview/keep.txt", "mine");
    for (const auto& c : cases) {
        Exporter run;
        run.progress = 77;  // untouched unless rendering starts
        run.cancel = c.cancel_first;
        run.at_completion = [&] {
            if (c.cancel_at_completion) run.cancel = true;
            if (c.create_at_completion) {
                fs::create_directory(out / "a.orvoview");
                p.dir.write("out/a.orvoview/keep.txt", "mine");
            }
        };
        const auto r = run(p, c.destination, "T", Language::English, c.review, c.limit);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error().to_string(), c.message) << c.name;
        EXPECT_TRUE(temporaries(out).empty()) << c.name;
        EXPECT_TRUE(temporaries(p.dir.path()).empty()) << c.name;
        const std::set<std::string> expected = c.create_at_completion ? std::set<std::string>{"a.orvoview", "taken.orvoview"}
                                                                      : std::set<std::string>{"taken.orvoview"};
        EXPECT_EQ(names_in(out), expected) << c.name;
        const bool renders = c.cancel_at_completion || c.create_at_completion;
        if (!renders && !c.cancel_first) {
            EXPECT_EQ(run.progress.load(), 77) << c.name;
        }
        if (renders) {
            EXPECT_EQ(run.seen_at_completion, std::vector<int>{99}) << c.name;
        }
        if (c.create_at_completion) {
            EXPECT_EQ(names_in(out / "a.orvoview"), std::set<std::string>{"keep.txt"});
            fs::remove_all(out / "a.orvoview");
        }
    }
    EXPECT_EQ(names_in(out / "taken.orvoview"), std::set<std::string>{"keep.txt"});
}

}  // namespace
}  // namespace orvo::share
