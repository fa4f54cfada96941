#include "orvo_encode/guide.hpp"

#include "orvo_render/image.hpp"
#include "plenk_media/byte_source.hpp"

#include <algorithm>
#include <cmath>

namespace orvo::encode::guide {
namespace {

using plenk::media::source::FileSource;

constexpr std::uint32_t kMaxLongEdge = 4096;

template <class E>
std::unexpected<Error> fail(E e) {
    return std::unexpected(Error{std::move(e)});
}

// 2 x max(1, round(side x scale / 2)), halves away from zero.
std::uint32_t even_side(std::uint32_t side, double scale) {
    const double half = std::round(static_cast<double>(side) * scale / 2.0);
    return 2 * static_cast<std::uint32_t>(std::max(1.0, half));
}

}  // namespace

Preview::Preview(encode::video::VideoReader screen, webcam::CameraMovies cameras, render::Compositor compositor,
                 std::uint32_t width, std::uint32_t height)
    : screen_(std::move(screen)),
      cameras_(std::move(cameras)),
      compositor_(std::move(compositor)),
      rgba_(std::size_t{width} * height * 4, 0),
      rgb_(std::size_t{width} * height * 3, 0),
      width_(width),
      height_(height) {}

std::expected<Preview, Error> Preview::make(const core::timeline::Project& project, core::UniqueFd screen,
                                            std::uint32_t longest_edge) {
    const auto opener = encode::video::project_opener(project);
    auto source = FileSource::adopt(screen.release());
    if (!source)
        return fail(MovieError::passed(MovieErrc::container, source.error().to_string()).about(project.manifest.screen));
    auto reader = encode::video::VideoReader::screen(project, std::make_unique<FileSource>(std::move(*source)), opener);
    if (!reader) return fail(std::move(reader.error()));

    const std::uint32_t sw = reader->width(), sh = reader->height();
    if (std::uint64_t{sw} * sh > kMaxSourcePixels) return fail(Fault::GuideSourceTooLarge);

    std::uint32_t long_edge = std::min(std::max(sw, sh), longest_edge);
    if (long_edge < 3) long_edge = 2;
    long_edge &= ~std::uint32_t{1};
    if (long_edge < 2 || long_edge > kMaxLongEdge) return fail(Fault::LongEdge);

    const core::PixelSize canvas = project.manifest.style.canvas_size(sw, sh);
    const double scale = static_cast<double>(long_edge) / static_cast<double>(std::max(canvas.width, canvas.height));
    const std::uint32_t width = even_side(canvas.width, scale);
    const std::uint32_t height = even_side(canvas.height, scale);

    auto compositor = render::Compositor::scaled(sw, sh, width, height);
    if (!compositor) return fail(std::move(compositor.error()));
    if (auto ok = compositor->prepare_style(project.manifest.style); !ok) return fail(std::move(ok.error()));
    auto cameras = webcam::CameraMovies::make(project.manifest, opener);
    if (!cameras) return fail(std::move(cameras.error()));
    return Preview(std::move(*reader), std::move(*cameras), std::move(*compositor), width, height);
}

std::expected<std::vector<std::uint8_t>, Error> Preview::jpeg(const core::timeline::Project& project, Tick at) {
    // A dissolve peer kept from an earlier still would stand in for this one's.
    composition_.peer.reset();
    if (auto ok = composition_.draw(compositor_, screen_, cameras_, project, at); !ok) return fail(std::move(ok.error()));
    if (auto ok = compositor_.read_rgba(rgba_); !ok) return fail(std::move(ok.error()));
    render::drop_alpha(rgba_, rgb_);
    auto jpeg = render::encode_jpeg(rgb_, width_, height_, kJpegQuality);
    if (!jpeg) return fail(std::move(jpeg.error()));
    return std::move(*jpeg);
}

}  // namespace orvo::encode::guide
