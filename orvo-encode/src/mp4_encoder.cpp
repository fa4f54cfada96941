#include "orvo_encode/mp4_encoder.hpp"

#include "orvo_encode/mixer.hpp"
#include "orvo_render/stage_clock.hpp"
#include "plenk_audio/encoder.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <unistd.h>

namespace orvo::encode {
namespace {

namespace mux = plenk::media::isobmff::mux;
namespace venc = plenk::video::encode;
using plenk::media::isobmff::AvcConfig;
using plenk::media::isobmff::CodecConfig;
using plenk::media::isobmff::ColorInfo;
using plenk::media::isobmff::SampleEntry;

template <class E>
std::unexpected<Error> fail(E e) {
    return std::unexpected(Error{std::move(e)});
}

}  // namespace

venc::EncoderConfig Mp4Encoder::video_config(std::uint32_t width, std::uint32_t height, std::uint32_t timescale,
                                             std::uint32_t frame_duration, std::uint8_t qp) {
    return video_config(width, height, timescale, frame_duration, venc::Cqp{qp});
}

venc::EncoderConfig Mp4Encoder::video_config(std::uint32_t width, std::uint32_t height, std::uint32_t timescale,
                                             std::uint32_t frame_duration, venc::RateControlMode rate) {
    venc::EncoderConfig config = venc::EncoderConfig::make(width, height, timescale, frame_duration);
    config.rate_control = rate;
    config.preset = venc::SpeedPreset::Speed;
    config.bframes = 0;
    config.length_prefixed = true;
    config.aud = false;
    config.colour_primaries = kPrimaries;
    config.transfer_characteristics = kTransfer;
    config.matrix_coefficients = kMatrix;
    config.full_range = false;
    return config;
}

std::expected<mux::TrackConfig, Error> Mp4Encoder::video_track(const venc::Encoder& encoder, std::uint32_t width,
                                                                std::uint32_t height, std::uint32_t timescale,
                                                                VideoColour colour) {
    if (width > std::numeric_limits<std::uint16_t>::max() || height > std::numeric_limits<std::uint16_t>::max()) {
        return fail(Fault::IntegralRange);
    }
    auto avcc = AvcConfig::parse(encoder.avcc());
    if (!avcc) return fail(avcc.error());
    SampleEntry entry = SampleEntry::video_entry(plenk::media::isobmff::FourCc("avc1"), CodecConfig{std::move(*avcc)},
                                                 static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    entry.video->colour = ColorInfo{ColorInfo::Nclx{colour.primaries, colour.transfer, colour.matrix, colour.full_range}};
    return mux::TrackConfig::make(std::move(entry), timescale);
}

Mp4Encoder::Mp4Encoder(int fd, venc::Encoder encoder, std::uint32_t width, std::uint32_t height)
    : file_(fd), encoder_(std::move(encoder)), picture_(YuvPicture::with_size(width, height)), fd_(fd) {}

std::expected<std::unique_ptr<Mp4Encoder>, Error> Mp4Encoder::create(int fd, std::uint32_t frame_duration,
                                                                     std::uint32_t width, std::uint32_t height,
                                                                     std::uint32_t timescale, std::uint8_t qp) {
    return create(fd, frame_duration, width, height, timescale, venc::Cqp{qp});
}

std::expected<std::unique_ptr<Mp4Encoder>, Error> Mp4Encoder::create(int fd, std::uint32_t frame_duration,
                                                                     std::uint32_t width, std::uint32_t height,
                                                                     std::uint32_t timescale,
                                                                     venc::RateControlMode rate) {
    auto encoder = venc::Encoder::make(video_config(width, height, timescale, frame_duration, rate));
    if (!encoder) return fail(encoder.error());
    if (width > std::numeric_limits<std::uint16_t>::max() || height > std::numeric_limits<std::uint16_t>::max()) {
        return fail(Fault::IntegralRange);
    }
    std::unique_ptr<Mp4Encoder> out(new Mp4Encoder(fd, std::move(*encoder), width, height));

    mux::WriterOptions options;
    options.timescale = timescale;
    auto writer = mux::Mp4Writer::create(out->file_, std::move(options));
    if (!writer) return fail(writer.error());
    out->writer_.emplace(std::move(*writer));

    auto config = video_track(out->encoder_, width, height, timescale);
    if (!config) return std::unexpected(config.error());
    auto track = out->writer_->add_track(std::move(*config));
    if (!track) return fail(track.error());
    out->video_track_ = *track;
    return out;
}

std::expected<void, Error> Mp4Encoder::write_audio_units(std::size_t track,
                                                         std::vector<std::vector<std::uint8_t>> units,
                                                         std::uint64_t& remaining) {
    for (const auto& unit : units) {
        if (remaining == 0) break;
        const auto duration = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, kAudioUnit));
        if (auto ok = writer_->write_sample(track, mux::SampleData{unit, duration, 0, true}); !ok) {
            return fail(ok.error());
        }
        remaining -= duration;
    }
    return {};
}

std::expected<void, Error> Mp4Encoder::write_audio(const core::timeline::Project& project, const Progress& progress) {
    const render::stage_clock::StageTimer timer(render::stage_clock::Stage::audio);
    auto mixer = audio::Mixer::open(project);
    if (!mixer) return std::unexpected(mixer.error());

    plenk::audio::aac::EncoderSettings settings;
    settings.rate = plenk::audio::aac::RateMode::cbr(kAudioBitrate);
    settings.bandwidth.reset();
    settings.channels = kAudioChannels;
    settings.sample_rate = kAudioRate;
    settings.tns = false;
    settings.mid_side = true;
    settings.kbd_window = true;
    settings.adts = false;
    auto aac = plenk::audio::aac::Encoder::create(settings);
    if (!aac) return fail(aac.error());

    mux::TrackConfig config =
        mux::TrackConfig::make(SampleEntry::aac(aac->audio_specific_config(), kAudioChannels, kAudioRate), kAudioRate);
    config.media_start = kAudioPriming;
    config.roll = -1;
    auto track = writer_->add_track(std::move(config));
    if (!track) return fail(track.error());

    const std::int64_t units = mixer->duration().to_rational_round(1, kAudioRate);
    const std::uint64_t total = units < 1 ? 1 : static_cast<std::uint64_t>(units);
    std::uint64_t remaining = total + kAudioPriming;

    std::vector<audio::StereoFrame> block(kAudioBlock);
    std::vector<float> left(kAudioBlock), right(kAudioBlock);
    for (std::uint64_t pos = 0; pos < total;) {
        const double share = static_cast<double>(pos) / static_cast<double>(total);
        if (auto ok = progress(static_cast<float>(kAudioShare * share)); !ok) return ok;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kAudioBlock, total - pos));
        if (auto ok = mixer->block(pos, kAudioRate, std::span(block).first(n)); !ok) return ok;
        for (std::size_t i = 0; i < n; ++i) {
            left[i] = block[i][0];
            right[i] = block[i][1];
        }
        const std::span<const float> channels[] = {std::span(left).first(n), std::span(right).first(n)};
        auto made = aac->encode(channels);
        if (!made) return fail(made.error());
        if (auto ok = write_audio_units(*track, std::move(*made), remaining); !ok) return ok;
        pos += n;
    }
    if (auto ok = write_audio_units(*track, aac->flush(), remaining); !ok) return ok;
    if (remaining != 0) return fail(Fault::IncompleteAudio);
    return {};
}

std::expected<void, Error> Mp4Encoder::push(std::span<const std::uint8_t> rgba, std::uint32_t amount) {
    if (auto ok = convert(rgba, picture_); !ok) return ok;
    return push(picture_, amount);
}

std::expected<void, Error> Mp4Encoder::convert(std::span<const std::uint8_t> rgba, YuvPicture& picture) {
    const render::stage_clock::StageTimer converting(render::stage_clock::Stage::rgba_to_yuv);
    return rgba_to_yuv420(rgba, picture);
}

std::expected<void, Error> Mp4Encoder::push(const YuvPicture& picture, std::uint32_t amount) {
    const auto bytes = [](const YuvPicture& p) { return std::uint64_t{p.y.size()} + p.u.size() + p.v.size(); };
    if (picture.width != picture_.width || picture.height != picture_.height || bytes(picture) != bytes(picture_))
        return fail(Error::FrameLength{bytes(picture), bytes(picture_), "Y'CbCr 4:2:0"});
    const render::stage_clock::StageTimer encoding(render::stage_clock::Stage::video_encode);
    const auto index = static_cast<std::int64_t>(written_ + durations_.size());
    durations_.push_back(amount);
    const venc::InputFrame frame{picture.y, picture.u, picture.v, picture.width, picture.chroma_width};
    auto packets = encoder_.encode(frame, index);
    if (!packets) return fail(packets.error());
    for (const venc::Packet& packet : *packets) {
        if (auto ok = write(packet); !ok) return ok;
    }
    return {};
}

std::expected<void, Error> Mp4Encoder::write(const venc::Packet& packet) {
    if (durations_.empty()) return fail(Fault::ExtraEncodedFrame);
    const std::uint32_t duration = durations_.front();
    const auto expected = static_cast<std::int64_t>(written_);
    if (packet.pts != expected || packet.dts != expected) return fail(Fault::EncoderReordering);
    if (auto ok = writer_->write_sample(video_track_, mux::SampleData{packet.data, duration, 0, packet.keyframe}); !ok) {
        return fail(ok.error());
    }
    durations_.pop_front();
    ++written_;
    return {};
}

std::expected<std::uint64_t, Error> Mp4Encoder::finish() {
    render::stage_clock::StageTimer encoding(render::stage_clock::Stage::video_encode);
    for (const venc::Packet& packet : encoder_.flush()) {
        if (auto ok = write(packet); !ok) return std::unexpected(ok.error());
    }
    encoding.stop();
    if (!durations_.empty() || written_ == 0) return fail(Fault::IncompleteExport);
    if (auto ok = writer_->finish(); !ok) return fail(ok.error());
    if (::fdatasync(fd_) != 0) return fail(Error::Io{std::error_code(errno, std::system_category())});
    return written_;
}

}  // namespace orvo::encode

static_assert(orvo::encode::VideoColour{}.primaries == orvo::encode::Mp4Encoder::kPrimaries &&
              orvo::encode::VideoColour{}.transfer == orvo::encode::Mp4Encoder::kTransfer &&
              orvo::encode::VideoColour{}.matrix == orvo::encode::Mp4Encoder::kMatrix);
