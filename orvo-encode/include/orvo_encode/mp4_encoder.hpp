#pragma once
// The MP4 side of an export: composed RGBA frames become an H.264 track and the
// project's mix an AAC-LC track, written as they are made into one media data
// box; finishing places the movie header in front of the media data.

#include "orvo_core/timeline/project.hpp"
#include "orvo_encode/error.hpp"
#include "orvo_encode/fd_file.hpp"
#include "orvo_encode/yuv.hpp"
#include "plenk_media/mux.hpp"
#include "plenk_video/h264/encoder.hpp"

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace orvo::encode {

// Told the fraction 0..1 of an export done; an error stops the export.
using Progress = std::function<std::expected<void, Error>(float fraction)>;

// The colour description written into a video track's sample entry (ISO/IEC 23091-2 codes).
struct VideoColour {
    std::uint8_t primaries = 1, transfer = 13, matrix = 1;  // BT.709, sRGB curve, BT.709
    bool full_range = false;
};

class Mp4Encoder {
public:
    static constexpr std::uint32_t kAudioRate = 48000;
    static constexpr std::uint32_t kAudioChannels = 2;
    static constexpr std::uint32_t kAudioBitrate = 160000;
    static constexpr std::uint32_t kAudioPriming = 1024;
    static constexpr std::uint32_t kAudioUnit = 1024;
    static constexpr std::size_t kAudioBlock = 4096;
    static constexpr float kAudioShare = 0.15f;  // of the progress, for the audio pass
    // Colour description of the stream and the sample entry: BT.709 primaries and
    // matrix, the sRGB transfer curve, limited range.
    static constexpr std::uint8_t kPrimaries = 1, kTransfer = 13, kMatrix = 1;

    // The encoder settings of every export (also the settings the benchmark compares).
    static plenk::video::encode::EncoderConfig video_config(std::uint32_t width, std::uint32_t height,
                                                            std::uint32_t timescale, std::uint32_t frame_duration,
                                                            std::uint8_t qp);
    // The same with another rate control (constant quality for a movie kept as a recording).
    static plenk::video::encode::EncoderConfig video_config(std::uint32_t width, std::uint32_t height,
                                                            std::uint32_t timescale, std::uint32_t frame_duration,
                                                            plenk::video::encode::RateControlMode rate);

    // The H.264 track of a movie made by encoder, with a colour description (the one above
    // unless told) in its sample entry.
    static std::expected<plenk::media::isobmff::mux::TrackConfig, Error> video_track(
        const plenk::video::encode::Encoder& encoder, std::uint32_t width, std::uint32_t height,
        std::uint32_t timescale, VideoColour colour = {});

    // Starts the movie at the current position of the open, empty file fd (which stays the
    // caller's). The encoder's rate is timescale / frame_duration frames per second.
    static std::expected<std::unique_ptr<Mp4Encoder>, Error> create(int fd, std::uint32_t frame_duration,
                                                                    std::uint32_t width, std::uint32_t height,
                                                                    std::uint32_t timescale, std::uint8_t qp);
    // The same with another rate control.
    static std::expected<std::unique_ptr<Mp4Encoder>, Error> create(int fd, std::uint32_t frame_duration,
                                                                    std::uint32_t width, std::uint32_t height,
                                                                    std::uint32_t timescale,
                                                                    plenk::video::encode::RateControlMode rate);

    Mp4Encoder(const Mp4Encoder&) = delete;
    Mp4Encoder& operator=(const Mp4Encoder&) = delete;

    // The whole audio track from the project's mix; before the first push. Progress goes
    // from 0 towards kAudioShare, once before every block.
    std::expected<void, Error> write_audio(const core::timeline::Project& project, const Progress& progress);
    // One frame of tightly packed RGBA (width x 4 bytes per row, top row first) lasting
    // amount units of the timescale.
    std::expected<void, Error> push(std::span<const std::uint8_t> rgba, std::uint32_t amount);
    // The same in two steps, which may run on different threads: the conversion of the RGBA
    // frame into a picture of this encoder's size (see blank_picture), then its push.
    static std::expected<void, Error> convert(std::span<const std::uint8_t> rgba, YuvPicture& picture);
    YuvPicture blank_picture() const { return YuvPicture::with_size(picture_.width, picture_.height); }
    std::expected<void, Error> push(const YuvPicture& picture, std::uint32_t amount);
    // One encoded access unit as the next video sample, with the oldest pending duration.
    std::expected<void, Error> write(const plenk::video::encode::Packet& packet);
    // Flushes the encoder, completes the file and syncs its data; the number of video frames.
    // The encoder is unusable afterwards.
    std::expected<std::uint64_t, Error> finish();

    std::uint64_t written() const { return written_; }
    std::size_t pending() const { return durations_.size(); }

private:
    Mp4Encoder(int fd, plenk::video::encode::Encoder encoder, std::uint32_t width, std::uint32_t height);

    std::expected<void, Error> write_audio_units(std::size_t track, std::vector<std::vector<std::uint8_t>> units,
                                                 std::uint64_t& remaining);

    FdFile file_;
    plenk::video::encode::Encoder encoder_;
    std::optional<plenk::media::isobmff::mux::Mp4Writer> writer_;
    std::deque<std::uint32_t> durations_;
    YuvPicture picture_;
    std::size_t video_track_ = 0;
    std::uint64_t written_ = 0;
    int fd_;
};

}  // namespace orvo::encode
