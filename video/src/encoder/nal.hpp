#pragma once
// The high-level syntax the encoder writes: sequence and picture parameter sets, slice headers,
// SEI messages, NAL unit framing, the AVC decoder configuration record and the level choice.
// Every operation is a pure function of its arguments.

#include "plenk_media/bit_writer.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace plenk::video::encode {

// The numeric value is written as slice_type.
enum class SliceType : std::uint8_t { P = 0, B = 1, I = 2 };

namespace nal {

struct Sps {
    std::uint32_t width_mbs = 1;
    std::uint32_t height_mbs = 1;
    std::uint32_t crop_right = 0;   // luma samples
    std::uint32_t crop_bottom = 0;  // luma samples
    std::uint32_t log2_max_frame_num = 8;
    std::uint32_t log2_max_poc_lsb = 8;
    std::uint32_t max_num_ref_frames = 1;
    std::uint16_t sar_width = 0;  // 0/0: no ratio signalled
    std::uint16_t sar_height = 0;
    std::uint32_t num_units_in_tick = 1;
    std::uint32_t time_scale = 50;
    std::uint32_t max_num_reorder_frames = 0;
    std::uint32_t max_dec_frame_buffering = 1;
    std::uint8_t colour_primaries = 2;
    std::uint8_t transfer_characteristics = 2;
    std::uint8_t matrix_coefficients = 2;
    bool full_range = false;
    std::uint8_t profile_idc = 100;
    std::uint8_t constraint_flags = 0;  // constraint_set0 in bit 7 .. the reserved zero bits in bits 1, 0
    std::uint8_t level_idc = 40;
    std::uint8_t bit_depth = 8;

    // The RBSP with its trailing bits, without the NAL header byte.
    static std::vector<std::uint8_t> rbsp(const Sps& sps);
};

struct Pps {
    std::int32_t pic_init_qp = 26;
    std::int32_t chroma_qp_index_offset = 0;  // also the second offset
    bool cabac = true;
    bool transform_8x8_mode = false;
    bool high_extension = false;  // the three High-profile fields are written

    static std::vector<std::uint8_t> rbsp(const Pps& pps);
};

struct SliceHeader {
    std::optional<std::uint32_t> reorder;  // list-0 abs_diff_pic_num_minus1 of one modification
    std::uint32_t first_mb = 0;
    std::uint32_t idr_pic_id = 0;
    std::uint32_t frame_num = 0;
    std::uint32_t frame_num_bits = 8;
    std::uint32_t poc_lsb = 0;
    std::uint32_t poc_lsb_bits = 8;
    std::int32_t qp = 26;  // SliceQPY
    std::int32_t pic_init_qp = 26;
    std::uint32_t deblock_idc = 0;
    std::int32_t alpha_offset_div2 = 0;
    std::int32_t beta_offset_div2 = 0;
    bool idr = false;
    bool cabac = true;
    SliceType slice_type = SliceType::I;
    std::uint8_t nal_ref_idc = 3;

    // Appends the header; no trailing or alignment bits.
    static void write(const SliceHeader& header, media::BitWriter& w);
};

struct LevelRow {
    std::uint64_t max_mbps;
    std::uint64_t max_fs;
    std::uint64_t max_dpb_mbs;
    std::uint8_t level_idc;
    std::uint64_t max_br;  // 1000 bit/s
};

// The level limits from level 1 to 6.2, level 1b left out.
const std::array<LevelRow, 19>& level_table();
// The level_idc values a configured level may take.
inline constexpr std::array<std::uint8_t, 19> LEVEL_IDCS{10, 11, 12, 13, 20, 21, 22, 30, 31, 32,
                                                         40, 41, 42, 50, 51, 52, 60, 61, 62};

// The lowest level whose limits the stream fits, or none.
std::optional<std::uint8_t> pick_level(std::uint32_t width_mbs, std::uint32_t height_mbs, std::uint32_t dpb_frames,
                                       std::optional<std::uint32_t> bitrate_kbps, std::uint64_t bitrate_factor,
                                       double frame_rate);

// One SEI RBSP with the mastering-display and content-light-level messages that are given.
std::vector<std::uint8_t> sei_hdr_rbsp(const std::optional<std::array<std::uint8_t, 24>>& mastering,
                                       std::optional<std::pair<std::uint16_t, std::uint16_t>> light_levels);
// One SEI RBSP with a user_data_unregistered message holding the text.
std::vector<std::uint8_t> sei_user_data_rbsp(std::span<const std::uint8_t> text);

// The identifier of the settings message.
inline constexpr std::array<std::uint8_t, 16> USER_DATA_UUID{0x7a, 0x3c, 0x1f, 0x52, 0xd4, 0x0b, 0x4e, 0x8e,
                                                             0x9d, 0x61, 0x2f, 0xc4, 0x93, 0x05, 0xb7, 0x1a};

// One NAL unit: the header byte and the escaped RBSP, no start code or length.
std::vector<std::uint8_t> nal(std::uint8_t nal_ref_idc, std::uint8_t nal_unit_type, std::span<const std::uint8_t> rbsp);

// The avcC record of the stream: both parameter sets are complete NAL units.
std::vector<std::uint8_t> avcc(std::span<const std::uint8_t> sps_nal, std::span<const std::uint8_t> pps_nal,
                               const Sps& sps);

}  // namespace nal
}  // namespace plenk::video::encode
