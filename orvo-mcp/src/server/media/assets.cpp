#include "orvo_mcp/server/media/assets.hpp"

#include "orvo_core/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::mcp::server::media {
namespace {

core::AppError fault(std::string_view message) { return core::AppError{std::string(message), {}}; }
core::AppError system_error(int error) { return core::app_error(std::error_code(error, std::generic_category())); }

// A failed lookup or open beneath --assets: a name whose resolution would
// leave the folder (through a symbolic link or a mount) is not a relative
// asset name; any other failure is the system's, on the named asset.
core::AppError lookup_error(std::string_view name, std::error_code error) {
    if (error == std::errc::cross_device_link)
        return core::AppError{std::string(kBadAssetName), {core::utf8::excerpt(name) + " leads outside the --assets folder"}};
    return core::app_error("reading", core::utf8::excerpt(name), error);
}

}  // namespace

bool plain_relative(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    bool first = true;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") return false;
        if (part == "." && first) return false;
        if (!part.empty()) first = false;
        start = end + 1;
    }
    return true;
}

std::expected<core::UniqueFd, core::AppError> asset(const core::DirHandle* assets, std::string_view name,
                                                    std::uint64_t limit) {
    if (assets == nullptr) return std::unexpected(fault(kNoAssets));
    if (!plain_relative(name)) return std::unexpected(fault(kBadAssetName));
    // The lookup opens nothing that could block: a FIFO is refused here.
    auto entry = assets->stat_beneath(name);
    if (!entry) return std::unexpected(lookup_error(name, entry.error()));
    if (!S_ISREG(entry->st_mode)) return std::unexpected(fault(kNotRegular));
    // Non-blocking, so that an entry swapped for a FIFO since the lookup is
    // opened at once and then refused below.
    auto file = assets->open_beneath(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!file) return std::unexpected(lookup_error(name, file.error()));
    struct stat opened{};
    if (::fstat(file->get(), &opened) != 0) return std::unexpected(system_error(errno).with_context(core::path_context("reading", core::utf8::excerpt(name))));
    if (!S_ISREG(opened.st_mode) || static_cast<std::uint64_t>(opened.st_size) > limit) {
        return std::unexpected(fault(kInvalidAsset));
    }
    return std::move(*file);
}

std::expected<std::uint64_t, core::AppError> stream_asset(int file, std::uint64_t most, const AssetSink& sink) {
    std::vector<std::uint8_t> chunk(65536);
    std::uint64_t total = 0;
    while (total < most) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), most - total));
        const ssize_t n = ::read(file, chunk.data(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error(errno));
        }
        if (n == 0) break;
        if (auto taken = sink(std::span<const std::uint8_t>(chunk.data(), static_cast<std::size_t>(n))); !taken) {
            return std::unexpected(std::move(taken.error()));
        }
        total += static_cast<std::uint64_t>(n);
    }
    return total;
}

std::expected<std::vector<std::uint8_t>, core::AppError> read_asset(core::UniqueFd file, std::uint64_t limit) {
    std::vector<std::uint8_t> bytes;
    struct stat st{};
    if (::fstat(file.get(), &st) == 0 && st.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), limit) + 1));
    }
    auto read = stream_asset(file.get(), limit + 1, [&bytes](std::span<const std::uint8_t> piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        return std::expected<void, core::AppError>{};
    });
    file.reset();
    if (!read) return std::unexpected(std::move(read.error()));
    if (*read > limit) return std::unexpected(fault(kAssetGrew));
    return bytes;
}

std::expected<std::vector<std::uint8_t>, core::AppError> asset_bytes(const core::DirHandle* assets,
                                                                     std::string_view name, std::uint64_t limit) {
    auto file = asset(assets, name, limit);
    if (!file) return std::unexpected(std::move(file.error()));
    return read_asset(std::move(*file), limit);
}

}  // namespace orvo::mcp::server::media
