// Fuzz target of the movie reader: open and index any bytes as a movie. Whatever opens must
// keep the index invariants: the display order is a permutation sorted by presentation time,
// the sync list names exactly the sync samples, the index stays within the sample budget, and
// sample reads either return the sample's bytes or an error.

#include "plenk_media/byte_source.hpp"
#include "plenk_media/demux.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace {

using namespace plenk::media;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

class BytesSource final : public source::ByteSource {
public:
    explicit BytesSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t len() const override { return bytes_.size(); }
    std::expected<void, source::IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> buf) const override {
        if (offset > bytes_.size() || buf.size() > bytes_.size() - offset) return std::unexpected(source::eof());
        if (!buf.empty()) std::memcpy(buf.data(), bytes_.data() + offset, buf.size());
        return {};
    }

private:
    std::span<const std::uint8_t> bytes_;
};

void check_track(const isobmff::demux::Track& t) {
    const auto& s = t.samples;
    require(t.display_order.size() == s.size());
    std::vector<bool> seen(s.size());
    for (std::size_t k = 0; k < t.display_order.size(); ++k) {
        const std::uint32_t i = t.display_order[k];
        require(i < s.size() && !seen[i]);
        seen[i] = true;
        if (k > 0) require(s[t.display_order[k - 1]].pts() <= s[i].pts());
    }
    std::size_t syncs = 0;
    for (const auto& sample : s) syncs += sample.sync();
    require(syncs == t.sync_indices.size());
    for (const std::uint32_t i : t.sync_indices) require(i < s.size() && s[i].sync());
    require(t.description_codecs.size() == t.descriptions.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const BytesSource src(std::span(data, size));
    const auto movie = isobmff::demux::open(src);
    if (!movie) {
        require(!movie.error().to_string().empty());
        return 0;
    }
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < movie->tracks.size(); ++i) {
        const auto& t = movie->tracks[i];
        check_track(t);
        total += t.samples.size();
        for (const std::size_t k : {std::size_t{0}, t.samples.size() - 1}) {
            if (k >= t.samples.size()) continue;
            const auto bytes = movie->read_sample(src, i, k);
            if (bytes) require(bytes->size() == t.samples[k].size());
        }
        require(!movie->read_sample(src, i, t.samples.size()));
    }
    require(total <= isobmff::demux::SampleBudget::make(size).samples);
    require(!movie->read_sample(src, movie->tracks.size(), 0));
    return 0;
}
