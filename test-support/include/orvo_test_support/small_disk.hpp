#pragma once
// A small tmpfs mounted at a folder while the object lives (mounting needs root): for the
// writers' failures on a full disk, filled to the last byte, and on a read-only disk.

#include <filesystem>
#include <string>

namespace orvo::test_support {

class SmallDisk {
public:
    // Creates the folder and mounts a tmpfs of `size` ("3m") on it.
    explicit SmallDisk(std::filesystem::path folder, std::string size = "3m");
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    // Mounts the disk again, read-only.
    bool make_read_only();
    // Writes the file "filler" until the disk has no room for one more byte.
    bool fill();

private:
    std::filesystem::path folder_;
    std::string size_;
    bool mounted_ = false;
};

}  // namespace orvo::test_support
