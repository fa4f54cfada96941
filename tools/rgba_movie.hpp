#pragma once
// A movie drawn frame by frame as RGBA, converted to YUV 4:2:0 and encoded
// with our H.264 encoder at a constant quantizer, written as an MP4 file.

#include "orvo_encode/yuv.hpp"
#include "plenk_media/mux.hpp"
#include "plenk_video/h264/encoder.hpp"

#include "h264_movie.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace plenk::tools {

struct RgbaMovie {
    std::uint32_t width = 0, height = 0, fps = 30, frames = 0;
    std::uint8_t qp = 20;
    std::size_t threads = 4;
};

// `draw(i)` gives frame i as tightly packed RGBA rows, top first.
inline std::expected<void, std::string> write_rgba_movie(
    const std::filesystem::path& path, const RgbaMovie& movie,
    const std::function<std::span<const std::uint8_t>(std::uint32_t)>& draw) {
    namespace enc = video::encode;
    enc::EncoderConfig config = enc::EncoderConfig::make(movie.width, movie.height, movie.fps, 1);
    config.rate_control = enc::Cqp{movie.qp};
    config.length_prefixed = true;
    config.threads = movie.threads;
    auto encoder = enc::Encoder::make(config);
    if (!encoder) return std::unexpected(encoder.error().message());
    auto file = media::isobmff::mux::DiskFile::create(path);
    if (!file) return std::unexpected("cannot create " + path.string());
    auto picture = orvo::encode::YuvPicture::with_size(movie.width, movie.height);
    std::vector<enc::Packet> packets;
    for (std::uint32_t i = 0; i < movie.frames; ++i) {
        if (auto ok = orvo::encode::rgba_to_yuv420(draw(i), picture); !ok) {
            return std::unexpected("colour conversion failed");
        }
        const enc::InputFrame frame{picture.y, picture.u, picture.v, picture.width, picture.chroma_width};
        auto made = encoder->encode(frame, i);
        if (!made) return std::unexpected(made.error().message());
        for (enc::Packet& p : *made) packets.push_back(std::move(p));
    }
    for (enc::Packet& p : encoder->flush()) packets.push_back(std::move(p));
    if (auto ok = write_h264_movie(*file, encoder->avcc(), packets, movie.width, movie.height, movie.fps); !ok) {
        return ok;
    }
    if (auto ok = file->sync(); !ok) return std::unexpected("cannot write " + path.string());
    return {};
}

}  // namespace plenk::tools
