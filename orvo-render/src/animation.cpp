#include "orvo_render/animation.hpp"

#include "gif_reader.hpp"

#include <algorithm>

namespace orvo::render {

std::expected<Animation, Error> Animation::decode(std::span<const std::uint8_t> bytes, std::uint64_t budget) {
    if (bytes.size() > kMaxFileBytes) return std::unexpected(Error::make(Error::Code::gif_too_large));
    auto reader = GifReader::open(bytes);
    if (!reader) return std::unexpected(reader.error());
    Animation out;
    out.width = reader->width();
    out.height = reader->height();
    const std::uint64_t area = std::uint64_t{out.width} * out.height;
    if (out.width == 0 || out.height == 0 || out.width > kMaxSide || out.height > kMaxSide || area > kMaxPixels)
        return std::unexpected(Error::make(Error::Code::gif_dimensions));
    const std::uint64_t frame_bytes = area * 4;
    if (frame_bytes > budget) return std::unexpected(Error::make(Error::Code::gif_frame_memory));

    std::uint64_t elapsed = 0;
    for (;;) {
        auto more = reader->next();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        if (out.frames.size() >= kMaxFrames || (out.frames.size() + 1) * frame_bytes > budget)
            return std::unexpected(Error::make(Error::Code::gif_frame_memory_or_count));
        // GIF delays count hundredths of a second; none means 10 ms.
        const std::uint64_t delay = reader->delay_centiseconds() == 0 ? 10 : std::uint64_t{reader->delay_centiseconds()} * 10;
        elapsed += delay;
        const auto canvas = reader->canvas();
        Frame frame{elapsed, std::vector<std::uint8_t>(canvas.begin(), canvas.end())};
        for (std::size_t i = 0; i < frame.pixels.size(); i += 4)
            if (frame.pixels[i + 3] == 0) frame.pixels[i] = frame.pixels[i + 1] = frame.pixels[i + 2] = 0;
        out.frames.push_back(std::move(frame));
    }
    if (out.frames.empty()) return std::unexpected(Error::make(Error::Code::gif_no_images));
    return out;
}

std::size_t Animation::frame_at(std::uint64_t elapsed_ms) const {
    const std::uint64_t total = frames.back().end_ms;
    const std::uint64_t position = elapsed_ms % total;
    const auto it = std::upper_bound(frames.begin(), frames.end(), position,
                                     [](std::uint64_t p, const Frame& f) { return p < f.end_ms; });
    return static_cast<std::size_t>(std::min<std::ptrdiff_t>(it - frames.begin(), static_cast<std::ptrdiff_t>(frames.size()) - 1));
}

}  // namespace orvo::render
