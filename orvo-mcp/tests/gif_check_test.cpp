// The GIF check of a graphics list: Base64 and GIF decoding of every GIF
// graphic, one frame-memory budget for all of them, one animation held at a time.

#include "gif_fixtures.hpp"

#include "orvo_mcp/server/graphics.hpp"
#include "orvo_render/animation.hpp"
#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>


namespace orvo::mcp::testing {
namespace {

using server::graphics::validate_gifs;
using test_support::TempDir;

constexpr std::uint64_t kMiB = 1024 * 1024;

std::string failure(const std::vector<core::Graphic>& graphics) {
    const auto r = validate_gifs(graphics);
    return r ? "passed" : r.error().text();
}

core::Graphic shape(core::GraphicKind::Value kind) {
    core::Graphic g = gif_graphic("");
    g.kind = core::GraphicKind{std::move(kind)};
    g.stroke = 0.01f;
    return g;
}

// Decoded frame bytes of a GIF file, the fixture's own check.
std::uint64_t decoded_bytes(const std::string& path) {
    const auto bytes = test_support::read_file(path);
    auto animation = render::Animation::decode(bytes, render::Animation::kCacheBudget);
    EXPECT_TRUE(animation) << path;
    return animation ? animation->memory_bytes() : 0;
}

TEST(GifCheck, ListsWithoutGifGraphicsPass) {
    EXPECT_EQ(failure({}), "passed");
    // Other kinds are never decoded, whatever they hold.
    EXPECT_EQ(failure({shape(core::GraphicKind::Line{}), shape(core::GraphicKind::Blur{40}),
                       shape(core::TextBlock{"hello", core::TextFont::inter, 32})}),
              "passed");
}

TEST(GifCheck, LargeGifsPassAloneAndTogetherExhaustTheSharedBudget) {
    TempDir dir;
    const std::string big = solid_gif(dir, "big.gif", 2048, 6);
    ASSERT_EQ(decoded_bytes(big), 96 * kMiB);
    const core::Graphic gif = gif_file_graphic(big);
    const core::Graphic small = gif_file_graphic(small_gif(dir, "small.gif"));

    EXPECT_EQ(failure({gif}), "passed");
    EXPECT_EQ(failure({small, shape(core::GraphicKind::Arrow{}), gif, small}), "passed");
    // 96 MiB leave 64 MiB of the 160: the second one runs out on its fifth frame.
    const std::string limit = render::Error::make(render::Error::Code::gif_frame_memory_or_count).message();
    EXPECT_EQ(failure({gif, gif}), limit);
    EXPECT_EQ(failure({gif, small, gif}), limit);
}

TEST(GifCheck, TextThatIsNoStrictBase64FailsWithTheDecodersText) {
    for (const std::string text : {"QQ", "QQ=A", "Q=Q=", "QR==", "QUJ=", "QU JD"}) {
        const auto decoded = render::base64::decode(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(failure({gif_graphic(text)}), decoded.error()) << text;
    }
}

TEST(GifCheck, BytesThatAreNoGifFailWithTheGifDecodersMessage) {
    const std::string text = "bm8gZ2lmIGhlcmUsIGp1c3QgdGV4dA==";  // "no gif here, just text"
    const auto bytes = render::base64::decode(text);
    ASSERT_TRUE(bytes);
    const auto decoded = render::Animation::decode(*bytes, render::Animation::kCacheBudget);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(failure({gif_graphic(text)}), decoded.error().message());
    // The first failing GIF ends the check.
    EXPECT_EQ(failure({gif_graphic(text), gif_graphic("QR==")}), decoded.error().message());
}

// In a process of its own that runs nothing but the check, three 48 MiB
// animations (144 MiB together) pass while the check adds under 90 MiB to the
// process's resident peak: one animation at a time, never two (96 MiB). The
// process's own start (its code and data, larger under the sanitizer) is
// measured apart, by the same probe checking nothing.
TEST(GifCheck, ThreeGifsPassWhileOnlyOneIsHeldDecoded) {
    TempDir dir;
    std::vector<std::string> argv{ORVO_MCP_GIF_CHECK_PROBE};
    for (const char* name : {"a.gif", "b.gif", "c.gif"}) {
        argv.push_back(solid_gif(dir, name, 2048, 3));
        ASSERT_EQ(decoded_bytes(argv.back()), 48 * kMiB);
    }
    // Under AddressSanitizer freed blocks would wait in its quarantine instead
    // of going back to the system; without the sanitizer the option is unread.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=0";
    const auto peak_of = [&](const std::vector<std::string>& command) -> long {
        const auto r = test_support::run(command, test_support::Stderr::capture, {"ASAN_OPTIONS=" + options});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out.rfind("ok ", 0), 0u) << r.out;
        return r.status == 0 && r.out.rfind("ok ", 0) == 0 ? std::stol(r.out.substr(3)) : -1;
    };
    const long start_kib = peak_of({ORVO_MCP_GIF_CHECK_PROBE});
    const long peak_kib = peak_of(argv);
    ASSERT_GT(start_kib, 0);
    ASSERT_GT(peak_kib, 0);
    EXPECT_GT(peak_kib - start_kib, 48L * 1024) << "the probe decoded less than one animation";
    EXPECT_LT(peak_kib - start_kib, 90L * 1024) << "peak " << peak_kib << " KiB, at start " << start_kib << " KiB";
}

}  // namespace
}  // namespace orvo::mcp::testing
