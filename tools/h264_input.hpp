#pragma once
// The input of the H.264 test tools: the first video track of an MP4 or QuickTime movie
// (its AVC configuration record and its samples with presentation times), or an Annex B
// stream cut into access units.

#include "plenk_media/byte_source.hpp"
#include "plenk_media/demux.hpp"
#include "plenk_media/nal.hpp"

#include <cstdint>
#include <expected>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plenk::tools {

struct H264Sample {
    std::vector<std::uint8_t> bytes;
    std::int64_t pts = 0;
};

struct H264Input {
    std::optional<std::vector<std::uint8_t>> avcc;  // present for movies: the record's bytes
    std::optional<media::isobmff::AvcConfig> avc;    // and the record
    std::vector<H264Sample> samples;                // decoding order
};

inline bool is_movie(const std::vector<std::uint8_t>& head) {
    if (head.size() < 8) return false;
    const std::string_view type(reinterpret_cast<const char*>(head.data()) + 4, 4);
    return type == "ftyp" || type == "moov" || type == "mdat" || type == "free" || type == "wide";
}

// Cuts an Annex B stream into access units: a unit ends before an access unit delimiter,
// SPS, PPS or SEI that follows a slice, and before a slice whose first_mb_in_slice is 0.
inline std::vector<H264Sample> annexb_access_units(const std::vector<std::uint8_t>& data) {
    std::vector<H264Sample> out;
    const std::uint8_t* base = data.data();
    std::size_t unit_start = 0;
    bool has_slice = false;
    std::size_t prev_end = 0;
    bool first = true;
    for (const auto nal : media::annexb_nals(data)) {
        const unsigned type = nal[0] & 0x1F;
        const bool slice = type == 1 || type == 5;
        // The NAL's start code begins after the previous NAL's bytes.
        const std::size_t nal_pos = static_cast<std::size_t>(nal.data() - base);
        const bool first_mb_zero = slice && nal.size() > 1 && (nal[1] & 0x80) != 0;
        const bool starts_unit = has_slice && ((type >= 6 && type <= 9) || first_mb_zero);
        if (starts_unit && !first) {
            out.push_back({std::vector<std::uint8_t>(base + unit_start, base + prev_end), 0});
            unit_start = prev_end;
            has_slice = false;
        }
        first = false;
        has_slice = has_slice || slice;
        prev_end = nal_pos + nal.size();
    }
    if (prev_end > unit_start) out.push_back({std::vector<std::uint8_t>(base + unit_start, data.data() + data.size()), 0});
    for (std::size_t i = 0; i < out.size(); ++i) out[i].pts = static_cast<std::int64_t>(i);
    return out;
}

inline std::expected<H264Input, std::string> read_h264_input(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected("cannot read " + path);
    std::vector<std::uint8_t> head(8);
    in.read(reinterpret_cast<char*>(head.data()), 8);
    head.resize(static_cast<std::size_t>(in.gcount()));
    H264Input input;
    if (!is_movie(head)) {
        in.seekg(0);
        const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        input.samples = annexb_access_units(data);
        return input;
    }
    auto source = media::source::FileSource::open(path);
    if (!source) return std::unexpected(path + ": " + source.error().to_string());
    auto movie = media::isobmff::demux::open(*source);
    if (!movie) return std::unexpected(path + ": " + movie.error().to_string());
    const auto track = movie->track_of_kind(media::isobmff::demux::TrackKind::Video);
    if (!track) return std::unexpected(path + ": no video track");
    const auto& t = movie->tracks[*track];
    if (t.descriptions.empty()) return std::unexpected(path + ": video track without a sample description");
    const auto* avc = t.descriptions.front().codec.get<media::isobmff::CodecConfig::Avc>();
    if (!avc) return std::unexpected(path + ": the video track is not H.264");
    input.avcc = avc->to_bytes();
    input.avc = *avc;
    for (std::size_t i = 0; i < t.samples.size(); ++i) {
        auto bytes = movie->read_sample(*source, *track, i);
        if (!bytes) return std::unexpected(path + ": " + bytes.error().to_string());
        input.samples.push_back({std::move(*bytes), t.samples[i].pts()});
    }
    return input;
}

// Every NAL unit of the input in stream order: for a movie the record's parameter sets
// first, then each sample's length-prefixed units.
inline std::expected<std::vector<std::vector<std::uint8_t>>, std::string> h264_nal_units(const H264Input& input) {
    std::vector<std::vector<std::uint8_t>> out;
    if (input.avc) {
        for (const auto& s : input.avc->sps) out.push_back(s);
        for (const auto& p : input.avc->pps) out.push_back(p);
    }
    for (const auto& sample : input.samples) {
        media::NalUnits nals;
        if (input.avc) {
            auto split = media::length_prefixed_nals(sample.bytes, input.avc->nal_length_size);
            if (!split) return std::unexpected(std::string(media::to_string(split.error())));
            nals = std::move(*split);
        } else {
            nals = media::annexb_nals(sample.bytes);
        }
        for (const auto nal : nals) out.emplace_back(nal.begin(), nal.end());
    }
    return out;
}

}  // namespace plenk::tools
