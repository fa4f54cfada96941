// The source gallery: its grid, caption lines and badge; picture jobs (two at a time, never two
// of one source, dropped by generation, cached least recently shown first) against a source
// double whose pictures the test releases; and the real catalog's cards showing the colours of
// windows on the Xvfb screen.

#include "setup_testing.hpp"

#include "orvo_ui/capture_setup/gallery.hpp"
#include "orvo_test_support/x11_environment.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace orvo::ui::testing {
namespace {

namespace ts = test_support;
namespace g = capture_setup::gallery;
using tk::Vec2;
using namespace std::chrono_literals;

ts::X11Server* server = nullptr;
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ts::SharedX11Server({}, server));

TEST(GalleryGrid, ColumnsCardsPicturesAndTheAreaHeight) {
    struct Case {
        float width, window_height;
        std::size_t columns;
        float card_width, picture, card, area;
    };
    const Case cases[] = {
        {540, 800, 3, 174, 87, 130, 224},  // floor(548 / 174) = 3
        {300, 800, 1, 300, 100, 143, 224},  // floor(308 / 174) = 1
        {300, 500, 1, 300, 54, 97, 97},    // a short window: one card high
        {150, 800, 1, 150, 75, 118, 224},  // below 166: still one column
        {1000, 800, 3, 328, 100, 143, 224},
        {300, 1000, 1, 300, 100, 143, 252},  // 280 would exceed 252
        {300, 600, 1, 300, 100, 143, 168},
        {150, 300, 1, 150, 54, 97, 97},
    };
    for (const Case& c : cases) {
        const g::Grid grid = g::grid(c.width, 8, c.window_height);
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.window_height));
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_FLOAT_EQ(grid.card_width, c.card_width);
        EXPECT_FLOAT_EQ(grid.picture_height, c.picture);
        EXPECT_FLOAT_EQ(grid.card_height, c.card);
        EXPECT_FLOAT_EQ(grid.max_height, c.area);
    }
}

capture::Source source(std::string name, capture::CaptureTarget target, std::uint32_t w = 1920, std::uint32_t h = 1080) {
    capture::Source s;
    s.name = std::move(name);
    s.target = target;
    s.width = w;
    s.height = h;
    return s;
}

using Lines = std::pair<std::string, std::string>;

TEST(GalleryCaption, AWindowLabelSplitsAtItsFirstSeparatorAndADisplayShowsItsSize) {
    const capture::CaptureTarget window{capture::CaptureTarget::Window{5}};
    EXPECT_EQ(g::caption_lines(source("Files — Downloads", window)), Lines("Downloads", "Files"));
    EXPECT_EQ(g::caption_lines(source("Editor — a — b", window)), Lines("a — b", "Editor"));
    EXPECT_EQ(g::caption_lines(source("Built-in Display", {capture::CaptureTarget::MainDisplay{}}, 1512, 982)),
              Lines("Built-in Display", "1512 × 982"));
    EXPECT_EQ(g::caption_lines(source("Files—Downloads", window)).second, "1920 × 1080") << "only a spaced dash";
}

// Sources whose pictures are released by the test, one colour each.
class HeldPictures final : public g::SourcePictures {
public:
    explicit HeldPictures(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            sources_.push_back(source("Source " + std::to_string(i), {capture::CaptureTarget::Window{std::uint32_t(100 + i)}}));
    }
    const std::vector<capture::Source>& sources() const override { return sources_; }
    std::expected<capture::StillImage, capture::Error> thumbnail(std::size_t index, bool hide) const override {
        std::unique_lock lock(mutex_);
        ++started_;
        asked_.push_back({index, hide});
        cv_.wait(lock, [&] { return released_.count(index) > 0 || all_; });
        if (failing_.count(index)) return std::unexpected(capture::Error(capture::Error::System{"gone"}));
        if (throwing_.count(index)) throw std::runtime_error("broken");
        capture::StillImage img{4, 2, std::vector<std::uint8_t>(4 * 2 * 4, std::uint8_t(index))};
        return img;
    }
    void release(std::size_t index) {
        std::lock_guard lock(mutex_);
        released_.insert(index);
        cv_.notify_all();
    }
    void release_all() {
        std::lock_guard lock(mutex_);
        all_ = true;
        cv_.notify_all();
    }
    void fail(std::size_t index) { failing_.insert(index); }
    void throw_for(std::size_t index) { throwing_.insert(index); }
    int started() const {
        std::lock_guard lock(mutex_);
        return started_;
    }
    std::vector<std::pair<std::size_t, bool>> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    std::vector<capture::Source> sources_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    mutable int started_ = 0;
    mutable std::vector<std::pair<std::size_t, bool>> asked_;
    std::set<std::size_t> released_, failing_, throwing_;
    bool all_ = false;
};

// Collects until no job runs (the worker threads end on their own).
void collect_all(Screen& s, g::Gallery& gallery) {
    for (int i = 0; i < 2000 && !gallery.jobs.empty(); ++i) {
        s.raw_frame([&](tk::Context& ctx) { gallery.collect(ctx); });
        if (!gallery.jobs.empty()) std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(gallery.jobs.empty());
}

const g::Still* cached(const g::Gallery& gallery, std::size_t index) {
    for (const auto& [i, still] : gallery.stills)
        if (i == index) return &still;
    return nullptr;
}

TEST(GalleryPictures, TwoJobsAtATimeNeverTwoForOneSourceAndFinishedOnesBecomeStills) {
    Screen s;
    auto pictures = std::make_shared<HeldPictures>(6);
    pictures->fail(1);
    pictures->throw_for(2);
    g::Gallery gallery;
    s.raw_frame([&](tk::Context& ctx) {
        EXPECT_EQ(gallery.snapshot(ctx, pictures, 0, false).state, g::Still::State::pending);
        EXPECT_EQ(gallery.snapshot(ctx, pictures, 0, false).state, g::Still::State::pending);
        for (std::size_t i = 1; i < 5; ++i) gallery.snapshot(ctx, pictures, i, false);
    });
    ASSERT_EQ(gallery.jobs.size(), 2u) << "five sources asked in one frame start two jobs";
    EXPECT_EQ(gallery.jobs[0].index, 0u);
    EXPECT_EQ(gallery.jobs[1].index, 1u) << "not a second job for source 0";
    pictures->release_all();
    collect_all(s, gallery);
    ASSERT_NE(cached(gallery, 0), nullptr);
    EXPECT_EQ(cached(gallery, 0)->state, g::Still::State::ready);
    ASSERT_NE(cached(gallery, 0)->texture, nullptr);
    EXPECT_EQ(cached(gallery, 0)->texture->texture.width(), 4u);
    EXPECT_EQ(cached(gallery, 1)->state, g::Still::State::unavailable) << "an error";
    s.raw_frame([&](tk::Context& ctx) { gallery.snapshot(ctx, pictures, 2, false); });
    collect_all(s, gallery);
    EXPECT_EQ(cached(gallery, 2)->state, g::Still::State::unavailable) << "a worker that broke";

    // A hit moves the entry to the back and shares the texture.
    g::Still hit;
    const std::size_t textures = s.ctx().textures().size();
    s.raw_frame([&](tk::Context& ctx) { hit = gallery.snapshot(ctx, pictures, 0, false); });
    EXPECT_EQ(hit.state, g::Still::State::ready);
    EXPECT_EQ(hit.texture, cached(gallery, 0)->texture);
    EXPECT_EQ(gallery.stills.back().first, 0u);
    EXPECT_EQ(pictures->started(), 3) << "a cached picture is not taken again";
    // The texture goes with its last handle.
    gallery.invalidate();
    EXPECT_EQ(s.ctx().textures().size(), textures);
    hit = {};
    EXPECT_EQ(s.ctx().textures().size(), textures - 1);
}

TEST(GalleryPictures, APictureOfAnOlderGenerationIsDroppedAndTakenAgain) {
    Screen s;
    auto pictures = std::make_shared<HeldPictures>(3);
    g::Gallery gallery;
    s.raw_frame([&](tk::Context& ctx) { gallery.snapshot(ctx, pictures, 0, false); });
    ASSERT_EQ(gallery.jobs.size(), 1u);
    gallery.invalidate();  // hide_controls toggled while the picture was being taken
    pictures->release(0);
    collect_all(s, gallery);
    EXPECT_TRUE(gallery.stills.empty()) << "the old picture is not shown";
    s.raw_frame([&](tk::Context& ctx) { gallery.snapshot(ctx, pictures, 0, true); });
    collect_all(s, gallery);
    ASSERT_NE(cached(gallery, 0), nullptr);
    EXPECT_EQ(cached(gallery, 0)->state, g::Still::State::ready);
    EXPECT_EQ(pictures->asked(), (std::vector<std::pair<std::size_t, bool>>{{0, false}, {0, true}}));

    // Suspended: nothing starts; becoming suspended drops what was being taken.
    s.raw_frame([&](tk::Context& ctx) { gallery.snapshot(ctx, pictures, 1, false); });
    ASSERT_EQ(gallery.jobs.size(), 1u);
    gallery.set_suspended(true);
    s.raw_frame([&](tk::Context& ctx) { gallery.snapshot(ctx, pictures, 2, false); });
    EXPECT_EQ(gallery.jobs.size(), 1u);
    pictures->release_all();
    collect_all(s, gallery);
    EXPECT_EQ(cached(gallery, 1), nullptr);
    gallery.set_suspended(false);
    s.raw_frame([&](tk::Context& ctx) { gallery.snapshot(ctx, pictures, 2, false); });
    EXPECT_EQ(gallery.jobs.size(), 1u);
    collect_all(s, gallery);
    EXPECT_NE(cached(gallery, 2), nullptr);
}

TEST(GalleryPictures, The49thSourceEvictsTheLeastRecentlyShown) {
    Screen s;
    auto pictures = std::make_shared<HeldPictures>(49);
    pictures->release_all();
    g::Gallery gallery;
    for (std::size_t i = 0; i < 48; ++i) {
        s.raw_frame([&](tk::Context& ctx) { gallery.snapshot(ctx, pictures, i, false); });
        collect_all(s, gallery);
    }
    ASSERT_EQ(gallery.stills.size(), 48u);
    s.raw_frame([&](tk::Context& ctx) { gallery.snapshot(ctx, pictures, 0, false); });  // 0 shown again: 1 is oldest
    s.raw_frame([&](tk::Context& ctx) { gallery.snapshot(ctx, pictures, 48, false); });
    collect_all(s, gallery);
    EXPECT_EQ(gallery.stills.size(), 48u);
    EXPECT_EQ(cached(gallery, 1), nullptr);
    EXPECT_NE(cached(gallery, 0), nullptr);
    EXPECT_NE(cached(gallery, 48), nullptr);
    g::Still again;
    s.raw_frame([&](tk::Context& ctx) { again = gallery.snapshot(ctx, pictures, 1, false); });
    EXPECT_EQ(again.state, g::Still::State::pending) << "an evicted source is taken again";
    collect_all(s, gallery);
}

TEST(GalleryShow, OnlyRowsInViewAskForPicturesAndScrollingToTheSelectionShowsItsRow) {
    English english;
    Screen s({600, 800});
    auto pictures = std::make_shared<HeldPictures>(9);
    pictures->release_all();
    g::Gallery gallery;
    const std::vector<std::size_t> visible = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    std::optional<std::size_t> selected;
    auto draw = [&](tk::Ui& ui) {
        gallery.collect(ui.ctx());
        tk::Ui col = ui.child_at(ui.next_position(), 540, tk::Layout::TopDown);
        gallery.show(col, pictures, visible, false, selected);
    };
    const auto asked = [&] {
        std::set<std::size_t> out;
        for (const auto& [i, hide] : pictures->asked()) out.insert(i);
        return out;
    };
    for (int i = 0; i < 40; ++i) {
        s.frame(draw);
        std::this_thread::sleep_for(2ms);
    }
    collect_all(s, gallery);
    // 3 columns of 130-point cards in a 224-point area: rows 0 and 1 are in view, row 2 is not.
    EXPECT_EQ(asked(), (std::set<std::size_t>{0, 1, 2, 3, 4, 5}));
    selected = 7;
    gallery.scroll_to_selection = true;
    for (int i = 0; i < 40; ++i) {
        s.frame(draw);
        std::this_thread::sleep_for(2ms);
    }
    collect_all(s, gallery);
    EXPECT_FALSE(gallery.scroll_to_selection) << "one shot";
    EXPECT_TRUE(asked().count(7)) << "the selected row is in view";
    const auto* card = find(s, "Source 7");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->selected);
}


TEST(GalleryCards, TheRealCatalogsCardsShowTheirWindowsColoursAndTheSelectionBadge) {
    English english;
    ASSERT_NE(server, nullptr);
    auto scene = ts::Scene::start(*server, ORVO_X11_SCENE,
                                  {solid_window("700,40,320,180", "Red Window", "D02020"), solid_window("700,300,320,180", "Blue Window", "2040D0")});
    ASSERT_TRUE(scene.has_value()) << scene.error();
    Screen s({600, 800});
    ts::ContactSheet sheet("orvo-ui-capture-gallery");
    auto loaded = capture::SourceCatalog::load();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().chain();
    auto catalog = std::make_shared<const capture::SourceCatalog>(std::move(*loaded));
    std::vector<std::size_t> visible;
    for (const std::uint32_t id : scene->windows())
        for (std::size_t i = 0; i < catalog->sources().size(); ++i)
            if (catalog->sources()[i].target == capture::CaptureTarget{capture::CaptureTarget::Window{id}}) visible.push_back(i);
    ASSERT_EQ(visible.size(), 2u);
    auto pictures = g::catalog_pictures(catalog);
    g::Gallery gallery;
    std::optional<std::size_t> clicked;
    auto draw = [&](tk::Ui& ui) {
        gallery.collect(ui.ctx());
        tk::Ui col = ui.child_at(ui.next_position(), 540, tk::Layout::TopDown);
        if (auto c = gallery.show(col, pictures, visible, false, visible[1])) clicked = c;
    };
    s.frame(draw);
    sheet.add("pending", s.image());
    for (int i = 0; i < 500 && (gallery.stills.size() < 2 || !gallery.jobs.empty()); ++i) {
        s.frame(draw);
        std::this_thread::sleep_for(10ms);
    }
    s.frame(draw);
    ASSERT_EQ(gallery.stills.size(), 2u);
    sheet.add("two windows, the second selected", s.image());
    const auto* red = find(s, catalog->sources()[visible[0]].name);
    const auto* blue = find(s, catalog->sources()[visible[1]].name);
    ASSERT_TRUE(red && blue);
    EXPECT_FALSE(red->selected);
    EXPECT_TRUE(blue->selected);
    EXPECT_NEAR(red->max.x - red->min.x, 174, 0.5);
    const auto picture_centre = [](const tk::AccessInfo& a) { return Vec2{(a.min.x + a.max.x) / 2, (a.min.y + a.max.y - 37) / 2}; };
    EXPECT_TRUE(ts::pixel_near(s.at(picture_centre(*red)), 0xD02020, 12));
    EXPECT_TRUE(ts::pixel_near(s.at(picture_centre(*blue)), 0x2040D0, 12));
    // The selected card's badge is filled with the accent; the other's centre is the card's own fill.
    EXPECT_TRUE(ts::pixel_near(s.at({blue->max.x - 16, blue->max.y - 21 - 7}), 0xC43E29, 12));
    EXPECT_FALSE(ts::pixel_near(s.at({red->max.x - 16, red->max.y - 21 - 7}), 0xC43E29, 60));

    s.click({(red->min.x + red->max.x) / 2, (red->min.y + red->max.y) / 2}, draw);
    EXPECT_EQ(clicked, std::optional<std::size_t>(visible[0]));
}

}  // namespace
}  // namespace orvo::ui::testing
