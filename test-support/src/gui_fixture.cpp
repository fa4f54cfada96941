#include "orvo_test_support/gui_fixture.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace orvo::test_support {

bool pixel_near(const std::array<std::uint8_t, 4>& p, std::uint32_t rgb, int tolerance) {
    const int want[3] = {int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF)};
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(p[std::size_t(i)]) - want[i]) > tolerance) return false;
    return true;
}

bool write_png(const std::filesystem::path& file, const ui::tk::Image& image) {
    const auto bytes = ui::tk::encode_png(image);
    if (bytes.empty()) return false;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out.flush());
}

ui::tk::Image image_of(const RootShot& shot, int step) {
    ui::tk::Image out;
    out.width = static_cast<std::uint32_t>(shot.width() / step);
    out.height = static_cast<std::uint32_t>(shot.height() / step);
    out.rgba.reserve(std::size_t(out.width) * out.height * 4);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        for (std::uint32_t x = 0; x < out.width; ++x) {
            const auto p = shot.at(int(x) * step, int(y) * step);
            out.rgba.insert(out.rgba.end(), {std::uint8_t(p[0]), std::uint8_t(p[1]), std::uint8_t(p[2]), 255});
        }
    }
    return out;
}

std::filesystem::path test_output_folder(const std::string& suite) {
    if (const char* env = std::getenv("ORVO_TEST_OUTPUT"); env && *env == '/') return std::filesystem::path(env) / suite;
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Test programs sit in build/<flavour>/<folder>/.
    return self.parent_path().parent_path() / "test-output" / suite;
}

std::filesystem::path ContactSheet::write() const {
    if (frames_.empty()) return {};
    constexpr std::uint32_t kTile = 480, kGap = 8, kColumns = 4;
    struct Tile {
        std::uint32_t w, h, step;
    };
    std::vector<Tile> tiles;
    std::uint32_t row_h = 0;
    for (const auto& f : frames_) {
        const std::uint32_t step = std::max<std::uint32_t>(1, (f.image.width + kTile - 1) / kTile);
        tiles.push_back({f.image.width / step, f.image.height / step, step});
        row_h = std::max(row_h, f.image.height / step);
    }
    const std::uint32_t columns = std::min<std::uint32_t>(kColumns, std::uint32_t(frames_.size()));
    const std::uint32_t rows = (std::uint32_t(frames_.size()) + kColumns - 1) / kColumns;
    ui::tk::Image sheet;
    sheet.width = columns * (kTile + kGap) + kGap;
    sheet.height = rows * (row_h + kGap) + kGap;
    sheet.rgba.assign(std::size_t(sheet.width) * sheet.height * 4, 0x40);
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        const auto& img = frames_[i].image;
        const Tile& t = tiles[i];
        const std::uint32_t ox = kGap + std::uint32_t(i % kColumns) * (kTile + kGap);
        const std::uint32_t oy = kGap + std::uint32_t(i / kColumns) * (row_h + kGap);
        for (std::uint32_t y = 0; y < t.h; ++y)
            for (std::uint32_t x = 0; x < t.w; ++x) {
                const auto p = img.at(x * t.step, y * t.step);
                std::copy(p.begin(), p.end(), sheet.rgba.begin() + std::ptrdiff_t(((oy + y) * sheet.width + ox + x) * 4));
                sheet.rgba[((oy + y) * sheet.width + ox + x) * 4 + 3] = 0xFF;
            }
    }
    const auto folder = test_output_folder(suite_);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto file = folder / "contact-sheet.png";
    write_png(file, sheet);
    std::ofstream index(folder / "contact-sheet.txt");
    for (std::size_t i = 0; i < frames_.size(); ++i)
        index << i + 1 << ". " << frames_[i].label << " (" << frames_[i].image.width << "x" << frames_[i].image.height << ")\n";
    return file;
}

}  // namespace orvo::test_support
