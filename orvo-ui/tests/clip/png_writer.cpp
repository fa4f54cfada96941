// Writes a noise image as a PNG file under a file size limit, with SIGXFSZ
// ignored so that a write past the limit fails with EFBIG:
//   orvo_ui_png_writer PATH LIMIT_BYTES SIDE
// Prints the error and exits with 1 when writing fails.

#include "orvo_ui/frame_image/frame_image.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sys/resource.h>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const rlim_t limit = std::strtoull(argv[2], nullptr, 10);
    const auto side = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit fsize{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) return 2;
    std::vector<std::uint8_t> rgba(std::size_t(side) * side * 4);
    std::mt19937 random(7);
    for (auto& byte : rgba) byte = static_cast<std::uint8_t>(random());
    const auto written = orvo::ui::frame_image::write_png_file(argv[1], true, side, side, rgba);
    if (!written) {
        std::printf("%s\n", written.error().c_str());
        return 1;
    }
    return 0;
}
