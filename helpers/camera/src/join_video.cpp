#include "join_video.hpp"

#include "helper_texts.hpp"
#include "orvo_capture/join.hpp"
#include "orvo_encode/frame_fit.hpp"
#include "orvo_encode/mp4_encoder.hpp"
#include "orvo_encode/video_reader.hpp"
#include "orvo_platform/image_scale.hpp"
#include "plenk_media/byte_source.hpp"

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace orvo::camera_helper {

namespace {

using capture::camera::JoinSlice;
using capture::camera::kJoinUnitsPerSecond;
using encode::video::VideoReader;
using plenk::media::source::FileReader;
using plenk::media::source::FileSource;

constexpr std::int64_t kFrameUnits = kJoinUnitsPerSecond / 30;  // one output frame, 1/30 s
constexpr std::int64_t kTicksPerUnit = Tick::TICKS_PER_SECOND / kJoinUnitsPerSecond;

// One opened piece: its reader and where its pictures land in the output frame.
struct OpenPiece {
    VideoReader reader;
    std::optional<platform::PixelScaler> scaler;  // none when the sizes agree
    encode::FittedRect rect;
    std::vector<std::uint8_t> decoded;
};

std::expected<OpenPiece, std::string> open_piece(const JoinSlice& slice, std::uint32_t& width, std::uint32_t& height) {
    using encode::MovieErrc;
    auto file = FileReader::open(slice.path);
    if (!file) return std::unexpected(file.error().to_string());
    auto duration = encode::video::media_duration(std::move(*file));
    if (!duration) {
        if (duration.error().code == MovieErrc::recording_no_video_track) return std::unexpected(std::string(texts::missing_video));
        return std::unexpected(duration.error().message());
    }
    auto source = FileSource::open(slice.path);
    if (!source) return std::unexpected(source.error().to_string());
    auto reader = VideoReader::open(std::make_unique<FileSource>(std::move(*source)), *duration);
    if (!reader) {
        if (reader.error().code == MovieErrc::no_video_track) return std::unexpected(std::string(texts::missing_video));
        return std::unexpected(reader.error().message());
    }
    if (width == 0 && height == 0) {
        width = reader->width();
        height = reader->height();
    }
    OpenPiece piece{std::move(*reader), std::nullopt, {}, {}};
    const std::uint32_t w = piece.reader.width(), h = piece.reader.height();
    piece.rect = encode::fitted_rect(w, h, width, height);
    if (piece.rect.width == 0 || piece.rect.height == 0) return std::unexpected(std::string(texts::invalid_piece_size));
    if (w != width || h != height) piece.scaler.emplace(w, h, piece.rect.width, piece.rect.height);
    piece.decoded.resize(std::size_t{w} * h * 4);
    return piece;
}

// The output picture of source frame `index` of the piece: fitted, centred, black around.
std::expected<void, std::string> compose(OpenPiece& piece, std::size_t index, std::vector<std::uint8_t>& frame,
                                         std::uint32_t width) {
    if (!piece.scaler) {
        if (auto ok = piece.reader.read(index, frame); !ok) return std::unexpected(ok.error().message());
        return {};
    }
    if (auto ok = piece.reader.read(index, piece.decoded); !ok) return std::unexpected(ok.error().message());
    for (std::size_t i = 0; i < frame.size(); i += 4) {
        frame[i] = frame[i + 1] = frame[i + 2] = 0;
        frame[i + 3] = 255;
    }
    const std::size_t stride = std::size_t{width} * 4;
    std::uint8_t* at = frame.data() + std::size_t{piece.rect.top} * stride + std::size_t{piece.rect.left} * 4;
    piece.scaler->scale(piece.decoded.data(), std::size_t{piece.reader.width()} * 4, at, stride);
    return {};
}

class OutputFile {
public:
    explicit OutputFile(int fd) : fd_(fd) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::expected<void, std::string> join_movies(const std::filesystem::path& output, std::string_view input) {
    auto slices = core::json::from_text<std::vector<JoinSlice>>(input);
    if (!slices) return std::unexpected(slices.error().to_string());
    for (const JoinSlice& s : *slices)
        if (s.length <= 0) return std::unexpected(std::string(texts::invalid_piece_length));

    // The result's length, padded by one frame that repeats the end when it is off the frame grid.
    std::int64_t joined = 0;
    for (const JoinSlice& s : *slices) {
        if (__builtin_add_overflow(joined, s.length, &joined)) return std::unexpected(std::string(texts::invalid_piece_length));
    }
    const bool padded = joined % kFrameUnits != 0;
    const std::int64_t total = padded ? joined + kFrameUnits : joined;
    const std::int64_t frames = (total + kFrameUnits - 1) / kFrameUnits;

    // The first piece decides the picture size; with no piece it stays 0 x 0, which the
    // encoder refuses.
    std::uint32_t width = 0, height = 0;
    std::optional<OpenPiece> piece;
    std::size_t piece_index = 0;
    if (!slices->empty()) {
        auto first = open_piece(slices->front(), width, height);
        if (!first) return std::unexpected(first.error());
        piece.emplace(std::move(*first));
    }

    OutputFile file(::open(output.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0) return std::unexpected(std::string(std::strerror(errno)));
    auto encoder = encode::Mp4Encoder::create(file.get(), static_cast<std::uint32_t>(kFrameUnits), width, height,
                                              static_cast<std::uint32_t>(kJoinUnitsPerSecond),
                                              plenk::video::encode::Crf{16.0f});
    if (!encoder) return std::unexpected(encoder.error().to_string());

    std::vector<std::uint8_t> frame(std::size_t{width} * height * 4);
    std::int64_t piece_begin = 0;  // where the current piece starts in the result
    std::optional<std::pair<std::size_t, std::size_t>> shown;  // (piece, source frame) in `frame`
    for (std::int64_t k = 0; k < frames; ++k) {
        const std::int64_t at = k * kFrameUnits;
        // Advance to the piece on screen at `at`; the padding belongs to the last piece.
        while (at >= piece_begin + (*slices)[piece_index].length && piece_index + 1 < slices->size()) {
            piece_begin += (*slices)[piece_index].length;
            ++piece_index;
            auto next = open_piece((*slices)[piece_index], width, height);
            if (!next) return std::unexpected(next.error());
            piece.emplace(std::move(*next));
        }
        const JoinSlice& s = (*slices)[piece_index];
        std::int64_t source_ticks;
        if (at < joined) {
            source_ticks = (s.start + (at - piece_begin)) * kTicksPerUnit;
        } else {
            // The padding frame plays the piece's last frame time again, stretched when shorter.
            const std::int64_t x = std::min(kFrameUnits, s.length);
            source_ticks = (s.start + s.length - x) * kTicksPerUnit + (at - joined) * x * kTicksPerUnit / kFrameUnits;
        }
        const std::size_t index = piece->reader.frame_at(Tick{source_ticks});
        if (!shown || shown->first != piece_index || shown->second != index) {
            if (auto ok = compose(*piece, index, frame, width); !ok) return ok;
            shown = std::pair{piece_index, index};
        }
        const std::int64_t amount = k + 1 < frames ? kFrameUnits : total - at;
        if (auto ok = (*encoder)->push(frame, static_cast<std::uint32_t>(amount)); !ok)
            return std::unexpected(ok.error().to_string());
    }
    auto finished = (*encoder)->finish();
    if (!finished) return std::unexpected(finished.error().to_string());
    return {};
}

}  // namespace orvo::camera_helper
