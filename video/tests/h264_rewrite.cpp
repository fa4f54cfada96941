// h264-rewrite MODE IN OUT [N]: rewrites the parameter sets of an Annex B stream with the bit
// writer and leaves every other NAL unit as it is.
//   scaling    SPS with scaling lists 0, 3 and 6 coded (the others by fall-back rule A) and
//              PPS with lists 1 and 7 coded (the others by rule B from the sequence)
//   l1default  PPS with num_ref_idx_l1_default_active_minus1 = N

#include "param_writer.hpp"

#include "plenk_media/nal.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

using namespace plenk::video::h264::decode;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: h264-rewrite scaling|l1default IN OUT [N]\n");
        return 2;
    }
    const std::string_view mode = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint8_t> out;
    params::SpsTable table{};
    for (const auto nal : plenk::media::annexb_nals(data)) {
        std::vector<std::uint8_t> unit(nal.begin(), nal.end());
        const unsigned type = nal[0] & 0x1F;
        const auto rbsp = plenk::media::unescape_rbsp(nal.subspan(1));
        if (type == 7) {
            auto s = params::Sps::parse(rbsp);
            if (!s) return std::fprintf(stderr, "SPS: %s\n", s.error().message().c_str()), 1;
            if (mode == "scaling") {
                s->seq_scaling_matrix_present_flag = true;
                s->scaling_list_present = (1u << 0) | (1u << 3) | (1u << 6);
                s->scaling_lists = testing::sample_lists();
            }
            unit = testing::nal_unit(nal[0], testing::write_sps(*s));
            table[s->seq_parameter_set_id] = std::make_shared<params::Sps>(*s);
        } else if (type == 8) {
            auto p = params::Pps::parse(rbsp, table);
            if (!p) return std::fprintf(stderr, "PPS: %s\n", p.error().message().c_str()), 1;
            if (mode == "scaling") {
                p->tail_present = true;
                p->pic_scaling_matrix_present_flag = true;
                p->scaling_list_present = (1u << 1) | (p->transform_8x8_mode_flag ? (1u << 7) : 0u);
                p->scaling_lists = testing::sample_lists();
                for (auto& b : p->scaling_lists.bytes) b = static_cast<std::uint8_t>(b + 3);
            } else if (mode == "l1default" && argc > 4) {
                p->num_ref_idx_l1_default_active = static_cast<std::uint32_t>(std::atoi(argv[4])) + 1;
            }
            unit = testing::nal_unit(nal[0], testing::write_pps(*p));
        }
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), unit.begin(), unit.end());
    }
    std::ofstream(argv[3], std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                   static_cast<std::streamsize>(out.size()));
    return 0;
}
