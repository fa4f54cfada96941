#include "orvo_test_support/movie_cells.hpp"

#include "orvo_test_support/run.hpp"

#include <sstream>

namespace orvo::test_support {

std::expected<std::vector<CellFrame>, std::string> movie_cell_frames(const std::filesystem::path& movie,
                                                                     unsigned cells) {
    const std::uint32_t width = 16 * cells, height = 16;
    const auto raw = run({"ffmpeg", "-v", "info", "-nostats", "-i", movie.string(), "-fps_mode", "passthrough",
                          "-enc_time_base", "-1", "-vf",
                          "crop=" + std::to_string(width) + ":" + std::to_string(height) + ":0:0,showinfo", "-pix_fmt",
                          "rgb24", "-f", "rawvideo", "-"},
                         Stderr::capture);
    if (!raw.ok()) return std::unexpected("ffmpeg could not decode " + movie.string() + ": " + raw.err);
    std::vector<double> times;
    std::istringstream lines(raw.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Parsed_showinfo") == std::string::npos) continue;
        const auto at = line.find("pts_time:");
        if (at != std::string::npos) times.push_back(std::stod(line.substr(at + 9)));
    }
    const std::size_t frame = std::size_t{width} * height * 3;
    if (raw.out.size() % frame != 0 || raw.out.size() / frame != times.size())
        return std::unexpected("ffmpeg gave " + std::to_string(raw.out.size()) + " bytes for " +
                               std::to_string(times.size()) + " frames of " + movie.string());
    std::vector<CellFrame> out;
    for (std::size_t i = 0; i < times.size(); ++i) {
        std::uint64_t n = 0;
        for (unsigned k = 0; k < cells; ++k) {
            // The green of each cell's middle pixel.
            const std::size_t green = i * frame + (std::size_t{8} * width + 16 * k + 8) * 3 + 1;
            if (static_cast<std::uint8_t>(raw.out[green]) > 128) n |= std::uint64_t{1} << k;
        }
        out.push_back({times[i], n});
    }
    return out;
}

}  // namespace orvo::test_support
