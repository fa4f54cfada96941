#include "gif_reader.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace orvo::render {

struct GifReader::Source {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    GifFileType* gif = nullptr;

    ~Source() {
        if (gif) {
            int error = 0;
            DGifCloseFile(gif, &error);
        }
    }
};

namespace {

// giflib hands the user pointer back here: the reader's Source, which stays
// in place while the reader lives.
int read_bytes(GifFileType* gif, GifByteType* out, int length) {
    auto* src = static_cast<GifReader::Source*>(gif->UserData);
    const std::size_t left = src->bytes.size() - src->position;
    const std::size_t n = std::min<std::size_t>(left, length < 0 ? 0 : static_cast<std::size_t>(length));
    if (n > 0) std::memcpy(out, src->bytes.data() + src->position, n);
    src->position += n;
    return static_cast<int>(n);
}

Error decoder_error(int code) {
    const char* text = GifErrorString(code);
    return Error::make(Error::Code::gif_decoder, text ? text : "GIF decoding failed");
}

}  // namespace

GifReader::GifReader(std::unique_ptr<Source> source) : source_(std::move(source)) {}
GifReader::GifReader(GifReader&&) noexcept = default;
GifReader& GifReader::operator=(GifReader&&) noexcept = default;
GifReader::~GifReader() = default;

std::expected<GifReader, Error> GifReader::open(std::span<const std::uint8_t> bytes) {
    auto source = std::make_unique<Source>();
    source->bytes = bytes;
    int error = 0;
    GifFileType* gif = DGifOpen(source.get(), read_bytes, &error);
    if (!gif) return std::unexpected(decoder_error(error));
    source->gif = gif;
    GifReader reader(std::move(source));
    return reader;
}

std::uint32_t GifReader::width() const { return static_cast<std::uint32_t>(std::max(source_->gif->SWidth, 0)); }
std::uint32_t GifReader::height() const { return static_cast<std::uint32_t>(std::max(source_->gif->SHeight, 0)); }

std::expected<bool, Error> GifReader::next() {
    GifFileType* gif = source_->gif;
    const std::uint32_t w = width();
    const std::uint32_t h = height();
    if (canvas_.empty()) canvas_.assign(std::size_t{w} * h * 4, 0);

    // Remove the previous frame as its control block asked.
    if (pending_disposal_ == DISPOSE_BACKGROUND) {
        for (std::uint32_t y = pending_rect_[1]; y < pending_rect_[3]; ++y)
            std::memset(&canvas_[(std::size_t{y} * w + pending_rect_[0]) * 4], 0,
                        std::size_t{pending_rect_[2] - pending_rect_[0]} * 4);
    } else if (pending_disposal_ == DISPOSE_PREVIOUS && !previous_.empty()) {
        canvas_ = previous_;
    }
    pending_disposal_ = 0;

    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return std::unexpected(decoder_error(gif->Error));
        if (type == TERMINATE_RECORD_TYPE) return false;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return std::unexpected(decoder_error(gif->Error));
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
                DGifExtensionToGCB(block[0], block + 1, &control);
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return std::unexpected(decoder_error(gif->Error));
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;

        if (DGifGetImageDesc(gif) == GIF_ERROR) return std::unexpected(decoder_error(gif->Error));
        const GifImageDesc& desc = gif->Image;
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        const int iw = std::max(desc.Width, 0);
        const int ih = std::max(desc.Height, 0);
        if (control.DisposalMode == DISPOSE_PREVIOUS) previous_ = canvas_;
        if (iw == 0 || ih == 0) {
            // An empty sub-image: skip its data, the canvas stays as it is.
            int code_size = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) return std::unexpected(decoder_error(gif->Error));
            while (block) {
                if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return std::unexpected(decoder_error(gif->Error));
            }
        } else {
            if (!map) return std::unexpected(Error::make(Error::Code::gif_decoder, "GIF image has no colour map"));
            std::vector<GifPixelType> line(static_cast<std::size_t>(iw));
            // Rows in the order the data holds them: four passes when interlaced.
            std::vector<int> rows;
            rows.reserve(static_cast<std::size_t>(ih));
            if (desc.Interlace) {
                static constexpr int kStart[4] = {0, 4, 2, 1};
                static constexpr int kStep[4] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4; ++pass)
                    for (int r = kStart[pass]; r < ih; r += kStep[pass]) rows.push_back(r);
            } else {
                for (int r = 0; r < ih; ++r) rows.push_back(r);
            }
            for (int r : rows) {
                if (DGifGetLine(gif, line.data(), iw) == GIF_ERROR) return std::unexpected(decoder_error(gif->Error));
                const std::int64_t y = std::int64_t{desc.Top} + r;
                if (y < 0 || y >= h) continue;
                for (int c = 0; c < iw; ++c) {
                    const std::int64_t x = std::int64_t{desc.Left} + c;
                    if (x < 0 || x >= w) continue;
                    const int index = line[static_cast<std::size_t>(c)];
                    if (index == control.TransparentColor || index >= map->ColorCount) continue;
                    const GifColorType& colour = map->Colors[index];
                    std::uint8_t* p = &canvas_[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4];
                    p[0] = colour.Red;
                    p[1] = colour.Green;
                    p[2] = colour.Blue;
                    p[3] = 255;
                }
            }
        }
        pending_disposal_ = control.DisposalMode;
        const std::int64_t x0 = std::clamp<std::int64_t>(desc.Left, 0, w);
        const std::int64_t y0 = std::clamp<std::int64_t>(desc.Top, 0, h);
        pending_rect_[0] = static_cast<std::uint32_t>(x0);
        pending_rect_[1] = static_cast<std::uint32_t>(y0);
        pending_rect_[2] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t{desc.Left} + iw, x0, w));
        pending_rect_[3] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t{desc.Top} + ih, y0, h));
        delay_ = static_cast<std::uint32_t>(std::max(control.DelayTime, 0));
        return true;
    }
}

}  // namespace orvo::render
