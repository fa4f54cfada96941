#include "capture_wav.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace orvo::capture::audio {
namespace {

constexpr std::size_t kPendingSamples = 32 * 1024;  // samples of all channels
constexpr std::uint64_t kRiffOverhead = 36;  // RIFF size = data size + 36

Error system_error(std::string_view what, int code) {
    return Error(Error::System{std::string(what) + ": " + std::strerror(code)});
}

Error from_encode(const encode::Error& e) { return Error(Error::System{e.to_string()}); }

}  // namespace

CaptureWav::CaptureWav(core::UniqueFd fd, encode::audio::WavWriter wav, std::uint32_t rate, std::uint16_t channels,
                       std::uint64_t data_bytes, std::uint64_t limit)
    : fd_(std::move(fd)), wav_(wav), rate_(rate), channels_(channels), data_bytes_(data_bytes), limit_(limit) {
    pending_.reserve(kPendingSamples);
}

std::uint64_t CaptureWav::data_limit(std::uint16_t channels) {
    const std::uint64_t block = 2u * channels;
    return (std::numeric_limits<std::uint32_t>::max() - kRiffOverhead) / block * block;
}

std::expected<CaptureWav, Error> CaptureWav::create(const std::filesystem::path& path, std::uint32_t rate,
                                                    std::uint16_t channels,
                                                    std::optional<std::uint64_t> data_bytes) {
    core::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd.valid()) return std::unexpected(system_error("creating " + path.string(), errno));
    auto wav = encode::audio::WavWriter::create(fd.get(), rate, channels);
    if (!wav) return std::unexpected(from_encode(wav.error()));
    std::uint64_t limit = data_limit(channels);
    if (data_bytes) limit = std::min(limit, *data_bytes / (2u * channels) * (2u * channels));
    return CaptureWav(std::move(fd), *wav, rate, channels, 0, limit);
}

CaptureWav CaptureWav::resume(core::UniqueFd fd, std::uint32_t rate, std::uint16_t channels, std::uint64_t data_bytes) {
    auto wav = encode::audio::WavWriter::resume(fd.get(), 0, rate, channels, data_bytes);
    return CaptureWav(std::move(fd), wav, rate, channels, data_bytes, data_limit(channels));
}

std::expected<bool, Error> CaptureWav::add_frame(const std::int16_t* samples) {
    const std::uint64_t block = 2u * channels_;
    if (full_ || data_bytes_ + block > limit_) {
        full_ = true;
        return false;
    }
    pending_.insert(pending_.end(), samples, samples + channels_);
    data_bytes_ += block;
    if (pending_.size() >= kPendingSamples) {
        if (auto r = flush(); !r) return std::unexpected(r.error());
    }
    return true;
}

std::expected<void, Error> CaptureWav::flush() {
    if (pending_.empty()) return {};
    auto r = wav_.write(pending_);
    pending_.clear();
    if (!r) return std::unexpected(from_encode(r.error()));
    // A block is a third to two thirds of a second of sound: the header's sizes follow each one.
    if (auto sized = wav_.finish(); !sized) return std::unexpected(from_encode(sized.error()));
    return {};
}

std::expected<void, Error> CaptureWav::finish() {
    if (auto r = flush(); !r) return r;
    if (auto r = wav_.finish(); !r) return std::unexpected(from_encode(r.error()));
    if (::fsync(fd_.get()) != 0) return std::unexpected(system_error("syncing the sound file", errno));
    fd_.reset();
    return {};
}

}  // namespace orvo::capture::audio
