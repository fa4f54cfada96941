// Frame admission: input checks, the presentation-time rule, the copy into an encoder frame,
// the lookahead, and the IDR / P anchor / B decision that forms the group-of-pictures structure.

#include "encoder/core.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace plenk::video::encode {

namespace {

// True when a plane of `rows` rows of `width` samples at `stride` fits in `size` samples.
bool plane_fits(std::size_t size, std::size_t stride, std::size_t width, std::size_t rows) {
    if (stride < width) return false;
    if (rows == 0) return true;
    std::size_t need = 0;
    if (__builtin_mul_overflow(stride, rows - 1, &need)) return false;
    if (__builtin_add_overflow(need, width, &need)) return false;
    return need <= size;
}

// Copies rows r0 .. r1 - 1 of a visible w x h plane into the coded area of dst, cw samples
// wide, repeating the last column to the right and the last row downwards.
template <class T, class S>
void copy_plane(std::span<const S> src, std::size_t stride, std::size_t w, std::size_t h, Plane<T>& dst,
                std::size_t cw, std::size_t r0, std::size_t r1, int shift, std::int32_t max_sample) {
    for (std::size_t r = r0; r < r1; ++r) {
        const S* in = src.data() + std::min(r, h - 1) * stride;
        T* out = &dst.data[dst.index(0, static_cast<std::ptrdiff_t>(r))];
        if constexpr (std::is_same_v<T, S>) {
            if constexpr (sizeof(S) == 1) {
                std::memcpy(out, in, w);
            } else {
                for (std::size_t x = 0; x < w; ++x) out[x] = static_cast<T>(std::min<std::int32_t>(in[x], max_sample));
            }
        } else if constexpr (sizeof(S) == 1) {
            for (std::size_t x = 0; x < w; ++x) out[x] = static_cast<T>(in[x] << shift);
        } else {
            // 16-bit samples never reach an 8-bit core (refused before the copy).
            for (std::size_t x = 0; x < w; ++x) out[x] = static_cast<T>(std::min<std::int32_t>(in[x], max_sample));
        }
        std::fill(out + w, out + cw, out[w - 1]);
    }
}

// D = max(1, fps / 2), truncated (saturating).
std::uint64_t scenecut_distance(std::uint32_t num, std::uint32_t den) {
    const double d = std::max(1.0, static_cast<double>(num) / static_cast<double>(den) * 0.5);
    if (d >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(d);
}

}  // namespace

template <class T>
Frame<T> Core<T>::take_frame() {
    if (!frame_pool.empty()) {
        Frame<T> f = std::move(frame_pool.back());
        frame_pool.pop_back();
        return f;
    }
    return Frame<T>(16 * settings->mb_width, 16 * settings->mb_height);
}

template <class T>
void Core<T>::give_frame(Frame<T> frame) {
    if (frame_pool.size() < FRAME_POOL_MAX) frame_pool.push_back(std::move(frame));
}

template <class T>
template <class S>
std::expected<std::vector<Packet>, Error> Core<T>::try_encode(std::span<const S> y, std::span<const S> u,
                                                              std::span<const S> v, std::size_t y_stride,
                                                              std::size_t uv_stride, std::int64_t pts) {
    const std::size_t w = config.width, h = config.height;
    if (!plane_fits(y.size(), y_stride, w, h) || !plane_fits(u.size(), uv_stride, w / 2, h / 2) ||
        !plane_fits(v.size(), uv_stride, w / 2, h / 2)) {
        return std::unexpected(Error::bad_frame());
    }
    if constexpr (sizeof(S) == 2) {
        if (config.bit_depth == 8) return std::unexpected(Error::deep_input());
    }
    // The presentation-time rule is checked before anything is taken from the frame pool, so a
    // refused picture leaves the core exactly as it was.
    std::optional<std::int64_t> step;
    if (config.bframes != 0 && last_pts) {
        std::int64_t d = 0;
        if (__builtin_sub_overflow(pts, *last_pts, &d) || d <= 0 || (pts_step && d != *pts_step)) {
            return std::unexpected(Error::bad_timestamp());
        }
        step = d;
    }

    // The copy, one macroblock row of each plane at a time, on the pool: a serial copy of a
    // picture held every other thread waiting at the start of each call.
    Frame<T> frame = take_frame();
    const std::size_t cw = 16 * settings->mb_width;
    pool->parallel_for(settings->mb_height, [&](std::size_t row) {
        const int s = depth.depth_shift;
        const std::int32_t m = depth.max_sample;
        copy_plane(y, y_stride, w, h, frame.luma, cw, 16 * row, 16 * row + 16, s, m);
        copy_plane(u, uv_stride, w / 2, h / 2, frame.cb, cw / 2, 8 * row, 8 * row + 8, s, m);
        copy_plane(v, uv_stride, w / 2, h / 2, frame.cr, cw / 2, 8 * row, 8 * row + 8, s, m);
    });

    if (config.bframes != 0) {
        if (step && !pts_step) pts_step = step;
        last_pts = pts;
    }

    // Lookahead: the low-resolution picture with its costs on one side, the adaptive-
    // quantisation offsets on the other.
    std::optional<LowRes> prev = std::exchange(prev_lowres, std::nullopt);
    LowRes lowres;
    Complexity cplx;
    std::vector<float> offsets;
    const bool aq = config.aq_strength > 0 && !std::holds_alternative<Cqp>(config.rate_control);
    pool->parallel_for(2, [&](std::size_t side) {
        if (side == 0) {
            lowres = LowRes::make(frame.luma, depth.depth_shift);
            cplx = complexity(lowres, prev ? &*prev : nullptr);
        } else if (aq) {
            offsets = aq_offsets(frame, settings->mb_width, settings->mb_height, config.aq_strength, depth.depth_shift);
        }
    });
    prev_lowres = std::move(lowres);

    const std::uint64_t i = admitted;
    admitted += 1;
    dts_queue.push_back(pts);
    if (first_pts.size() < 2) first_pts.push_back(pts);
    Input<T> input{std::move(frame), std::move(offsets), pts, i, cplx};

    const std::uint64_t g = i - idr_index;
    const std::uint64_t k = config.keyint;
    bool idr = false;
    if (i == 0) {
        idr = true;
    } else if (config.scenecut && g >= scenecut_distance(config.fps_num, config.fps_den)) {
        idr = g >= k || static_cast<double>(cplx.best) > 0.75 * static_cast<double>(cplx.intra);
    } else {
        idr = g >= k;
    }

    std::vector<Packet> made;
    if (!idr) {
        minigop.push_back(std::move(input));
        if (minigop.size() > config.bframes) flush_minigop(made);
    } else {
        flush_minigop(made);
        idr_index = i;
        std::vector<BatchEntry<T>> batch;
        batch.push_back(BatchEntry<T>{std::move(input), SliceType::I, true});
        encode_batch(std::move(batch), made);
    }
    return release(std::move(made), false);
}

template <class T>
void Core<T>::flush_minigop(std::vector<Packet>& out) {
    if (minigop.empty()) return;
    std::vector<BatchEntry<T>> anchor;
    anchor.push_back(BatchEntry<T>{std::move(minigop.back()), SliceType::P, false});
    minigop.pop_back();
    std::vector<BatchEntry<T>> bs;
    while (!minigop.empty()) {
        bs.push_back(BatchEntry<T>{std::move(minigop.front()), SliceType::B, false});
        minigop.pop_front();
    }
    encode_batch(std::move(anchor), out);
    if (!bs.empty()) encode_batch(std::move(bs), out);
}

template <class T>
std::vector<Packet> Core<T>::flush() {
    std::vector<Packet> made;
    flush_minigop(made);
    settle(0, made);
    return release(std::move(made), true);
}

template class Core<std::uint8_t>;
template class Core<std::uint16_t>;
template std::expected<std::vector<Packet>, Error> Core<std::uint8_t>::try_encode<std::uint8_t>(
    std::span<const std::uint8_t>, std::span<const std::uint8_t>, std::span<const std::uint8_t>, std::size_t,
    std::size_t, std::int64_t);
template std::expected<std::vector<Packet>, Error> Core<std::uint8_t>::try_encode<std::uint16_t>(
    std::span<const std::uint16_t>, std::span<const std::uint16_t>, std::span<const std::uint16_t>, std::size_t,
    std::size_t, std::int64_t);
template std::expected<std::vector<Packet>, Error> Core<std::uint16_t>::try_encode<std::uint8_t>(
    std::span<const std::uint8_t>, std::span<const std::uint8_t>, std::span<const std::uint8_t>, std::size_t,
    std::size_t, std::int64_t);
template std::expected<std::vector<Packet>, Error> Core<std::uint16_t>::try_encode<std::uint16_t>(
    std::span<const std::uint16_t>, std::span<const std::uint16_t>, std::span<const std::uint16_t>, std::size_t,
    std::size_t, std::int64_t);

}  // namespace plenk::video::encode
