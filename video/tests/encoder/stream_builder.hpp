#pragma once
// Builds small H.264 streams from the encoder's own writers for checks against outside tools:
// parameter sets, SEI, and an IDR, a P and (outside baseline) a B picture made of random
// consistent macroblocks, each picture cut into bands of rows coded as slices.

#include "encoder/cabac_mb.hpp"
#include "encoder/cavlc.hpp"
#include "encoder/nal.hpp"

#include "mb_random.hpp"

#include <string>
#include <vector>

namespace plenk::video::encode::testing {

struct StreamConfig {
    std::string name;
    nal::Sps sps;
    nal::Pps pps;
    unsigned bands = 1;
    bool b_picture = true;
    std::uint32_t seed = 1;
    int max_level = 100;  // the largest coefficient magnitude drawn
};

// What a decoder must find per macroblock: its QP' and a letter for its type.
struct PictureExpect {
    char type = 'I';
    std::vector<int> qp;
    std::vector<MbKind> kinds;
    std::vector<MbCode> codes;
};

struct BuiltStream {
    std::vector<std::uint8_t> bytes;  // Annex B
    std::vector<PictureExpect> pictures;
    std::vector<nal::SliceHeader> headers;  // in stream order
};

inline void append_nal(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& unit) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), unit.begin(), unit.end());
}

// What one slice of random macroblocks needs: rows row0 .. row_end - 1 of a picture w
// macroblocks wide, after a header already in the bit writer.
struct SliceDataSpec {
    SliceType type = SliceType::I;
    bool cabac = true;
    bool transform_8x8_mode = false;
    int slice_qp = 26;
    int qp_bd_offset = 0;
    unsigned w = 1, row0 = 0, row_end = 1;
};

// Writes the slice data (with the skip flags or runs and the slice end) after the header in
// `hw` and returns the slice RBSP; records each macroblock's code and QP' in `expect` and its
// record in `infos` (the picture's, indexed by address).
inline std::vector<std::uint8_t> write_random_slice_data(media::BitWriter hw, const SliceDataSpec& spec, Random& rnd,
                                                         const CodingLimits& lim, const CabacInitTables& tables,
                                                         PictureExpect& expect, std::vector<MbInfo>& infos) {
    const unsigned w = spec.w, row0 = spec.row0, row_end = spec.row_end;
    const int qp_bd_offset = spec.qp_bd_offset;
    const SliceType type = spec.type;
    int qp = spec.slice_qp;
    bool prev_qp = false;
    std::uint32_t skip_run = 0;
    std::optional<CabacEncoder> enc;
    if (spec.cabac) {
        while (!hw.is_aligned()) hw.write_bit(true);  // cabac_alignment_one_bit
        enc.emplace(hw.finish(), init_contexts(tables.for_slice(type), spec.slice_qp));
    }
    for (unsigned a = row0 * w; a < row_end * w; ++a) {
        const unsigned x = a % w, y = a / w;
        CodedMb m = random_mb(rnd, type, lim, MbPlace{y == row0, x == 0});
        const bool coded_delta = m.code.kind == MbKind::I16x16 || (!is_skip(m.code.kind) && m.code.cbp != 0);
        if (coded_delta) {
            const int next = qp + m.code.qp_delta;
            if (next < 10 - qp_bd_offset || next > 45) m.code.qp_delta = 0;
            qp += m.code.qp_delta;
        }
        m.info.qp = static_cast<std::uint8_t>(qp + qp_bd_offset);
        infos[a] = m.info;
        expect.qp[a] = qp + qp_bd_offset;
        expect.kinds[a] = m.code.kind;
        expect.codes[a] = m.code;
        MbNeighbours n;
        n.left = x > 0 ? &infos[a - 1] : nullptr;
        n.top = y > row0 ? &infos[a - w] : nullptr;
        n.current = &infos[a];
        n.slice_type = type;
        n.prev_qp_delta = prev_qp;
        n.transform_8x8_mode = spec.transform_8x8_mode;
        const bool skip = is_skip(m.code.kind);
        if (enc) {
            if (type != SliceType::I) cabac_mb::write_skip_flag(*enc, n, skip);
            if (!skip) cabac_mb::write_mb(*enc, n, m.code);
            if (a + 1 < row_end * w) enc->terminate(0);
        } else if (skip) {
            ++skip_run;
        } else {
            if (type != SliceType::I) hw.write_ue(skip_run);
            skip_run = 0;
            cavlc::write_mb(hw, n, m.code);
        }
        prev_qp = !skip && coded_delta && m.code.qp_delta != 0;
    }
    std::vector<std::uint8_t> rbsp;
    if (enc) {
        rbsp = std::move(*enc).finish();
    } else {
        if (skip_run > 0) hw.write_ue(skip_run);
        hw.rbsp_trailing();
        rbsp = hw.finish();
    }
    return rbsp;
}

inline BuiltStream build_stream(const StreamConfig& cfg, const std::vector<std::uint8_t>& sei_text) {
    BuiltStream bs;
    const nal::Sps& sps = cfg.sps;
    const nal::Pps& pps = cfg.pps;
    const int qp_bd_offset = 6 * (sps.bit_depth - 8);
    append_nal(bs.bytes, nal::nal(3, 7, nal::Sps::rbsp(sps)));
    append_nal(bs.bytes, nal::nal(3, 8, nal::Pps::rbsp(pps)));
    append_nal(bs.bytes, nal::nal(0, 6, nal::sei_user_data_rbsp(sei_text)));
    std::array<std::uint8_t, 24> mastering{};
    for (std::size_t i = 0; i < mastering.size(); ++i) mastering[i] = static_cast<std::uint8_t>(0x10 + i);
    append_nal(bs.bytes, nal::nal(0, 6, nal::sei_hdr_rbsp(mastering, std::pair<std::uint16_t, std::uint16_t>{1000, 400})));

    const CabacInitTables tables = CabacInitTables::build();
    Random rnd(cfg.seed);
    CodingLimits lim;
    lim.cabac = pps.cabac;
    lim.transform_8x8_mode = pps.transform_8x8_mode;
    lim.max_level = cfg.max_level;
    const unsigned w = sps.width_mbs, h = sps.height_mbs;

    struct Pic {
        SliceType type;
        bool idr;
        std::uint32_t frame_num, poc;
        std::uint8_t ref;
        char letter;
    };
    std::vector<Pic> pics{{SliceType::I, true, 0, 0, 3, 'I'}, {SliceType::P, false, 1, 4, 2, 'P'}};
    if (cfg.b_picture) pics.push_back({SliceType::B, false, 2, 2, 0, 'B'});

    for (const Pic& pic : pics) {
        PictureExpect expect;
        expect.type = pic.letter;
        expect.qp.assign(w * h, 0);
        expect.kinds.assign(w * h, MbKind::none);
        expect.codes.assign(w * h, MbCode{});
        std::vector<MbInfo> infos(w * h);
        for (unsigned band = 0; band < cfg.bands; ++band) {
            const unsigned row0 = h * band / cfg.bands, row_end = h * (band + 1) / cfg.bands;
            if (row0 == row_end) continue;
            nal::SliceHeader sh;
            sh.first_mb = row0 * w;
            sh.idr = pic.idr;
            sh.idr_pic_id = 0;
            sh.frame_num = pic.frame_num;
            sh.poc_lsb = pic.poc;
            sh.frame_num_bits = sps.log2_max_frame_num;
            sh.poc_lsb_bits = sps.log2_max_poc_lsb;
            sh.qp = 20 + rnd.uniform(0, 12) - (sps.bit_depth > 8 ? 4 : 0);
            sh.pic_init_qp = pps.pic_init_qp;
            sh.deblock_idc = cfg.bands > 1 ? 2 : 0;
            sh.cabac = pps.cabac;
            sh.slice_type = pic.type;
            sh.nal_ref_idc = pic.ref;
            bs.headers.push_back(sh);
            media::BitWriter hw;
            nal::SliceHeader::write(sh, hw);

            SliceDataSpec spec{pic.type, pps.cabac, pps.transform_8x8_mode, sh.qp, qp_bd_offset, w, row0, row_end};
            const std::vector<std::uint8_t> rbsp = write_random_slice_data(std::move(hw), spec, rnd, lim, tables, expect, infos);
            append_nal(bs.bytes, nal::nal(pic.ref, pic.idr ? 5 : 1, rbsp));
        }
        bs.pictures.push_back(std::move(expect));
    }
    return bs;
}

}  // namespace plenk::video::encode::testing
