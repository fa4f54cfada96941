// Streams made of the encoder's parameter sets, SEI, slice headers and macroblock writers, read
// by ffmpeg: trace_headers must show the fields as written, and the decoder must decode every
// picture without an error, with the type and QP of every macroblock as coded.

#include "stream_builder.hpp"
#include "stream_configs.hpp"

#include "orvo_test_support/run.hpp"
#include "orvo_test_support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace plenk::video::encode {
namespace {

using testing::configs;

struct Section {
    std::string title;
    std::vector<std::pair<std::string, long long>> fields;

    std::optional<long long> get(const std::string& name) const {
        for (const auto& [n, v] : fields)
            if (n == name) return v;
        return std::nullopt;
    }
};

std::vector<Section> trace_headers(const std::string& path) {
    const auto run =
        orvo::test_support::run({"ffmpeg", "-hide_banner", "-i", path, "-c:v", "copy", "-bsf:v", "trace_headers", "-f", "null", "-"},
                                orvo::test_support::Stderr::join);
    std::vector<Section> out;
    const std::regex line(R"(^\[trace_headers @ [^\]]*\] (.*)$)");
    const std::regex field(R"(^\d+\s+(\S+)\s+[01]*\s*=\s*(-?\d+)$)");
    std::istringstream in(run.out);
    bool started = false;  // the extradata's parameter sets come before the first packet
    for (std::string raw; std::getline(in, raw);) {
        std::smatch m;
        if (!std::regex_match(raw, m, line)) continue;
        const std::string text = m[1];
        if (text.rfind("Packet:", 0) == 0) started = true;
        if (!started) continue;
        std::smatch f;
        if (std::regex_match(text, f, field)) {
            if (!out.empty()) out.back().fields.emplace_back(f[1], std::stoll(f[2]));
        } else if (text == "Sequence Parameter Set" || text == "Picture Parameter Set" || text == "Slice Header" ||
                   text == "Supplemental Enhancement Information") {
            out.push_back({text, {}});
        }  // other titles head the messages inside an SEI unit
    }
    return out;
}

// The per-macroblock grid of `-debug mb_type+qp`, picture type by picture type.
struct DebugPicture {
    char type = '?';
    std::vector<std::string> cells;  // "QQt" + partition char
};

std::vector<DebugPicture> debug_grid(const std::string& out, unsigned width_mbs) {
    std::vector<DebugPicture> pics;
    const std::regex frame(R"(^\[h264 @ [^\]]*\] New frame, type: (.)$)");
    const std::regex row(R"(^\[h264 @ [^\]]*\] (.*)$)");
    std::istringstream in(out);
    for (std::string raw; std::getline(in, raw);) {
        std::smatch m;
        if (std::regex_match(raw, m, frame)) {
            pics.push_back({m[1].str()[0], {}});
            continue;
        }
        if (pics.empty() || !std::regex_match(raw, m, row)) continue;
        const std::string text = m[1];
        if (text.size() < 5 * width_mbs || text.find('=') != std::string::npos)
            continue;
        std::vector<std::string> cells;
        for (unsigned i = 0; i < width_mbs; ++i) cells.push_back(text.substr(5 * i, 4));
        if (!std::all_of(cells.begin(), cells.end(), [](const std::string& c) { return std::isdigit(c[1]) != 0; })) continue;
        pics.back().cells.insert(pics.back().cells.end(), cells.begin(), cells.end());
    }
    return pics;
}

char type_char(const MbCode& c) {
    switch (c.kind) {
    case MbKind::I4x4:
    case MbKind::I8x8: return 'i';
    case MbKind::I16x16: return 'I';
    case MbKind::PSkip: return 'S';
    case MbKind::BSkip: return 'd';
    case MbKind::BDirect: return 'D';
    case MbKind::PInter: return '>';
    default: break;
    }
    bool l0 = false, l1 = false;
    for (unsigned p = 0; p < mb::partitions(c); ++p) {
        l0 = l0 || mb::uses_l0(c, p);
        l1 = l1 || mb::uses_l1(c, p);
    }
    return l0 && l1 ? 'X' : (l0 ? '>' : '<');
}

char partition_char(const MbCode& c) {
    if (is_intra(c.kind) || c.part_mode == 0) return ' ';
    return c.part_mode == 1 ? '-' : (c.part_mode == 2 ? '|' : '+');
}

void expect_field(const Section& s, const std::string& name, long long value) {
    const auto v = s.get(name);
    ASSERT_TRUE(v.has_value()) << s.title << ": no " << name;
    EXPECT_EQ(*v, value) << s.title << ": " << name;
}

void check_sps(const Section& s, const nal::Sps& sps) {
    expect_field(s, "profile_idc", sps.profile_idc);
    for (int i = 0; i < 6; ++i) expect_field(s, "constraint_set" + std::to_string(i) + "_flag", (sps.constraint_flags >> (7 - i)) & 1);
    expect_field(s, "level_idc", sps.level_idc);
    const bool high = sps.profile_idc >= 100;
    EXPECT_EQ(s.get("chroma_format_idc").has_value(), high);
    if (high) {
        expect_field(s, "chroma_format_idc", 1);
        expect_field(s, "bit_depth_luma_minus8", sps.bit_depth - 8);
        expect_field(s, "bit_depth_chroma_minus8", sps.bit_depth - 8);
        expect_field(s, "seq_scaling_matrix_present_flag", 0);
    }
    expect_field(s, "log2_max_frame_num_minus4", sps.log2_max_frame_num - 4);
    expect_field(s, "pic_order_cnt_type", 0);
    expect_field(s, "log2_max_pic_order_cnt_lsb_minus4", sps.log2_max_poc_lsb - 4);
    expect_field(s, "max_num_ref_frames", sps.max_num_ref_frames);
    expect_field(s, "pic_width_in_mbs_minus1", sps.width_mbs - 1);
    expect_field(s, "pic_height_in_map_units_minus1", sps.height_mbs - 1);
    expect_field(s, "frame_mbs_only_flag", 1);
    expect_field(s, "direct_8x8_inference_flag", 1);
    const bool crop = sps.crop_right != 0 || sps.crop_bottom != 0;
    expect_field(s, "frame_cropping_flag", crop);
    if (crop) {
        expect_field(s, "frame_crop_right_offset", sps.crop_right / 2);
        expect_field(s, "frame_crop_bottom_offset", sps.crop_bottom / 2);
    }
    const bool sar = sps.sar_width != 0 || sps.sar_height != 0;
    expect_field(s, "aspect_ratio_info_present_flag", sar);
    if (sar) {
        const bool square = sps.sar_width == 1 && sps.sar_height == 1;
        expect_field(s, "aspect_ratio_idc", square ? 1 : 255);
        EXPECT_EQ(s.get("sar_width").has_value(), !square);
        if (!square) {
            expect_field(s, "sar_width", sps.sar_width);
            expect_field(s, "sar_height", sps.sar_height);
        }
    }
    expect_field(s, "video_format", 5);
    expect_field(s, "video_full_range_flag", sps.full_range);
    expect_field(s, "colour_primaries", sps.colour_primaries);
    expect_field(s, "transfer_characteristics", sps.transfer_characteristics);
    expect_field(s, "matrix_coefficients", sps.matrix_coefficients);
    expect_field(s, "num_units_in_tick", sps.num_units_in_tick);
    expect_field(s, "time_scale", sps.time_scale);
    expect_field(s, "fixed_frame_rate_flag", 1);
    expect_field(s, "bitstream_restriction_flag", 1);
    expect_field(s, "log2_max_mv_length_horizontal", 11);
    expect_field(s, "max_num_reorder_frames", sps.max_num_reorder_frames);
    expect_field(s, "max_dec_frame_buffering", sps.max_dec_frame_buffering);
}

void check_pps(const Section& s, const nal::Pps& pps) {
    expect_field(s, "entropy_coding_mode_flag", pps.cabac);
    expect_field(s, "pic_init_qp_minus26", pps.pic_init_qp - 26);
    expect_field(s, "deblocking_filter_control_present_flag", 1);
    EXPECT_EQ(s.get("transform_8x8_mode_flag").has_value(), pps.high_extension);
    if (pps.high_extension) {
        expect_field(s, "transform_8x8_mode_flag", pps.transform_8x8_mode);
    }
}

void check_slice(const Section& s, const nal::SliceHeader& h) {
    expect_field(s, "first_mb_in_slice", h.first_mb);
    expect_field(s, "slice_type", static_cast<int>(h.slice_type));
    expect_field(s, "frame_num", h.frame_num);
    expect_field(s, "pic_order_cnt_lsb", h.poc_lsb);
    EXPECT_EQ(s.get("idr_pic_id").has_value(), h.idr);
    EXPECT_EQ(s.get("direct_spatial_mv_pred_flag").has_value(), h.slice_type == SliceType::B);
    EXPECT_EQ(s.get("cabac_init_idc").has_value(), h.cabac && h.slice_type != SliceType::I);
    EXPECT_EQ(s.get("adaptive_ref_pic_marking_mode_flag").has_value(), h.nal_ref_idc != 0 && !h.idr);
    expect_field(s, "slice_qp_delta", h.qp - h.pic_init_qp);
    expect_field(s, "disable_deblocking_filter_idc", h.deblock_idc);
}

TEST(EncoderStreamVsFfmpeg, HeadersAndMacroblocks) {
    orvo::test_support::TempDir dir;
    const std::string text = "plenk-h264enc 0.1.0 - clean-room H.264 encoder - options: rc=crf crf=23.0";
    for (const testing::StreamConfig& cfg : configs()) {
        SCOPED_TRACE(cfg.name);
        ASSERT_NE(cfg.sps.level_idc, 0);
        const testing::BuiltStream bs = testing::build_stream(cfg, std::vector<std::uint8_t>(text.begin(), text.end()));
        const std::string path = (dir / (cfg.name + ".264")).string();
        orvo::test_support::write_file(path, bs.bytes);
        if (const char* keep = std::getenv("PLENK_KEEP_STREAMS")) {  // a folder to keep the streams in, for debugging
            orvo::test_support::write_file(std::string(keep) + "/" + cfg.name + ".264", bs.bytes);
        }

        const auto sections = trace_headers(path);
        std::vector<const Section*> sps, pps, slices, sei;
        for (const Section& s : sections) {
            if (s.title == "Sequence Parameter Set") sps.push_back(&s);
            if (s.title == "Picture Parameter Set") pps.push_back(&s);
            if (s.title == "Slice Header") slices.push_back(&s);
            if (s.title.find("Supplemental") != std::string::npos) sei.push_back(&s);
        }
        ASSERT_EQ(sps.size(), 1u);
        ASSERT_EQ(pps.size(), 1u);
        ASSERT_EQ(slices.size(), bs.headers.size());
        check_sps(*sps[0], cfg.sps);
        check_pps(*pps[0], cfg.pps);
        for (std::size_t i = 0; i < slices.size(); ++i) check_slice(*slices[i], bs.headers[i]);
        ASSERT_EQ(sei.size(), 2u);
        expect_field(*sei[0], "last_payload_type_byte", 5);
        expect_field(*sei[0], "last_payload_size_byte", static_cast<long long>(16 + text.size()));
        for (std::size_t i = 0; i < nal::USER_DATA_UUID.size(); ++i)
            expect_field(*sei[0], "uuid_iso_iec_11578[" + std::to_string(i) + "]", nal::USER_DATA_UUID[i]);
        for (std::size_t i = 0; i < text.size(); ++i)
            expect_field(*sei[0], "user_data_payload_byte[" + std::to_string(i) + "]", static_cast<unsigned char>(text[i]));
        expect_field(*sei[1], "display_primaries_x[0]", 0x1011);
        expect_field(*sei[1], "white_point_y", 0x1e1f);
        expect_field(*sei[1], "min_display_mastering_luminance", 0x24252627);
        expect_field(*sei[1], "max_content_light_level", 1000);
        expect_field(*sei[1], "max_pic_average_light_level", 400);

        const auto run = orvo::test_support::run({"ffmpeg", "-hide_banner", "-v", "repeat+debug", "-threads", "1", "-debug",
                                                  "mb_type+qp", "-err_detect", "crccheck+bitstream+buffer", "-i", path,
                                                  "-f", "null", "-"},
                                                 orvo::test_support::Stderr::join);
        ASSERT_TRUE(run.ok()) << run.out;
        for (const char* bad : {"error while decoding", "concealing", "left block unavailable", "top block unavailable",
                                "out of range", "overread", "Invalid", "decode_slice_header error"})
            EXPECT_EQ(run.out.find(bad), std::string::npos) << bad << "\n" << run.out.substr(0, 4000);
        const auto grid = debug_grid(run.out, cfg.sps.width_mbs);
        // Stream probing decodes the first pictures once more before the real run: the last
        // picture of each type counts.
        ASSERT_GE(grid.size(), bs.pictures.size());
        for (const testing::PictureExpect& pic : bs.pictures) {
            const auto it = std::find_if(grid.rbegin(), grid.rend(), [&](const DebugPicture& d) { return d.type == pic.type; });
            ASSERT_NE(it, grid.rend()) << pic.type;
            ASSERT_EQ(it->cells.size(), pic.qp.size()) << pic.type;
            for (std::size_t a = 0; a < pic.qp.size(); ++a) {
                const std::string& cell = it->cells[a];
                const MbCode& c = pic.codes[a];
                SCOPED_TRACE(std::string("picture ") + pic.type + " macroblock " + std::to_string(a) + " cell '" + cell + "'");
                EXPECT_EQ(std::stoi(cell.substr(0, 2)), pic.qp[a]);
                EXPECT_EQ(cell[2], type_char(c));
                if (c.kind != MbKind::BSkip && c.kind != MbKind::BDirect) {
                    EXPECT_EQ(cell[3], partition_char(c));
                }
            }
        }
    }
}

}  // namespace
}  // namespace plenk::video::encode
