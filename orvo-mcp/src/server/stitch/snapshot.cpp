// A private copy of one further project: its manifest and the files the
// manifest names, nothing else of its folder. Every source file is opened
// through the project's folder handle and every target is created relative to
// the staging folder's descriptors, never by a path.

#include "orvo_core/bundle.hpp"
#include "orvo_core/manifest.hpp"
#include "orvo_mcp/server/media/assets.hpp"
#include "orvo_mcp/server/stitch.hpp"
#include "../values.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::mcp::server::stitch {
namespace {

constexpr int kSourceFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;

// The names of the bundle's files that the manifest refers to, each once and
// in ascending byte order.
std::set<std::string> named_files(const core::Manifest& manifest) {
    std::set<std::string> names{manifest.screen, manifest.telemetry};
    for (const core::AudioTrack& track : manifest.audio) names.insert(track.asset);
    for (const core::ScreenPart& part : manifest.screen_parts) names.insert(part.asset);
    for (const core::CameraClip& clip : manifest.camera_clips) names.insert(clip.track.asset);
    if (manifest.camera) names.insert(manifest.camera->asset);
    return names;
}

std::expected<void, core::AppError> write_all(int file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(file, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return refuse_system(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Copies from the current offsets, at most `most` bytes: in the kernel where
// it can, else through a buffer. Gives how many bytes were copied.
std::expected<std::uint64_t, core::AppError> copy_bytes(int from, int to, std::uint64_t most) {
    std::uint64_t total = 0;
    while (total < most) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(most - total, 1u << 30));
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, want, 0);
        if (n > 0) {
            total += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0) return total;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
            return refuse_system(errno);
        }
        // These two files cannot be copied in the kernel: the rest goes through a buffer.
        auto rest = media::stream_asset(from, most - total, [to](std::span<const std::uint8_t> piece) {
            return write_all(to, std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
        });
        if (!rest) return std::unexpected(std::move(rest.error()));
        return total + *rest;
    }
    return total;
}

// The folder holding `name` below `root`, made as needed: each component is
// created (mode 0777 before the umask) and opened without following a link.
std::expected<core::UniqueFd, core::AppError> parent_folder(int root, std::string_view name, std::string& leaf) {
    core::UniqueFd folder(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (!folder.valid()) return refuse_system(errno);
    // The manifest's rules allow only plain components here, no "", "." or "..".
    std::size_t start = 0;
    for (std::size_t slash = name.find('/'); slash != std::string_view::npos; slash = name.find('/', start)) {
        const std::string component(name.substr(start, slash - start));
        if (::mkdirat(folder.get(), component.c_str(), 0777) != 0 && errno != EEXIST) {
            return refuse_system(errno);
        }
        const int next = ::openat(folder.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return refuse_system(errno);
        folder = core::UniqueFd(next);
        start = slash + 1;
    }
    leaf = std::string(name.substr(start));
    return folder;
}

// Copies one named file into the staged folder, charging the budget.
std::expected<void, core::AppError> copy_named(const core::DirHandle& source, int target_root, const std::string& name,
                                               std::uint64_t& budget) {
    auto file = source.open_beneath(name, kSourceFlags);
    if (!file) return std::unexpected(core::app_error(file.error()));
    struct stat st{};
    if (::fstat(file->get(), &st) != 0) return refuse_system(errno);
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > budget) {
        return refuse(kBadProjectAsset);
    }
    std::string leaf;
    auto parent = parent_folder(target_root, name, leaf);
    if (!parent) return std::unexpected(std::move(parent.error()));
    core::UniqueFd target(
        ::openat(parent->get(), leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!target.valid()) return refuse_system(errno);
    auto copied = copy_bytes(file->get(), target.get(), budget + 1);
    if (!copied) return std::unexpected(std::move(copied.error()));
    if (*copied > budget) return refuse(kImportTooLarge);
    budget -= *copied;
    return {};
}

}  // namespace

std::expected<void, core::AppError> snapshot(const core::DirHandle& source, const core::DirHandle& staging,
                                             std::string_view name, std::uint64_t& budget) {
    const std::string folder_name(name);
    if (::mkdirat(staging.fd(), folder_name.c_str(), 0777) != 0) return refuse_system(errno);
    core::UniqueFd target(::openat(staging.fd(), folder_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!target.valid()) return refuse_system(errno);

    auto manifest_file = source.open_beneath(core::kProjectFile, kSourceFlags);
    if (!manifest_file) return std::unexpected(core::app_error(manifest_file.error()));
    struct stat st{};
    if (::fstat(manifest_file->get(), &st) != 0) return refuse_system(errno);
    if (!S_ISREG(st.st_mode)) return refuse(kNotManifest);
    std::string text;
    auto read = media::stream_asset(manifest_file->get(), kManifestLimit + 1, [&text](std::span<const std::uint8_t> piece) {
        text.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return std::expected<void, core::AppError>{};
    });
    if (!read) return std::unexpected(std::move(read.error()));
    if (*read > kManifestLimit) return refuse(kManifestTooLarge);
    auto manifest = core::Manifest::parse(text);
    if (!manifest) return std::unexpected(core::app_error(manifest.error()));

    const std::string manifest_name(core::kProjectFile);
    core::UniqueFd copy(
        ::openat(target.get(), manifest_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!copy.valid()) return refuse_system(errno);
    if (auto written = write_all(copy.get(), text); !written) return written;

    for (const std::string& file : named_files(*manifest)) {
        if (auto copied = copy_named(source, target.get(), file, budget); !copied) return copied;
    }
    return {};
}

}  // namespace orvo::mcp::server::stitch
