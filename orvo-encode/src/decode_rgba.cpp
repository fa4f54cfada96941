#include "orvo_encode/video_reader.hpp"
#include "orvo_encode/yuv_to_rgba.hpp"

#include <limits>
#include <string>

namespace orvo::encode::video {

std::expected<void, MovieError> decode_rgba(const Picture& picture, std::span<std::uint8_t> rgba) {
    constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
    if (picture.y_stride > kMax32 || picture.uv_stride > kMax32)
        return std::unexpected(MovieError::of(MovieErrc::integer_conversion));
    yuv::Matrix matrix;
    switch (picture.matrix_coefficients) {
        case 1: matrix = yuv::Matrix::bt709; break;
        case 2:  // unspecified
        case 5:
        case 6: matrix = yuv::Matrix::bt601; break;
        default:
            return std::unexpected(
                MovieError::passed(MovieErrc::unsupported_matrix, std::to_string(unsigned{picture.matrix_coefficients})));
    }
    const yuv::Planes planes{picture.y,
                             picture.u,
                             picture.v,
                             static_cast<std::uint32_t>(picture.y_stride),
                             static_cast<std::uint32_t>(picture.uv_stride),
                             picture.width,
                             picture.height};
    return yuv::to_rgba(planes, yuv::coefficients(matrix, picture.full_range != 0), rgba);
}

}  // namespace orvo::encode::video
