// The decoder's front: the configuration record, sample splitting and NAL dispatch.

#include "plenk_video/h264/decoder.hpp"

#include "cpu_count.hpp"
#include "h264/decode/decoder_state.hpp"
#include "h264/decode/syntax_reader.hpp"
#include "plenk_media/endian.hpp"
#include "plenk_media/nal.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace plenk::video::h264::decode {

namespace {

struct AvccEntry {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// Reads `count` entries (16-bit length, bytes) from `pos` on.
std::expected<void, Error> read_entries(std::span<const std::uint8_t> rec, std::size_t& pos, std::size_t count,
                                        std::vector<AvccEntry>& out) {
    for (std::size_t i = 0; i < count; ++i) {
        if (rec.size() - pos < 2) return std::unexpected(error::invalid("avcC truncated"));
        const std::size_t len = media::load_be16(rec.data() + pos);
        pos += 2;
        if (rec.size() - pos < len) return std::unexpected(error::invalid("avcC truncated"));
        out.push_back({pos, len});
        pos += len;
    }
    return {};
}

std::expected<void, Error> handle_slice(DecoderState& d, std::span<const std::uint8_t> nal, std::int64_t pts) {
    const std::uint8_t nal_ref_idc = nal[0] >> 5;
    const std::uint8_t nal_unit_type = nal[0] & 0x1F;
    std::vector<std::uint8_t> rbsp = media::unescape_rbsp(nal.subspan(1));

    const slice::ParamLookup lookup = [&d](std::uint32_t id) -> std::expected<slice::ParamSets, Error> {
        const auto& pps = d.pps_table[id];
        if (!pps) return std::unexpected(error::missing_parameter_set(fmt::format("PPS {}", id)));
        const auto& sps = d.sps_table[pps->seq_parameter_set_id];
        if (!sps) return std::unexpected(error::missing_parameter_set(fmt::format("SPS {}", pps->seq_parameter_set_id)));
        PLENK_CHECK(sps->check_supported_with_limit(d.max_luma_samples));
        d.active_pair = {pps, sps};
        return d.active_pair;
    };
    PLENK_TRY(slice::SliceHeader header, slice::SliceHeader::parse(rbsp, nal_ref_idc, nal_unit_type, lookup));

    if (header.pps->num_slice_groups > 1) return std::unexpected(error::unsupported("slice groups (FMO)"));
    // field_pic_flag is never coded: the support check admits frame-only sequences.
    if (header.slice_kind == slice::SP || header.slice_kind == slice::SI) {
        return std::unexpected(error::unsupported("SP/SI slices"));
    }
    if (header.redundant_pic_cnt != 0) return {};

    const bool continues = d.pending && header.first_mb_in_slice != 0 &&
                           !slice::is_new_picture(d.pending->header, header, header.sps->pic_order_cnt_type) &&
                           d.pending->sps == header.sps;
    if (!continues) {
        PLENK_CHECK(submit_pending(d));
        if (header.first_mb_in_slice != 0 && !d.active_sps) {
            return std::unexpected(error::invalid("stream does not start with the first slice of a picture"));
        }
        PLENK_CHECK(start_picture(d, header, header.sps, pts));
    }

    PendingPic& pic = *d.pending;
    const auto refuse = [&pic](Error e) -> std::expected<void, Error> {
        pic.refused = true;
        return std::unexpected(std::move(e));
    };
    LevelScaleRef scale = level_scale(d, header.pps);
    auto built = d.dpb.build_ref_lists(header, pic.poc.min(), header.sps->max_frame_num());
    if (!built) return refuse(std::move(built).error());
    RefLists<FrameRef> lists = std::move(*built);
    const bool inter = header.slice_kind == slice::P || header.slice_kind == slice::B;
    if (inter && lists.list0.empty()) {
        return refuse(error::invalid("no reference pictures available for inter slice"));
    }
    if (header.slice_kind == slice::B && lists.list1.empty()) {
        return refuse(error::invalid("empty RefPicList1 in B slice"));
    }
    SliceJob job;
    job.level_scale = std::move(scale);
    job.pps = header.pps;
    job.sps = header.sps;
    job.header = std::move(header);
    job.rbsp = std::move(rbsp);
    job.ref_lists = std::move(lists);
    pic.slices.push_back(std::move(job));
    return {};
}

}  // namespace

Decoder::Decoder(std::unique_ptr<DecoderState> state) : state_(std::move(state)) {}
Decoder::Decoder(Decoder&&) noexcept = default;
Decoder& Decoder::operator=(Decoder&&) noexcept = default;
Decoder::~Decoder() = default;

DecoderState::~DecoderState() {
    shared->cancel->store(true, std::memory_order_relaxed);
    pool.reset();
}

Decoder Decoder::with_threads(unsigned n) {
    auto s = std::make_unique<DecoderState>();
    s->threads = n;
    s->max_in_flight = std::max(n, 1u) + 2;
    s->max_spare_planes = std::max<std::size_t>(DecoderState::MIN_SPARE_PLANES, std::size_t{3} * s->max_in_flight);
    // Every picture in flight holds a frame and its job a working state; the pools keep that
    // many for the pictures after them.
    s->shared->max_idle_states = std::max<std::size_t>(s->shared->max_idle_states, n);
    s->frame_pool = std::make_shared<FramePool>(std::max<std::size_t>(s->frame_pool->keep(), s->max_in_flight));
    s->pool = WorkerPool::create(n);
    return Decoder(std::move(s));
}

std::expected<Decoder, Error> Decoder::from_avcc(std::span<const std::uint8_t> record) {
    Decoder d = with_threads(std::min(available_cpus(), 16u));
    PLENK_CHECK(d.configure_avcc(record));
    return d;
}

std::expected<void, Error> Decoder::configure_avcc(std::span<const std::uint8_t> rec) {
    if (rec.size() < 7) return std::unexpected(error::invalid("avcC too short"));
    if (rec[0] != 1) return std::unexpected(error::invalid(fmt::format("unsupported avcC version {}", rec[0])));
    const std::size_t num_sps = rec[5] & 0x1F;
    std::size_t pos = 6;
    std::vector<AvccEntry> entries;
    PLENK_CHECK(read_entries(rec, pos, num_sps, entries));
    if (pos >= rec.size()) return std::unexpected(error::invalid("avcC truncated"));
    const std::size_t num_pps = rec[pos++];
    PLENK_CHECK(read_entries(rec, pos, num_pps, entries));

    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].length == 0) return std::unexpected(error::invalid("empty avcC parameter set"));
        const unsigned expected = i < num_sps ? 7 : 8;
        const unsigned found = rec[entries[i].offset] & 0x1F;
        if (found != expected) {
            return std::unexpected(
                error::invalid(fmt::format("avcC parameter set has NAL type {}, expected {}", found, expected)));
        }
    }
    for (const auto& e : entries) PLENK_CHECK(handle_nal(rec.subspan(e.offset, e.length), 0));
    state_->nal_length_size = (rec[4] & 3) + 1;
    return {};
}

std::expected<std::vector<Picture>, Error> Decoder::decode(std::span<const std::uint8_t> sample, std::int64_t pts) {
    DecoderState& d = *state_;
    const CountWaitsIn count(d.caller_times);
    media::NalUnits nals;
    if (d.nal_length_size) {
        auto split = media::length_prefixed_nals(sample, *d.nal_length_size);
        if (!split) return std::unexpected(error::bitstream(split.error()));
        nals = std::move(*split);
    } else {
        nals = media::annexb_nals(sample);
    }
    d.pictures_this_call = 0;
    std::optional<Error> nal_error;
    for (const auto& nal : nals) {
        auto r = handle_nal(nal, pts);
        if (!r) {
            nal_error = std::move(r).error();
            break;
        }
    }
    PLENK_CHECK(submit_pending(d));
    std::optional<Error> job_error = d.shared->take_error();
    if (nal_error) return std::unexpected(std::move(*nal_error));
    if (job_error) return std::unexpected(std::move(*job_error));
    return collect_ready(d);
}

std::vector<Picture> Decoder::flush() {
    const CountWaitsIn count(state_->caller_times);
    return decode::flush(*state_);
}

ThreadTimes Decoder::thread_times() const {
    const auto seconds = [](const std::atomic<std::uint64_t>& ns) {
        return static_cast<double>(ns.load(std::memory_order_relaxed)) * 1e-9;
    };
    const DecoderState& d = *state_;
    const WaitTimes& w = d.pool ? d.pool->times() : d.caller_times;
    ThreadTimes t;
    t.workers = d.pool ? static_cast<unsigned>(d.pool->size()) : 0;
    t.jobs = seconds(w.job_ns);
    t.row_waits = seconds(w.row_wait_ns);
    t.queue = seconds(w.queue_ns);
    t.idle = seconds(w.idle_ns);
    if (d.pool) {
        t.caller_row_waits = seconds(d.caller_times.row_wait_ns);
        t.caller_queue = seconds(d.caller_times.queue_ns);
    }
    return t;
}

std::optional<Error> Decoder::take_error() { return state_->shared->take_error(); }

void Decoder::set_skip_nonref_deblock(bool skip) { state_->skip_nonref_deblock = skip; }

void Decoder::recycle(Picture&& picture) {
    SparePlanes& spares = state_->spare_planes;
    for (auto* plane : {&picture.y, &picture.u, &picture.v}) {
        if (plane->capacity() == 0 || spares.size() >= state_->max_spare_planes) continue;
        spares.push_back(std::move(*plane));
    }
    picture = Picture{};
}

std::expected<void, Error> Decoder::handle_nal(std::span<const std::uint8_t> nal, std::int64_t pts) {
    DecoderState& d = *state_;
    if (nal.empty()) return {};
    if (nal[0] & 0x80) return std::unexpected(error::invalid("forbidden_zero_bit set"));
    const unsigned type = nal[0] & 0x1F;
    switch (type) {
        case 1:
        case 5:
            return handle_slice(d, nal, pts);
        case 2:
        case 3:
        case 4:
            return std::unexpected(error::unsupported("data partitioning (Extended profile)"));
        case 7: {
            const auto rbsp = media::unescape_rbsp(nal.subspan(1));
            PLENK_TRY(auto sps, params::Sps::parse(rbsp));
            const auto id = sps.seq_parameter_set_id;
            d.sps_table[id] = std::make_shared<const params::Sps>(std::move(sps));
            return {};
        }
        case 8: {
            const auto rbsp = media::unescape_rbsp(nal.subspan(1));
            const params::SpsTable snapshot = d.sps_table;
            PLENK_TRY(auto pps, params::Pps::parse(rbsp, snapshot));
            const auto id = pps.pic_parameter_set_id;
            d.pps_table[id] = std::make_shared<const params::Pps>(std::move(pps));
            return {};
        }
        case 10:
        case 11:
            return submit_pending(d);
        default:
            return {};
    }
}

}  // namespace plenk::video::h264::decode
