#include "orvo_ui/filmstrip/filmstrip.hpp"

#include "orvo_encode/video_reader.hpp"
#include "plenk_media/byte_source.hpp"

#include <epoxy/gl.h>
#include <imgui.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

namespace orvo::ui::filmstrip {

namespace {

constexpr std::size_t kMaxSlots = 24;
constexpr int kWorkerNice = 10;
constexpr double kMaxThumbWidth = 120, kMaxThumbHeight = 60;

std::uint32_t round_side(double v) {
    const double r = std::round(v);  // half away from zero
    return r < 1 ? 1u : static_cast<std::uint32_t>(r);
}

std::expected<std::unique_ptr<encode::video::ByteSource>, std::string> source_of(core::UniqueFd fd) {
    auto source = plenk::media::source::FileSource::adopt(fd.release());
    if (!source) return std::unexpected(std::string("cannot read the movie"));
    return std::make_unique<plenk::media::source::FileSource>(std::move(*source));
}

constexpr std::uint32_t kAtlasColumns = 4;
// Thumbnails taken from the channel per frame: a frame copies at most one into the atlas.
constexpr int kUploadsPerFrame = 1;

// The texture of a strip's thumbnails, sampled linearly and clamped at its edges; opaque black
// until its cells are filled.
std::optional<platform::Texture> atlas_texture(const AtlasLayout& layout) {
    auto texture = platform::Texture::create(platform::TextureFormat::Rgba8, layout.texture_width(),
                                             layout.texture_height());
    if (!texture) return std::nullopt;
    const unsigned name = texture->name();
    glTextureParameteri(name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTextureParameteri(name, GL_TEXTURE_BASE_LEVEL, 0);
    glTextureParameteri(name, GL_TEXTURE_MAX_LEVEL, 0);
    glObjectLabel(GL_TEXTURE, name, -1, "filmstrip");
    constexpr std::uint8_t kBlack[4] = {0, 0, 0, 255};
    glClearTexImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, kBlack);
    return std::move(*texture);
}

}  // namespace

std::size_t slot_count(Tick media_length) {
    const double wanted = std::ceil(media_length.to_seconds() * 2);
    if (!(wanted >= 1)) return 1;
    return wanted >= double(kMaxSlots) ? kMaxSlots : static_cast<std::size_t>(wanted);
}

Tick slot_time(std::size_t k, std::size_t count, Tick media_length) {
    return Tick::from_seconds((double(k) + 0.5) * media_length.to_seconds() / double(count));
}

std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height) {
    const double s = std::min({kMaxThumbWidth / width, kMaxThumbHeight / height, 1.0});
    return {round_side(width * s), round_side(height * s)};
}

Image downscale(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, std::uint32_t w,
                std::uint32_t h) {
    Image out{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint64_t sy = std::uint64_t(y) * height / h;
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint64_t sx = std::uint64_t(x) * width / w;
            std::copy_n(rgba.data() + (sy * width + sx) * 4, 4, out.rgba.data() + (std::size_t(y) * w + x) * 4);
        }
    }
    return out;
}

namespace {

// The worker's job over the opened asset.
std::expected<encode::video::ReadCounters, std::string> decode_opened(const core::timeline::Project& project, core::UniqueFd fd, bool screen,
                                               Tick media_length, Sender<Thumbnail>& sender, const Repaint& repaint) {
    auto source = source_of(std::move(fd));
    if (!source) return std::unexpected(std::move(source.error()));
    auto reader = screen ? encode::video::VideoReader::screen(project, std::move(*source),
                                                               encode::video::project_opener(project), kDecoderThreads)
                         : encode::video::VideoReader::from_source(std::move(*source), media_length, kDecoderThreads);
    if (!reader) return std::unexpected(reader.error().message());
    const std::uint32_t width = reader->width(), height = reader->height();
    if (std::uint64_t(width) * height > kMaxSourcePixels) return std::unexpected(std::string(kTooLarge));
    if (reader->frames().empty()) return std::unexpected(std::string("the movie has no frames"));
    std::vector<std::uint8_t> frame(std::size_t(width) * height * 4);
    const auto [w, h] = thumbnail_size(width, height);
    const std::size_t count = slot_count(media_length);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t index = reader->frame_at(slot_time(k, count, media_length));
        if (auto r = reader->read(index, frame); !r) return std::unexpected(r.error().message());
        if (!sender.send(Thumbnail{k, downscale(frame, width, height, w, h)})) return reader->counters();
        if (repaint) repaint();
    }
    return reader->counters();
}

}  // namespace

std::expected<encode::video::ReadCounters, std::string> decode_thumbnails(const core::timeline::Project& project, const std::string& asset,
                                                   Tick media_length, Sender<Thumbnail>& sender, const Repaint& repaint) {
    auto fd = project.open_asset(asset);
    if (!fd) return std::unexpected(std::string("cannot open the movie"));
    return decode_opened(project, std::move(*fd), asset == project.manifest.screen, media_length, sender, repaint);
}

AtlasLayout atlas_layout(std::size_t count, std::uint32_t width, std::uint32_t height) {
    const auto cells = static_cast<std::uint32_t>(std::clamp<std::size_t>(count, 1, kMaxSlots));
    const std::uint32_t columns = std::min(cells, kAtlasColumns);
    return {width, height, columns, (cells + columns - 1) / columns};
}

std::pair<std::uint32_t, std::uint32_t> AtlasLayout::origin(std::size_t k) const {
    const auto cell = static_cast<std::uint32_t>(k);
    return {(cell % columns) * (width + 2) + 1, (cell / columns) * (height + 2) + 1};
}

void add_border(const Image& image, std::vector<std::uint8_t>& out) {
    const std::size_t w = image.width, h = image.height, row = (w + 2) * 4;
    out.resize(row * (h + 2));
    for (std::size_t y = 0; y < h + 2; ++y) {
        const std::uint8_t* from = image.rgba.data() + (std::min(std::max(y, std::size_t{1}), h) - 1) * w * 4;
        std::uint8_t* to = out.data() + y * row;
        std::copy_n(from, 4, to);
        std::copy_n(from, w * 4, to + 4);
        std::copy_n(from + (w - 1) * 4, 4, to + (w + 1) * 4);
    }
}

std::vector<Tile> tiles(const tk::Rect& r, const tk::Rect& clip, Tick from, Tick to, Tick media_length,
                        std::size_t count) {
    std::vector<Tile> out;
    tiles(r, clip, from, to, media_length, count, out);
    return out;
}

void tiles(const tk::Rect& r, const tk::Rect& clip, Tick from, Tick to, Tick media_length, std::size_t count,
           std::vector<Tile>& out) {
    out.clear();
    const float visible_left = std::max(r.min.x, clip.min.x), visible_right = std::min(r.max.x, clip.max.x);
    const float visible_top = std::max(r.min.y, clip.min.y), visible_bottom = std::min(r.max.y, clip.max.y);
    if (count == 0 || !(r.width() > 0) || !(r.height() > 0) || !(visible_right > visible_left) ||
        !(visible_bottom > visible_top))
        return;
    const float tile = kTileAspect * r.height();
    // Tile numbers as doubles first: a sliver of a rectangle would overflow an integer.
    constexpr double kMaxTiles = 1e6;
    const double from_tile = std::clamp(std::floor(double(visible_left - r.min.x) / tile), 0.0, kMaxTiles);
    const double to_tile = std::clamp(std::ceil(double(visible_right - r.min.x) / tile), 0.0, from_tile + kMaxTiles);
    const auto first = static_cast<std::int64_t>(from_tile), last = static_cast<std::int64_t>(to_tile);
    const double length = media_length.to_seconds();
    for (std::int64_t i = first; i < last; ++i) {
        const float left = r.min.x + float(i) * tile;
        const float middle = (std::max(left, r.min.x) + std::min(left + tile, r.max.x)) / 2;
        const double fraction = std::clamp(double(middle - r.min.x) / double(r.width()), 0.0, 1.0);
        const double time = from.to_seconds() + fraction * (to.to_seconds() - from.to_seconds());
        std::size_t slot = 0;
        if (time > 0 && length > 0) {
            const double s = std::floor(time / length * double(count));
            slot = s >= double(count - 1) ? count - 1 : static_cast<std::size_t>(s);
        }
        out.push_back(Tile{tk::Rect{{left, r.min.y}, {left + tile, r.max.y}}, slot});
    }
}

std::array<float, 4> cover_uv(float image_aspect) {
    const float across = std::min(kTileAspect / image_aspect, 1.0f);
    const float down = std::min(image_aspect / kTileAspect, 1.0f);
    return {0.5f - across / 2, 0.5f - down / 2, 0.5f + across / 2, 0.5f + down / 2};
}

Strip Strip::start(const core::timeline::Project& project, const std::string& asset, Tick media_length,
                   Repaint repaint) {
    Strip strip;
    strip.media_length_ = media_length;
    // Only an asset that opens gets slots and a worker.
    auto fd = project.open_asset(asset);
    if (!fd) return strip;
    const bool screen = asset == project.manifest.screen;
    auto [sender, receiver] = channel<Thumbnail>();
    strip.receiver_.emplace(std::move(receiver));
    strip.slots_.resize(slot_count(media_length));
    try {
        std::thread([project, fd = std::move(*fd), screen, media_length, sender = std::move(sender),
                     repaint = std::move(repaint)]() mutable {
            // Background work yields to the GUI thread; the reader's decoder threads inherit this.
            (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWorkerNice);
            (void)decode_opened(project, std::move(fd), screen, media_length, sender, repaint);
            { auto closing = std::move(sender); }
            if (repaint) repaint();
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the strip stays without thumbnails.
    }
    return strip;
}

Strip Strip::start(const core::timeline::Project& project, const std::string& asset, Tick media_length,
                   tk::Context& ctx) {
    return start(project, asset, media_length, [&ctx] { ctx.request_repaint(); });
}

void Strip::update(tk::TextureRegistry& textures) {
    if (!receiver_) return;
    for (int uploads = 0; uploads < kUploadsPerFrame;) {
        std::optional<Thumbnail> got;
        // A worker inside its send leaves its thumbnail for the next frame.
        const Poll poll = receiver_->try_receive_unless_busy(got);
        if (poll == Poll::Empty) return;
        if (poll == Poll::Closed) {
            receiver_.reset();
            return;
        }
        const Image& image = got->image;
        if (got->slot >= slots_.size() || image.width == 0 || image.height == 0 ||
            image.rgba.size() != std::size_t(image.width) * image.height * 4)
            continue;
        if (!atlas_.id()) {
            // Every thumbnail of a movie has the same size: the first one sizes the cells.
            const AtlasLayout layout = atlas_layout(slots_.size(), image.width, image.height);
            auto texture = atlas_texture(layout);
            if (!texture) continue;
            atlas_ = clip::PreviewTexture(&textures, std::move(*texture));
            layout_ = layout;
        }
        if (image.width != layout_.width || image.height != layout_.height) continue;
        add_border(image, cell_);
        const auto [x, y] = layout_.origin(got->slot);
        glTextureSubImage2D(*textures.native(*atlas_.id()), 0, GLint(x - 1), GLint(y - 1), GLsizei(image.width + 2),
                            GLsizei(image.height + 2), GL_RGBA, GL_UNSIGNED_BYTE, cell_.data());
        atlas_.changed(tk::Texels{int(x) - 1, int(y) - 1, int(x + image.width) + 1, int(y + image.height) + 1});
        slots_[got->slot] = Slot{image.width, image.height};
        ++uploads;
    }
}

void Strip::paint(ImDrawList* painter, const tk::Rect& r, Tick from, Tick to) const {
    if (slots_.empty() || !painter || !atlas_.id()) return;
    const ImVec2 cmin = painter->GetClipRectMin(), cmax = painter->GetClipRectMax();
    const tk::Rect clip{{cmin.x, cmin.y}, {cmax.x, cmax.y}};
    tiles(r, clip, from, to, media_length_, slots_.size(), tiles_);
    if (tiles_.empty()) return;
    void* const texture = tk::TextureRegistry::as_imgui(*atlas_.id());
    const double atlas_width = layout_.texture_width(), atlas_height = layout_.texture_height();
    painter->PushClipRect({r.min.x, r.min.y}, {r.max.x, r.max.y}, true);
    // One texture for every tile: the tiles join one draw command.
    painter->PushTextureID(texture);
    for (const Tile& tile : tiles_) {
        const auto& slot = slots_[tile.slot];
        if (!slot) continue;
        // The cover crop of the thumbnail, moved into its cell.
        const auto uv = cover_uv(float(slot->width) / float(slot->height));
        const auto [x, y] = layout_.origin(tile.slot);
        const auto across = [&](float u) { return float((x + double(u) * slot->width) / atlas_width); };
        const auto down = [&](float v) { return float((y + double(v) * slot->height) / atlas_height); };
        painter->AddImage(texture, {tile.rect.min.x, tile.rect.min.y}, {tile.rect.max.x, tile.rect.max.y},
                          {across(uv[0]), down(uv[1])}, {across(uv[2]), down(uv[3])}, kTint.packed());
    }
    painter->PopTextureID();
    painter->PopClipRect();
}

Strips start_all(const core::timeline::Project& project, Repaint repaint) {
    Strips out;
    const core::Manifest& m = project.manifest;
    out.screen = Strip::start(project, m.screen, m.duration, repaint);
    for (const core::CameraRef& camera : m.cameras())
        out.cameras.push_back(Strip::start(project, camera.track->asset, camera.track->duration, repaint));
    return out;
}

}  // namespace orvo::ui::filmstrip
