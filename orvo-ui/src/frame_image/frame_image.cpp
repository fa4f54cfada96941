#include "orvo_ui/frame_image/frame_image.hpp"

#include "orvo_core/atomic_file.hpp"
#include "orvo_core/unique_fd.hpp"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace orvo::ui::frame_image {

namespace {

constexpr mode_t kFileMode = 0644;

// What libpng's callbacks report back; plain data, as libpng leaves its
// functions by longjmp.
struct Encoding {
    const Writer* writer = nullptr;
    std::string error;
};

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<Encoding*>(png_get_error_ptr(png));
    if (state->error.empty()) state->error = message;
    std::longjmp(png_jmpbuf(png), 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<Encoding*>(png_get_io_ptr(png));
    bool failed = false;
    {
        auto written = (*state->writer)(std::span<const std::uint8_t>(data, length));
        if (!written) {
            state->error = std::move(written.error());
            failed = true;
        }
    }
    // Every object of this call has ended before libpng jumps out of it.
    if (failed) png_error(png, "write failed");
}

void on_flush(png_structp) {}

// The libpng part; nothing in it needs destroying when libpng jumps back.
bool encode_rows(png_structp png, png_infop info, std::uint32_t width, std::uint32_t height, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

std::string errno_message() { return std::error_code(errno, std::generic_category()).message(); }

}  // namespace

std::expected<void, std::string> encode_png(const Writer& writer, std::uint32_t width, std::uint32_t height,
                                            std::span<const std::uint8_t> rgba) {
    if (rgba.size() != std::uint64_t(width) * height * 4) {
        return std::unexpected(std::string("RGBA data does not match the image size"));
    }
    Encoding state{&writer, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    if (png == nullptr) return std::unexpected(std::string("PNG encoder could not start"));
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return std::unexpected(std::string("PNG encoder could not start"));
    }
    png_set_write_fn(png, &state, on_write, on_flush);
    std::vector<png_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y) {
        rows[y] = const_cast<png_bytep>(rgba.data() + std::size_t(y) * width * 4);
    }
    const bool done = encode_rows(png, info, width, height, rows.data());
    png_destroy_write_struct(&png, &info);
    if (!done) return std::unexpected(state.error.empty() ? std::string("PNG encoding failed") : state.error);
    return {};
}

std::expected<void, std::string> encode_png(std::vector<std::uint8_t>& out, std::uint32_t width,
                                            std::uint32_t height, std::span<const std::uint8_t> rgba) {
    const Writer append = [&out](std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return {};
    };
    return encode_png(append, width, height, rgba);
}

std::expected<void, std::string> encode_png(int fd, std::uint32_t width, std::uint32_t height,
                                            std::span<const std::uint8_t> rgba) {
    const Writer to_file = [fd](std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
        auto w = core::write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!w) return std::unexpected(w.error().message());
        return {};
    };
    return encode_png(to_file, width, height, rgba);
}

std::expected<void, std::string> write_png_file(const std::filesystem::path& path, bool replace,
                                                std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> rgba) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") {
        return std::unexpected(std::make_error_code(std::errc::is_a_directory).message());
    }
    core::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return std::unexpected(errno_message());
    auto created = core::create_new_file(dir.get(), ".tmp", "", kFileMode);
    if (!created) return std::unexpected(created.error().message());
    auto& [file, temp] = *created;
    const auto fail = [&](std::string message) -> std::expected<void, std::string> {
        file.reset();
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return std::unexpected(std::move(message));
    };
    if (auto encoded = encode_png(file.get(), width, height, rgba); !encoded) return fail(encoded.error());
    if (::fsync(file.get()) != 0) return fail(errno_message());
    if (::close(file.release()) != 0) return fail(errno_message());
    if (auto moved = core::publish_file(dir.get(), temp, name, replace); !moved) return fail(moved.error().message());
    return {};
}

}  // namespace orvo::ui::frame_image
