#include "orvo_ui/settings/defaults.hpp"

#include "orvo_core/atomic_file.hpp"
#include "orvo_platform/app_storage.hpp"
#include "orvo_ui/settings/settings_json.hpp"
#include "texts.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orvo::ui {

namespace json = core::json;

namespace {

// Larger files are refused without being parsed.
constexpr std::size_t kMaxFileBytes = 557'056;
constexpr std::size_t kMaxImageBytes = 491'520;

core::AppError message(const Text& text) { return core::AppError{std::string(text.get()), {}}; }
core::AppError message(const Text& text, std::string cause) {
    return core::AppError{std::string(text.get()), {std::move(cause)}};
}
std::error_code last_error() { return {errno, std::generic_category()}; }

template <class T, std::size_t N>
bool one_of(T value, const std::array<T, N>& allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// Reads at most limit + 1 bytes; none when the file does not exist.
std::expected<std::optional<std::string>, std::error_code> read_capped(const std::filesystem::path& path,
                                                                       std::size_t limit) {
    core::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) return std::optional<std::string>();
        return std::unexpected(last_error());
    }
    std::string data(limit + 1, '\0');
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return std::optional<std::string>(std::move(data));
}

std::expected<json::Value, core::AppError> value_of(std::expected<json::Value, core::JsonError> v) {
    if (!v) return std::unexpected(core::AppError{v.error().message, {}});
    if (!v->is_object()) return std::unexpected(core::AppError{std::string(settings_texts::settings_object), {}});
    return std::move(*v);
}

}  // namespace

std::expected<std::filesystem::path, core::AppError> Defaults::file() {
    auto folder = platform::storage_folder("OrvoPlenk");
    if (!folder) return std::unexpected(message(settings_texts::could_not_save));
    return *folder / "settings.json";
}

std::expected<core::UniqueFd, core::AppError> Defaults::lock(const std::filesystem::path& path) {
    const auto folder = path.parent_path();
    if (folder.empty()) return std::unexpected(message(settings_texts::could_not_save));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(core::app_error(ec));
    core::UniqueFd fd(::open((folder / ".settings.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!fd.valid()) return std::unexpected(core::app_error(last_error()));
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return std::unexpected(core::app_error(last_error()));
    }
    return fd;
}

std::expected<Defaults, core::AppError> Defaults::read(const std::filesystem::path& path) {
    auto data = read_capped(path, kMaxFileBytes);
    if (!data) return std::unexpected(core::app_error(data.error()));
    if (!*data) return Defaults{};
    if ((*data)->size() > kMaxFileBytes) return std::unexpected(message(settings_texts::could_not_read));
    auto settings = settings_json::read_file(**data);
    if (!settings) return std::unexpected(message(settings_texts::could_not_read, settings.error().to_string()));
    if (auto valid = settings->validate(); !valid) return std::unexpected(std::move(valid.error()));
    return std::move(*settings);
}

std::expected<Defaults, core::AppError> Defaults::load() {
    auto path = file();
    if (!path) return std::unexpected(std::move(path.error()));
    return read(*path);
}

std::expected<void, core::AppError> Defaults::validate() const {
    if (auto r = shortcuts.validate(); !r) return std::unexpected(core::AppError{std::move(r.error()), {}});
    const capture::Devices& devices = capture.recording.devices;
    if (auto r = devices.auto_zoom.validate(); !r) {
        return std::unexpected(core::AppError{std::string(r.error().invalid_message()), {}});
    }
    const auto refused = [] { return std::unexpected(message(settings_texts::could_not_read)); };
    if (const auto* image = devices.camera_background.as_image()) {
        if ((*image)->empty() || (*image)->size() > kMaxImageBytes) return refused();
    }
    const RecordingOptions& rec = capture.recording;
    if (rec.limit && !one_of(*rec.limit, std::array<std::uint64_t, 6>{3, 5, 10, 30, 60, 120})) return refused();
    if (rec.start_delay > 60) return refused();
    const encode::ExportOptions& out = export_.options;
    if (out.qp && (*out.qp < 10 || *out.qp > 40)) return refused();
    if (out.long_edge && !one_of(*out.long_edge, std::array<std::uint32_t, 5>{640, 1280, 1920, 2560, 3840})) {
        return refused();
    }
    if (out.fps && !one_of(*out.fps, std::array<std::uint8_t, 6>{10, 15, 24, 25, 30, 50}) &&
        !(*out.fps == 60 && export_.format == encode::ExportFormat::mp4)) {
        return refused();
    }
    if (capture.folder && !capture.folder->is_absolute()) return refused();
    if (export_.folder && !export_.folder->is_absolute()) return refused();
    return {};
}

std::expected<void, core::AppError> Defaults::persist(const std::filesystem::path& path) const {
    if (auto valid = validate(); !valid) return valid;
    const auto folder = path.parent_path();
    if (folder.empty() || path.filename().empty()) return std::unexpected(message(settings_texts::could_not_save));
    auto text = settings_json::write_file(*this);
    if (!text) return std::unexpected(message(settings_texts::could_not_save, text.error().message));
    core::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return std::unexpected(message(settings_texts::could_not_save, last_error().message()));
    if (auto written = core::write_file_atomically(dir.get(), path.filename().native(), *text, 0666); !written) {
        return std::unexpected(message(settings_texts::could_not_save, written.error().message()));
    }
    return {};
}

std::expected<Defaults, core::AppError> Defaults::save_applying(const std::filesystem::path& path,
                                                                const Defaults& baseline,
                                                                const ApplySettings& apply) const {
    auto held = lock(path);
    if (!held) return std::unexpected(std::move(held.error()));
    auto current = read(path);
    if (!current) return std::unexpected(std::move(current.error()));
    auto target = value_of(settings_json::to_value(*current));
    if (!target) return std::unexpected(std::move(target.error()));
    auto before = value_of(settings_json::to_value(baseline));
    if (!before) return std::unexpected(std::move(before.error()));
    auto after = value_of(settings_json::to_value(*this));
    if (!after) return std::unexpected(std::move(after.error()));
    merge_changes::apply(*before, *after, *target);
    auto merged = settings_json::read_value(*target);
    if (!merged) return std::unexpected(core::AppError{merged.error().to_string(), {}});
    if (auto valid = merged->validate(); !valid) return std::unexpected(std::move(valid.error()));
    if (auto applied = apply(*merged); !applied) return std::unexpected(std::move(applied.error()));
    if (auto written = merged->persist(path); !written) {
        if (auto restored = apply(baseline); !restored) return std::unexpected(std::move(restored.error()));
        return std::unexpected(std::move(written.error()));
    }
    return std::move(*merged);
}

std::expected<void, core::AppError> Defaults::remember_recording(RecordingOptions& remembered,
                                                                 const RecordingOptions& next) {
    if (next == remembered) return {};
    auto path = file();
    if (!path) return std::unexpected(std::move(path.error()));
    return remember_recording_at(*path, remembered, next);
}

std::expected<void, core::AppError> Defaults::remember_recording_at(const std::filesystem::path& path,
                                                                    RecordingOptions& remembered,
                                                                    const RecordingOptions& next) {
    if (next == remembered) return {};
    auto held = lock(path);
    if (!held) return std::unexpected(std::move(held.error()));
    auto current = read(path);
    if (!current) return std::unexpected(std::move(current.error()));
    auto target = value_of(settings_json::to_value(current->capture.recording));
    if (!target) return std::unexpected(std::move(target.error()));
    auto before = value_of(settings_json::to_value(remembered));
    if (!before) return std::unexpected(std::move(before.error()));
    auto after = value_of(settings_json::to_value(next));
    if (!after) return std::unexpected(std::move(after.error()));
    merge_changes::apply(*before, *after, *target);
    auto merged = settings_json::read_recording_value(*target);
    if (!merged) return std::unexpected(core::AppError{merged.error().to_string(), {}});
    current->capture.recording = std::move(*merged);
    if (auto written = current->persist(path); !written) return written;
    remembered = next;
    return {};
}

namespace merge_changes {

namespace {

constexpr std::array<std::string_view, 9> kNested{"capture", "export", "shortcuts", "commands", "recording",
                                                  "devices", "sources", "options", "auto_zoom"};

json::Value* find(json::Value& object, std::string_view key) {
    for (auto it = object.members().rbegin(); it != object.members().rend(); ++it) {
        if (it->key == key) return &it->value;
    }
    return nullptr;
}

}  // namespace

void apply(const json::Value& before, const json::Value& after, json::Value& target) {
    if (!target.is_object() || !after.is_object()) return;
    if (before.is_object()) {
        for (const json::Member& m : before.members()) {
            if (after.find(m.key) != nullptr) continue;
            std::erase_if(target.members(), [&](const json::Member& t) { return t.key == m.key; });
        }
    }
    for (const json::Member& m : after.members()) {
        const json::Value* was = before.is_object() ? before.find(m.key) : nullptr;
        if (was != nullptr && *was == m.value) continue;
        json::Value* now = find(target, m.key);
        const bool nested = std::find(kNested.begin(), kNested.end(), m.key) != kNested.end();
        if (nested && was != nullptr && was->is_object() && m.value.is_object() && now != nullptr &&
            now->is_object()) {
            apply(*was, m.value, *now);
        } else if (now != nullptr) {
            *now = m.value;
        } else {
            target.members().push_back(json::Member{m.key, 0, m.value});
        }
    }
}

}  // namespace merge_changes

}  // namespace orvo::ui
