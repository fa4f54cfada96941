#pragma once
// Reading syntax elements with the decoder's error: the bit reader's failures become
// Error::Bitstream. PLENK_TRY(var, expr) declares var from an expected or returns its error.

#include "plenk_video/h264/decoder.hpp"

#include "plenk_media/bit_reader.hpp"

#include <cstdint>
#include <expected>

namespace plenk::video::h264::decode {

template <class T>
std::expected<T, Error> lift(std::expected<T, media::BitError> v) {
    if (!v) return std::unexpected(error::bitstream(v.error()));
    return *v;
}

inline std::expected<std::uint32_t, Error> read_u(media::BitReader& r, std::uint32_t n) { return lift(r.read_bits(n)); }
inline std::expected<bool, Error> read_flag(media::BitReader& r) { return lift(r.read_flag()); }
inline std::expected<std::uint32_t, Error> read_ue(media::BitReader& r) { return lift(r.read_ue()); }
inline std::expected<std::uint32_t, Error> read_ue_plus(media::BitReader& r, std::uint32_t k) {
    return lift(r.read_ue_plus(k));
}
inline std::expected<std::int32_t, Error> read_se(media::BitReader& r) { return lift(r.read_se()); }

}  // namespace plenk::video::h264::decode

#define PLENK_TRY_CAT2(a, b) a##b
#define PLENK_TRY_CAT(a, b) PLENK_TRY_CAT2(a, b)
#define PLENK_TRY_IMPL(tmp, var, expr)                              \
    auto tmp = (expr);                                              \
    if (!tmp) return std::unexpected(std::move(tmp).error());       \
    var = std::move(*tmp)
#define PLENK_TRY(var, expr) PLENK_TRY_IMPL(PLENK_TRY_CAT(plenk_try_, __LINE__), var, expr)
// For expected<void, Error>.
#define PLENK_CHECK(expr)                                                    \
    do {                                                                     \
        auto plenk_check_r = (expr);                                         \
        if (!plenk_check_r) return std::unexpected(std::move(plenk_check_r).error()); \
    } while (0)
