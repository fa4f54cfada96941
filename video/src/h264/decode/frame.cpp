// Frame rows: building, publishing once, waiting, and the cropped output copy.

#include "h264/decode/frame.hpp"

#include "h264/decode/fault.hpp"
#include "h264/decode/kernels.hpp"
#include "h264/decode/wait_times.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

namespace plenk::video::h264::decode {

namespace {

std::atomic<PlaneAllocator> g_plane_allocator{nullptr};

// A buffer for a cropped plane of `bytes`: a spare of exactly that size as it is, to be written
// over in place, else an empty one with room for `bytes`.
std::vector<std::uint8_t> plane_buffer(std::size_t bytes, SparePlanes* spares) {
    if (spares && !spares->empty()) {
        // One of the plane's size, else the first large enough, so that chroma buffers do not
        // grow into luma ones.
        auto it = std::find_if(spares->begin(), spares->end(), [&](const auto& b) { return b.size() == bytes; });
        if (it == spares->end()) {
            it = std::find_if(spares->begin(), spares->end(), [&](const auto& b) { return b.capacity() >= bytes; });
        }
        if (it == spares->end()) it = spares->end() - 1;
        std::vector<std::uint8_t> v = std::move(*it);
        spares->erase(it);
        if (v.size() == bytes) return v;
        v.clear();
        v.reserve(bytes);
        return v;
    }
    if (const PlaneAllocator a = g_plane_allocator.load(std::memory_order_acquire)) {
        auto v = a(bytes);
        v.clear();
        if (v.capacity() < bytes) v.reserve(bytes);
        return v;
    }
    std::vector<std::uint8_t> v;
    v.reserve(bytes);
    return v;
}

struct CropSizes {
    std::uint64_t luma, chroma_width, chroma_height;
};

// The bytes of each cropped plane; chroma is (width - width / 2) x (height - height / 2).
CropSizes crop_sizes(const Crop& crop) {
    return {crop.width * crop.height, crop.width - crop.width / 2, crop.height - crop.height / 2};
}

// Whether the output planes of `crop` are written with streaming stores when in place.
bool streamed(const Crop& crop) {
    const CropSizes s = crop_sizes(crop);
    return s.luma + 2 * s.chroma_width * s.chroma_height >= STREAMED_OUTPUT_BYTES;
}

// Writes `lines` lines of `width` bytes of `src` at byte `at` of the cropped plane `plane`
// (lines `width` apart): in place when the plane already has its whole size, else appended,
// which it can be only when `at` is the plane's end.
void put_lines(std::vector<std::uint8_t>& plane, std::size_t at, const std::uint8_t* src, std::size_t src_stride,
               std::size_t width, std::size_t lines, bool stream) {
    if (width == 0 || lines == 0) return;
    if (at + width * lines <= plane.size()) {
        if (stream) kernels().stream_lines(plane.data() + at, width, src, src_stride, width, lines);
        else plain_kernels().stream_lines(plane.data() + at, width, src, src_stride, width, lines);
        return;
    }
    require(at == plane.size());
    for (std::size_t l = 0; l < lines; ++l) {
        const std::uint8_t* line = src + l * src_stride;
        plane.insert(plane.end(), line, line + width);
    }
}

// Copies the lines of `crop` (cut to the frame) that macroblock row `row`, published as `r`,
// holds into `out`, each at its place in the cropped planes.
void copy_row_of_crop(const Frame& frame, const FrameRow& r, std::uint32_t row, const Crop& crop, CroppedPlanes& out,
                      bool stream) {
    const CropSizes s = crop_sizes(crop);
    const std::uint64_t first = std::max<std::uint64_t>(crop.top, std::uint64_t{row} * 16);
    const std::uint64_t last = std::min<std::uint64_t>(crop.top + crop.height, std::uint64_t{row + 1} * 16);
    if (first < last) {
        put_lines(out.y, (first - crop.top) * crop.width, r.luma.data() + (first % 16) * frame.width + crop.left,
                  frame.width, crop.width, last - first, stream);
    }
    // Chroma from half the crop's corner. Rounding it up stays inside the chroma planes: the
    // window lies inside whole macroblocks, whose chroma is exactly half their luma.
    const std::uint64_t c_top = crop.top / 2;
    const std::uint64_t c_first = std::max<std::uint64_t>(c_top, std::uint64_t{row} * 8);
    const std::uint64_t c_last = std::min<std::uint64_t>(c_top + s.chroma_height, std::uint64_t{row + 1} * 8);
    if (c_first < c_last) {
        const std::size_t at = (c_first - c_top) * s.chroma_width;
        const std::size_t from = (c_first % 8) * frame.chroma_width + crop.left / 2;
        put_lines(out.u, at, r.cb.data() + from, frame.chroma_width, s.chroma_width, c_last - c_first, stream);
        put_lines(out.v, at, r.cr.data() + from, frame.chroma_width, s.chroma_width, c_last - c_first, stream);
    }
}

std::int32_t no_ref_id(const void*, const MbState&, unsigned, int) { return -1; }

std::uint64_t frame_sat_mul(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

std::uint64_t frame_sat_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

Planes::Planes(std::uint32_t w, std::uint32_t h)
    : y(std::size_t{w} * h, 0),
      u(std::size_t{w / 2} * (h / 2), 128),
      v(std::size_t{w / 2} * (h / 2), 128),
      width(w),
      height(h),
      chroma_width(w / 2) {}

FrameStorage FrameStorage::allocate(std::uint32_t mb_width, std::uint32_t mb_height) {
    const std::size_t mbs = std::size_t{mb_width} * mb_height;
    const std::size_t luma = mbs * 256, chroma = mbs * 64;
    FrameStorage s;
    s.luma = std::make_unique_for_overwrite<std::uint8_t[]>(luma);
    s.cb = std::make_unique_for_overwrite<std::uint8_t[]>(chroma);
    s.cr = std::make_unique_for_overwrite<std::uint8_t[]>(chroma);
    for (unsigned l = 0; l < 2; ++l) {
        s.mv[l] = std::make_unique_for_overwrite<Mv[]>(mbs * 16);
        s.ref_idx[l] = std::make_unique_for_overwrite<std::int8_t[]>(mbs * 4);
        s.ref_id[l] = std::make_unique_for_overwrite<std::int32_t[]>(mbs * 4);
    }
    s.intra = std::make_unique_for_overwrite<std::uint8_t[]>(mbs);
    s.mb_width = mb_width;
    s.mb_height = mb_height;
    return s;
}

FrameStorage FramePool::take(std::uint32_t mb_width, std::uint32_t mb_height) {
    {
        std::lock_guard lock(mutex_);
        // The storage given back last is the likeliest to be still in the caches.
        for (auto it = free_.rbegin(); it != free_.rend(); ++it) {
            if (it->mb_width == mb_width && it->mb_height == mb_height) {
                FrameStorage s = std::move(*it);
                free_.erase(std::next(it).base());
                return s;
            }
        }
    }
    return FrameStorage::allocate(mb_width, mb_height);
}

void FramePool::give(FrameStorage storage) {
    std::lock_guard lock(mutex_);
    // A new size means the stream changed: storage of the old size is not wanted again.
    std::erase_if(free_, [&](const FrameStorage& f) {
        return f.mb_width != storage.mb_width || f.mb_height != storage.mb_height;
    });
    if (free_.size() < keep_) free_.push_back(std::move(storage));
}

std::size_t FramePool::kept() const {
    std::lock_guard lock(mutex_);
    return free_.size();
}

Frame::Frame(std::uint32_t id_, std::int32_t poc_, std::uint32_t mb_width_, std::uint32_t mb_height,
             std::shared_ptr<FramePool> pool)
    : id(id_),
      width(mb_width_ * 16),
      height(mb_height * 16),
      chroma_width(mb_width_ * 8),
      chroma_height(mb_height * 8),
      mb_width(mb_width_),
      poc(poc_),
      mb_height_(mb_height),
      store_(pool ? pool->take(mb_width_, mb_height) : FrameStorage::allocate(mb_width_, mb_height)),
      pool_(std::move(pool)),
      rows_(std::make_unique<FrameRow[]>(mb_height)),
      ready_(std::make_unique<std::atomic<bool>[]>(mb_height)),
      deblocked_(std::make_unique<std::atomic<std::uint8_t>[]>(mb_height)) {
    const std::size_t luma_row = std::size_t{16} * width, chroma_row = std::size_t{8} * chroma_width;
    for (std::uint32_t r = 0; r < mb_height; ++r) {
        ready_[r].store(false, std::memory_order_relaxed);
        deblocked_[r].store(ROW_NOT_DEBLOCKED, std::memory_order_relaxed);
        FrameRow& row = rows_[r];
        row.luma = {store_.luma.get() + r * luma_row, luma_row};
        row.cb = {store_.cb.get() + r * chroma_row, chroma_row};
        row.cr = {store_.cr.get() + r * chroma_row, chroma_row};
        const std::size_t m = std::size_t{r} * mb_width_;
        for (unsigned l = 0; l < 2; ++l) {
            row.mv[l] = {store_.mv[l].get() + m * 16, std::size_t{mb_width_} * 16};
            row.ref_idx[l] = {store_.ref_idx[l].get() + m * 4, std::size_t{mb_width_} * 4};
            row.ref_id[l] = {store_.ref_id[l].get() + m * 4, std::size_t{mb_width_} * 4};
        }
        row.intra = {store_.intra.get() + m, mb_width_};
    }
}

Frame::~Frame() {
    if (pool_) pool_->give(std::move(store_));
}

std::uint64_t Frame::byte_size() const {
    return frame_sat_add(frame_sat_mul(width, height), frame_sat_mul(2, frame_sat_mul(chroma_width, chroma_height)));
}

namespace {

// Where one row's parts go: samples and motion laid out as in RowContent.
struct RowOut {
    std::uint8_t* luma;
    std::uint8_t* cb;
    std::uint8_t* cr;
    Mv* mv[2];
    std::int8_t* ref_idx[2];
    std::int32_t* ref_id[2];
    std::uint8_t* intra;
};

void check_row_source(const Planes& planes, std::uint32_t row, std::span<const MbState> mbs) {
    const std::size_t mb_width = planes.width / 16;
    require((std::size_t{row} + 1) * 16 * planes.width <= planes.y.size());
    require((std::size_t{row} + 1) * 8 * planes.chroma_width <= planes.u.size() && planes.u.size() == planes.v.size());
    require((std::size_t{row} + 1) * mb_width <= mbs.size());
}

// Writes the motion of row `row`'s macroblock records through `out`.
void fill_motion(std::uint32_t row, std::size_t mb_width, std::span<const MbState> mbs, RefIdMap map,
                 const void* map_ctx, const RowOut& out) {
    for (std::size_t m = 0; m < mb_width; ++m) {
        const MbState& mb = mbs[row * mb_width + m];
        const bool decoded = mb.decoded();
        out.intra[m] = !decoded || is_intra_kind(mb.kind) ? 1 : 0;
        for (unsigned list = 0; list < 2; ++list) {
            // A fixed-size copy, which the compiler does inline (the vectors are plain data).
            if (decoded) std::memcpy(static_cast<void*>(out.mv[list] + m * 16), mb.mv[list], sizeof mb.mv[list]);
            else std::fill_n(out.mv[list] + m * 16, 16, Mv{});
            std::int8_t idx[4];
            if (decoded) std::memcpy(idx, mb.ref_idx[list], sizeof idx);
            else std::fill_n(idx, 4, std::int8_t{-1});
            std::memcpy(out.ref_idx[list] + m * 4, idx, sizeof idx);
            std::int32_t* ids = out.ref_id[list] + m * 4;
            std::uint32_t word;
            std::memcpy(&word, idx, sizeof word);
            if (word == 0x01010101u * static_cast<std::uint8_t>(idx[0])) {
                // One index for the whole macroblock (the common case), a list in use or not
                // (the map gives -1 for a negative index): one look-up and no branch on it.
                std::fill_n(ids, 4, map(map_ctx, mb, list, idx[0]));
                continue;
            }
            // The map depends only on the macroblock, the list and the index: a repeated
            // index reuses the id just looked up.
            std::int8_t last_idx = idx[0];
            std::int32_t last_id = map(map_ctx, mb, list, idx[0]);
            ids[0] = last_id;
            for (unsigned k = 1; k < 4; ++k) {
                if (idx[k] != last_idx) {
                    last_id = map(map_ctx, mb, list, idx[k]);
                    last_idx = idx[k];
                }
                ids[k] = last_id;
            }
        }
    }
}

// Writes row `row` of `planes` and its macroblock records through `out`.
void fill_row(const Planes& planes, std::uint32_t row, std::span<const MbState> mbs, RefIdMap map,
              const void* map_ctx, const RowOut& out) {
    const std::size_t luma_bytes = std::size_t{16} * planes.width;
    const std::size_t chroma_bytes = std::size_t{8} * planes.chroma_width;
    std::memcpy(out.luma, planes.y.data() + row * luma_bytes, luma_bytes);
    std::memcpy(out.cb, planes.u.data() + row * chroma_bytes, chroma_bytes);
    std::memcpy(out.cr, planes.v.data() + row * chroma_bytes, chroma_bytes);
    fill_motion(row, planes.width / 16, mbs, map, map_ctx, out);
}

}  // namespace

RowContent Frame::make_row(const Planes& planes, std::uint32_t row, std::span<const MbState> mbs, RefIdMap map,
                           const void* map_ctx) {
    check_row_source(planes, row, mbs);
    const std::size_t mb_width = planes.width / 16;
    RowContent c;
    c.luma.resize(std::size_t{16} * planes.width);
    c.cb.resize(std::size_t{8} * planes.chroma_width);
    c.cr.resize(c.cb.size());
    for (unsigned list = 0; list < 2; ++list) {
        c.mv[list].resize(mb_width * 16);
        c.ref_idx[list].resize(mb_width * 4);
        c.ref_id[list].resize(mb_width * 4);
    }
    c.intra.resize(mb_width);
    fill_row(planes, row, mbs, map, map_ctx,
             {c.luma.data(), c.cb.data(), c.cr.data(), {c.mv[0].data(), c.mv[1].data()},
              {c.ref_idx[0].data(), c.ref_idx[1].data()}, {c.ref_id[0].data(), c.ref_id[1].data()}, c.intra.data()});
    return c;
}

std::shared_ptr<const Frame> Frame::from_planes(std::uint32_t id, std::int32_t poc, const Planes& planes) {
    const std::uint32_t mb_width = planes.width / 16, mb_height = planes.height / 16;
    auto f = std::make_shared<Frame>(id, poc, mb_width, mb_height);
    const std::vector<MbState> mbs(std::size_t{mb_width} * mb_height);
    for (std::uint32_t r = 0; r < mb_height; ++r) f->publish(r, make_row(planes, r, mbs, no_ref_id, nullptr));
    return f;
}

template <class Fill>
bool Frame::publish_with(std::uint32_t row, Fill fill) const {
    require(row < mb_height_);
    {
        std::lock_guard lock(mutex_);
        if (ready_[row].load(std::memory_order_relaxed)) return false;
        // The row's storage is written only here, under the lock, before it is marked ready;
        // readers touch it only after seeing it ready.
        const std::size_t m = std::size_t{row} * mb_width;
        const std::size_t luma_at = std::size_t{row} * 16 * width, chroma_at = std::size_t{row} * 8 * chroma_width;
        const FrameStorage& s = store_;
        fill(RowOut{s.luma.get() + luma_at, s.cb.get() + chroma_at, s.cr.get() + chroma_at,
                    {s.mv[0].get() + m * 16, s.mv[1].get() + m * 16},
                    {s.ref_idx[0].get() + m * 4, s.ref_idx[1].get() + m * 4},
                    {s.ref_id[0].get() + m * 4, s.ref_id[1].get() + m * 4}, s.intra.get() + m});
        ready_[row].store(true, std::memory_order_release);
        std::uint32_t lead = leading_.load(std::memory_order_relaxed);
        while (lead < mb_height_ && ready_[lead].load(std::memory_order_relaxed)) ++lead;
        leading_.store(lead, std::memory_order_release);
    }
    published_.notify_all();
    return true;
}

bool Frame::publish(std::uint32_t row, const RowContent& c) const {
    const FrameRow& shape = rows_[checked(row, mb_height_)];
    require(c.luma.size() == shape.luma.size() && c.cb.size() == shape.cb.size() && c.cr.size() == shape.cr.size());
    require(c.intra.size() == mb_width);
    for (unsigned l = 0; l < 2; ++l) {
        require(c.mv[l].size() == shape.mv[l].size() && c.ref_idx[l].size() == shape.ref_idx[l].size() &&
                c.ref_id[l].size() == shape.ref_id[l].size());
    }
    return publish_with(row, [&](const RowOut& out) {
        std::copy(c.luma.begin(), c.luma.end(), out.luma);
        std::copy(c.cb.begin(), c.cb.end(), out.cb);
        std::copy(c.cr.begin(), c.cr.end(), out.cr);
        for (unsigned l = 0; l < 2; ++l) {
            std::copy(c.mv[l].begin(), c.mv[l].end(), out.mv[l]);
            std::copy(c.ref_idx[l].begin(), c.ref_idx[l].end(), out.ref_idx[l]);
            std::copy(c.ref_id[l].begin(), c.ref_id[l].end(), out.ref_id[l]);
        }
        std::copy(c.intra.begin(), c.intra.end(), out.intra);
    });
}

bool Frame::publish_in_place(std::uint32_t row, std::span<const MbState> mbs, RefIdMap map,
                             const void* map_ctx) const {
    require((std::size_t{row} + 1) * mb_width <= mbs.size());
    return publish_with(row, [&](const RowOut& out) { fill_motion(row, mb_width, mbs, map, map_ctx, out); });
}

PlaneViews Frame::writable_planes() const {
    const std::size_t mbs = std::size_t{mb_width} * mb_height_;
    PlaneViews p;
    p.y = {store_.luma.get(), mbs * 256};
    p.u = {store_.cb.get(), mbs * 64};
    p.v = {store_.cr.get(), mbs * 64};
    p.width = width;
    p.height = height;
    p.chroma_width = chroma_width;
    return p;
}

const FrameRow* Frame::published_row(std::uint32_t row) const {
    require(row < mb_height_);
    return ready_[row].load(std::memory_order_acquire) ? &rows_[row] : nullptr;
}

const FrameRow& Frame::wait_row_blocking(std::uint32_t row) const {
    if (const FrameRow* r = published_row(row)) return *r;
    const std::uint64_t start = wait_clock_ns();
    {
        std::unique_lock lock(mutex_);
        published_.wait(lock, [&] { return ready_[row].load(std::memory_order_acquire); });
    }
    if (WaitTimes* t = thread_wait_times()) WaitTimes::add(t->row_wait_ns, wait_clock_ns() - start);
    return rows_[row];
}

void Frame::wait_lines_blocking(unsigned row_lines, std::uint32_t first_line, std::uint32_t last_line) const {
    const std::uint64_t start = wait_clock_ns();
    {
        std::unique_lock lock(mutex_);
        published_.wait(lock, [&] { return lines_final(row_lines, first_line, last_line); });
    }
    if (WaitTimes* t = thread_wait_times()) WaitTimes::add(t->row_wait_ns, wait_clock_ns() - start);
}

void Frame::mark_deblocked(std::uint32_t row, bool whole, bool above_whole) const {
    require(row < mb_height_);
    {
        std::lock_guard lock(mutex_);
        const auto raise = [this](std::uint32_t r, std::uint8_t state) {
            if (deblocked_[r].load(std::memory_order_relaxed) < state) deblocked_[r].store(state, std::memory_order_release);
        };
        raise(row, whole ? ROW_WHOLE : ROW_DEBLOCKED);
        if (above_whole && row > 0) raise(row - 1, ROW_WHOLE);
    }
    published_.notify_all();
}

std::uint32_t Frame::filtered_rows() const {
    std::uint32_t r = 0;
    while (r < mb_height_ && row_deblocked(r)) ++r;
    return r;
}

bool Frame::last_row_published() const { return mb_height_ == 0 || published_row(mb_height_ - 1) != nullptr; }

void Frame::wait_all_rows() const {
    for (std::uint32_t r = 0; r < mb_height_; ++r) wait_row(r);
}

Crop clamp_crop(const Frame& frame, Crop c) {
    c.left = std::min<std::uint64_t>(c.left, frame.width);
    c.top = std::min<std::uint64_t>(c.top, frame.height);
    c.width = std::min<std::uint64_t>(c.width, frame.width - c.left);
    c.height = std::min<std::uint64_t>(c.height, frame.height - c.top);
    return c;
}

CroppedPlanes copy_cropped(const Frame& frame, const Crop& requested, SparePlanes* spares) {
    // The output path runs on the caller's thread: a window reaching outside the frame (the
    // parameter-set parser refuses those) is cut to the frame rather than read past it.
    const Crop crop = clamp_crop(frame, requested);
    const CropSizes s = crop_sizes(crop);
    CroppedPlanes out;
    out.y = plane_buffer(s.luma, spares);
    out.u = plane_buffer(s.chroma_width * s.chroma_height, spares);
    out.v = plane_buffer(s.chroma_width * s.chroma_height, spares);
    if (crop.height == 0) return out;
    const bool stream = streamed(crop);
    const auto last_row = static_cast<std::uint32_t>((crop.top + crop.height - 1) / 16);
    for (auto row = static_cast<std::uint32_t>(crop.top / 16); row <= last_row; ++row) {
        copy_row_of_crop(frame, frame.wait_row(row), row, crop, out, stream);
    }
    return out;
}

SparePlanes output_buffers(const Crop& crop, SparePlanes* spares) {
    const CropSizes s = crop_sizes(crop);
    SparePlanes out;
    out.push_back(plane_buffer(s.luma, spares));
    out.push_back(plane_buffer(s.chroma_width * s.chroma_height, spares));
    out.push_back(plane_buffer(s.chroma_width * s.chroma_height, spares));
    return out;
}

OutputCopy::OutputCopy(const Crop& crop, SparePlanes buffers) : crop_(crop), buffers_(std::move(buffers)) {
    // output_buffers gives luma's first. A buffer of its plane's size is written over in place,
    // any other is filled from empty.
    if (buffers_.size() == 3) {
        const CropSizes s = crop_sizes(crop_);
        planes_.y = std::move(buffers_[0]);
        planes_.u = std::move(buffers_[1]);
        planes_.v = std::move(buffers_[2]);
        buffers_.clear();
        if (planes_.y.size() != s.luma) planes_.y.clear();
        for (auto* plane : {&planes_.u, &planes_.v}) {
            if (plane->size() != s.chroma_width * s.chroma_height) plane->clear();
        }
    }
}

void OutputCopy::add_row(const Frame& frame, std::uint32_t row) {
    if (!in_order_ || row != next_row_ || row >= frame.mb_height()) {
        in_order_ = false;
        return;
    }
    copy_row_of_crop(frame, *frame.published_row(row), row, crop_, planes_, streamed(crop_));
    // Counted only once whole: after a failure part way the next row is out of order, and
    // make() copies the frame afresh.
    ++next_row_;
}

void OutputCopy::make(const Frame& frame) noexcept {
    std::uint8_t made = NONE;
    try {
        if (!in_order_ || next_row_ != frame.mb_height()) {
            for (auto* plane : {&planes_.y, &planes_.u, &planes_.v}) {
                if (plane->capacity() != 0) buffers_.push_back(std::move(*plane));
            }
            planes_ = copy_cropped(frame, crop_, &buffers_);
        }
        made = MADE;
    } catch (...) {
        // The caller's thread copies the frame itself.
    }
    buffers_.clear();
    state_.store(made, std::memory_order_release);
    state_.notify_all();
}

void OutputCopy::give_up() noexcept {
    buffers_.clear();
    state_.store(NONE, std::memory_order_release);
    state_.notify_all();
}

std::optional<CroppedPlanes> OutputCopy::take() {
    if (!finished()) {
        const std::uint64_t start = wait_clock_ns();
        state_.wait(PENDING, std::memory_order_acquire);
        if (WaitTimes* t = thread_wait_times()) WaitTimes::add(t->row_wait_ns, wait_clock_ns() - start);
    }
    if (state_.load(std::memory_order_acquire) != MADE) return std::nullopt;
    state_.store(NONE, std::memory_order_relaxed);
    return std::move(planes_);
}

bool set_plane_allocator(PlaneAllocator allocator) {
    PlaneAllocator expected = nullptr;
    return g_plane_allocator.compare_exchange_strong(expected, allocator, std::memory_order_acq_rel);
}

void copy_clamped(std::span<const std::uint8_t> src, std::int32_t pos, std::span<std::uint8_t> dst) {
    if (dst.empty()) return;
    require(!src.empty());
    const std::int64_t len = static_cast<std::int64_t>(src.size());
    if (pos >= 0 && static_cast<std::int64_t>(pos) + static_cast<std::int64_t>(dst.size()) <= len) {
        std::memcpy(dst.data(), src.data() + pos, dst.size());
        return;
    }
    // Columns left of the row repeat its first sample, columns right of it its last, and the
    // columns between are copied.
    const std::int64_t n = static_cast<std::int64_t>(dst.size());
    const std::int64_t left = std::clamp<std::int64_t>(-std::int64_t{pos}, 0, n);
    const std::int64_t inside_end = std::clamp<std::int64_t>(len - pos, left, n);
    std::memset(dst.data(), src.front(), static_cast<std::size_t>(left));
    if (inside_end > left) {
        std::memcpy(dst.data() + left, src.data() + (pos + left), static_cast<std::size_t>(inside_end - left));
    }
    std::memset(dst.data() + inside_end, src.back(), static_cast<std::size_t>(n - inside_end));
}

}  // namespace plenk::video::h264::decode
