#pragma once
// The records one slice band's encoder works with: the encoder-wide coding parameters, the
// per-picture job context, the band's work item and encoder, candidate codings of a macroblock
// and its intra neighbour samples; and the residual, intra and rate-distortion routines of the
// band encoder that turn a prediction into a coded, reconstructed candidate.

#include "encoder/cabac.hpp"
#include "encoder/mb_syntax.hpp"
#include "encoder/mbinfo.hpp"
#include "encoder/motion.hpp"
#include "encoder/nal.hpp"
#include "encoder/picture.hpp"
#include "encoder/sample_depth.hpp"
#include "encoder/transform.hpp"

#include "plenk_media/bit_writer.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace plenk::video::encode {

struct CodingParams {
    std::uint64_t mb_width = 0;
    std::uint64_t mb_height = 0;
    std::uint32_t search_range = 16;  // integer motion search range: 8, 16 or 24 for presets 0, 1, 2
    std::int32_t chroma_qp_offset = 0;
    SampleDepth depth{};
    std::uint8_t subpel_level = 2;
    std::uint8_t preset = 1;
    std::uint8_t cabac = 1;
    std::uint8_t transform_8x8 = 0;
    std::uint8_t intra_nxn = 1;
    std::uint8_t intra_8x8 = 0;     // preset >= 1 and transform_8x8
    std::uint8_t partitions = 0;    // preset >= 1
    std::uint8_t rd_decision = 0;   // preset 2
    std::uint8_t decimate = 1;
    std::uint8_t transform_rd = 0;  // preset >= 1 and transform_8x8
    std::uint8_t always_intra = 0;  // preset 2
    std::uint8_t baseline = 0;
    std::uint8_t extra_starts = 0;
};

// Rate multipliers by QP' 0..63: lambda2 for costs on squared errors, lambda (1/256 units) for
// costs on SAD or SATD.
struct Lambdas {
    std::array<double, 64> lambda2{};
    std::array<std::uint32_t, 64> lambda{};

    static Lambdas make();
};

// The context of one picture job, shared read-only by its bands.
template <class T>
struct FrameEnc {
    nal::SliceHeader header{};
    std::shared_ptr<const CodingParams> params;
    std::shared_ptr<const QuantTables> quant;
    std::shared_ptr<const CostTable> costs;
    std::shared_ptr<const Frame<T>> source;
    std::vector<std::int8_t> aq;  // QP offset per macroblock, raster order; empty without adaptive quantisation
    std::shared_ptr<const CabacInitTable> cabac_init;
    std::shared_ptr<const Lambdas> lambdas;
    std::shared_ptr<const RefPic<T>> ref_l0;
    std::shared_ptr<const RefPic<T>> ref_l1;
    SliceType slice_type = SliceType::I;
    std::uint8_t qp = 26;  // slice QP'
    std::uint8_t nal_ref_idc = 3;
    std::uint8_t nal_unit_type = 5;
};

// One (job, band) work item: the band's rows of the job's reconstruction and records.
template <class T>
struct SliceWork {
    std::size_t job = 0;
    std::uint16_t slice_index = 0;
    std::size_t row0 = 0;
    std::size_t row_end = 0;  // exclusive
    // Views that begin at the band's first row, at the first sample of the left padding.
    std::span<T> recon_y, recon_cb, recon_cr;
    std::size_t stride_y = 0, stride_c = 0;
    std::span<MbInfo> mbinfo;  // rows row0 .. row_end, mb_width records each
    // Luma rows of the references at and below this one are not read: the band may be coded
    // while the rest of a reference is still being reconstructed.
    std::ptrdiff_t ref_row_limit = std::numeric_limits<std::ptrdiff_t>::max();
};

struct SliceOut {
    std::vector<std::uint8_t> nal_unit;
    std::uint64_t bits = 0;
    std::uint64_t qp_sum = 0;
    std::uint32_t intra_count = 0, skip_count = 0, inter_count = 0, mb_count = 0;
};

// A thread's freed blocks of one size, handed out again before the heap is asked.
struct BlockCache {
    std::array<void*, 16> blocks{};
    std::size_t count = 0;

    BlockCache() = default;
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;
    ~BlockCache() {
        for (std::size_t i = 0; i < count; ++i) ::operator delete(blocks[i]);
    }
    void* take(std::size_t size) { return count != 0 ? blocks[--count] : ::operator new(size); }
    void give(void* p) {
        if (count < blocks.size()) {
            blocks[count++] = p;
            return;
        }
        ::operator delete(p);
    }
};

// One candidate coding of a macroblock, compared by `cost`. Several are made and dropped for
// every macroblock, so their storage is kept by the thread for the next ones.
template <class T>
struct MbCand {
    std::array<T, 256> recon_y{};
    std::array<T, 64> recon_cb{};
    std::array<T, 64> recon_cr{};
    std::uint64_t cost = std::numeric_limits<std::uint64_t>::max();
    MbCode code{};
    MbInfo info{};

    static void* operator new(std::size_t size) { return cache().take(size); }
    static void operator delete(void* p) { cache().give(p); }

private:
    static BlockCache& cache() {
        thread_local BlockCache blocks;
        return blocks;
    }
};

// Intra neighbour samples of a macroblock; unavailable entries hold the half sample value.
template <class T>
struct MbEdges {
    std::array<T, 16> left{};
    std::array<T, 8> top_cb{}, top_cr{};
    std::array<T, 8> left_cb{}, left_cr{};
    std::array<T, 24> top{};  // 16 above, then 8 above-right
    T corner_cb{}, corner_cr{};
    T corner{};
};

// A macroblock's source samples: 256 luma (16 a row), then 64 Cb and 64 Cr (8 a row).
template <class T>
using MbSource = std::span<const T, 384>;

template <class T>
struct IntraArgs {
    std::uint64_t mb_x = 0;
    std::uint64_t mb_y = 0;
    const MbEdges<T>* edges = nullptr;
    MbSource<T> source;
    std::uint8_t qp = 26;  // QP'Y
    std::uint8_t left_avail = 0;
    std::uint8_t top_avail = 0;
    std::uint8_t top_right_avail = 0;
    std::uint8_t top_left_avail = 0;
};

// A rate-distortion cost: J = 256 SSD + lambda2 x rate in 1/256 bit.
struct RdCost {
    std::uint64_t j = 0;
    double value = 0;
};

// The encoder of one slice band.
template <class T>
class SliceEnc {
public:
    SliceEnc(const SliceWork<T>& work, std::shared_ptr<const FrameEnc<T>> frame);

    std::optional<CabacEncoder> cabac;
    std::optional<media::BitWriter> cavlc;
    std::shared_ptr<const FrameEnc<T>> frame;
    std::span<T> recon_y, recon_cb, recon_cr;
    std::size_t stride_y = 0, stride_c = 0;
    std::span<MbInfo> mbinfo;
    std::size_t row0 = 0, row_end = 0;
    std::ptrdiff_t ref_row_limit = std::numeric_limits<std::ptrdiff_t>::max();
    std::uint64_t bits = 0;
    std::uint64_t qp_sum = 0;
    std::uint32_t intra_count = 0, skip_count = 0, inter_count = 0, mb_count = 0;
    std::uint32_t skip_run = 0;
    std::uint16_t slice_index = 0;
    std::uint8_t prev_dqp_nz = 0;
    std::uint8_t last_qp = 0;

    // Residual coding of an inter macroblock from its predictions; returns the coded_block_pattern.
    static std::uint8_t code_inter(const FrameEnc<T>& f, MbSource<T> src, std::span<const T, 256> pred_y,
                                   std::span<const T, 64> pred_cb, std::span<const T, 64> pred_cr, std::uint8_t qp,
                                   MbCand<T>& cand);
    // Inter luma with 4x4 or 8x8 transforms; return the luma pattern.
    static std::uint8_t code_luma4(const FrameEnc<T>& f, MbSource<T> src, std::span<const T, 256> pred,
                                   std::uint8_t qp, bool decimate, MbCand<T>& cand);
    static std::uint8_t code_luma8(const FrameEnc<T>& f, MbSource<T> src, std::span<const T, 256> pred,
                                   std::uint8_t qp, bool decimate, MbCand<T>& cand);
    // Both chroma components; returns the chroma value 0, 1 or 2.
    static std::uint8_t code_chroma(const FrameEnc<T>& f, MbSource<T> src, std::span<const T, 64> pred_cb,
                                    std::span<const T, 64> pred_cr, std::uint8_t qp, bool intra, MbCand<T>& cand);

    // Full rate-distortion cost of a coded candidate at this point of the slice; changes nothing.
    RdCost rd_cost(std::size_t mb_x, std::size_t mb_y, const MbCand<T>& cand, MbSource<T> src,
                   std::uint8_t qp) const;

    // The best intra coding of a macroblock, fully coded; none when, without rate-distortion
    // decisions, it cannot cost less than inter_cost.
    std::unique_ptr<MbCand<T>> analyse_intra(const IntraArgs<T>& args, std::uint64_t inter_cost) const;
    // The predicted intra mode of the 4x4 block at (x, y) (an 8x8 block passes twice its position).
    std::uint8_t pred_intra_mode(std::size_t mb_x, std::size_t mb_y, bool left_avail, bool top_avail,
                                 std::span<const std::int8_t, 16> modes, unsigned x, unsigned y) const;

    // Codes the band into one slice NAL unit; consumes the encoder.
    SliceOut encode() &&;
    // Decides, codes, reconstructs and writes the macroblock at (mb_x, mb_y) of the band.
    void encode_mb(std::size_t mb_x, std::size_t mb_y);

    // Motion of the 4x4 block at (x, y), in blocks relative to the macroblock's top-left block
    // (x -1..4, y -1..3), in list 0 or 1.
    Neighbour nb_part(const CurMb& cur, int x, int y, unsigned list) const;
    // The predicted vector of a partition with reference index ref (0 or more).
    Mv mvp(const CurMb& cur, const PartGeom& part, unsigned list, int ref) const;
    // The P_Skip vector of the macroblock at (mb_x, mb_y).
    Mv pskip_mv(std::size_t mb_x, std::size_t mb_y) const;

    // Motion search of one partition mode in one list against reference index 0. Only the
    // first three start vectors are used.
    SearchResult search_part(const RefPic<T>& ref, const SearchReq& req, std::span<const T, 256> src,
                             std::span<const Mv> starts) const;
    // True when the w x h block at picture position (x, y) moved by v stays inside the margin
    // that every reference access may use and above the band's reference row limit (the
    // quarter-sample averages and the chroma read one row more).
    bool usable(Mv v, std::ptrdiff_t x, std::ptrdiff_t y, std::size_t w, std::size_t h) const;
    // Luma and chroma prediction of the partition (x, y, w, h) of the macroblock whose luma
    // origin is (mb_px, mb_py).
    static void pred_block(const RefPic<T>& ref, std::ptrdiff_t mb_px, std::ptrdiff_t mb_py, unsigned x, unsigned y,
                           unsigned w, unsigned h, std::int16_t mvx, std::int16_t mvy, PredBufs<T>& out);
    // Writes the motion of a candidate: per partition p, refs/mvs/mvds[p] for list 0 and
    // [4 + p] for list 1.
    static void cand_inter_info(MbCand<T>& cand, std::uint8_t mode, std::span<const std::int8_t, 8> refs,
                                std::span<const Mv, 8> mvs, std::span<const Mv, 8> mvds);

    // Spatial direct prediction of the B macroblock at (mb_x, mb_y).
    DirectPred direct_pred(std::size_t mb_x, std::size_t mb_y) const;

    const CodingParams& params() const { return *frame->params; }

private:
    std::unique_ptr<MbCand<T>> decide_b(std::size_t mb_x, std::size_t mb_y, std::uint8_t qp, const IntraArgs<T>& intra,
                                        const std::array<T, 384>& src) const;
    const MbInfo* coded_mb(std::ptrdiff_t col, std::ptrdiff_t row) const;
    std::unique_ptr<MbCand<T>> decide_p(std::size_t mb_x, std::size_t mb_y, std::uint8_t qp, const IntraArgs<T>& intra,
                                        const std::array<T, 384>& src) const;
    void commit(std::size_t mb_x, std::size_t mb_y, std::uint8_t qp, MbCand<T>& winner);
};

// Adds a chroma residual to one 4x4 block of an 8x8 component: dst = clip(pred + residual).
template <class T>
void add_chroma_residual(std::span<T, 64> dst, std::span<const T, 64> pred, unsigned x, unsigned y,
                         std::int32_t residual, std::int32_t max_sample);
template <class T>
void add_chroma_residual(std::span<T, 64> dst, std::span<const T, 64> pred, unsigned x, unsigned y,
                         std::span<const std::int32_t, 16> residual, std::int32_t max_sample);

// The bit estimates of the intra analysis at one lambda (1/256 units): n bits cost n lambda / 256;
// a 4x4 or 8x8 block mode costs lambda >> 8 when it is the predicted mode and (lambda << 2) >> 8
// otherwise; chroma mode m costs 2m + 1 bits.
struct IntraBitCosts {
    std::uint32_t lambda = 0;

    std::uint32_t bits(std::uint32_t n) const { return n * lambda / 256; }
    std::uint32_t predicted_mode() const { return lambda >> 8; }
    std::uint32_t other_mode() const { return (lambda << 2) >> 8; }
    std::uint32_t chroma_mode(unsigned mode) const { return bits(2 * mode + 1); }
};

// The DC quantiser step of a 4x4 block at QP': normAdjust4x4(qp % 6, 0) << (qp / 6). The skip
// tests of P and B macroblocks compare their SAD with multiples of it.
inline std::uint32_t dc_step(const QuantTables& q, unsigned qp) {
    return static_cast<std::uint32_t>(q.dequant4[qp % 6][0]) << (qp / 6);
}

// P macroblocks: the residual trial at the skip vector runs when the luma SAD of the skip
// prediction is below 32 DC steps.
inline bool early_skip_trial(const QuantTables& q, unsigned qp, std::uint32_t sad) {
    return sad < (dc_step(q, qp) << 5);
}

// B macroblocks: a direct prediction without residual is taken at once when its luma SAD is at
// most 24 DC steps.
inline bool direct_taken_at_once(const QuantTables& q, unsigned qp, std::uint32_t sad) {
    return sad <= dc_step(q, qp) * 24;
}

// Partition modes are tried only when the best cost so far is above 1024 (scaled to the bit depth).
inline bool tries_partitions(std::uint64_t cost, unsigned depth_shift) {
    return cost > (std::uint64_t{1024} << depth_shift);
}

// Without rate-distortion decisions a B partition mode stays in the race only while its running
// total (the mode term plus the partitions costed so far) is below the best cost.
inline bool partition_mode_alive(std::uint64_t running_total, std::uint64_t best_cost) {
    return running_total < best_cost;
}

// QP'C of a macroblock from its QP'Y.
unsigned chroma_qp(unsigned qp, std::int32_t chroma_qp_offset, const SampleDepth& depth);

// Decimation score of one block's levels in scan order: 64 when a magnitude exceeds 1.
unsigned block_score(std::span<const std::int32_t> levels);

}  // namespace plenk::video::encode
