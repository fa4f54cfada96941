#pragma once
// Decoded frames and their macroblock rows: the private working planes of one picture, the
// per-macroblock records, and the shared Frame whose rows are published once each and read
// by later pictures and the output path.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace plenk::video::h264::decode {

// A motion vector in quarter luma samples.
struct Mv {
    std::int16_t x = 0, y = 0;
    bool operator==(const Mv&) const = default;
};

// The working samples of one picture; every stride equals the plane's width.
struct Planes {
    std::vector<std::uint8_t> y, u, v;
    std::uint32_t width = 0, height = 0;
    std::uint32_t chroma_width = 0;

    Planes() = default;
    // Luma zero, chroma 128.
    Planes(std::uint32_t width, std::uint32_t height);
    std::uint32_t chroma_height() const { return height / 2; }
};

// Planes as the decoding job writes them: views of a frame's storage, laid out as in Planes.
struct PlaneViews {
    std::span<std::uint8_t> y, u, v;
    std::uint32_t width = 0, height = 0;
    std::uint32_t chroma_width = 0;

    std::uint32_t chroma_height() const { return height / 2; }
};

// Macroblock kinds as the slice decoders record them.
enum MbKind : std::uint8_t {
    MB_NOT_DECODED = 0,
    MB_I4x4 = 1,
    MB_I8x8 = 2,
    MB_I16x16 = 3,
    MB_IPCM = 4,
    MB_P_SKIP = 5,
    MB_B_SKIP = 6,
    MB_B_DIRECT = 7,
    MB_INTER = 8,
};

inline constexpr std::uint32_t NO_SLICE = 0xFFFFFFFF;

inline bool is_intra_kind(std::uint8_t kind) { return kind >= MB_I4x4 && kind <= MB_IPCM; }

// One macroblock of a picture being decoded: what its neighbours' prediction, the deblocking
// filter and row publication read. Whole 16-byte blocks, so that the vector stores of a blank
// record never straddle two cache lines.
struct alignas(16) MbState {
    Mv mv[2][16]{};
    std::int8_t ref_idx[2][4] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}};
    std::uint32_t slice = NO_SLICE;
    std::uint8_t qp_c[2]{};
    std::uint16_t nonzero_4x4 = 0;
    std::uint8_t qp = 0;
    std::uint8_t kind = MB_NOT_DECODED;
    bool transform_8x8 = false;

    bool decoded() const { return slice != NO_SLICE; }
};

// The syntax of one macroblock that only the entropy decoding of the macroblocks to its right
// and below it (neighbours A and B of the same slice) reads. The slice decoder keeps these
// for the last row of macroblocks it decoded, not for the whole picture. Whole 16-byte
// blocks, so that a blank record is copied in with a few vector stores.
struct alignas(16) MbSyntax {
    std::uint8_t mvd_abs[2][16][2]{};
    std::uint8_t intra_modes[16] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    std::uint8_t total_coeff_luma[16]{};
    std::uint8_t total_coeff_chroma[8]{};
    std::uint8_t cbp = 0;
    std::uint8_t intra_chroma_pred_mode = 0;
    std::uint8_t dc_coded = 0;
    std::uint8_t direct_8x8 = 0;
};

// True when all four 8x8 blocks have the same reference indices and all sixteen 4x4 blocks
// the same vectors, in both lists.
inline bool uniform_motion(const MbState& mb) {
    // Each list's indices as one word and its vectors as four rows of four words, compared
    // with the first index and the first vector repeated.
    using Words = std::uint32_t __attribute__((vector_size(16)));
    for (unsigned l = 0; l < 2; ++l) {
        std::uint32_t refs;
        std::memcpy(&refs, mb.ref_idx[l], sizeof refs);
        if (refs != (refs & 0xFFu) * 0x01010101u) return false;
        Words rows[4];
        static_assert(sizeof rows == sizeof mb.mv[l]);
        std::memcpy(rows, mb.mv[l], sizeof rows);
        const Words first = rows[0][0] - Words{};
        const Words differ = (rows[0] ^ first) | (rows[1] ^ first) | (rows[2] ^ first) | (rows[3] ^ first);
        if ((differ[0] | differ[1] | differ[2] | differ[3]) != 0) return false;
    }
    return true;
}

// One slice of a picture as the deblocking filter and row publication see it.
struct SliceInfo {
    std::vector<std::uint32_t> ref_ids[2];  // frame ids of RefPicList0 / RefPicList1 entries
    std::uint32_t disable_deblocking_filter_idc = 0;
    std::int32_t filter_offset_a = 0;
    std::int32_t filter_offset_b = 0;
};

// The content of one macroblock row before publication: its deblocked samples and the
// motion later pictures read.
struct RowContent {
    std::vector<std::uint8_t> luma;  // 16 lines, stride = frame width
    std::vector<std::uint8_t> cb;    // 8 lines, stride = chroma width
    std::vector<std::uint8_t> cr;
    std::vector<Mv> mv[2];              // 16 per macroblock
    std::vector<std::int8_t> ref_idx[2];   // 4 per macroblock, -1 = list unused
    std::vector<std::int32_t> ref_id[2];   // 4 per macroblock, -1 = none
    std::vector<std::uint8_t> intra;       // 1 per macroblock
};

// One published macroblock row as readers see it: views into the frame's planes and motion
// arrays, laid out as in RowContent.
struct FrameRow {
    std::span<const std::uint8_t> luma;
    std::span<const std::uint8_t> cb;
    std::span<const std::uint8_t> cr;
    std::span<const Mv> mv[2];
    std::span<const std::int8_t> ref_idx[2];
    std::span<const std::int32_t> ref_id[2];
    std::span<const std::uint8_t> intra;
};

// ref_id of a used reference index: map(mb, list, ref_idx) -> id or -1.
using RefIdMap = std::int32_t (*)(const void* ctx, const MbState& mb, unsigned list, int ref_idx);

// The crop rectangle of an output copy, in luma samples.
struct Crop {
    std::uint64_t left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Crop&) const = default;
};

struct CroppedPlanes {
    std::vector<std::uint8_t> y, u, v;
};

// The storage of one frame: its three planes and motion arrays.
struct FrameStorage {
    std::unique_ptr<std::uint8_t[]> luma, cb, cr;
    std::unique_ptr<Mv[]> mv[2];
    std::unique_ptr<std::int8_t[]> ref_idx[2];
    std::unique_ptr<std::int32_t[]> ref_id[2];
    std::unique_ptr<std::uint8_t[]> intra;
    std::uint32_t mb_width = 0, mb_height = 0;

    // Storage for mb_width x mb_height macroblocks, contents unset.
    static FrameStorage allocate(std::uint32_t mb_width, std::uint32_t mb_height);
};

// Storage of frames no longer used, kept for new frames of the same size so that each picture
// does not take (and fault in) fresh memory. Frames return their storage here from whichever
// thread drops the last reference.
class FramePool {
public:
    explicit FramePool(std::size_t keep) : keep_(keep) {}
    // Kept storage of this size, else newly allocated.
    FrameStorage take(std::uint32_t mb_width, std::uint32_t mb_height);
    // Keeps `storage` unless `keep` sets are held already; sets of another size are dropped.
    void give(FrameStorage storage);
    std::size_t kept() const;
    std::size_t keep() const { return keep_; }

private:
    mutable std::mutex mutex_;
    std::vector<FrameStorage> free_;
    std::size_t keep_;
};

// A picture shared between the job that decodes it, the decoded picture buffer, the jobs that
// reference it and the output path. Only its row cells change after creation: each is set
// once (publish) and readers block until the row they need is there.
class Frame {
public:
    // With a pool, the storage is taken from it and given back when the frame goes.
    Frame(std::uint32_t id, std::int32_t poc, std::uint32_t mb_width, std::uint32_t mb_height,
          std::shared_ptr<FramePool> pool = nullptr);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // A frame whose rows are all published at once from `planes`, with default motion data.
    static std::shared_ptr<const Frame> from_planes(std::uint32_t id, std::int32_t poc, const Planes& planes);

    // The content of macroblock row `row` of `planes` with the row's macroblock records.
    static RowContent make_row(const Planes& planes, std::uint32_t row, std::span<const MbState> mbs, RefIdMap map,
                               const void* map_ctx);

    // Stores `content` in cell `row` unless the cell already holds a row; true when stored.
    bool publish(std::uint32_t row, const RowContent& content) const;
    // Publishes row `row` whose samples are already in the frame's planes (written through
    // writable_planes), with the motion of the row's macroblock records; false when the cell
    // already holds a row.
    bool publish_in_place(std::uint32_t row, std::span<const MbState> mbs, RefIdMap map, const void* map_ctx) const;
    // The frame's planes for the one job that decodes it. That job writes a row's samples only
    // before it publishes the row (publish_in_place); nobody else touches a row before then.
    PlaneViews writable_planes() const;
    // Blocks until row `row` is published; a published row costs one acquire load here.
    const FrameRow& wait_row(std::uint32_t row) const {
        if (row < mb_height_ && ready_[row].load(std::memory_order_acquire)) return rows_[row];
        return wait_row_blocking(row);
    }
    // Blocks until rows first .. last are published; rows already published from the top of
    // the frame on cost one acquire load for the whole range.
    void wait_rows(std::uint32_t first, std::uint32_t last) const {
        if (last < leading_.load(std::memory_order_acquire)) return;
        for (std::uint32_t r = first; r <= last; ++r) wait_row(r);
    }
    // Whether samples of lines first_line .. last_line of luma (row_lines 16) or chroma
    // (row_lines 8) may be read: each row holding them is published or deblocked. A deblocked
    // row's samples change no more but for its last three luma lines and its last chroma line,
    // which the filtering of the row below still changes unless the row was marked whole.
    bool lines_final(unsigned row_lines, std::uint32_t first_line, std::uint32_t last_line) const {
        const std::uint32_t last_row = last_line / row_lines;
        if (last_row >= mb_height_) return false;
        const std::uint32_t margin = row_lines == 16 ? 3 : 1;
        for (std::uint32_t r = std::max(first_line / row_lines, leading_.load(std::memory_order_acquire));
             r <= last_row; ++r) {
            const std::uint8_t state = deblocked_[r].load(std::memory_order_acquire);
            if (state == ROW_WHOLE) continue;
            if (state == ROW_DEBLOCKED && r == last_row && last_line % row_lines + margin < row_lines) continue;
            if (!ready_[r].load(std::memory_order_acquire)) return false;
        }
        return true;
    }
    bool lines_final(unsigned row_lines, std::uint32_t last_line) const { return lines_final(row_lines, 0, last_line); }
    // Blocks until lines_final(row_lines, first_line, last_line); a few acquire loads when they are.
    void wait_lines(unsigned row_lines, std::uint32_t first_line, std::uint32_t last_line) const {
        if (!lines_final(row_lines, first_line, last_line)) wait_lines_blocking(row_lines, first_line, last_line);
    }
    void wait_lines(unsigned row_lines, std::uint32_t last_line) const { wait_lines(row_lines, 0, last_line); }
    // The job that decodes the frame: row `row` is deblocked; `whole` when no later filtering
    // changes it (no row below, or the row below leaves it alone); `above_whole` when its
    // filtering was the last to change the row above.
    void mark_deblocked(std::uint32_t row, bool whole, bool above_whole) const;
    bool row_deblocked(std::uint32_t row) const {
        return row < mb_height_ && deblocked_[row].load(std::memory_order_acquire) != ROW_NOT_DEBLOCKED;
    }
    // How many rows from the top are deblocked.
    std::uint32_t filtered_rows() const;
    // The row when published, else null; never blocks.
    const FrameRow* published_row(std::uint32_t row) const;
    bool last_row_published() const;
    void wait_all_rows() const;

    std::uint32_t mb_height() const { return mb_height_; }
    // The whole planes, stride = width (chroma_width). A sample may be read only once the
    // row holding it is published.
    const std::uint8_t* luma_plane() const { return store_.luma.get(); }
    const std::uint8_t* cb_plane() const { return store_.cb.get(); }
    const std::uint8_t* cr_plane() const { return store_.cr.get(); }

    // Bytes of the three planes (the memory rules' frame size), saturating.
    std::uint64_t byte_size() const;

    std::uint32_t id = 0;
    std::uint32_t width = 0, height = 0;               // luma samples, whole macroblocks
    std::uint32_t chroma_width = 0, chroma_height = 0;
    std::uint32_t mb_width = 0;
    std::int32_t poc = 0;

private:
    const FrameRow& wait_row_blocking(std::uint32_t row) const;
    void wait_lines_blocking(unsigned row_lines, std::uint32_t first_line, std::uint32_t last_line) const;
    enum : std::uint8_t { ROW_NOT_DEBLOCKED = 0, ROW_DEBLOCKED = 1, ROW_WHOLE = 2 };
    // Fills cell `row` from one source; the caller holds the lock and the cell is not ready.
    template <class Fill>
    bool publish_with(std::uint32_t row, Fill fill) const;

    std::uint32_t mb_height_ = 0;
    // Written only by publication, each row's part once, before the row is marked ready.
    FrameStorage store_;
    std::shared_ptr<FramePool> pool_;
    std::unique_ptr<FrameRow[]> rows_;
    std::unique_ptr<std::atomic<bool>[]> ready_;
    // How many rows from the top are all published; grows under the lock.
    mutable std::atomic<std::uint32_t> leading_{0};
    // Per row, how far the decoding job's filtering has got (ROW_*); grows under the lock.
    std::unique_ptr<std::atomic<std::uint8_t>[]> deblocked_;
    mutable std::mutex mutex_;
    mutable std::condition_variable published_;
};
using FrameRef = std::shared_ptr<const Frame>;

// `crop` cut to the frame.
Crop clamp_crop(const Frame& frame, Crop crop);

// Buffers handed back by the decoder's caller, reused for later output copies.
using SparePlanes = std::vector<std::vector<std::uint8_t>>;

// Output pictures of at least this many bytes (a 720p picture and larger) are written into
// buffers of their planes' size with streaming stores: the copy then neither reads those cold
// buffers in nor pushes the reference pictures out of the shared caches.
inline constexpr std::uint64_t STREAMED_OUTPUT_BYTES = std::uint64_t{1} << 20;

// Copies `crop` (cut to the frame) out of the published rows, waiting for each row it reads.
// Chroma is (width - width / 2) x (height - height / 2). The output buffers come from
// `spares` while it holds any, else from the plane allocator; a spare of a plane's size is
// written over in place.
CroppedPlanes copy_cropped(const Frame& frame, const Crop& crop, SparePlanes* spares = nullptr);

// Buffers for copy_cropped's three planes of `crop`, from `spares` while it holds any, else
// from the plane allocator: each either of its plane's size or empty; copy_cropped given them
// as its spares takes no other.
SparePlanes output_buffers(const Crop& crop, SparePlanes* spares);

// The output copy of one picture, made by the thread that finishes decoding it so that the
// caller's thread, which parses and submits the pictures after it, only hands it out.
class OutputCopy {
public:
    // `buffers` as output_buffers gives them for `crop` (cut to the frame).
    OutputCopy(const Crop& crop, SparePlanes buffers);
    const Crop& crop() const { return crop_; }
    // Copies the crop's part of row `row` of `frame`, just published, while its samples are
    // still in the publishing thread's cache; rows come from one thread at a time. Rows
    // out of order from the top are left to make().
    void add_row(const Frame& frame, std::uint32_t row);
    // Once every row of `frame` is published: completes the copy (all of it unless every
    // row came through add_row in order), or records that no copy was made when the copy
    // fails. Once only; wakes take().
    void make(const Frame& frame) noexcept;
    // The frame did not decode to its end: no copy will be made.
    void give_up() noexcept;
    bool finished() const { return state_.load(std::memory_order_acquire) != PENDING; }
    // Blocks until make or give_up has run; the copy once, or nothing when none was made
    // or it was taken already.
    std::optional<CroppedPlanes> take();

private:
    enum : std::uint8_t { PENDING = 0, MADE = 1, NONE = 2 };
    Crop crop_;
    SparePlanes buffers_;
    CroppedPlanes planes_;
    std::uint32_t next_row_ = 0;
    bool in_order_ = true;
    std::atomic<std::uint8_t> state_{PENDING};
};

// The process-wide hook from which copy_cropped takes its output buffers: given a capacity,
// returns an empty vector with at least that capacity. Set at most once; false when it was
// already set.
using PlaneAllocator = std::vector<std::uint8_t> (*)(std::size_t capacity);
bool set_plane_allocator(PlaneAllocator allocator);

// Copies dst.size() bytes of `src` from signed column `pos`, replicating the edge samples for
// columns outside the row. `src` is never empty.
void copy_clamped(std::span<const std::uint8_t> src, std::int32_t pos, std::span<std::uint8_t> dst);

}  // namespace plenk::video::h264::decode
