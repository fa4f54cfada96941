// The frame at the playhead as RGBA and as PNG: the chunks pngcheck lists,
// ImageMagick's decoding, the buffer encoder, and files that are either
// written whole or not at all.

#include "clip_fixture.hpp"

#include "orvo_ui/frame_image/frame_image.hpp"

#include <regex>
#include <set>
#include <unistd.h>

namespace orvo::ui::clip::testing {
namespace {

namespace fs = std::filesystem;
using orvo::test_support::run;
using orvo::test_support::Stderr;

std::set<std::string> folder_names(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

std::vector<std::uint8_t> noise(std::size_t bytes) {
    std::vector<std::uint8_t> out(bytes);
    std::uint32_t x = 12345;
    for (auto& b : out) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
    return out;
}

TEST(FrameImage, FullHdFrameAsPng) {
    Bundle b;
    b.movie("screen.mp4", "1920x1080", 10, 10);
    b.json(fmt::format(R"({{"schema_version": 1, "duration": {}, "screen": "screen.mp4", "telemetry": "telemetry.jsonl",
 "style": {{"background_rgb": [10, 20, 30], "corner_radius_px": 0}}, "zoom": []}})",
                       sec(1).value));
    Clip clip = b.session();
    clip.seek(at(5, 10));
    auto rgba = clip.frame_rgba();
    ASSERT_TRUE(rgba.has_value()) << rgba.error().text();
    ASSERT_EQ(rgba->size(), 8'294'400u);

    TempDir out;
    const fs::path png = out / "out.png";
    ASSERT_TRUE(clip.write_frame_png(png, false).has_value());
    EXPECT_EQ(folder_names(out.path()), std::set<std::string>{"out.png"});

    const auto check = run({"pngcheck", "-v", png.string()}, Stderr::join);
    ASSERT_TRUE(check.ok()) << check.out;
    EXPECT_NE(check.out.find("1920 x 1080 image, 32-bit RGB+alpha, non-interlaced"), std::string::npos) << check.out;
    std::vector<std::string> chunks;
    const std::regex chunk(R"(chunk (\w{4}) at offset)");
    for (std::sregex_iterator it(check.out.begin(), check.out.end(), chunk), end; it != end; ++it) {
        const std::string name = (*it)[1];
        if (chunks.empty() || chunks.back() != name || name != "IDAT") chunks.push_back(name);
    }
    EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "sRGB", "IDAT", "IEND"})) << check.out;
    EXPECT_NE(check.out.find("rendering intent = perceptual"), std::string::npos) << check.out;

    const auto decoded = run({"/usr/bin/convert", png.string(), "-depth", "8", "rgba:-"}, Stderr::inherit);
    ASSERT_TRUE(decoded.ok());
    EXPECT_TRUE(std::ranges::equal(decoded.bytes(), *rgba));

    std::vector<std::uint8_t> buffer;
    ASSERT_TRUE(frame_image::encode_png(buffer, 1920, 1080, *rgba).has_value());
    EXPECT_EQ(buffer, test_support::read_file(png));
}

TEST(FrameImage, NoReplaceOverAnExistingFileChangesNothing) {
    TempDir out;
    out.write("frame.png", "the older file");
    const auto rgba = noise(16 * 8 * 4);
    const auto refused = frame_image::write_png_file(out / "frame.png", false, 16, 8, rgba);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), std::make_error_code(std::errc::file_exists).message());
    EXPECT_EQ(out.read("frame.png"), "the older file");
    EXPECT_EQ(folder_names(out.path()), std::set<std::string>{"frame.png"});

    ASSERT_TRUE(frame_image::write_png_file(out / "frame.png", true, 16, 8, rgba).has_value());
    EXPECT_EQ(run({"pngcheck", out.file("frame.png")}, Stderr::join).status, 0);
    EXPECT_EQ(folder_names(out.path()), std::set<std::string>{"frame.png"});
}

TEST(FrameImage, AFailedWriteLeavesNoTemporaryFile) {
    TempDir out;
    const auto result = run({ORVO_PNG_WRITER, out.file("big.png"), "4096", "256"}, Stderr::join);
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_NE(result.out.find(std::make_error_code(std::errc::file_too_large).message()), std::string::npos)
        << result.out;
    EXPECT_TRUE(folder_names(out.path()).empty());

    // Under a limit it does not reach, the same program writes the file.
    EXPECT_EQ(run({ORVO_PNG_WRITER, out.file("big.png"), "10000000", "256"}, Stderr::join).status, 0);
    EXPECT_EQ(folder_names(out.path()), std::set<std::string>{"big.png"});
}

TEST(FrameImage, ABareNameGoesThroughTheCurrentFolder) {
    TempDir out;
    const fs::path was = fs::current_path();
    fs::current_path(out.path());
    const auto written = frame_image::write_png_file("bare.png", false, 4, 4, noise(64));
    fs::current_path(was);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(folder_names(out.path()), std::set<std::string>{"bare.png"});
}

TEST(FrameImage, EncoderRefusesDataOfAnotherSize) {
    std::vector<std::uint8_t> buffer;
    EXPECT_FALSE(frame_image::encode_png(buffer, 4, 4, noise(63)).has_value());
    EXPECT_FALSE(frame_image::write_png_file(fs::path("/nonexistent-folder/x.png"), true, 4, 4, noise(64)).has_value());
}

}  // namespace
}  // namespace orvo::ui::clip::testing
