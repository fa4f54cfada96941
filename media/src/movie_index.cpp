#include "plenk_media/byte_source.hpp"
#include "plenk_media/movie.hpp"

#include <algorithm>
#include <numeric>

namespace plenk::media::isobmff::demux {
namespace {

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t out;
    if (__builtin_add_overflow(a, b, &out)) return b > 0 ? std::numeric_limits<std::int64_t>::max()
                                                         : std::numeric_limits<std::int64_t>::min();
    return out;
}

}  // namespace

Sample::Sample(std::uint64_t offset, std::int64_t dts, std::int64_t composition_offset, std::uint32_t size,
               std::uint32_t duration, std::uint32_t description, bool sync) {
    const std::int64_t c = std::clamp(composition_offset, kMinCompositionOffset, kMaxCompositionOffset);
    const auto bits = static_cast<std::uint64_t>(c);
    store(0, offset);
    store(8, dts);
    store(16, size);
    store(20, duration);
    store(24, description);
    store(28, static_cast<std::uint32_t>(bits));
    bytes_[32] = static_cast<std::uint8_t>((sync ? kSyncBit : 0) | ((bits >> 32) & 1 ? kOffsetHighBit : 0));
}

std::int64_t Sample::composition_offset() const {
    const std::uint64_t low = load<std::uint32_t>(28);
    // Bit 32 is the sign of the 33-bit value.
    return (bytes_[32] & kOffsetHighBit) ? static_cast<std::int64_t>(low) - (std::int64_t{1} << 32)
                                         : static_cast<std::int64_t>(low);
}

std::int64_t Sample::pts() const { return saturating_add(dts(), composition_offset()); }

void Track::finish_indexes() {
    sync_indices.clear();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i].sync()) sync_indices.push_back(static_cast<std::uint32_t>(i));
    }
    display_order.resize(samples.size());
    std::iota(display_order.begin(), display_order.end(), std::uint32_t{0});
    // Compared straight from the records, with no copy of the times: most tracks are already in
    // presentation order and need no sort at all.
    const auto before = [this](std::uint32_t a, std::uint32_t b) {
        return std::pair(samples[a].pts(), a) < std::pair(samples[b].pts(), b);
    };
    if (!std::is_sorted(display_order.begin(), display_order.end(), before)) {
        std::sort(display_order.begin(), display_order.end(), before);
    }
}

bool Track::has_mixed_descriptions() const {
    return std::adjacent_find(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) {
               return a.description() != b.description();
           }) != samples.end();
}

std::optional<std::size_t> Mp4File::track_of_kind(TrackKind kind) const {
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].kind == kind) return i;
    }
    return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, Error> Mp4File::read_sample(const source::ByteSource& source,
                                                                     std::size_t track, std::size_t sample) const {
    if (track >= tracks.size()) return std::unexpected(Error::no_such_track(track));
    if (sample >= tracks[track].samples.size()) return std::unexpected(Error::no_such_sample(sample));
    const Sample& s = tracks[track].samples[sample];
    const std::uint64_t o = s.offset(), n = s.size();
    if (o > std::numeric_limits<std::uint64_t>::max() - n) return std::unexpected(Error::truncated("sample"));
    if (source.len() < o + n) return std::unexpected(Error::truncated("sample data"));
    std::vector<std::uint8_t> buf(n);
    if (auto read = source.read_at(o, buf); !read) return std::unexpected(Error::io(read.error()));
    return buf;
}

SampleBudget SampleBudget::make(std::uint64_t file_length) {
    return SampleBudget{std::clamp<std::uint64_t>(file_length / 4, 0x100000, 0x4000000), file_length};
}

std::expected<void, Error> SampleBudget::take(std::uint64_t count) {
    if (samples < count) return std::unexpected(Error::too_large("sample count"));
    samples -= count;
    return {};
}

}  // namespace plenk::media::isobmff::demux
