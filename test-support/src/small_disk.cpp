#include "orvo_test_support/small_disk.hpp"

#include <cstdint>
#include <cstdio>
#include <vector>

#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvo::test_support {

SmallDisk::SmallDisk(std::filesystem::path folder, std::string size) : folder_(std::move(folder)), size_(std::move(size)) {
    std::filesystem::create_directories(folder_);
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, ("size=" + size_).c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

bool SmallDisk::make_read_only() {
    return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, ("size=" + size_).c_str()) == 0;
}

bool SmallDisk::grow(std::string size) {
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size).c_str()) != 0) return false;
    size_ = std::move(size);
    return true;
}

bool SmallDisk::fill() {
    std::FILE* f = std::fopen((folder_ / "filler").c_str(), "wb");
    if (f == nullptr) return false;
    std::setvbuf(f, nullptr, _IONBF, 0);
    const std::vector<char> block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    while (std::fwrite(block.data(), 1, 1, f) == 1) {
    }
    std::fclose(f);
    return true;
}

const char* name_of(Unwritable kind) {
    switch (kind) {
        case Unwritable::full_disk: return "full disk";
        case Unwritable::read_only_disk: return "read-only disk";
        case Unwritable::closed_folder: return "closed folder";
    }
    return "";
}

UnwritableFolder::UnwritableFolder(Unwritable kind, const std::filesystem::path& folder,
                                   const std::map<std::string, std::string>& files) {
    if (kind == Unwritable::closed_folder) {
        std::filesystem::create_directories(folder);
    } else {
        disk_.emplace(folder);
        if (!disk_->mounted()) return;
    }
    for (const auto& [name, bytes] : files) {
        std::FILE* f = std::fopen((folder / name).c_str(), "wb");
        if (f == nullptr) return;
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (std::fclose(f) != 0 || !written) return;
    }
    switch (kind) {
        case Unwritable::full_disk: ready_ = disk_->fill(); break;
        case Unwritable::read_only_disk: ready_ = disk_->make_read_only(); break;
        case Unwritable::closed_folder: {
            std::error_code error;
            std::filesystem::permissions(folder, std::filesystem::perms(0555), std::filesystem::perm_options::replace,
                                         error);
            ready_ = !error;
            break;
        }
    }
}

namespace {

// Sets or clears the permission overrides in the thread's effective capabilities.
bool set_permission_override(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        const std::uint32_t bit = 1u << (cap % 32);
        data[cap / 32].effective = on ? data[cap / 32].effective | bit : data[cap / 32].effective & ~bit;
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

WithoutPermissionOverride::WithoutPermissionOverride() : changed_(set_permission_override(false)) {}

WithoutPermissionOverride::~WithoutPermissionOverride() {
    if (changed_) set_permission_override(true);
}

}  // namespace orvo::test_support
