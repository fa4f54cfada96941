#include "orvo_core/write_failure.hpp"

#include "orvo_i18n/text.hpp"

#include <fmt/format.h>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace orvo::core {
namespace {

constexpr Text kCannotWrite{"Не вдалося записати {}", "Cannot write {}"};
constexpr Text kDiskFull{"На диску не лишилося місця", "The disk is full"};
constexpr Text kReadOnly{"Диск доступний лише для читання", "The disk is read-only"};
constexpr Text kCannotWriteTemporary{"Не вдалося записати тимчасові файли в {} (TMPDIR)",
                                     "Cannot write temporary files in {} (TMPDIR)"};
constexpr Text kNoPermission{"Немає дозволу на запис у цю папку", "You may not write in this folder"};

// The folder a destination is made in ("." for a bare name; the parent of a
// folder given with a final slash).
std::filesystem::path folder_of(const std::filesystem::path& destination) {
    std::filesystem::path named = destination;
    if (!named.has_filename()) named = named.parent_path();
    std::filesystem::path folder = named.parent_path();
    if (folder.empty()) folder = ".";
    return folder;
}

// What making a file in the folder gives: 0 when it could be made.
int try_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    return errno == EOPNOTSUPP || errno == EISDIR ? 0 : errno;
}

}  // namespace

std::optional<std::string> disk_cause(std::error_code error) {
    if (error.category() != std::generic_category() && error.category() != std::system_category()) return std::nullopt;
    switch (error.value()) {
        case ENOSPC:
        case EDQUOT: return std::string(kDiskFull.get());
        case EROFS: return std::string(kReadOnly.get());
        case EACCES:
        case EPERM: return std::string(kNoPermission.get());
        default: return std::nullopt;
    }
}

AppError write_failure(const std::filesystem::path& destination, std::error_code error) {
    AppError out{fmt::format(fmt::runtime(kCannotWrite.get()), destination.string()), {}};
    if (auto cause = disk_cause(error)) {
        out.causes.push_back(std::move(*cause));
    } else {
        out.causes.push_back(error.message());
    }
    return out;
}

AppError temporary_folder_failure(const std::filesystem::path& folder, std::error_code error) {
    AppError out = write_failure(folder, error);
    out.message = fmt::format(fmt::runtime(kCannotWriteTemporary.get()), folder.string());
    return out;
}

std::optional<AppError> destination_failure(const AppError& error, const std::filesystem::path& destination) {
    const SystemCause& system = error.system;
    if (!disk_cause(system.code)) return std::nullopt;
    const bool temporary = !system.temporary_folder.empty();
    const std::filesystem::path folder = temporary ? system.temporary_folder : folder_of(destination);
    // A refusal is the folder's only when the folder refuses a new file the same way.
    const int code = system.code.value();
    if (code != ENOSPC && code != EDQUOT && try_folder(folder) != code) return std::nullopt;
    if (temporary) return temporary_folder_failure(folder, system.code);
    return write_failure(destination, system.code);
}

}  // namespace orvo::core
