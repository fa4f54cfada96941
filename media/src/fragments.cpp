// Movie fragments: the samples of each 'traf' of a 'moof', from its 'tfhd', 'tfdt' and 'trun'
// boxes and the track-extends defaults.
#include "plenk_media/boxes.hpp"
#include "plenk_media/endian.hpp"

#include "movie_parts.hpp"

#include <algorithm>
#include <limits>
#include <new>

namespace plenk::media::isobmff::demux {
namespace {

constexpr std::uint64_t kFragmentU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kFragmentI64Max = std::numeric_limits<std::int64_t>::max();

// tfhd flags
constexpr std::uint32_t kBaseDataOffset = 0x000001, kDescriptionIndex = 0x000002, kDefaultDuration = 0x000008,
                        kDefaultSize = 0x000010, kDefaultFlags = 0x000020, kBaseIsMoof = 0x020000;
// trun flags
constexpr std::uint32_t kDataOffset = 0x001, kFirstSampleFlags = 0x004, kSampleDuration = 0x100,
                        kSampleSize = 0x200, kSampleFlags = 0x400, kCompositionOffset = 0x800;
constexpr std::uint32_t kNonSync = 0x10000;

struct Defaults {
    std::uint32_t description = 0, duration = 0, size = 0, flags = 0;
};

struct TrafBoxes {
    std::optional<std::span<const std::uint8_t>> tfhd, tfdt;
    std::vector<std::span<const std::uint8_t>> truns;
};

std::int64_t add_duration(std::int64_t dts, std::uint32_t duration) {
    return dts > kFragmentI64Max - std::int64_t{duration} ? kFragmentI64Max : dts + duration;
}

// Room for count more samples. The capacity grows geometrically, but never beyond what the
// sample budget still allows, so the index never holds more room than the budget bounds.
std::expected<void, Error> make_room(std::vector<Sample>& samples, std::uint64_t count, std::uint64_t budget_left) {
    const std::uint64_t need = samples.size() + count;
    if (need <= samples.capacity()) return {};
    const std::uint64_t ceiling = need + budget_left;
    const std::uint64_t grown = std::min<std::uint64_t>(std::max<std::uint64_t>(need, samples.capacity() * 2), ceiling);
    try {
        samples.reserve(grown);
    } catch (const std::bad_alloc&) {
        return std::unexpected(Error::too_large("sample count"));
    } catch (const std::length_error&) {
        return std::unexpected(Error::too_large("sample count"));
    }
    return {};
}

std::expected<void, Error> read_trun(std::span<const std::uint8_t> p, const Defaults& d, std::uint64_t base,
                                     std::uint64_t& pos, Track& track, std::int64_t& next_dts,
                                     SampleBudget& budget) {
    Reader r(p, "trun");
    if (p.size() < 8) return std::unexpected(Error::truncated("trun"));
    const std::uint32_t g = load_be32(p.data());
    const std::uint32_t count = load_be32(p.data() + 4);
    (void)r.skip(8);
    const std::uint8_t version = static_cast<std::uint8_t>(g >> 24);
    const std::uint64_t m = ((g & kSampleDuration) != 0) + ((g & kSampleSize) != 0) + ((g & kSampleFlags) != 0) +
                            ((g & kCompositionOffset) != 0);
    if (m > 0 && 4 * m * count > p.size() - 8) return std::unexpected(Error::truncated("trun"));
    if (m == 0) {
        const std::uint64_t bytes = std::uint64_t{count} * std::max<std::uint32_t>(d.size, 1);
        if (budget.bytes < bytes) return std::unexpected(Error::too_large("trun sample count"));
        budget.bytes -= bytes;
    }
    if (auto ok = budget.take(count); !ok) return std::unexpected(ok.error());

    if (g & kDataOffset) {
        const auto off = r.u32();
        if (!off) return std::unexpected(off.error());
        pos = base + static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(*off)));
    }
    std::optional<std::uint32_t> first_flags;
    if (g & kFirstSampleFlags) {
        const auto f = r.u32();
        if (!f) return std::unexpected(f.error());
        first_flags = *f;
    }
    if (count == 0) return {};
    if (auto ok = make_room(track.samples, count, budget.samples); !ok) return std::unexpected(ok.error());

    const auto field = [&](std::uint32_t flag, std::uint32_t fallback) -> std::expected<std::uint32_t, Error> {
        if (!(g & flag)) return fallback;
        return r.u32();
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto duration = field(kSampleDuration, d.duration);
        if (!duration) return std::unexpected(duration.error());
        const auto size = field(kSampleSize, d.size);
        if (!size) return std::unexpected(size.error());
        auto flags = field(kSampleFlags, d.flags);
        if (!flags) return std::unexpected(flags.error());
        if (i == 0 && first_flags) flags = *first_flags;
        const auto cto = field(kCompositionOffset, 0);
        if (!cto) return std::unexpected(cto.error());
        const std::int64_t offset = version == 0 ? std::int64_t{*cto} : std::int64_t{static_cast<std::int32_t>(*cto)};
        track.samples.emplace_back(pos, next_dts, offset, *size, *duration, d.description, (*flags & kNonSync) == 0);
        next_dts = add_duration(next_dts, *duration);
        pos = pos > kFragmentU64Max - *size ? kFragmentU64Max : pos + *size;
    }
    return {};
}

std::expected<void, Error> read_traf(std::uint64_t moof_offset, std::span<const std::uint8_t> payload,
                                     std::vector<Track>& tracks, const TrackIds& ids, const TrexTable& trex,
                                     std::vector<std::int64_t>& next_dts, SampleBudget& budget, std::uint64_t& d) {
    TrafBoxes parts;
    BoxIter it(payload);
    while (auto item = it.next()) {
        if (!*item) return std::unexpected(item->error());
        const Box& b = **item;
        if (b.type == FourCc("tfhd")) parts.tfhd = b.payload;
        if (b.type == FourCc("tfdt")) parts.tfdt = b.payload;
        if (b.type == FourCc("trun")) parts.truns.push_back(b.payload);
    }
    if (!parts.tfhd) return std::unexpected(Error::invalid("traf without tfhd"));
    const auto tfhd = *parts.tfhd;
    if (tfhd.size() < 8) return std::unexpected(Error::truncated("tfhd"));
    const std::uint32_t f = load_be32(tfhd.data());
    const std::uint32_t track_id = load_be32(tfhd.data() + 4);
    const auto target = ids.find(track_id);
    if (target == ids.end()) return {};
    Track& track = tracks[target->second];
    std::int64_t& dts = next_dts[target->second];

    Defaults def;
    if (const auto t = trex.find(track_id); t != trex.end()) {
        def = {t->second.default_sample_description_index, t->second.default_sample_duration,
               t->second.default_sample_size, t->second.default_sample_flags};
    }
    Reader r(tfhd, "tfhd");
    (void)r.skip(8);
    std::uint64_t base = (f & kBaseIsMoof) ? moof_offset : d;
    if (f & kBaseDataOffset) {
        const auto v = r.u64();
        if (!v) return std::unexpected(v.error());
        base = *v;
    }
    for (const auto& [flag, slot] : {std::pair{kDescriptionIndex, &def.description}, std::pair{kDefaultDuration, &def.duration},
                                     std::pair{kDefaultSize, &def.size}, std::pair{kDefaultFlags, &def.flags}}) {
        if (!(f & flag)) continue;
        const auto v = r.u32();
        if (!v) return std::unexpected(v.error());
        *slot = *v;
    }

    if (parts.tfdt) {
        const auto t = *parts.tfdt;
        if (t.size() < 4) return std::unexpected(Error::truncated("tfdt"));
        if (t[0] == 1) {
            if (t.size() < 12) return std::unexpected(Error::truncated("tfdt"));
            dts = static_cast<std::int64_t>(std::min<std::uint64_t>(load_be64(t.data() + 4), kFragmentI64Max));
        } else {
            if (t.size() < 8) return std::unexpected(Error::truncated("tfdt"));
            dts = load_be32(t.data() + 4);
        }
    }

    d = base;
    for (const auto trun : parts.truns) {
        if (auto ok = read_trun(trun, def, base, d, track, dts, budget); !ok) {
            return std::unexpected(ok.error());
        }
    }
    return {};
}

}  // namespace

std::expected<void, Error> parse_moof(std::uint64_t moof_offset, std::span<const std::uint8_t> payload,
                                      std::vector<Track>& tracks, const TrackIds& ids, const TrexTable& trex,
                                      std::vector<std::int64_t>& next_dts, SampleBudget& budget) {
    std::uint64_t d = moof_offset;
    BoxIter it(payload);
    while (auto item = it.next()) {
        if (!*item) return std::unexpected(item->error());
        if ((*item)->type != FourCc("traf")) continue;
        if (auto ok = read_traf(moof_offset, (*item)->payload, tracks, ids, trex, next_dts, budget, d); !ok) {
            return std::unexpected(ok.error());
        }
    }
    return {};
}

}  // namespace plenk::media::isobmff::demux
