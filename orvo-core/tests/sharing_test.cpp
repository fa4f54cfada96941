// Copies of records share their large payloads: this program counts the bytes
// allocated while a manifest-sized set of records is copied.

#include "orvo_core/camera.hpp"
#include "orvo_core/captions.hpp"
#include "orvo_core/graphics.hpp"
#include "orvo_core/ink.hpp"
#include "orvo_core/media.hpp"
#include "orvo_core/style.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_bytes{0};

}  // namespace

// The replacements pair malloc with free, which the compiler cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_bytes.fetch_add(size, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace orvo::core {
namespace {

// The shared-payload parts of a manifest, at the project limits.
struct Records {
    Style style;
    std::optional<CameraTrack> camera;
    std::vector<CameraClip> camera_clips;
    std::vector<Caption> captions;
    InkStrokes ink;
    std::vector<Graphic> graphics;
    std::vector<AudioTrack> audio;

    friend bool operator==(const Records&, const Records&) = default;
};

constexpr std::size_t kGifBytes = 8'388'608;  // three of them: 24 MiB
constexpr std::size_t kImageBytes = 491'520;
constexpr std::size_t kStrokes = 100;
constexpr std::size_t kPointsEach = 1200;  // 120,000 points in all

Records limit_sized_records() {
    Records r;
    r.style.background_rgb = {21, 30, 43};
    r.style.wallpaper = SharedText(std::string(kImageBytes, 'W'));
    r.style.overlay.background = CameraBackground::image(SharedText(std::string(kImageBytes, 'C')));
    r.camera = CameraTrack{std::nullopt, "camera.mp4", Tick{1000}, Tick{0}, std::nullopt};
    for (int i = 0; i < 3; ++i) {
        CameraClip clip;
        clip.track.asset = "camera-" + std::to_string(i) + ".mp4";
        clip.overlay.background = CameraBackground::image(SharedText(std::string(kImageBytes, 'c')));
        r.camera_clips.push_back(clip);
    }
    std::vector<InkStroke> strokes(kStrokes);
    for (std::size_t i = 0; i < kStrokes; ++i) {
        strokes[i].points = std::vector<InkPoint>(kPointsEach, InkPoint{Tick{static_cast<std::int64_t>(i)}, 0.5f, 0.5f, false});
        strokes[i].end = Tick{1000};
    }
    r.ink = std::move(strokes);
    for (int i = 0; i < 64; ++i) {
        Graphic g;
        if (i < 3) g.kind.value = GraphicKind::Gif{SharedText(std::string(kGifBytes, 'G'))};
        r.graphics.push_back(g);
    }
    r.captions.push_back(Caption{{}, Trim{Tick{0}, Tick{10}}, "hello"});
    r.audio.push_back(AudioTrack{});
    return r;
}

std::size_t bytes_allocated_by(auto&& action) {
    g_bytes = 0;
    g_counting = true;
    action();
    g_counting = false;
    return g_bytes.load();
}

TEST(Sharing, CopyingRecordsSharesThePayloads) {
    const Records original = limit_sized_records();
    std::optional<Records> copy;
    const std::size_t bytes = bytes_allocated_by([&] { copy.emplace(original); });
    // The payloads hold over 26 MiB; the copy holds only the records themselves.
    EXPECT_LT(bytes, 64U * 1024U);
    EXPECT_TRUE(copy->style.wallpaper->shares_with(*original.style.wallpaper));
    EXPECT_TRUE(copy->style.overlay.background.as_image()->shares_with(*original.style.overlay.background.as_image()));
    for (std::size_t i = 0; i < original.camera_clips.size(); ++i) {
        EXPECT_TRUE(copy->camera_clips[i].overlay.background.as_image()->shares_with(
            *original.camera_clips[i].overlay.background.as_image()));
    }
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(copy->graphics[i].kind.as_gif()->data.shares_with(original.graphics[i].kind.as_gif()->data));
    }
    EXPECT_TRUE(copy->ink.shares_with(original.ink));
    EXPECT_EQ(*copy, original);

    // Copying the stroke list itself copies the stroke records and shares their points.
    std::vector<InkStroke> strokes;
    const std::size_t list_bytes = bytes_allocated_by([&] { strokes = *original.ink; });
    EXPECT_LT(list_bytes, kStrokes * sizeof(InkStroke) + 1024U);
    EXPECT_TRUE(strokes.front().points.shares_with(original.ink->front().points));

    // The per-frame and layout operations allocate nothing.
    const InkStroke& stroke = original.ink->front();
    const std::size_t frame_bytes = bytes_allocated_by([&] {
        volatile double size = original.style.overlay.expanded(0.5).size;
        volatile float opacity = stroke.opacity_at(Tick{5});
        volatile std::size_t visible = stroke.samples_at(Tick{5}).size();
        volatile std::uint32_t width = original.style.canvas_size(1920, 1080).width;
        volatile std::uint32_t cropped = Crop{1, 2, 3, 4}.dimensions(1920, 1080).height;
        volatile bool valid = original.style.validate_layout().has_value() && CursorStyle{}.validate().has_value();
        (void)size;
        (void)opacity;
        (void)visible;
        (void)width;
        (void)cropped;
        (void)valid;
    });
    EXPECT_EQ(frame_bytes, 0U);
}

TEST(Sharing, EqualityLooksAtSharedTextOnlyOnce) {
    // One and the same text is equal without comparing; equal texts in two
    // buffers compare by their bytes.
    const SharedText a(std::string(1 << 20, 'x'));
    const SharedText b = a;
    const SharedText c(std::string(1 << 20, 'x'));
    const SharedText d(std::string(1 << 20, 'y'));
    EXPECT_TRUE(a == b && a.shares_with(b));
    EXPECT_TRUE(a == c && !a.shares_with(c));
    EXPECT_FALSE(a == d);
    EXPECT_EQ(SharedText{}, SharedText(""));
}

TEST(Sharing, MutateCopiesASharedValueFirst) {
    Shared<std::vector<int>> a(std::vector<int>{1, 2, 3});
    Shared<std::vector<int>> b = a;
    a.mutate().push_back(4);
    EXPECT_EQ(*b, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(*a, (std::vector<int>{1, 2, 3, 4}));
    const int* data = a->data();
    a.mutate()[0] = 9;  // held alone now: changed in place
    EXPECT_EQ(a->data(), data);
    Shared<std::vector<int>> empty;
    empty.mutate().push_back(1);
    EXPECT_EQ(*empty, std::vector<int>{1});
}

}  // namespace
}  // namespace orvo::core
