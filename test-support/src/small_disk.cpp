#include "orvo_test_support/small_disk.hpp"

#include <cstdio>
#include <vector>

#include <sys/mount.h>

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

}  // namespace orvo::test_support
