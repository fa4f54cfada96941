#include "orvo_mcp/server/media/imports.hpp"

#include "../values.hpp"
#include "orvo_core/utf8.hpp"
#include "orvo_mcp/server/media/assets.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <iterator>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace orvo::mcp::server::media {
namespace {

enum class EntryKind { file, directory };

// One more than a page, to know whether another page follows.
constexpr std::size_t kKept = kAssetPage + 1;

core::AppError system_error(int error) { return core::app_error(std::error_code(error, std::generic_category())); }

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// The entry's kind, or none for every other kind (links included).
std::optional<EntryKind> kind_of(int folder, const dirent& entry) {
    unsigned char type = entry.d_type;
    if (type == DT_UNKNOWN) {
        // File systems that leave the type out: ask without following a link.
        struct stat st{};
        if (::fstatat(folder, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        if (S_ISDIR(st.st_mode)) return EntryKind::directory;
        if (S_ISREG(st.st_mode)) return EntryKind::file;
        return std::nullopt;
    }
    if (type == DT_DIR) return EntryKind::directory;
    if (type == DT_REG) return EntryKind::file;
    return std::nullopt;
}

// The folder to list, as a descriptor of its own (with its own read position).
std::expected<core::UniqueFd, core::AppError> open_folder(const core::DirHandle& assets,
                                                          const std::optional<std::string>& directory) {
    if (!directory) {
        // The assets folder itself, opened anew rather than sharing the handle's position.
        const int fd = ::openat(assets.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return std::unexpected(system_error(errno));
        return core::UniqueFd(fd);
    }
    if (!plain_relative(*directory)) return std::unexpected(core::AppError{std::string(kBadDirectory), {}});
    auto folder = assets.open_beneath(*directory, O_RDONLY | O_DIRECTORY);
    if (!folder) {
        // A folder whose resolution would leave --assets (a link or a mount) is no relative directory.
        if (folder.error() == std::errc::cross_device_link)
            return std::unexpected(core::AppError{std::string(kBadDirectory), {*directory + " leads outside the --assets folder"}});
        return std::unexpected(core::app_error("opening", *directory, folder.error()));
    }
    return std::move(*folder);
}

// One page of the folder that page.directory names.
ToolOutcome asset_page(const core::DirHandle* assets, const mcp::media::AssetPage& page) {
    if (assets == nullptr) return refuse(kNoImports);
    auto folder = open_folder(*assets, page.directory);
    if (!folder) return std::unexpected(std::move(folder.error()));
    const int fd = folder->get();
    std::unique_ptr<DIR, DirCloser> listing(::fdopendir(fd));
    if (!listing) return std::unexpected(system_error(errno));
    folder->release();  // closedir closes it now

    std::map<std::string, EntryKind> kept;  // the smallest names, byte order
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (entry == nullptr) {
            if (errno != 0) return std::unexpected(system_error(errno));
            break;
        }
        const std::string_view name(entry->d_name);
        if (name.empty() || name.front() == '.' || !core::utf8::is_valid(name)) continue;
        if (page.after && name <= *page.after) continue;
        if (kept.size() == kKept && name >= kept.rbegin()->first) continue;
        const auto kind = kind_of(fd, *entry);
        if (!kind) continue;
        kept.emplace(std::string(name), *kind);
        if (kept.size() > kKept) kept.erase(std::prev(kept.end()));
    }

    json::Value::Array entries;
    json::Value next_after;  // null: this is the last page
    for (const auto& [name, kind] : kept) {
        if (entries.size() == kAssetPage) break;
        entries.push_back(build::object({{"kind", build::text(kind == EntryKind::file ? "file" : "directory")},
                                         {"name", build::text(name)}}));
        if (entries.size() == kAssetPage && kept.size() == kKept) next_after = build::text(name);
    }
    return build::object({{"entries", json::Value::array(std::move(entries))}, {"next_after", std::move(next_after)}});
}

}  // namespace

ToolOutcome list_import_assets(const OrvoServer& server, const mcp::media::AssetPage& page) {
    return asset_page(server.assets.get(), page);
}

}  // namespace orvo::mcp::server::media
