#pragma once
// The application's storage folder and the two small files kept there: the
// interface's key-value store (a JSON object of strings) and the user
// defaults (integers, booleans and file URLs). Both are replaced in one step
// on every write, so a reader sees the old file or the new one, never a part.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace orvo::platform {

// $XDG_DATA_HOME/NAME, or ~/.local/share/NAME when XDG_DATA_HOME is unset,
// empty or relative; none without an absolute HOME either.
std::optional<std::filesystem::path> storage_folder(std::string_view app_name);

// The user's home folder: an absolute HOME, else the password entry's; none
// when neither gives an absolute path.
std::optional<std::filesystem::path> home_folder();

// The user's videos folder as `xdg-user-dir VIDEOS` answers (a child
// process found on PATH); ~/Videos when the tool is missing or fails, or its
// answer is empty, relative or the home folder itself (its answer when no
// videos folder is configured). None without a home folder.
std::optional<std::filesystem::path> videos_folder();

// Reads a JSON object whose values are all strings. A missing file is an
// empty store; any other fault (unreadable, not such an object) is an error.
std::expected<std::map<std::string, std::string>, std::string> read_string_store(const std::filesystem::path& file);
// Writes the object compactly, creating the folder when needed.
std::expected<void, std::error_code> write_string_store(const std::filesystem::path& file,
                                                        const std::map<std::string, std::string>& values);

struct FileUrl {
    std::string url;  // "file://" and a percent-encoded absolute path
    bool operator==(const FileUrl&) const = default;
};
using DefaultValue = std::variant<std::int64_t, bool, FileUrl>;

// Per-user defaults under string keys, in user-defaults.json: integers as
// JSON numbers, booleans as JSON booleans, file URLs as {"url": "file://..."}.
class UserDefaults {
public:
    static UserDefaults in_folder(std::filesystem::path folder) { return UserDefaults(std::move(folder)); }

    // The file's values; a missing file reads as empty.
    std::expected<void, std::string> load();
    std::expected<void, std::error_code> save() const;

    std::optional<DefaultValue> get(const std::string& key) const;
    void set(const std::string& key, DefaultValue value) { values_[key] = std::move(value); }
    void remove(const std::string& key) { values_.erase(key); }
    const std::filesystem::path& file() const { return file_; }

private:
    explicit UserDefaults(std::filesystem::path folder) : file_(std::move(folder) / "user-defaults.json") {}
    std::filesystem::path file_;
    std::map<std::string, DefaultValue> values_;
};

// A file URL of an absolute path, every byte outside the unreserved set and
// "/" percent-encoded; none for a relative path.
std::optional<FileUrl> file_url(const std::filesystem::path& path);

}  // namespace orvo::platform
