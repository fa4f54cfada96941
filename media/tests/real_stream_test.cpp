// Checks against streams that Debian's x264 and ffmpeg make at test time: NAL unit splitting
// against ffprobe's packets and ffmpeg's header trace, and the avcC record of an MP4 file
// against ffprobe's extradata. The tools are installed by scripts/setup; a missing tool fails.
#include "plenk_media/avc_config.hpp"
#include "plenk_media/bit_reader.hpp"
#include "plenk_media/boxes.hpp"
#include "plenk_media/nal.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace plenk::media {
namespace {

using Bytes = std::vector<std::uint8_t>;
using orvo::test_support::Stderr;
using orvo::test_support::TempDir;

constexpr int kWidth = 200, kHeight = 120;  // not whole macroblocks: the SPS carries cropping

std::string must_run(const std::vector<std::string>& argv, Stderr stderr_to = Stderr::inherit) {
    const auto run = orvo::test_support::run(argv, stderr_to);
    if (!run.ok())
        ADD_FAILURE() << "command failed (" << run.status << "): " << orvo::test_support::command_line(argv) << "\n"
                      << run.out;
    return run.out;
}

std::string test_pattern(const TempDir& dir) {
    const std::string y4m = (dir / "in.y4m").string();
    must_run({"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
              "testsrc2=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":rate=25", "-frames:v",
              "30", "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", "-y", y4m},
             Stderr::join);
    return y4m;
}

struct Packet {
    std::uint64_t pos = 0, size = 0;
};

std::vector<Packet> probe_packets(const std::string& file) {
    const std::string out =
        must_run({"ffprobe", "-v", "error", "-show_entries", "packet=pos,size", "-of", "default=noprint_wrappers=1", file});
    std::vector<Packet> packets;
    constexpr std::int64_t kUnset = -1;
    std::int64_t pos = kUnset, size = kUnset;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        (line.substr(0, eq) == "pos" ? pos : size) = std::stoll(line.substr(eq + 1));
        if (pos != kUnset && size != kUnset) {
            packets.push_back({static_cast<std::uint64_t>(pos), static_cast<std::uint64_t>(size)});
            pos = size = kUnset;
        }
    }
    return packets;
}

// The NAL unit types ffmpeg's trace_headers filter logs, one list per packet (units logged
// before the first packet belong to the extradata and are left out), and the packet sizes.
struct Trace {
    std::vector<std::vector<int>> types;
    std::vector<std::uint64_t> sizes;
};

Trace trace_headers(const std::string& file) {
    const std::string out = must_run({"ffmpeg", "-i", file, "-c:v", "copy", "-bsf:v", "trace_headers", "-f", "null", "-"}, Stderr::join);
    Trace trace;
    std::string line;
    std::istringstream in(out);
    while (std::getline(in, line, '\n')) {
        // Progress output may share a line with a trace line, so the markers are searched for.
        // "... Packet: 2076 bytes, key frame, ..." starts the units of a packet.
        if (const auto at = line.find("Packet: "); at != std::string::npos) {
            trace.types.emplace_back();
            trace.sizes.push_back(std::stoull(line.substr(at + 8)));
        }
        // "... nal_unit_type    00111 = 7"
        const auto field = line.find("nal_unit_type");
        const auto value = field == std::string::npos ? field : line.find(" = ", field);
        if (value != std::string::npos && !trace.types.empty()) trace.types.back().push_back(std::stoi(line.substr(value + 3)));
    }
    return trace;
}

int nal_type(std::span<const std::uint8_t> unit) { return unit.empty() ? -1 : unit[0] & 0x1F; }

// Width and height from a sequence parameter set (no scaling matrices, frame pictures, 4:2:0).
std::pair<int, int> sps_size(std::span<const std::uint8_t> sps_nal) {
    const Bytes rbsp = unescape_rbsp(sps_nal.subspan(1));
    BitReader r(rbsp);
    auto ue = [&] { return static_cast<int>(r.read_ue().value()); };
    auto flag = [&] { return r.read_flag().value(); };
    const std::uint32_t profile = r.read_bits(8).value();
    r.read_bits(16).value();  // constraint flags, level
    ue();                     // seq_parameter_set_id
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244) {
        EXPECT_EQ(ue(), 1);  // chroma_format_idc 4:2:0
        ue(), ue();          // bit depths
        flag();
        EXPECT_FALSE(flag()) << "scaling matrices";
    }
    ue();  // log2_max_frame_num_minus4
    const int poc_type = ue();
    EXPECT_NE(poc_type, 1);
    if (poc_type == 0) ue();
    ue(), flag();  // max_num_ref_frames, gaps
    const int mb_w = ue() + 1, map_h = ue() + 1;
    EXPECT_TRUE(flag()) << "frame_mbs_only";
    flag();  // direct_8x8_inference
    int crop[4] = {0, 0, 0, 0};
    if (flag()) {
        for (int& c : crop) c = ue();
    }
    EXPECT_TRUE(r.more_rbsp_data());  // the VUI and the stop bit follow
    return {mb_w * 16 - 2 * (crop[0] + crop[1]), map_h * 16 - 2 * (crop[2] + crop[3])};
}

TEST(RealStreams, AnnexBUnitsTileTheAccessUnitsOfFfprobe) {
    TempDir dir;
    const std::string y4m = test_pattern(dir);
    const std::string h264 = (dir / "a.264").string();
    must_run({"x264", "--quiet", "--aud", "--bframes", "2", "--slices", "2", "--keyint", "10", "--crf", "20", "-o", h264,
              y4m},
             Stderr::join);
    ASSERT_FALSE(HasFailure());
    const Bytes stream = orvo::test_support::read_file(h264);
    const NalUnits units = annexb_nals(stream);
    const std::vector<Packet> packets = probe_packets(h264);
    const Trace trace = trace_headers(h264);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(packets.size(), 30u);
    ASSERT_EQ(trace.types.size(), packets.size());

    std::size_t next = 0;
    std::size_t emulation_bytes = 0;
    std::size_t start_codes[5] = {};
    for (std::size_t p = 0; p < packets.size(); ++p) {
        SCOPED_TRACE(::testing::Message() << "packet " << p);
        EXPECT_EQ(trace.sizes[p], packets[p].size);
        const std::uint64_t end = packets[p].pos + packets[p].size;
        std::uint64_t cursor = packets[p].pos;
        std::vector<int> types;
        while (cursor < end) {
            ASSERT_LT(next, units.size());
            const auto unit = units[next++];
            const std::uint64_t at = static_cast<std::uint64_t>(unit.data() - stream.data());
            const std::uint64_t code = at - cursor;
            ASSERT_TRUE(code == 3 || code == 4) << "start code of " << code << " bytes at " << cursor;
            ++start_codes[code];
            for (std::uint64_t i = cursor; i < at - 1; ++i) ASSERT_EQ(stream[i], 0);
            ASSERT_EQ(stream[at - 1], 1);
            cursor = at + unit.size();
            types.push_back(nal_type(unit));
            // x264 escapes with the same minimal rule.
            const Bytes rbsp = unescape_rbsp(unit);
            emulation_bytes += unit.size() - rbsp.size();
            ASSERT_EQ(escape_rbsp(rbsp), Bytes(unit.begin(), unit.end()));
        }
        EXPECT_EQ(cursor, end);
        EXPECT_EQ(types, trace.types[p]);
        EXPECT_EQ(types.front(), 9) << "access unit delimiter first";
    }
    EXPECT_EQ(next, units.size());
    EXPECT_EQ(packets.back().pos + packets.back().size, stream.size());
    EXPECT_GT(emulation_bytes, 0u) << "the stream should exercise emulation prevention";
    EXPECT_GT(start_codes[3], 0u);
    EXPECT_GT(start_codes[4], 0u);

    const auto sps = std::find_if(units.begin(), units.end(), [](auto u) { return nal_type(u) == 7; });
    ASSERT_NE(sps, units.end());
    EXPECT_EQ(sps_size(*sps), std::make_pair(kWidth, kHeight));
}

// The payload of the avcC box of the first sample entry of the first track.
std::optional<std::span<const std::uint8_t>> find_avcc(std::span<const std::uint8_t> file) {
    std::optional<std::span<const std::uint8_t>> at = file;
    const isobmff::FourCc path[] = {"moov", "trak", "mdia", "minf", "stbl", "stsd"};
    for (const isobmff::FourCc type : path) {
        if (!at) return std::nullopt;
        at = isobmff::find(*at, type);
    }
    if (!at) return std::nullopt;
    isobmff::Reader stsd(*at, "stsd");
    if (!stsd.full_header() || !stsd.u32()) return std::nullopt;
    auto entries = isobmff::boxes(stsd.rest());
    const auto entry = entries.next();
    if (!entry || !*entry || (*entry)->type != isobmff::FourCc("avc1")) return std::nullopt;
    constexpr std::size_t kVisualSampleEntryFields = 78;
    if ((*entry)->payload.size() < kVisualSampleEntryFields) return std::nullopt;
    return isobmff::find((*entry)->payload.subspan(kVisualSampleEntryFields), isobmff::FourCc("avcC"));
}

Bytes hex_dump_bytes(const std::string& dump) {
    Bytes out;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        // Rows read "00000010: b011 0000 0300 ...  text": an offset of eight hex digits first.
        const bool row = line.size() > 10 && line.compare(8, 2, ": ") == 0 &&
                         std::all_of(line.begin(), line.begin() + 8, [](char c) { return std::isxdigit(c) != 0; });
        if (!row) continue;
        const std::string hex = line.substr(10, 40);  // eight groups of four digits, then the text column
        std::string digits;
        for (const char c : hex) {
            if (c != ' ') digits += c;
        }
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
            out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
        }
    }
    return out;
}

TEST(RealStreams, AvcRecordOfAnMp4MatchesFfprobeAndItsSamplesSplit) {
    TempDir dir;
    const std::string y4m = test_pattern(dir);
    ASSERT_FALSE(HasFailure());
    for (const char* profile : {"high", "baseline"}) {
        SCOPED_TRACE(profile);
        const std::string mp4 = (dir / (std::string(profile) + ".mp4")).string();
        must_run({"ffmpeg", "-v", "error", "-nostdin", "-i", y4m, "-c:v", "libx264", "-profile:v", profile, "-pix_fmt",
                  "yuv420p", "-y", mp4},
                 Stderr::join);
        const std::string dump = must_run(
            {"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "stream=extradata", "-show_data", mp4});
        ASSERT_FALSE(HasFailure());
        const Bytes extradata = hex_dump_bytes(dump);
        ASSERT_GT(extradata.size(), 7u) << dump;

        const Bytes file = orvo::test_support::read_file(mp4);
        const auto avcc = find_avcc(file);
        ASSERT_TRUE(avcc) << "no avcC found";
        const auto config = isobmff::AvcConfig::parse(*avcc);
        ASSERT_TRUE(config) << config.error().to_string();
        EXPECT_EQ(config->to_bytes(), extradata);
        EXPECT_EQ(Bytes(avcc->begin(), avcc->end()), extradata);
        ASSERT_EQ(config->sps.size(), 1u);
        ASSERT_EQ(config->pps.size(), 1u);
        EXPECT_EQ(nal_type(config->sps[0]), 7);
        EXPECT_EQ(nal_type(config->pps[0]), 8);
        EXPECT_EQ(config->profile, config->sps[0][1]);
        EXPECT_EQ(config->level, config->sps[0][3]);
        EXPECT_EQ(config->extension.empty(), std::string(profile) == "baseline");
        EXPECT_EQ(sps_size(config->sps[0]), std::make_pair(kWidth, kHeight));

        // Every sample splits with the record's length size into the units ffmpeg traces.
        const std::vector<Packet> packets = probe_packets(mp4);
        const Trace trace = trace_headers(mp4);
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(packets.size(), 30u);
        ASSERT_EQ(trace.types.size(), packets.size());
        for (std::size_t p = 0; p < packets.size(); ++p) {
            ASSERT_LE(packets[p].pos + packets[p].size, file.size());
            const auto sample = std::span(file).subspan(packets[p].pos, packets[p].size);
            const auto units = length_prefixed_nals(sample, config->nal_length_size);
            ASSERT_TRUE(units) << p;
            std::vector<int> types;
            for (const auto u : *units) types.push_back(nal_type(u));
            EXPECT_EQ(types, trace.types[p]) << p;
        }
    }
}

}  // namespace
}  // namespace plenk::media
