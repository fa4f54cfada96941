#pragma once
// The bundle's file layer: bounded reads of bundle files, and the checked,
// locked, atomic save of project.json.

#include "orvo_core/dir_handle.hpp"
#include "orvo_core/error.hpp"
#include "orvo_core/sha256.hpp"
#include "orvo_core/unique_fd.hpp"

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::core {

inline constexpr std::string_view kProjectFile = "project.json";
inline constexpr std::string_view kLockFile = ".orvoplenk-mcp.lock";
inline constexpr std::size_t kProjectJsonLimit = 33'554'432;  // 32 MiB
inline constexpr std::size_t kTelemetryLimit = 67'108'864;    // 64 MiB

// Succeeds when name is a regular file of the bundle (links inside it followed).
std::expected<void, Error> require_file(const DirHandle& bundle, std::string_view name);

// Opens a media file of the bundle read-only, refusing with "bundle asset must be
// a regular file" anything but a regular file: a final symbolic link wherever it
// points, a name whose links would lead out of the folder, a folder, a pipe, a
// socket or a device. The open does not block (O_NONBLOCK) and the check is an
// fstat of the opened descriptor, so an entry swapped in between cannot slip past.
// Other failures are Io with the name.
std::expected<UniqueFd, Error> open_media_file(const DirHandle& bundle, std::string_view name);

// The whole content of a bundle file as UTF-8 text, reading at most limit + 1 bytes.
std::expected<std::string, Error> read_text(const DirHandle& bundle, std::string_view name, std::size_t limit);

// A manifest text as a save may write it: refused when longer than 32 MiB.
std::expected<std::string, Error> manifest_text_within_limit(std::string text);

// Produces the pretty text of the manifest to save.
using ManifestText = std::function<std::expected<std::string, Error>()>;

// The right to save one bundle's project.json; it lives exactly as long as the
// exclusive lock on the bundle's lock file is held.
class ManifestWriter {
public:
    // Opens the bundle folder and takes the lock, waiting while another holder has it.
    static std::expected<ManifestWriter, Error> lock(const char* bundle_path);

    // When expected is given, refuses with ManifestConflict unless project.json still
    // has that digest. Then writes the manifest text atomically; on success revision
    // becomes the digest of the written text, on failure it is unchanged.
    std::expected<void, Error> save_checked(const ManifestText& manifest_json,
                                            std::optional<Sha256Digest>& revision,
                                            std::optional<Sha256Digest> expected);

    // save_checked with a digest that must be given.
    std::expected<void, Error> replace(const ManifestText& manifest_json, std::optional<Sha256Digest>& revision,
                                       const Sha256Digest& expected) {
        return save_checked(manifest_json, revision, expected);
    }

    const DirHandle& folder() const { return folder_; }

private:
    ManifestWriter(DirHandle folder, UniqueFd lock) : folder_(std::move(folder)), lock_(std::move(lock)) {}
    DirHandle folder_;
    UniqueFd lock_;
};

}  // namespace orvo::core
