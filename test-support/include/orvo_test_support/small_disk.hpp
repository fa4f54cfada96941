#pragma once
// A small tmpfs mounted at a folder while the object lives (mounting needs root): for the
// writers' failures on a full disk, filled to the last byte, and on a read-only disk; and
// root's override of file permissions dropped for a folder the user may not write in.

#include <filesystem>
#include <map>
#include <optional>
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
    // Mounts the disk again with room for `size`, keeping what it holds.
    bool grow(std::string size);
    // Writes the file "filler" until the disk has no room for one more byte.
    bool fill();

private:
    std::filesystem::path folder_;
    std::string size_;
    bool mounted_ = false;
};

// A folder a writer cannot write in while the object lives: a full disk, a read-only disk, or
// a folder of mode 0555 (written in only by WithoutPermissionOverride's thread).
enum class Unwritable { full_disk, read_only_disk, closed_folder };
inline constexpr Unwritable kUnwritable[] = {Unwritable::full_disk, Unwritable::read_only_disk,
                                             Unwritable::closed_folder};
// "full disk", "read-only disk", "closed folder".
const char* name_of(Unwritable kind);

class UnwritableFolder {
public:
    // Makes `folder` of the kind with `files` (name, bytes) in it, written before it is closed.
    UnwritableFolder(Unwritable kind, const std::filesystem::path& folder,
                     const std::map<std::string, std::string>& files = {});
    // Whether the folder was made as asked.
    bool ready() const { return ready_; }

private:
    std::optional<SmallDisk> disk_;
    bool ready_ = false;
};

// While it lives, the calling thread and the threads it starts write only where a folder's
// mode lets them, as a user without root's override of file permissions would: that override
// is left out of the thread's effective capabilities, and put back at the end.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride();
    ~WithoutPermissionOverride();
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;
    bool changed() const { return changed_; }

private:
    bool changed_ = false;
};

}  // namespace orvo::test_support
