#include "orvo_platform/app_storage.hpp"

#include "desktop_child.hpp"
#include "orvo_core/atomic_file.hpp"
#include <charconv>
#include "orvo_core/json.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace orvo::platform {

namespace json = core::json;

namespace {

std::expected<std::optional<std::string>, std::string> read_whole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code ec;
        if (!std::filesystem::exists(file, ec) && !ec) return std::optional<std::string>();
        return std::unexpected(fmt::format("cannot read {}", file.string()));
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::unexpected(fmt::format("cannot read {}", file.string()));
    return std::optional<std::string>(text.str());
}

std::expected<json::Value, std::string> read_object(const std::filesystem::path& file) {
    auto text = read_whole(file);
    if (!text) return std::unexpected(text.error());
    if (!*text) return json::Value::object();
    auto value = json::parse(**text, {.reject_duplicate_keys = true});
    if (!value) return std::unexpected(fmt::format("{}: {}", file.string(), value.error().message));
    if (!value->is_object()) return std::unexpected(fmt::format("{}: not a JSON object", file.string()));
    return std::move(*value);
}

std::expected<void, std::error_code> write_text(const std::filesystem::path& file, std::string_view text) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return std::unexpected(ec);
    const int fd = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    auto written = core::write_file_atomically(fd, file.filename().string(), text, 0600);
    ::close(fd);
    return written;
}

bool absolute_env(const char* name, std::filesystem::path& out) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v != '/') return false;
    out = v;
    return true;
}

}  // namespace

std::optional<std::filesystem::path> storage_folder(std::string_view app_name) {
    std::filesystem::path base;
    if (absolute_env("XDG_DATA_HOME", base)) return base / app_name;
    if (absolute_env("HOME", base)) return base / ".local" / "share" / app_name;
    return std::nullopt;
}

std::optional<std::filesystem::path> home_folder() {
    std::filesystem::path home;
    if (absolute_env("HOME", home)) return home;
    std::string buffer(16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(found->pw_dir);
}

std::optional<std::filesystem::path> videos_folder() {
    const auto home = home_folder();
    if (!home) return std::nullopt;
    const std::filesystem::path fallback = *home / "Videos";
    auto answer = desktop::run_piped("xdg-user-dir", {"VIDEOS"}, {}, desktop::Output::keep);
    if (!answer || !answer->status.success()) return fallback;
    std::string text = std::move(answer->out);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty() || text.front() != '/') return fallback;
    const std::filesystem::path folder(text);
    if ((folder / "").lexically_normal() == (*home / "").lexically_normal()) return fallback;
    return folder;
}

std::expected<std::map<std::string, std::string>, std::string> read_string_store(const std::filesystem::path& file) {
    auto object = read_object(file);
    if (!object) return std::unexpected(object.error());
    std::map<std::string, std::string> values;
    for (const auto& member : object->members()) {
        if (!member.value.is_string())
            return std::unexpected(fmt::format("{}: the value of \"{}\" is not a string", file.string(), member.key));
        values[member.key] = member.value.as_string();
    }
    return values;
}

std::expected<void, std::error_code> write_string_store(const std::filesystem::path& file,
                                                        const std::map<std::string, std::string>& values) {
    json::Writer w;
    w.begin_object();
    for (const auto& [key, value] : values) {
        w.key(key);
        w.string(value);
    }
    w.end_object();
    auto text = std::move(w).finish();
    if (!text) return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    return write_text(file, *text);
}

std::expected<void, std::string> UserDefaults::load() {
    auto object = read_object(file_);
    if (!object) return std::unexpected(object.error());
    std::map<std::string, DefaultValue> values;
    for (const auto& member : object->members()) {
        const json::Value& v = member.value;
        if (v.is_bool()) {
            values[member.key] = v.as_bool();
        } else if (v.is_number()) {
            std::int64_t n = 0;
            const std::string_view text = v.number_text();
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
            if (ec != std::errc() || end != text.data() + text.size())
                return std::unexpected(fmt::format("{}: \"{}\" is not an integer", file_.string(), member.key));
            values[member.key] = n;
        } else if (const json::Value* url = v.find("url"); v.is_object() && url != nullptr && url->is_string() &&
                                                            url->as_string().starts_with("file:///")) {
            values[member.key] = FileUrl{url->as_string()};
        } else {
            return std::unexpected(fmt::format("{}: \"{}\" holds no default value", file_.string(), member.key));
        }
    }
    values_ = std::move(values);
    return {};
}

std::expected<void, std::error_code> UserDefaults::save() const {
    json::Writer w;
    w.begin_object();
    for (const auto& [key, value] : values_) {
        w.key(key);
        if (const auto* n = std::get_if<std::int64_t>(&value)) {
            w.i64(*n);
        } else if (const auto* b = std::get_if<bool>(&value)) {
            w.boolean(*b);
        } else {
            w.begin_object();
            w.key("url");
            w.string(std::get<FileUrl>(value).url);
            w.end_object();
        }
    }
    w.end_object();
    auto text = std::move(w).finish();
    if (!text) return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    return write_text(file_, *text);
}

std::optional<DefaultValue> UserDefaults::get(const std::string& key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::optional<FileUrl> file_url(const std::filesystem::path& path) {
    if (!path.is_absolute()) return std::nullopt;
    std::string url = "file://";
    for (const unsigned char c : path.native()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) url += static_cast<char>(c);
        else url += fmt::format("%{:02X}", c);
    }
    return FileUrl{std::move(url)};
}

}  // namespace orvo::platform
