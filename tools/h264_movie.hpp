#pragma once
// Encoded H.264 pictures into an MP4 movie with one video track: the encoder's
// configuration record as the sample entry, every packet a sample of one frame
// period, the composition offsets kept and the decoding times shifted so that
// the first picture is shown at time 0.

#include "plenk_media/mux.hpp"
#include "plenk_video/h264/encoder.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace plenk::tools {

inline std::expected<void, std::string> write_h264_movie(media::isobmff::mux::File& file,
                                                         std::span<const std::uint8_t> avcc_bytes,
                                                         std::span<const video::encode::Packet> packets,
                                                         std::uint32_t width, std::uint32_t height,
                                                         std::uint32_t fps) {
    namespace mux = media::isobmff::mux;
    using media::isobmff::CodecConfig;
    using media::isobmff::SampleEntry;
    auto writer = mux::Mp4Writer::create(file, mux::WriterOptions{});
    if (!writer) return std::unexpected(writer.error().to_string());
    auto avcc = media::isobmff::AvcConfig::parse(avcc_bytes);
    if (!avcc) return std::unexpected(avcc.error().to_string());
    mux::TrackConfig tc = mux::TrackConfig::make(
        SampleEntry::video_entry("avc1", CodecConfig{*avcc}, static_cast<std::uint16_t>(width),
                                 static_cast<std::uint16_t>(height)),
        fps);
    const std::int64_t shift = packets.empty() ? 0 : -packets.front().dts;
    if (shift != 0) tc.media_start = shift;
    auto track = writer->add_track(std::move(tc));
    if (!track) return std::unexpected(track.error().to_string());
    for (const video::encode::Packet& p : packets) {
        const mux::SampleData s{p.data, 1, static_cast<std::int32_t>(p.pts - p.dts), p.keyframe};
        if (auto ok = writer->write_sample(*track, s); !ok) return std::unexpected(ok.error().to_string());
    }
    if (auto ok = writer->finish(); !ok) return std::unexpected(ok.error().to_string());
    return {};
}

}  // namespace plenk::tools
