#pragma once
// A handle on a folder that resolves relative names inside it and never outside:
// "..", absolute names and symbolic links that would leave the folder fail with
// EXDEV; links that stay inside are followed (at most 40 hops, then ELOOP).

#include "orvo_core/unique_fd.hpp"

#include <expected>
#include <string_view>
#include <system_error>

#include <sys/stat.h>

namespace orvo::core {

class DirHandle {
public:
    // How names are resolved: by the kernel (openat2 with RESOLVE_BENEATH) or by
    // walking one component at a time. Both give the same results; Auto takes the
    // kernel's when it has it.
    enum class Resolver { Auto, Kernel, Walk };

    // Opens path read-only as a folder.
    static std::expected<DirHandle, std::error_code> open(const char* path);

    int fd() const { return fd_.get(); }

    // Opens name inside the folder with the given open(2) flags (O_CLOEXEC is added).
    // With O_NOFOLLOW a final symbolic link fails with ELOOP.
    std::expected<UniqueFd, std::error_code> open_beneath(std::string_view name, int flags, mode_t mode = 0,
                                                          Resolver resolver = Resolver::Auto) const;

    // fstat of the entry that name resolves to (links inside the folder followed).
    std::expected<struct stat, std::error_code> stat_beneath(std::string_view name,
                                                             Resolver resolver = Resolver::Auto) const;

    // The folder that name resolves to, opened read-only as a handle of its own
    // (a name that is no folder fails with ENOTDIR).
    std::expected<DirHandle, std::error_code> open_folder_beneath(std::string_view name,
                                                                  Resolver resolver = Resolver::Auto) const;

    static bool kernel_resolver_available();

private:
    explicit DirHandle(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace orvo::core
