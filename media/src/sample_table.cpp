// The sample tables of one 'stbl' and their expansion into the sample index, in one forward
// pass over the chunks with forward-only cursors over the other tables.
#include "plenk_media/boxes.hpp"
#include "plenk_media/endian.hpp"

#include "track_parse.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <new>

namespace plenk::media::isobmff::demux {
namespace {

constexpr std::string_view kStblChild = "stbl child";
constexpr std::uint64_t kPcmPieceBytes = 16'777'216;
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();

struct ChunkMapEntry {
    std::uint32_t first_chunk, samples_per_chunk, description;
};

struct Run {
    std::uint32_t count;
    std::uint32_t value;
};

struct Tables {
    std::vector<std::uint64_t> chunk_offsets;
    std::vector<ChunkMapEntry> chunk_map;
    std::uint32_t constant_size = 0;
    std::vector<std::uint32_t> sizes;
    std::uint64_t sample_count = 0;
    std::vector<Run> time_runs;
    std::vector<Run> offset_runs;
    std::optional<std::vector<std::uint32_t>> sync;
    std::vector<std::pair<FourCc, std::vector<std::pair<std::uint32_t, std::uint32_t>>>> groups;
    std::map<FourCc, std::vector<Bytes>> group_descriptions;
};

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > kU64Max - b ? kU64Max : a + b; }
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) { return b != 0 && a > kU64Max / b ? kU64Max : a * b; }
std::int64_t sat_add_i64(std::int64_t a, std::uint64_t b) {
    return b > static_cast<std::uint64_t>(kI64Max - a) ? kI64Max : a + static_cast<std::int64_t>(b);
}

// The entries of a table box: count at byte 4 and count entries of entry_size bytes from 8.
std::expected<std::span<const std::uint8_t>, Error> table_entries(std::span<const std::uint8_t> p,
                                                                  std::uint64_t entry_size, std::uint64_t& count) {
    if (p.size() < 8) return std::unexpected(Error::truncated(kStblChild));
    count = load_be32(p.data() + 4);
    if (count * entry_size > p.size() - 8) return std::unexpected(Error::truncated(kStblChild));
    return p.subspan(8, count * entry_size);
}

std::expected<std::vector<Run>, Error> read_runs(std::span<const std::uint8_t> p) {
    std::uint64_t count = 0;
    const auto e = table_entries(p, 8, count);
    if (!e) return std::unexpected(e.error());
    std::vector<Run> runs(count);
    for (std::uint64_t i = 0; i < count; ++i) runs[i] = {load_be32(e->data() + 8 * i), load_be32(e->data() + 8 * i + 4)};
    return runs;
}

std::expected<void, Error> read_sizes(std::span<const std::uint8_t> p, std::uint64_t file_length, Tables& t) {
    if (p.size() < 12) return std::unexpected(Error::truncated(kStblChild));
    const std::uint32_t size = load_be32(p.data() + 4), count = load_be32(p.data() + 8);
    if (size != 0) {
        t.constant_size = size;
        t.sample_count = std::min<std::uint64_t>(count, file_length / size);
        return {};
    }
    if (std::uint64_t{count} * 4 > p.size() - 12) return std::unexpected(Error::truncated(kStblChild));
    t.sizes.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) t.sizes[i] = load_be32(p.data() + 12 + 4 * std::size_t{i});
    t.constant_size = 0;
    t.sample_count = count;
    return {};
}

std::expected<void, Error> read_compact_sizes(std::span<const std::uint8_t> p, Tables& t) {
    if (p.size() < 12) return std::unexpected(Error::truncated(kStblChild));
    const std::uint8_t field = p[7];
    const std::uint32_t count = load_be32(p.data() + 8);
    if (field != 4 && field != 8 && field != 16) return std::unexpected(Error::invalid(fmt::format("stz2 field size {}", field)));
    if ((std::uint64_t{field} * count + 7) / 8 > p.size() - 12) return std::unexpected(Error::truncated("stz2"));
    const std::uint8_t* d = p.data() + 12;
    t.sizes.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        t.sizes[i] = field == 4    ? (i % 2 == 0 ? d[i / 2] >> 4 : d[i / 2] & 0x0F)
                     : field == 8  ? d[i]
                                   : load_be16(d + 2 * i);
    }
    t.sample_count = count;
    return {};
}

std::expected<void, Error> read_sbgp(std::span<const std::uint8_t> p, Tables& t) {
    if (p.size() < 8) return std::unexpected(Error::truncated(kStblChild));
    Reader r(p, kStblChild);
    (void)r.skip(4);
    const FourCc type = *r.fourcc();
    if (p[0] == 1) {
        if (auto s = r.skip(4); !s) return std::unexpected(s.error());
    }
    const auto count = r.u32();
    if (!count) return std::unexpected(count.error());
    if (std::uint64_t{*count} * 8 > r.remaining()) return std::unexpected(Error::truncated(kStblChild));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs(*count);
    for (auto& run : runs) run = {*r.u32(), *r.u32()};
    t.groups.emplace_back(type, std::move(runs));
    return {};
}

std::expected<void, Error> read_sgpd(std::span<const std::uint8_t> p, Tables& t) {
    Reader r(p, kStblChild);
    const auto head = r.full_header();
    if (!head) return std::unexpected(head.error());
    const std::uint8_t v = head->first;
    const auto type = r.fourcc();
    if (!type) return std::unexpected(type.error());
    std::uint32_t default_length = 0;
    if (v >= 1) {
        const auto len = r.u32();
        if (!len) return std::unexpected(len.error());
        default_length = *len;
        if (v >= 2) {
            if (auto s = r.skip(4); !s) return std::unexpected(s.error());
        }
    }
    const auto count = r.u32();
    if (!count) return std::unexpected(count.error());
    std::vector<Bytes> entries;
    for (std::uint32_t i = 0; i < *count; ++i) {
        std::uint32_t length = default_length;
        if (v >= 1 && default_length == 0) {
            const auto len = r.u32();
            if (!len) return std::unexpected(len.error());
            length = *len;
        }
        if (length == 0) {
            const auto rest = r.rest();
            entries.emplace_back(rest.begin(), rest.end());
            break;
        }
        const auto entry = r.bytes(length);
        if (!entry) return std::unexpected(entry.error());
        entries.emplace_back(entry->begin(), entry->end());
    }
    t.group_descriptions[*type] = std::move(entries);
    return {};
}

std::expected<void, Error> read_stsd(std::span<const std::uint8_t> p, Track& track, bool quicktime) {
    std::uint64_t count = 0;
    if (auto e = table_entries(p, 8, count); !e) return std::unexpected(e.error());
    BoxIter it(p.subspan(8));
    for (std::uint64_t n = 0; n < count; ++n) {
        auto item = it.next();
        if (!item) break;
        if (!*item) return std::unexpected(item->error());
        auto entry = parse_sample_entry((*item)->type, (*item)->payload, track.handler, quicktime);
        if (!entry) return std::unexpected(entry.error());
        track.descriptions.push_back(std::move(*entry));
    }
    return {};
}

std::expected<void, Error> read_tables(std::span<const std::uint8_t> payload, Track& track, bool quicktime,
                                       std::uint64_t file_length, Tables& t) {
    BoxIter it(payload);
    while (auto item = it.next()) {
        if (!*item) return std::unexpected(item->error());
        const FourCc type = (*item)->type;
        const auto p = (*item)->payload;
        std::expected<void, Error> ok;
        std::uint64_t count = 0;
        if (type == FourCc("stts") || type == FourCc("ctts")) {
            auto runs = read_runs(p);
            if (!runs) return std::unexpected(runs.error());
            (type == FourCc("stts") ? t.time_runs : t.offset_runs) = std::move(*runs);
        } else if (type == FourCc("stsc")) {
            const auto e = table_entries(p, 12, count);
            if (!e) return std::unexpected(e.error());
            t.chunk_map.resize(count);
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::uint8_t* q = e->data() + 12 * i;
                t.chunk_map[i] = {load_be32(q), load_be32(q + 4), load_be32(q + 8)};
            }
        } else if (type == FourCc("stco") || type == FourCc("co64")) {
            const std::uint64_t width = type == FourCc("stco") ? 4 : 8;
            const auto e = table_entries(p, width, count);
            if (!e) return std::unexpected(e.error());
            t.chunk_offsets.resize(count);
            for (std::uint64_t i = 0; i < count; ++i) {
                t.chunk_offsets[i] = width == 4 ? load_be32(e->data() + 4 * i) : load_be64(e->data() + 8 * i);
            }
        } else if (type == FourCc("stss")) {
            const auto e = table_entries(p, 4, count);
            if (!e) return std::unexpected(e.error());
            std::vector<std::uint32_t> sync(count);
            for (std::uint64_t i = 0; i < count; ++i) sync[i] = load_be32(e->data() + 4 * i);
            std::sort(sync.begin(), sync.end());
            t.sync = std::move(sync);
        } else if (type == FourCc("stsz")) {
            ok = read_sizes(p, file_length, t);
        } else if (type == FourCc("stz2")) {
            ok = read_compact_sizes(p, t);
        } else if (type == FourCc("stsd")) {
            ok = read_stsd(p, track, quicktime);
        } else if (type == FourCc("sdtp")) {
            if (p.size() < 4) return std::unexpected(Error::truncated(kStblChild));
            track.dependency_flags.assign(p.begin() + 4, p.end());
        } else if (type == FourCc("sbgp")) {
            ok = read_sbgp(p, t);
        } else if (type == FourCc("sgpd")) {
            ok = read_sgpd(p, t);
        }
        if (!ok) return std::unexpected(ok.error());
    }
    return {};
}

// The chunk map entry of each chunk in turn, for chunk numbers that only grow.
class ChunkMapCursor {
public:
    explicit ChunkMapCursor(const std::vector<ChunkMapEntry>& map) : map_(map) {}
    const ChunkMapEntry& at(std::uint64_t chunk) {
        while (i_ + 1 < map_.size() && map_[i_ + 1].first_chunk <= chunk) ++i_;
        return map_[i_];
    }

private:
    const std::vector<ChunkMapEntry>& map_;
    std::size_t i_ = 0;
};

// One sample at a time from a list of runs; 0 once the runs are used up.
class RunCursor {
public:
    explicit RunCursor(const std::vector<Run>& runs) : runs_(runs) {}
    std::optional<std::uint32_t> next() {
        while (i_ < runs_.size() && used_ >= runs_[i_].count) {
            ++i_;
            used_ = 0;
        }
        if (i_ == runs_.size()) return std::nullopt;
        ++used_;
        return runs_[i_].value;
    }
    // The summed values of the next n samples (saturating); samples past the last run add 0.
    std::uint64_t take_sum(std::uint64_t n) {
        std::uint64_t sum = 0;
        while (n > 0 && i_ < runs_.size()) {
            const std::uint64_t left = runs_[i_].count - used_;
            if (left == 0) {
                ++i_;
                used_ = 0;
                continue;
            }
            const std::uint64_t take = std::min(left, n);
            sum = sat_add(sum, sat_mul(take, runs_[i_].value));
            used_ += take;
            n -= take;
        }
        return sum;
    }

private:
    const std::vector<Run>& runs_;
    std::size_t i_ = 0;
    std::uint64_t used_ = 0;
};

// Room for n samples, or TooLarge when the allocation is refused.
std::expected<std::vector<Sample>, Error> reserved(std::uint64_t n, std::string_view context) {
    std::vector<Sample> out;
    try {
        out.reserve(n);
    } catch (const std::bad_alloc&) {
        return std::unexpected(Error::too_large(context));
    } catch (const std::length_error&) {
        return std::unexpected(Error::too_large(context));
    }
    return out;
}

std::expected<void, Error> expand(const Tables& t, Track& track, SampleBudget& budget) {
    const std::uint64_t c = t.constant_size;
    std::uint64_t total = t.sample_count;
    if (c != 0) total = std::min(total, budget.bytes / c);
    if (c == 0) total = std::min<std::uint64_t>(total, t.sizes.size());  // the size box set both together
    if (total > budget.samples) return std::unexpected(Error::too_large("sample count"));
    std::uint64_t estimate = 0;
    {
        ChunkMapCursor map(t.chunk_map);
        for (std::uint64_t k = 1; k <= t.chunk_offsets.size() && estimate < total; ++k) {
            estimate = sat_add(estimate, map.at(k).samples_per_chunk);
        }
    }
    auto samples = reserved(std::min(estimate, total), "sample count");
    if (!samples) return std::unexpected(samples.error());

    ChunkMapCursor map(t.chunk_map);
    RunCursor times(t.time_runs), offsets(t.offset_runs);
    std::size_t sync_pos = 0;
    std::int64_t dts = 0;
    std::uint64_t i = 0;
    for (std::uint64_t k = 1; k <= t.chunk_offsets.size() && i < total; ++k) {
        const ChunkMapEntry& entry = map.at(k);
        std::uint64_t pos = t.chunk_offsets[k - 1];
        for (const std::uint64_t i0 = i; i - i0 < entry.samples_per_chunk && i < total; ++i) {
            const std::uint32_t size = c != 0 ? static_cast<std::uint32_t>(c) : t.sizes[i];
            const std::uint32_t duration = times.next().value_or(0);
            const std::int64_t offset = static_cast<std::int32_t>(offsets.next().value_or(0));
            bool sync = true;
            if (t.sync) {
                const auto& list = *t.sync;
                while (sync_pos < list.size() && list[sync_pos] <= i) ++sync_pos;
                sync = sync_pos < list.size() && list[sync_pos] == i + 1;
            }
            samples->emplace_back(pos, dts, offset, size, duration, entry.description, sync);
            pos = sat_add(pos, size);
            dts = sat_add_i64(dts, duration);
        }
    }
    if (c != 0) budget.bytes -= c * samples->size();
    if (auto ok = budget.take(samples->size()); !ok) return std::unexpected(ok.error());
    track.samples = std::move(*samples);
    return {};
}

// QuickTime PCM: each chunk becomes one sample, cut into pieces of at most 16 MiB.
std::expected<void, Error> group_pcm(const Tables& t, Track& track, SampleBudget& budget) {
    track.pcm_chunks = true;
    const SampleEntry& d = track.descriptions[0];
    const PcmFormat& pcm = *d.codec.get<CodecConfig::Pcm>();
    std::uint64_t frame_bytes = t.constant_size, frames_per_packet = 1;
    if (d.audio && d.audio->version == 1 && d.audio->samples_per_packet != 0 && d.audio->bytes_per_frame != 0) {
        frame_bytes = d.audio->bytes_per_frame;
        frames_per_packet = d.audio->samples_per_packet;
    } else if (t.constant_size == 1) {
        frame_bytes = std::min<std::uint64_t>((std::uint64_t{pcm.bits} + 7) / 8 * std::max<std::uint32_t>(pcm.channels, 1),
                                              0xFFFFFFFF);
    }
    const std::uint64_t piece_frames =
        std::max<std::uint64_t>(static_cast<std::uint32_t>(kPcmPieceBytes / std::max<std::uint64_t>(frame_bytes, 1)), 1) *
        frames_per_packet;
    if (t.chunk_offsets.size() > budget.samples) return std::unexpected(Error::too_large("chunk count"));
    auto samples = reserved(t.chunk_offsets.size(), "chunk count");
    if (!samples) return std::unexpected(samples.error());

    const std::uint64_t limit = budget.samples;
    ChunkMapCursor map(t.chunk_map);
    RunCursor times(t.time_runs);
    std::uint64_t done = 0;
    std::int64_t dts = 0;
    for (std::uint64_t k = 1; k <= t.chunk_offsets.size() && done < t.sample_count; ++k) {
        const ChunkMapEntry& entry = map.at(k);
        const std::uint64_t n = std::min<std::uint64_t>(entry.samples_per_chunk, t.sample_count - done);
        std::uint64_t pos = t.chunk_offsets[k - 1];
        for (std::uint64_t r = n; r > 0;) {
            if (samples->size() >= limit) return std::unexpected(Error::too_large("sample count"));
            const std::uint64_t whole = sat_mul(r / frames_per_packet, frame_bytes);
            const std::uint64_t piece = whole <= kPcmPieceBytes ? r : piece_frames;
            const std::uint64_t duration = times.take_sum(piece);
            const std::uint64_t bytes = sat_mul(piece / frames_per_packet, frame_bytes);
            if (whole > kPcmPieceBytes) {
                if (budget.bytes < bytes) return std::unexpected(Error::too_large("PCM chunk size"));
                budget.bytes -= bytes;
            }
            samples->emplace_back(pos, dts, 0, static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xFFFFFFFF)),
                                  static_cast<std::uint32_t>(std::min<std::uint64_t>(duration, 0xFFFFFFFF)),
                                  entry.description, true);
            dts = sat_add_i64(dts, std::min<std::uint64_t>(duration, kI64Max));
            pos = sat_add(pos, bytes);
            r -= piece;
        }
        done += n;
    }
    if (auto ok = budget.take(samples->size()); !ok) return std::unexpected(ok.error());
    track.samples = std::move(*samples);
    return {};
}

}  // namespace

std::expected<void, Error> parse_stbl(std::span<const std::uint8_t> payload, Track& track, bool quicktime,
                                      std::uint64_t file_length, SampleBudget& budget) {
    Tables t;
    if (auto ok = read_tables(payload, track, quicktime, file_length, t); !ok) return std::unexpected(ok.error());

    track.sample_groups.clear();
    for (auto& [type, runs] : t.groups) {
        SampleGroup g{type, std::move(runs), {}};
        if (const auto it = t.group_descriptions.find(type); it != t.group_descriptions.end()) {
            g.descriptions = std::move(it->second);
            t.group_descriptions.erase(it);
        }
        track.sample_groups.push_back(std::move(g));
    }

    if (t.sample_count == 0 || t.chunk_offsets.empty() || t.chunk_map.empty()) return {};
    for (std::size_t i = 0; i < t.chunk_map.size(); ++i) {
        if (t.chunk_map[i].first_chunk == 0 || (i > 0 && t.chunk_map[i].first_chunk <= t.chunk_map[i - 1].first_chunk)) {
            return std::unexpected(Error::invalid("stsc first_chunk values are not increasing from 1"));
        }
    }
    const bool pcm = !track.descriptions.empty() && track.descriptions[0].codec.is<CodecConfig::Pcm>() &&
                     t.constant_size != 0;
    return pcm ? group_pcm(t, track, budget) : expand(t, track, budget);
}

}  // namespace plenk::media::isobmff::demux
