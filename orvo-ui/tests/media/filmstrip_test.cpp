// Filmstrips: slot counts and times, thumbnail sizes, tiles and their crops,
// and the worker over movies made by ffmpeg (colour probes per slot, the
// frame size limit, a receiver that goes away, a missing asset), with the
// thumbnails uploaded on a headless GPU context.

#include "orvo_ui/filmstrip/filmstrip.hpp"

#include "clip_fixture.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace orvo::ui::filmstrip {
namespace {

namespace fs = std::filesystem;
using clip::testing::Bundle;
using core::testing::sec;
using encode::testing::Args;
using encode::testing::operator+;

TEST(FilmstripSlots, CountsAndTimes) {
    struct Case {
        double seconds;
        std::size_t count;
        std::vector<double> first_times;  // of slots 0, 1, ...
    };
    const std::vector<Case> cases = {
        {0.3, 1, {0.15}},
        {0.5, 1, {0.25}},
        {0.6, 2, {0.15, 0.45}},
        {5, 10, {0.25, 0.75}},
        {11.5, 23, {0.25}},
        {11.6, 24, {11.6 / 48}},
        {30, 24, {0.625, 1.875, 3.125}},
        {0, 1, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(slot_count(sec(c.seconds)), c.count);
        for (std::size_t k = 0; k < c.first_times.size(); ++k)
            EXPECT_NEAR(double(slot_time(k, c.count, sec(c.seconds)).value), double(sec(c.first_times[k]).value), 1.0);
    }
}

TEST(FilmstripSlots, ThumbnailSizesFitWithoutEnlarging) {
    struct Case {
        std::uint32_t w, h, tw, th;
    };
    for (const auto& c : std::vector<Case>{{1920, 1080, 107, 60}, {64, 36, 64, 36}, {640, 480, 80, 60},
                                           {1080, 1920, 34, 60}, {4000, 10, 120, 1}, {10, 4000, 1, 60},
                                           {100000, 1, 120, 1}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(thumbnail_size(c.w, c.h), std::make_pair(c.tw, c.th));
    }
}

TEST(FilmstripPaint, TilesCoverTheVisiblePartWithTheSlotOfTheirMiddle) {
    const tk::Rect everything{{-1e6f, -1e6f}, {1e6f, 1e6f}};
    // 30 s into 40 x 30: one tile 53.4 wide, cut at the edge, whose visible middle is 15 s.
    auto one = tiles({{10, 0}, {50, 30}}, everything, Tick{0}, sec(30), sec(30), 24);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one[0].rect.width(), 53.4f, 1e-3f);
    EXPECT_EQ(one[0].slot, 12u);
    // The second half of the media uses only slots of the second half.
    for (float width : {30.0f, 400.0f, 3000.0f}) {
        const auto half = tiles({{0, 0}, {width, 20}}, everything, sec(15), sec(30), sec(30), 24);
        ASSERT_FALSE(half.empty());
        for (const Tile& t : half) EXPECT_GE(t.slot, 12u) << width;
        if (width > 1000) {
            EXPECT_EQ(half.back().slot, 23u);
        }
    }
    // Only tiles reaching into the clip rectangle: tiles 3 and 4 of a 20-point-high strip.
    const auto clipped = tiles({{0, 0}, {1000, 20}}, {{120, 0}, {170, 20}}, Tick{0}, sec(10), sec(10), 20);
    ASSERT_EQ(clipped.size(), 2u);
    EXPECT_FLOAT_EQ(clipped[0].rect.min.x, 3 * 35.6f);
    EXPECT_FLOAT_EQ(clipped[1].rect.min.x, 4 * 35.6f);
    // Nothing for an empty rectangle or one outside the clip.
    EXPECT_TRUE(tiles({{0, 0}, {0, 20}}, everything, Tick{0}, sec(1), sec(1), 2).empty());
    EXPECT_TRUE(tiles({{0, 0}, {100, 20}}, {{200, 0}, {300, 20}}, Tick{0}, sec(1), sec(1), 2).empty());
    // Negative times take slot 0.
    EXPECT_EQ(tiles({{0, 0}, {10, 20}}, everything, sec(-5), sec(-1), sec(10), 20).at(0).slot, 0u);
}

TEST(FilmstripPaint, NarrowPicturesAreCroppedTopAndBottomWideOnesAtTheSides) {
    struct Case {
        const char* name;
        float aspect;
        std::array<float, 4> uv;
    };
    const float four_three = 4.0f / 3, portrait = 9.0f / 16, wide = 3.56f;
    for (const auto& c : std::vector<Case>{
             {"4:3", four_three, {0, 0.5f - four_three / 1.78f / 2, 1, 0.5f + four_three / 1.78f / 2}},
             {"portrait", portrait, {0, 0.5f - portrait / 1.78f / 2, 1, 0.5f + portrait / 1.78f / 2}},
             {"1.78", 1.78f, {0, 0, 1, 1}},
             {"2:1 twice as wide as the tile", wide, {0.25f, 0, 0.75f, 1}}}) {
        SCOPED_TRACE(c.name);
        const auto uv = cover_uv(c.aspect);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(uv[i], c.uv[i], 1e-6f);
    }
}

// A movie whose colour changes every second: second k is colour_of(k).
std::array<int, 3> colour_of(int k) { return {(k * 37 + 40) % 220 + 20, (k * 71 + 90) % 200 + 30, (k * 13 + 160) % 180 + 40}; }

void colour_movie(const Bundle& b, const std::string& name, const std::string& size, int seconds, int gop) {
    Args inputs;
    std::string filter;
    for (int k = 0; k < seconds; ++k) {
        const auto c = colour_of(k);
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%02X%02X%02X", c[0], c[1], c[2]);
        inputs = inputs + Args{"-f", "lavfi", "-i", std::string("color=c=") + hex + ":s=" + size + ":r=10:d=1"};
        filter += "[" + std::to_string(k) + "]";
    }
    filter += "concat=n=" + std::to_string(seconds) + ":v=1:a=0";
    ASSERT_TRUE(encode::testing::ffmpeg(inputs + Args{"-filter_complex", filter, "-c:v", "libx264", "-preset",
                                                      "ultrafast", "-pix_fmt", "yuv420p", "-g", std::to_string(gop),
                                                      (b.dir / name).string()}));
}

core::timeline::Project load(const Bundle& b) {
    auto p = core::timeline::Project::load(b.dir.path().c_str());
    if (!p) {
        ADD_FAILURE() << core::app_error(p.error()).text();
        std::abort();
    }
    return std::move(*p);
}

void expect_colour(std::span<const std::uint8_t> rgba, std::size_t pixel, std::array<int, 3> want, const char* what) {
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(int(rgba[pixel * 4 + ch]), want[ch], 8) << what << " channel " << ch;
    EXPECT_EQ(rgba[pixel * 4 + 3], 255) << what;
}

TEST(FilmstripWorker, EachSlotShowsTheColourOfItsTime) {
    Bundle b;
    colour_movie(b, "screen.mp4", "64x36", 30, 20);
    b.manifest(core::testing::plain_manifest(30));
    const auto project = load(b);
    auto [sender, receiver] = channel<Thumbnail>();
    int repaints = 0;
    const auto r = decode_thumbnails(project, "screen.mp4", sec(30), sender, [&] { ++repaints; });
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(repaints, 24);
    for (std::size_t k = 0; k < 24; ++k) {
        std::optional<Thumbnail> got;
        ASSERT_EQ(receiver.try_receive(got), Poll::Value) << k;
        EXPECT_EQ(got->slot, k);
        ASSERT_EQ(got->image.width, 64u);
        ASSERT_EQ(got->image.height, 36u);
        const int second = static_cast<int>(std::floor((double(k) + 0.5) * 30 / 24));
        expect_colour(got->image.rgba, 18 * 64 + 32, colour_of(second), "centre");
    }
}

TEST(FilmstripWorker, DecodesAboutOneGroupOfPicturesPerSlotNotTheMovie) {
    // 240 s at 10 frames per second with a sync sample every second: 2,400 frames, 24 slots 10 s apart.
    Bundle b;
    b.movie("screen.mp4", "64x36", 2400, 10, 10);
    b.manifest(core::testing::plain_manifest(240));
    const auto project = load(b);
    auto [sender, receiver] = channel<Thumbnail>();
    const auto r = decode_thumbnails(project, "screen.mp4", sec(240), sender, {});
    ASSERT_TRUE(r.has_value()) << r.error();
    // Each slot restarts at the sync sample before its frame: a group of pictures and the
    // decoder's own delay per slot, a fraction of the movie.
    EXPECT_GE(r->restarts, 24u);
    EXPECT_LE(r->samples_fed, 24u * 25u);
    EXPECT_GE(r->samples_fed, 24u);
}

// A worker's reader keeps to its few decoder threads beside the worker itself, also after the
// seek of each slot.
TEST(FilmstripWorker, DecodesWithItsOwnFewDecoderThreads) {
    Bundle b;
    // 60 s with a sync sample every second: 24 slots 2.5 s apart, each from a fresh decoder.
    b.movie("screen.mp4", "64x36", 600, 10, 10);
    b.manifest(core::testing::plain_manifest(60));
    const auto project = load(b);
    auto [sender, receiver] = channel<Thumbnail>();
    const std::size_t base = encode::testing::thread_count();
    std::vector<std::size_t> seen;
    const auto r = decode_thumbnails(project, "screen.mp4", sec(60), sender, [&] {
        if (seen.size() < 3) seen.push_back(encode::testing::settle_threads(base + kDecoderThreads));
    });
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_GE(r->restarts, 23u);
    EXPECT_EQ(seen, std::vector<std::size_t>(3, base + kDecoderThreads));
}

TEST(FilmstripWorker, EndsAtTheNextSendOnceTheReceiverIsGone) {
    Bundle b;
    colour_movie(b, "screen.mp4", "64x36", 6, 10);
    b.manifest(core::testing::plain_manifest(6));
    const auto project = load(b);
    auto [sender, receiver] = channel<Thumbnail>();
    std::optional<Receiver<Thumbnail>> held(std::move(receiver));
    int repaints = 0;
    // The receiver goes away right after the first thumbnail.
    const auto r = decode_thumbnails(project, "screen.mp4", sec(6), sender, [&] {
        ++repaints;
        held.reset();
    });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(repaints, 1);
    // Two slots decoded (the first, then the second whose send found no receiver), not the 60 frames.
    EXPECT_LT(r->samples_fed, 30u);
}

TEST(FilmstripWorker, RefusesSourcesAboveSixteenMegapixels) {
    struct Case {
        const char* size;
        bool decoded;
    };
    for (const auto& c : std::vector<Case>{{"4098x4096", false}, {"4096x4096", true}}) {
        SCOPED_TRACE(c.size);
        Bundle b;
        ASSERT_TRUE(encode::testing::ffmpeg({"-f", "lavfi", "-i", std::string("color=c=0x3060C0:s=") + c.size + ":r=2:d=1",
                                             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                             b.dir.file("cam.mp4")}));
        encode::testing::make_movie(b.dir, "screen.mp4", "64x36", 10, 10, {});
        core::Manifest m = core::testing::plain_manifest(1);
        m.camera = core::testing::camera_track("cam.mp4", 1);
        b.manifest(m);
        const auto project = load(b);
        auto [sender, receiver] = channel<Thumbnail>();
        const auto r = decode_thumbnails(project, "cam.mp4", sec(1), sender, {});
        std::size_t thumbnails = 0;
        for (std::optional<Thumbnail> got; receiver.try_receive(got) == Poll::Value; got.reset()) {
            ++thumbnails;
            EXPECT_EQ(got->image.width, 60u);
            expect_colour(got->image.rgba, 30 * 60 + 30, {0x30, 0x60, 0xC0}, "thumbnail");
        }
        if (c.decoded) {
            ASSERT_TRUE(r.has_value()) << r.error();
            EXPECT_EQ(thumbnails, 2u);
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), kTooLarge);
            EXPECT_EQ(thumbnails, 0u);
        }
    }
}

TEST(FilmstripAtlas, CellsInRowsOfFourWithABorderThatRepeatsTheEdges) {
    struct Case {
        std::size_t count;
        std::uint32_t columns, rows;
        std::size_t slot;
        std::pair<std::uint32_t, std::uint32_t> origin;
    };
    for (const auto& c : std::vector<Case>{{1, 1, 1, 0, {1, 1}},
                                           {3, 3, 1, 2, {2 * 109 + 1, 1}},
                                           {24, 4, 6, 5, {109 + 1, 62 + 1}},
                                           {24, 4, 6, 23, {3 * 109 + 1, 5 * 62 + 1}}}) {
        SCOPED_TRACE(c.count);
        const AtlasLayout layout = atlas_layout(c.count, 107, 60);
        EXPECT_EQ(layout.columns, c.columns);
        EXPECT_EQ(layout.rows, c.rows);
        EXPECT_EQ(layout.texture_width(), c.columns * 109);
        EXPECT_EQ(layout.texture_height(), c.rows * 62);
        EXPECT_EQ(layout.origin(c.slot), c.origin);
    }
    // A 3 x 2 picture of distinct pixels: its cell is 5 x 4, the border repeats the nearest pixel.
    Image image{3, 2, {}};
    for (std::uint8_t i = 0; i < 6; ++i) image.rgba.insert(image.rgba.end(), {i, std::uint8_t(i * 10), 7, 255});
    std::vector<std::uint8_t> cell;
    add_border(image, cell);
    ASSERT_EQ(cell.size(), 5u * 4u * 4u);
    const std::array<std::array<int, 5>, 4> nearest = {{{0, 0, 1, 2, 2}, {0, 0, 1, 2, 2}, {3, 3, 4, 5, 5}, {3, 3, 4, 5, 5}}};
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 5; ++x) {
            const std::uint8_t* texel = cell.data() + (y * 5 + x) * 4;
            const int from = nearest[y][x];
            EXPECT_EQ(int(texel[0]), from) << x << "," << y;
            EXPECT_EQ(int(texel[1]), from * 10) << x << "," << y;
            EXPECT_EQ(int(texel[3]), 255);
        }
}

// A value whose move (the one into the channel's queue, inside the send) waits until it is let go.
struct HeldMove {
    std::atomic<bool>* inside = nullptr;
    std::atomic<bool>* go = nullptr;
    HeldMove(std::atomic<bool>* i, std::atomic<bool>* g) : inside(i), go(g) {}
    HeldMove(HeldMove&& o) noexcept : inside(o.inside), go(o.go) {
        inside->store(true);
        inside->notify_all();
        go->wait(false);
    }
};

TEST(FilmstripChannel, ATakeWhileTheWorkerIsInsideItsSendDoesNotWaitForIt) {
    auto [sender, receiver] = channel<HeldMove>();
    std::atomic<bool> inside{false}, go{false};
    std::thread worker([&inside, &go, s = std::move(sender)]() mutable { EXPECT_TRUE(s.send(HeldMove{&inside, &go})); });
    inside.wait(false);
    std::optional<HeldMove> got;
    EXPECT_EQ(receiver.try_receive_unless_busy(got), Poll::Empty);
    go = true;
    go.notify_all();
    worker.join();
    EXPECT_EQ(receiver.try_receive_unless_busy(got), Poll::Value);
    EXPECT_TRUE(got.has_value());
    got.reset();
    EXPECT_EQ(receiver.try_receive_unless_busy(got), Poll::Closed);
}

// The texels of a thumbnail's cell in a strip's atlas, its border included.
std::vector<std::uint8_t> cell_pixels(const tk::TextureRegistry& registry, const Strip& strip, std::size_t k) {
    const AtlasLayout& layout = strip.layout();
    const auto [x, y] = layout.origin(k);
    std::vector<std::uint8_t> out(std::size_t(layout.width + 2) * (layout.height + 2) * 4);
    const auto name = registry.native(strip.atlas().value());
    EXPECT_TRUE(name.has_value());
    if (name)
        glGetTextureSubImage(*name, 0, GLint(x - 1), GLint(y - 1), 0, GLsizei(layout.width + 2), GLsizei(layout.height + 2),
                             1, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(out.size()), out.data());
    return out;
}

TEST(FilmstripStrip, FillsItsSlotsInOneTextureAndMissingCamerasStayEmpty) {
    Bundle b;
    colour_movie(b, "screen.mp4", "64x36", 12, 20);
    core::Manifest m = core::testing::plain_manifest(12);
    m.camera = core::testing::camera_track("gone.mp4", 12);
    b.manifest(m);
    b.dir.write("gone.mp4", "");
    const auto project = load(b);
    fs::remove(b.dir / "gone.mp4");
    ASSERT_TRUE(clip::testing::gpu());
    tk::TextureRegistry registry;
    std::atomic<int> repaints{0};
    Strips strips = start_all(project, [&] { ++repaints; });
    ASSERT_EQ(strips.cameras.size(), 1u);
    EXPECT_FALSE(strips.cameras[0].receiving());
    EXPECT_TRUE(strips.cameras[0].slots().empty());
    EXPECT_EQ(strips.cameras[0].media_length(), sec(12));
    Strip& screen = strips.screen;
    ASSERT_EQ(screen.slots().size(), 24u);
    EXPECT_FALSE(screen.atlas().has_value());
    // The worker's end (24 thumbnails and its repaint after the channel closed), before any update.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (repaints < 25 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(repaints, 25);
    // A frame takes one waiting thumbnail: 24 frames fill the slots in order, the next sees the end.
    for (std::size_t k = 0; k < 24; ++k) {
        screen.update(registry);
        const auto filled = std::count_if(screen.slots().begin(), screen.slots().end(), [](const auto& s) { return s.has_value(); });
        EXPECT_EQ(filled, std::ptrdiff_t(k + 1));
        EXPECT_TRUE(screen.receiving());
    }
    screen.update(registry);
    ASSERT_FALSE(screen.receiving());
    EXPECT_EQ(registry.size(), 1u);
    ASSERT_TRUE(screen.atlas().has_value());
    EXPECT_EQ(screen.layout().width, 64u);
    EXPECT_EQ(screen.layout().height, 36u);
    for (std::size_t k = 0; k < 24; ++k) {
        const auto& slot = screen.slots()[k];
        ASSERT_TRUE(slot.has_value()) << k;
        EXPECT_EQ(slot->width, 64u);
        EXPECT_EQ(slot->height, 36u);
        const auto pixels = cell_pixels(registry, screen, k);
        const int second = static_cast<int>(std::floor((double(k) + 0.5) * 12 / 24));
        // The centre, and the border's corners, which repeat the thumbnail's corners.
        expect_colour(pixels, 19 * 66 + 33, colour_of(second), "cell centre");
        for (std::size_t corner : {std::size_t{0}, std::size_t{65}, std::size_t{37 * 66}, std::size_t{37 * 66 + 65}})
            expect_colour(pixels, corner, colour_of(second), "border corner");
    }
    // Dropping the strips frees their texture.
    strips = Strips{};
    EXPECT_EQ(registry.size(), 0u);
}

}  // namespace
}  // namespace orvo::ui::filmstrip
